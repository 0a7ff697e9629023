/*
 * Scores each class linearly on a document's topic proportions and keeps the best. The table
 * overload hands the address of the document's first count to the array overload, so the K counts
 * of one document must lie next to each other in doc_topic.
 */
#include "model/prediction.h"

#include <cstdio>

#include "files/output_file.h"

int predicted_class(const Model* model, const Cts* counts, int d) {
  return predicted_class(model, &counts->doc_topic(0, d), counts->doc_len[d]);
}

int predicted_class(const Model* model, const double* topic_counts, int N_d) {
  const int K = model->K;
  int best = 0;
  double best_score = 0.0;
  for (int l = 0; l < model->L; ++l) {
    const std::vector<double>& eta = model->eta[l];
    double score = 0.0;
    // Without words the division would be 0/0, and its NaN would spoil the score.
    if (N_d > 0)
      for (int k = 0; k < K; ++k) score += eta[k] * topic_counts[k] / N_d;
    score += eta[K];
    // Testing l == 0 lets a negative first score replace the initial 0.0.
    if (l == 0 || score > best_score) {
      best = l;
      best_score = score;
    }
  }
  return best;
}

std::vector<int> predicted_classes(const Model& model, const Cts& counts, int count) {
  std::vector<int> classes(static_cast<size_t>(count));
  for (int d = 0; d < count; ++d) classes[static_cast<size_t>(d)] = predicted_class(&model, &counts, d);
  return classes;
}

void write_predicted_classes(const std::vector<int>& classes, const std::string& path) {
  OutputFile out(path);
  for (const int predicted : classes) std::fprintf(out.get(), "%d ", predicted);
  out.commit();
}

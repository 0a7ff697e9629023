#include "model/evaluation.h"

#include <cstdio>

#include "files/output_file.h"

namespace {
double ratio(int numerator, int denominator) {
  return denominator > 0 ? static_cast<double>(numerator) / denominator : 0.0;
}
}  // namespace

Evaluation evaluate(const std::vector<int>& labels, const std::vector<int>& predicted, int L,
                    const std::vector<int>& training_labels) {
  Evaluation e;
  e.L = L;
  e.chance = L > 0 ? 1.0 / L : 0.0;
  e.confusion.assign(static_cast<size_t>(L), std::vector<int>(static_cast<size_t>(L), 0));
  for (size_t d = 0; d < labels.size(); ++d) {
    if (labels[d] < 0) continue;
    ++e.scored;
    if (predicted[d] == labels[d]) ++e.correct;
    ++e.confusion[static_cast<size_t>(labels[d])][static_cast<size_t>(predicted[d])];
  }
  e.accuracy = ratio(e.correct, e.scored);

  std::vector<int> training_count(static_cast<size_t>(L), 0);
  for (const int label : training_labels) ++training_count[static_cast<size_t>(label)];
  for (int l = 0; l < L; ++l)
    if (training_count[static_cast<size_t>(l)] > training_count[static_cast<size_t>(e.commonest)])
      e.commonest = l;
  if (L > 0)
    e.commonest_share =
        ratio(training_count[static_cast<size_t>(e.commonest)], static_cast<int>(training_labels.size()));

  double f1_sum = 0.0;
  for (int l = 0; l < L; ++l) {
    int predicted_as = 0;
    int support = 0;
    for (int m = 0; m < L; ++m) {
      predicted_as += e.confusion[static_cast<size_t>(m)][static_cast<size_t>(l)];
      support += e.confusion[static_cast<size_t>(l)][static_cast<size_t>(m)];
    }
    const int hits = e.confusion[static_cast<size_t>(l)][static_cast<size_t>(l)];
    const double precision = ratio(hits, predicted_as);
    const double recall = ratio(hits, support);
    const double f1 = precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
    e.precision.push_back(precision);
    e.recall.push_back(recall);
    e.f1.push_back(f1);
    e.support.push_back(support);
    f1_sum += f1;
  }
  e.macro_f1 = L > 0 ? f1_sum / L : 0.0;
  return e;
}

double accuracy_of(const std::vector<int>& labels, const std::vector<int>& predicted, int first, int end) {
  int scored = 0;
  int correct = 0;
  for (int d = first; d < end; ++d) {
    if (labels[static_cast<size_t>(d)] < 0) continue;
    ++scored;
    if (predicted[static_cast<size_t>(d)] == labels[static_cast<size_t>(d)]) ++correct;
  }
  return ratio(correct, scored);
}

void write_evaluation(const Evaluation& e, const std::string& path) {
  OutputFile out(path);
  FILE* f = out.get();
  std::fprintf(f, "scored documents: %d\n", e.scored);
  std::fprintf(f, "accuracy: %lf\n", e.accuracy);
  std::fprintf(f, "chance: %lf\n", e.chance);
  std::fprintf(f, "commonest class: %d %lf\n", e.commonest, e.commonest_share);
  std::fprintf(f, "macro F1: %lf\n", e.macro_f1);
  std::fprintf(f, "class precision recall F1 support\n");
  for (int l = 0; l < e.L; ++l)
    std::fprintf(f, "%d %lf %lf %lf %d\n", l, e.precision[static_cast<size_t>(l)],
                 e.recall[static_cast<size_t>(l)], e.f1[static_cast<size_t>(l)],
                 e.support[static_cast<size_t>(l)]);
  std::fprintf(f, "confusion matrix (rows: label, columns: predicted class)\n");
  for (const std::vector<int>& row : e.confusion) {
    for (const int count : row) std::fprintf(f, "%d ", count);
    std::fprintf(f, "\n");
  }
  out.commit();
}

void print_evaluation(const Evaluation& e) {
  std::printf("scored documents: %d (documents of label -1 are predicted, not scored)\n", e.scored);
  std::printf("  accuracy         %lf\n", e.accuracy);
  std::printf("  chance           %lf (1 / L)\n", e.chance);
  std::printf("  commonest class  %lf (class %d, its share of the training labels)\n", e.commonest_share,
              e.commonest);
  std::printf("  macro F1         %lf\n", e.macro_f1);
  std::printf("  class  precision  recall     F1         support\n");
  for (int l = 0; l < e.L; ++l)
    std::printf("  %5d  %lf   %lf   %lf   %d\n", l, e.precision[static_cast<size_t>(l)],
                e.recall[static_cast<size_t>(l)], e.f1[static_cast<size_t>(l)],
                e.support[static_cast<size_t>(l)]);
  std::printf("  confusion matrix (rows: label, columns: predicted class)\n");
  for (const std::vector<int>& row : e.confusion) {
    std::printf("  ");
    for (const int count : row) std::printf(" %5d", count);
    std::printf("\n");
  }
}

int predicted_class_of(const Model& model, const double* x) {
  int best = 0;
  double best_score = 0.0;
  for (int l = 0; l < model.L; ++l) {
    const std::vector<double>& eta = model.eta[static_cast<size_t>(l)];
    double score = 0.0;
    for (int k = 0; k < model.K; ++k) score += eta[static_cast<size_t>(k)] * x[k];
    score += eta[static_cast<size_t>(model.K)] * x[model.K];
    if (l == 0 || score > best_score) {
      best = l;
      best_score = score;
    }
  }
  return best;
}

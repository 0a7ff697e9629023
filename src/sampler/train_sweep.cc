#include "sampler/train_sweep.h"

#include <gsl/gsl_permutation.h>

#include <cmath>
#include <vector>

#include "numeric/rng.h"
#include "sampler/class_term.h"
#include "sampler/scratch.h"

// Every floating-point operation below is the one of the per-position
// algorithm, in the same order; only where it is computed has moved. The
// class term of topic j depends on the document alone, so it is computed once
// per document, from the sum over classes that is constant for the whole run.
// alpha + n_dj and n_j + v gamma are kept in arrays, each entry formed again
// with the same expression whenever its count moves, so that the loop over
// the topics reads plain arrays and its divisions run side by side.
// Same seed, same bits.
// flatten: the compiler keeps the matrix's checked element access out of
// line; inlined, the check is a compare and a branch that is never taken.
[[gnu::flatten]] void train_sweep(SamplerState& state, Worker& worker, DocumentRange docs) {
  const Model* model = &state.model();
  const Corpus* corpus = &state.corpus();
  Cts* counts = &state.counts();
  assignment* z = &state.z();
  const int K = model->K;
  const double alpha = model->alpha;
  const double gamma = model->gamma;
  const double v_gamma = model->v * gamma;
  scythe::Matrix<double>& doc_topic = counts->doc_topic;
  int* topic_total = counts->topic_total.data();
  double* weights = worker.weights();
  gsl_rng* rng = worker.rng();

  const ClassTerms class_terms(*model);
  std::vector<double> class_term(static_cast<size_t>(K));
  std::vector<double> denominator_of(static_cast<size_t>(K));  // n_j + v gamma
  for (int j = 0; j < K; ++j) denominator_of[j] = topic_total[j] + v_gamma;
  std::vector<double> doc_part_of(static_cast<size_t>(K));  // alpha + n_dj
  double* denominator = denominator_of.data();
  double* doc_part = doc_part_of.data();

  VisitingOrder& visiting = worker.visiting();
  for (int d = docs.first; d < docs.end; ++d) {
    const document& doc = corpus->docs[d];
    if (doc.length == 0) continue;
    // N_d is the full length: the position is not taken out of it.
    class_terms.of_document(counts->y[d], counts->doc_len[d], counts->lambda[d], class_term.data());
    for (int j = 0; j < K; ++j) doc_part[j] = alpha + doc_topic(j, d);
    std::vector<int>& topics = z->z[d];

    const gsl_permutation order = visiting.shuffled(static_cast<size_t>(doc.length));

    for (size_t step = 0; step < order.size; ++step) {
      const size_t pos = order.data[step];
      const int t = topics[pos];
      const int w = doc.words[pos];
      if (step + 1 < order.size) counts->topic_word.prefetch_word(doc.words[order.data[step + 1]]);
      int* word_counts = counts->topic_word.word(w);
      doc_topic(t, d) -= 1.0;
      word_counts[t] -= 1;
      topic_total[t] -= 1;
      doc_part[t] = alpha + doc_topic(t, d);
      denominator[t] = topic_total[t] + v_gamma;

      // The arguments of log first, in a loop without calls, so that the
      // divisions overlap; then log, the class term and the maximum.
      for (int j = 0; j < K; ++j) weights[j] = doc_part[j] * (gamma + word_counts[j]) / denominator[j];
      weights[0] = std::log(weights[0]) + class_term[0];
      double m = weights[0];
      for (int j = 1; j < K; ++j) {
        weights[j] = std::log(weights[j]) + class_term[j];
        if (weights[j] > m) m = weights[j];
      }
      double s = 0.0;
      for (int j = 0; j < K; ++j) {
        weights[j] = std::exp(weights[j] - m);
        s += weights[j];
      }
      for (int j = 0; j < K; ++j) weights[j] /= s;

      const int drawn = next_discrete_normalised(rng, weights, K);
      topics[pos] = drawn;
      doc_topic(drawn, d) += 1.0;
      word_counts[drawn] += 1;
      topic_total[drawn] += 1;
      doc_part[drawn] = alpha + doc_topic(drawn, d);
      denominator[drawn] = topic_total[drawn] + v_gamma;
    }
  }
}

void trel_e_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus) {
  SamplerState state(model, corpus, counts, z, SamplerState::Parts::borrowed);
  Worker worker(glob_r, vec, *corpus);
  train_sweep(state, worker, all_documents(*corpus));
}

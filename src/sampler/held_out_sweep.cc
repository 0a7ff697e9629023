#include "sampler/held_out_sweep.h"

#include <gsl/gsl_permutation.h>

#include <vector>

#include "numeric/rng.h"
#include "sampler/plain_weights.h"
#include "sampler/scratch.h"

// flatten: the compiler keeps the matrix's checked element access out of
// line; inlined, the check is a compare and a branch that is never taken.
[[gnu::flatten]] void held_out_sweep(SamplerState& state, const Cts& trained_counts, Worker& worker,
                                     DocumentRange docs) {
  const Model* model = &state.model();
  const Corpus* corpus = &state.corpus();
  Cts* counts = &state.counts();
  assignment* z = &state.z();
  const Cts* train_cts = &trained_counts;
  const int K = model->K;
  const double alpha = model->alpha;
  const double gamma = model->gamma;
  const double v_gamma = model->v * gamma;
  scythe::Matrix<double>& doc_topic = counts->doc_topic;
  const TopicWordTable& trained = train_cts->topic_word;
  double* weights = worker.weights();
  gsl_rng* rng = worker.rng();

  // The trained totals do not change during the sweep: each denominator is
  // the same double at every position, so it is formed once.
  std::vector<double> denominator(static_cast<size_t>(K));
  for (int j = 0; j < K; ++j) denominator[j] = train_cts->topic_total[j] + v_gamma;
  // alpha + n_dj of the document, formed again whenever its count moves, so
  // that the loop over the topics reads plain arrays.
  std::vector<double> doc_part(static_cast<size_t>(K));

  VisitingOrder& visiting = worker.visiting();
  for (int d = docs.first; d < docs.end; ++d) {
    const document& doc = corpus->docs[d];
    if (doc.length == 0) continue;
    std::vector<int>& topics = z->z[d];
    for (int j = 0; j < K; ++j) doc_part[j] = alpha + doc_topic(j, d);

    const gsl_permutation order = visiting.shuffled(static_cast<size_t>(doc.length));

    for (size_t step = 0; step < order.size; ++step) {
      const size_t pos = order.data[step];
      if (step + 1 < order.size) trained.prefetch_word(doc.words[order.data[step + 1]]);
      const int* word_counts = trained.word(doc.words[pos]);
      const int t = topics[pos];
      doc_topic(t, d) -= 1.0;
      doc_part[t] = alpha + doc_topic(t, d);

      // Plain weights: no logarithm and no shift by the maximum.
      const double sum = plain_weights(doc_part.data(), word_counts, gamma, denominator.data(), K, weights);
      const int drawn = normalise_and_draw(rng, weights, K, sum);
      topics[pos] = drawn;
      doc_topic(drawn, d) += 1.0;
      doc_part[drawn] = alpha + doc_topic(drawn, d);
    }
  }
}

void held_out_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus, Cts* train_cts) {
  SamplerState state(model, corpus, counts, z, SamplerState::Parts::borrowed);
  Worker worker(glob_r, vec, *corpus);
  held_out_sweep(state, *train_cts, worker, all_documents(*corpus));
}

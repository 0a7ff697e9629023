/*
 * Resamples the topic of each position in labelled documents, in two ways. The dense sweep weighs
 * all K topics at a position, label factor included, and draws from them directly. The sparse
 * sweep proposes a topic under a label factor held fixed for the document, then accepts or rejects
 * it against the current class scores. In both, the counts and the softmax scores must move
 * together: position out, draw, position in.
 */
#include "sampler/learned_sweep.h"

#include <gsl/gsl_permutation.h>

#include <algorithm>
#include <cmath>

#include "numeric/rng.h"

// flatten: the compiler keeps the matrix's checked element access out of
// line; inlined, the check is a compare and a branch that is never taken.
[[gnu::flatten]] void learned_train_sweep(SamplerState& state, Worker& worker, DocumentRange docs) {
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

  LabelSoftmax softmax(*model);
  std::vector<double> label_factor(static_cast<size_t>(K));
  VisitingOrder& visiting = worker.visiting();
  for (int d = docs.first; d < docs.end; ++d) {
    const document& doc = corpus->docs[d];
    // An empty document has no position to draw, and its length would become a zero divisor N_d.
    if (doc.length == 0) continue;
    const int N_d = counts->doc_len[d];
    // The scores are taken while every position is still counted. The pointer is read for K
    // entries, so a document's topic counts must lie side by side in memory.
    softmax.begin_document(&doc_topic(0, d), N_d, counts->y[d]);
    std::vector<int>& topics = z->z[d];
    const gsl_permutation order = visiting.shuffled(static_cast<size_t>(doc.length));
    for (size_t step = 0; step < order.size; ++step) {
      const size_t pos = order.data[step];
      const int t = topics[pos];
      int* word_counts = counts->topic_word.word(doc.words[pos]);
      doc_topic(t, d) -= 1.0;
      word_counts[t] -= 1;
      topic_total[t] -= 1;
      softmax.take_out(t);

      softmax.factors(label_factor.data());
      double s = 0.0;
      for (int j = 0; j < K; ++j) {
        // With alpha + n = 2.1, gamma + word count = 3.01, total + v_gamma = 60 and label factor
        // 0.5, the weight is about 0.053.
        weights[j] = (alpha + doc_topic(j, d)) * (gamma + word_counts[j]) / (topic_total[j] + v_gamma) *
                     label_factor[j];
        s += weights[j];
      }
      for (int j = 0; j < K; ++j) weights[j] /= s;

      const int drawn = next_discrete_normalised(rng, weights, K);
      topics[pos] = drawn;
      doc_topic(drawn, d) += 1.0;
      word_counts[drawn] += 1;
      topic_total[drawn] += 1;
      softmax.put_in(drawn);
    }
  }
}

LearnedSparseSampler::LearnedSparseSampler(SamplerState& state)
    : state_(state),
      sparse_(state),
      softmax_(state.model()),
      factor_(static_cast<size_t>(state.model().K)),
      log_factor_(static_cast<size_t>(state.model().K)),
      eta_mean_(static_cast<size_t>(state.model().K)) {}

[[gnu::flatten]] void LearnedSparseSampler::sweep(Worker& worker) {
  const Corpus& corpus = state_.corpus();
  Cts& counts = state_.counts();
  assignment* z = &state_.z();
  gsl_rng* rng = worker.rng();
  const Model& model = state_.model();
  const int K = model.K;
  for (int j = 0; j < K; ++j) {
    double sum = 0.0;
    for (int l = 0; l < model.L; ++l) sum += model.eta[l][j];
    eta_mean_[j] = sum / model.L;
  }
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[d];
    if (doc.length == 0) continue;
    std::vector<int>& topics = z->z[d];
    const gsl_permutation order = worker.visiting().shuffled(static_cast<size_t>(doc.length));

    const int N_d = counts.doc_len[d];
    const std::vector<double>& eta_y = model.eta[counts.y[d]];
    double top = -HUGE_VAL;
    for (int j = 0; j < K; ++j) {
      // Uses the label's weight relative to the class mean, so it ignores the scores and holds for
      // the whole document: c = 1, weights 2 against 0.5 and N_d = 10 give 0.15.
      log_factor_[j] = model.c * (eta_y[j] - eta_mean_[j]) / N_d;
      top = std::max(top, log_factor_[j]);
    }
    for (int j = 0; j < K; ++j) factor_[j] = std::exp(log_factor_[j] - top);
    softmax_.begin_document(&counts.doc_topic(0, d), N_d, counts.y[d]);
    sparse_.begin_document(d, topics, factor_.data());
    for (size_t step = 0; step < order.size; ++step) {
      const size_t pos = order.data[step];
      const int w = doc.words[pos];
      const int t = topics[pos];
      sparse_.take_out(w, t);
      softmax_.take_out(t);
      sparse_.prepare(w);
      int drawn = sparse_.choose(gsl_rng_uniform(rng));
      if (drawn != t) {
        ++proposed_;
        // The proposal's label factor is divided out of the exact one; the collapsed weights
        // cancel provided choose draws by them times factor_. An exact change of 0.05 against a
        // proposed 0.15 gives -0.10, accepted with probability about 0.90.
        const double log_ratio = softmax_.log_factor_change(t, drawn) - (log_factor_[drawn] - log_factor_[t]);
        // A ratio of at least 1 uses up no uniform, so reordering this test changes the later
        // draws.
        if (log_ratio >= 0.0 || gsl_rng_uniform(rng) < std::exp(log_ratio))
          ++accepted_;
        else
          drawn = t;
      }
      // After a rejection this puts the position back in t.
      topics[pos] = drawn;
      sparse_.put_in(w, drawn);
      softmax_.put_in(drawn);
    }
    sparse_.end_document();
  }
}

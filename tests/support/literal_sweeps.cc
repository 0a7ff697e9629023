/*
 * Resamples the topic of every word position with Gibbs sampling, straight from the count tables.
 * For each non-empty document both sweeps shuffle the positions, take one token out of the counts,
 * weigh all K topics, draw one and count the token again. The training sweep updates the
 * topic-word tables as it goes, while the held-out sweep changes only the document's own counts
 * and reads the training tables as fixed. Shuffles and draws share glob_r, so their order
 * determines the result.
 */
#include "support/literal_sweeps.h"

#include <gsl/gsl_permutation.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

#include <cmath>

#include "numeric/rng.h"
#include "sampler/scratch.h"

namespace {

// The first topic whose running sum of probabilities exceeds a uniform draw;
// the last topic when rounding leaves the sum short of the draw.
int draw_topic(const double* probabilities, int K) {
  // With probabilities 0.2, 0.5, 0.3 and a draw of 0.6, the sum passes the draw at 0.7 and topic 1
  // is returned.
  const double u = gsl_rng_uniform(glob_r);
  double running = 0.0;
  for (int j = 0; j < K; ++j) {
    running += probabilities[j];
    if (u < running) return j;
  }
  return K - 1;
}

}  // namespace

void literal_train_sweep(Model* model, Cts* counts, assignment* z, Corpus* corpus, double* weights) {
  const int K = model->K;
  const int L = model->L;
  const double alpha = model->alpha;
  const double gamma = model->gamma;
  const double v_gamma = model->v * gamma;
  const double c = model->c;
  const double ell = model->ell;
  scythe::Matrix<double>& doc_topic = counts->doc_topic;

  for (int d = 0; d < corpus->num_docs; ++d) {
    const document& doc = corpus->docs[d];
    if (doc.length == 0) continue;
    const int yd = counts->y[d];
    const int N_d = counts->doc_len[d];
    std::vector<int>& topics = z->z[d];

    gsl_permutation* order = gsl_permutation_alloc(static_cast<size_t>(doc.length));
    gsl_permutation_init(order);
    gsl_ran_shuffle(glob_r, order->data, order->size, sizeof(size_t));

    for (size_t step = 0; step < order->size; ++step) {
      const size_t pos = order->data[step];
      const int t = topics[pos];
      const int w = doc.words[pos];
      // The token leaves all three tables before the weights are formed, or its present topic
      // would count it in its own favour.
      doc_topic(t, d) -= 1.0;
      counts->topic_word(t, w) -= 1;
      counts->topic_total[t] -= 1;

      for (int j = 0; j < K; ++j) {
        double eta_sum = 0.0;
        for (int l = 0; l < L; ++l) eta_sum += model->eta[l][j];
        weights[j] = std::log((alpha + doc_topic(j, d)) * (gamma + counts->topic_word(j, w)) /
                              (counts->topic_total[j] + v_gamma)) +
                     (L * model->eta[yd][j] - eta_sum) * (c + ell * c * c / counts->lambda[d]) / N_d;
      }
      // Subtracting the largest logarithm makes the largest weight 1. Logarithms of -800 and -801
      // would both underflow to 0 in exp and leave a zero sum; shifted, they give 1 and about
      // 0.37.
      double m = weights[0];
      for (int j = 1; j < K; ++j)
        if (weights[j] > m) m = weights[j];
      double s = 0.0;
      for (int j = 0; j < K; ++j) {
        weights[j] = std::exp(weights[j] - m);
        s += weights[j];
      }
      for (int j = 0; j < K; ++j) weights[j] /= s;

      const int drawn = draw_topic(weights, K);
      topics[pos] = drawn;
      doc_topic(drawn, d) += 1.0;
      counts->topic_word(drawn, w) += 1;
      counts->topic_total[drawn] += 1;
    }
    gsl_permutation_free(order);
  }
}

void literal_held_out_sweep(Model* model, Cts* counts, assignment* z, Corpus* corpus, Cts* train_cts) {
  const int K = model->K;
  const double alpha = model->alpha;
  const double gamma = model->gamma;
  const double v_gamma = model->v * gamma;
  scythe::Matrix<double>& doc_topic = counts->doc_topic;
  // The shared buffer must already hold at least K doubles; it is not resized here.
  double* weights = vec.data();

  for (int d = 0; d < corpus->num_docs; ++d) {
    const document& doc = corpus->docs[d];
    if (doc.length == 0) continue;
    std::vector<int>& topics = z->z[d];

    gsl_permutation* order = gsl_permutation_alloc(static_cast<size_t>(doc.length));
    gsl_permutation_init(order);
    gsl_ran_shuffle(glob_r, order->data, order->size, sizeof(size_t));

    for (size_t step = 0; step < order->size; ++step) {
      const size_t pos = order->data[step];
      const int w = doc.words[pos];
      doc_topic(topics[pos], d) -= 1.0;

      double s = 0.0;
      for (int j = 0; j < K; ++j) {
        // A plain product without an exponential term, so no logarithms or shift are needed.
        weights[j] = (alpha + doc_topic(j, d)) * (train_cts->topic_word(j, w) + gamma) /
                     (train_cts->topic_total[j] + v_gamma);
        s += weights[j];
      }
      for (int j = 0; j < K; ++j) weights[j] /= s;

      const int drawn = draw_topic(weights, K);
      topics[pos] = drawn;
      doc_topic(drawn, d) += 1.0;
    }
    gsl_permutation_free(order);
  }
}

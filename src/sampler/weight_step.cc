/*
 * Draws each class's weight vector from its conditional given the other classes. The features come
 * first, topic shares per document plus a constant 1. After that a table of scores, documents by
 * classes, carries the state of a pass: a class reads it for its Polya-Gamma draws, sums its
 * precision and linear term, draws its weights and rewrites its own column before the next class
 * starts. The classes therefore have to run in sequence, and the order of the draws from rng is
 * part of the result.
 */
#include "sampler/weight_step.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_randist.h>

#include <algorithm>
#include <cmath>

#include "variates/multivariate.h"
#include "variates/polya_gamma.h"

void size_features(const SamplerState& state, LabelledFeatures& out) {
  const Cts& counts = state.counts();
  out.D = state.corpus().num_docs;
  out.dim = state.model().K + 1;
  // The zeros matter to both row fillers: feature_row leaves the topic shares of a document
  // without words untouched, and counted_feature_row adds onto what is there.
  out.x.assign(static_cast<size_t>(out.D) * static_cast<size_t>(out.dim), 0.0);
  out.labels.assign(counts.y.begin(), counts.y.begin() + out.D);
}

void feature_row(const SamplerState& state, int d, double* x) {
  const int K = state.model().K;
  const Cts& counts = state.counts();
  const int N_d = counts.doc_len[d];
  if (N_d > 0)
    for (int k = 0; k < K; ++k) x[k] = counts.doc_topic(k, d) / N_d;
  x[K] = 1.0;
}

void counted_feature_row(const SamplerState& state, int d, const int* topics, double* x) {
  const int K = state.model().K;
  const int N_d = state.counts().doc_len[d];
  for (int i = 0; i < state.corpus().docs[d].length; ++i) x[topics[i]] += 1.0;
  if (N_d > 0)
    for (int k = 0; k < K; ++k) x[k] /= N_d;
  x[K] = 1.0;
}

void document_features(const SamplerState& state, LabelledFeatures& out) {
  size_features(state, out);
  for (int d = 0; d < out.D; ++d)
    feature_row(state, d, out.x.data() + static_cast<size_t>(d) * static_cast<size_t>(out.dim));
}

double class_score(const std::vector<double>& eta_m, const double* x, int dim) {
  double s = 0.0;
  for (int k = 0; k < dim; ++k) s += eta_m[k] * x[k];
  return s;
}

// Needs at least two classes: with L = 1 no term enters the sum and its log is minus infinity.
DocumentWeighting weigh_document(gsl_rng* rng, int c, const double* s, int l, int L, int label) {
  double top = -HUGE_VAL;
  for (int m = 0; m < L; ++m)
    if (m != l) top = std::max(top, s[m]);
  // Taking off the largest score makes the largest term exp(0) = 1, so big scores cannot overflow:
  // two others at 1000 give a sum of 2 and C_dl = 1000 + log 2.
  double sum = 0.0;
  for (int m = 0; m < L; ++m)
    if (m != l) sum += std::exp(s[m] - top);
  const double others = top + std::log(sum);  // C_dl
  const double psi = s[l] - others;
  const double omega = PG_m(rng, c, psi);
  const double kappa = c * ((label == l ? 1.0 : 0.0) - 0.5);
  return {omega, kappa + omega * others};
}

ClassConditional::ClassConditional(int dim)
    : dim_(dim),
      precision_(gsl_matrix_alloc(static_cast<size_t>(dim), static_cast<size_t>(dim))),
      linear_(gsl_vector_alloc(static_cast<size_t>(dim))),
      mean_(gsl_vector_alloc(static_cast<size_t>(dim))),
      draw_(gsl_vector_alloc(static_cast<size_t>(dim))) {}

void ClassConditional::start(double nu) {
  gsl_vector_set_zero(linear_.get());
  gsl_matrix_set_identity(precision_.get());
  gsl_matrix_scale(precision_.get(), 1.0 / (nu * nu));
}

// The covariance V_l from the Cholesky factor of its inverse, then the mean.
void ClassConditional::draw(gsl_rng* rng, std::vector<double>& eta_l) {
  // One matrix serves every step: it holds the precision, then its Cholesky factor, then the
  // covariance that both the mean and the normal draw read. That is why start() has to come before
  // each further draw.
  gsl_linalg_cholesky_decomp1(precision_.get());
  gsl_linalg_cholesky_invert(precision_.get());
  gsl_blas_dsymv(CblasLower, 1.0, precision_.get(), linear_.get(), 0.0, mean_.get());
  rmvnorm(rng, dim_, mean_.get(), precision_.get(), draw_.get());
  for (int k = 0; k < dim_; ++k) eta_l[k] = gsl_vector_get(draw_.get(), static_cast<size_t>(k));
}

WeightStep::WeightStep(int dim, int L, double nu, int c)
    : dim_(dim), L_(L), nu_(nu), c_(c), conditional_(dim) {}

void WeightStep::sample(gsl_rng* rng, const LabelledFeatures& features,
                        std::vector<std::vector<double>>& eta) {
  const int D = features.D;
  const int dim = dim_;
  const int L = L_;
  const auto row = [&](int d) {
    return features.x.data() + static_cast<size_t>(d) * static_cast<size_t>(dim);
  };
  scores_.assign(static_cast<size_t>(D) * static_cast<size_t>(L), 0.0);
  for (int d = 0; d < D; ++d)
    for (int m = 0; m < L; ++m) scores_[static_cast<size_t>(d) * L + m] = class_score(eta[m], row(d), dim);
  // A document's features are zero outside its topics (and the constant):
  // X' Omega X sums over the nonzero ones of each document only.
  nonzero_start_.assign(1, 0);
  nonzero_.clear();
  for (int d = 0; d < D; ++d) {
    for (int k = 0; k < dim; ++k)
      if (row(d)[k] != 0.0) nonzero_.push_back(k);
    nonzero_start_.push_back(nonzero_.size());
  }

  gsl_matrix* precision = conditional_.precision();
  gsl_vector* linear = conditional_.linear();
  for (int l = 0; l < L; ++l) {
    conditional_.start(nu_);
    // With one class its label is certain: the likelihood is 1 and the
    // conditional is the prior.
    if (L > 1) {
      for (int d = 0; d < D; ++d) {
        const DocumentWeighting weighting =
            weigh_document(rng, c_, scores_.data() + static_cast<size_t>(d) * L, l, L, features.labels[d]);
        const double* x = row(d);
        // The lower triangle of X' Omega X.
        for (size_t a = nonzero_start_[d]; a < nonzero_start_[d + 1]; ++a) {
          const int i = nonzero_[a];
          const double weighted = weighting.omega * x[i];
          linear->data[i] += weighting.target * x[i];
          double* precision_row = precision->data + static_cast<size_t>(i) * precision->tda;
          // The stored indices increase within a document, so nonzero_[b] <= i and the writes stay
          // in the lower triangle: nonzero features 0, 2 and 3 touch six entries.
          for (size_t b = nonzero_start_[d]; b <= a; ++b)
            precision_row[nonzero_[b]] += weighted * x[nonzero_[b]];
        }
      }
    }
    conditional_.draw(rng, eta[l]);
    // Column l is refreshed at once, since the later classes of this pass must condition on the
    // new weights.
    for (int d = 0; d < D; ++d) scores_[static_cast<size_t>(d) * L + l] = class_score(eta[l], row(d), dim);
  }
}

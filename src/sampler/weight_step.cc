#include "sampler/weight_step.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "variates/multivariate.h"
#include "variates/polya_gamma.h"

namespace {
struct MatrixFree {
  void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};
struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
using MatrixPtr = std::unique_ptr<gsl_matrix, MatrixFree>;
using VectorPtr = std::unique_ptr<gsl_vector, VectorFree>;
}  // namespace

void document_features(const SamplerState& state, LabelledFeatures& out) {
  const int K = state.model().K;
  const Corpus& corpus = state.corpus();
  const Cts& counts = state.counts();
  out.D = corpus.num_docs;
  out.dim = K + 1;
  out.x.assign(static_cast<size_t>(out.D) * static_cast<size_t>(out.dim), 0.0);
  out.labels.assign(counts.y.begin(), counts.y.begin() + out.D);
  for (int d = 0; d < out.D; ++d) {
    double* x = out.x.data() + static_cast<size_t>(d) * static_cast<size_t>(out.dim);
    const int N_d = counts.doc_len[d];
    if (N_d > 0)
      for (int k = 0; k < K; ++k) x[k] = counts.doc_topic(k, d) / N_d;
    x[K] = 1.0;
  }
}

WeightStep::WeightStep(int dim, int L, double nu, int c) : dim_(dim), L_(L), nu_(nu), c_(c) {}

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
    for (int m = 0; m < L; ++m) {
      double s = 0.0;
      for (int k = 0; k < dim; ++k) s += eta[m][k] * row(d)[k];
      scores_[static_cast<size_t>(d) * L + m] = s;
    }
  // A document's features are zero outside its topics (and the constant):
  // X' Omega X sums over the nonzero ones of each document only.
  nonzero_start_.assign(1, 0);
  nonzero_.clear();
  for (int d = 0; d < D; ++d) {
    for (int k = 0; k < dim; ++k)
      if (row(d)[k] != 0.0) nonzero_.push_back(k);
    nonzero_start_.push_back(nonzero_.size());
  }

  const MatrixPtr precision(gsl_matrix_alloc(static_cast<size_t>(dim), static_cast<size_t>(dim)));
  const VectorPtr linear(gsl_vector_alloc(static_cast<size_t>(dim)));
  const VectorPtr mean(gsl_vector_alloc(static_cast<size_t>(dim)));
  const VectorPtr draw(gsl_vector_alloc(static_cast<size_t>(dim)));
  const double prior_precision = 1.0 / (nu_ * nu_);

  for (int l = 0; l < L; ++l) {
    gsl_vector_set_zero(linear.get());
    gsl_matrix_set_identity(precision.get());
    gsl_matrix_scale(precision.get(), prior_precision);
    // With one class its label is certain: the likelihood is 1 and the
    // conditional is the prior.
    if (L > 1) {
      for (int d = 0; d < D; ++d) {
        const double* s = scores_.data() + static_cast<size_t>(d) * L;
        double top = -HUGE_VAL;
        for (int m = 0; m < L; ++m)
          if (m != l) top = std::max(top, s[m]);
        double sum = 0.0;
        for (int m = 0; m < L; ++m)
          if (m != l) sum += std::exp(s[m] - top);
        const double others = top + std::log(sum);  // C_dl
        const double psi = s[l] - others;
        const double omega = PG_m(rng, c_, psi);
        const double kappa = c_ * ((features.labels[d] == l ? 1.0 : 0.0) - 0.5);
        const double target = kappa + omega * others;
        const double* x = row(d);
        // The lower triangle of X' Omega X.
        for (size_t a = nonzero_start_[d]; a < nonzero_start_[d + 1]; ++a) {
          const int i = nonzero_[a];
          const double weighted = omega * x[i];
          linear->data[i] += target * x[i];
          double* precision_row = precision->data + static_cast<size_t>(i) * precision->tda;
          for (size_t b = nonzero_start_[d]; b <= a; ++b)
            precision_row[nonzero_[b]] += weighted * x[nonzero_[b]];
        }
      }
    }
    // The covariance V_l from the Cholesky factor of its inverse, then the mean.
    gsl_linalg_cholesky_decomp1(precision.get());
    gsl_linalg_cholesky_invert(precision.get());
    gsl_blas_dsymv(CblasLower, 1.0, precision.get(), linear.get(), 0.0, mean.get());
    rmvnorm(rng, dim, mean.get(), precision.get(), draw.get());
    for (int k = 0; k < dim; ++k) eta[l][k] = gsl_vector_get(draw.get(), static_cast<size_t>(k));

    for (int d = 0; d < D; ++d) {
      double s = 0.0;
      for (int k = 0; k < dim; ++k) s += eta[l][k] * row(d)[k];
      scores_[static_cast<size_t>(d) * L + l] = s;
    }
  }
}

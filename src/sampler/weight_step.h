#pragma once
// The class weights of the learned-weights model given the topics: one Gibbs
// pass over the classes, each class's weight vector drawn from its exact
// conditional given the others through Polya-Gamma augmentation.
//
// For class l with the others fixed, C_dl = log sum_{m != l} exp(eta_m . x_d)
// and psi_dl = eta_l . x_d - C_dl; the label likelihood raised to c is, as a
// function of eta_l, prod_d [exp(u_dl psi_dl) / (1 + exp(psi_dl))]^c with
// u_dl = 1 when y_d = l. With omega_dl ~ PG(c, psi_dl) and
// kappa_dl = c (u_dl - 1/2), eta_l given omega is normal:
//   V_l^-1 = X' Omega_l X + I / nu^2,   m_l = V_l X' (kappa_l + Omega_l C_l).
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>

#include <memory>
#include <vector>

#include "sampler/state.h"

// The documents as the weight step sees them: x_d = (n_d0 / N_d, ...,
// n_d,K-1 / N_d, 1), a document without words (0, ..., 0, 1), with its label.
struct LabelledFeatures {
  int D = 0;
  int dim = 0;            // K + 1
  std::vector<double> x;  // D rows of dim, row-major
  std::vector<int> labels;
};

// The features of the state's documents from its counts, each labelled with
// the class it is sampled under (counts.y).
void document_features(const SamplerState& state, LabelledFeatures& out);
// out sized for the state's documents (labels set), its rows left to fill.
void size_features(const SamplerState& state, LabelledFeatures& out);
// Row d of the features.
void feature_row(const SamplerState& state, int d, double* x);
// The same row with the document's counts counted from `topics` (its
// topics) into x, which must hold zeros: whole numbers, so the same doubles
// as the matrix holds, divided alike. The state's matrix is not read.
void counted_feature_row(const SamplerState& state, int d, const int* topics, double* x);

// The arithmetic of one class's draw that every weight step shares.
//
// eta_m . x_d.
double class_score(const std::vector<double>& eta_m, const double* x, int dim);
// A document's part in class l's conditional, from its class scores s (L of
// them) and its PG(c, psi_dl) draw from rng: omega_dl and
// kappa_dl + omega_dl C_dl.
struct DocumentWeighting {
  double omega;
  double target;
};
DocumentWeighting weigh_document(gsl_rng* rng, int c, const double* s, int l, int L, int label);

// V_l^-1 and X' (kappa_l + Omega_l C_l) of one class, and the normal draw of
// its weights from them.
class ClassConditional {
 public:
  explicit ClassConditional(int dim);
  // V^-1 = I / nu^2 and a zero linear term: the prior's part.
  void start(double nu);
  gsl_matrix* precision() { return precision_.get(); }
  gsl_vector* linear() { return linear_.get(); }
  // eta_l ~ N(m_l, V_l) from the lower triangle of V_l^-1, drawn from rng;
  // overwrites the precision.
  void draw(gsl_rng* rng, std::vector<double>& eta_l);

 private:
  struct MatrixFree {
    void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
  };
  struct VectorFree {
    void operator()(gsl_vector* v) const { gsl_vector_free(v); }
  };
  int dim_;
  std::unique_ptr<gsl_matrix, MatrixFree> precision_;
  std::unique_ptr<gsl_vector, VectorFree> linear_;
  std::unique_ptr<gsl_vector, VectorFree> mean_;
  std::unique_ptr<gsl_vector, VectorFree> draw_;
};

class WeightStep {
 public:
  // dim = K + 1 weights per class, L classes, prior sd nu, supervision
  // strength c (a whole number: PG(c, .) is the sum of c PG(1, .) draws).
  WeightStep(int dim, int L, double nu, int c);

  // eta[l] for l = 0..L-1 in turn, each from its conditional given the
  // others; draws only from rng: for each class the D Polya-Gamma draws in
  // document order, then the dim normals of the weight vector.
  void sample(gsl_rng* rng, const LabelledFeatures& features, std::vector<std::vector<double>>& eta);

 private:
  int dim_;
  int L_;
  double nu_;
  int c_;
  ClassConditional conditional_;
  std::vector<double> scores_;  // D x L: eta_m . x_d
  // The indices of each document's nonzero features: document d's are
  // nonzero_[nonzero_start_[d] .. nonzero_start_[d + 1]).
  std::vector<size_t> nonzero_start_;
  std::vector<int> nonzero_;
};

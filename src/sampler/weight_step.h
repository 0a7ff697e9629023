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
#include <gsl/gsl_rng.h>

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
  std::vector<double> scores_;  // D x L: eta_m . x_d
  // The indices of each document's nonzero features: document d's are
  // nonzero_[nonzero_start_[d] .. nonzero_start_[d + 1]).
  std::vector<size_t> nonzero_start_;
  std::vector<int> nonzero_;
};

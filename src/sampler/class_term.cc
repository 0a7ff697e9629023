/*
 * Sums each topic's weights over the classes once, at construction, so that a document's K terms
 * need no loop over classes.
 */
#include "sampler/class_term.h"

ClassTerms::ClassTerms(const Model& model) : model_(model), eta_sum_(static_cast<size_t>(model.K)) {
  for (int j = 0; j < model.K; ++j) {
    double sum = 0.0;
    for (int l = 0; l < model.L; ++l) sum += model.eta[l][j];
    eta_sum_[j] = sum;
  }
}

void ClassTerms::of_document(int y, int N_d, double lambda, double* term) const {
  const double c = model_.c;
  const double scale = c + model_.ell * c * c / lambda;
  const std::vector<double>& eta_y = model_.eta[y];
  // With L = 2 and class weights 3 and 1 for topic j, class 0 gets 2 * 3 - 4 = 2 before scaling;
  // N_d must not be 0.
  for (int j = 0; j < model_.K; ++j) term[j] = (model_.L * eta_y[j] - eta_sum_[j]) * scale / N_d;
}

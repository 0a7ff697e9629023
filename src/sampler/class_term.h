#pragma once
// The supervised part of a topic's weight in the training sweeps:
//   (L * eta[y][j] - sum over classes l of eta[l][j]) * (c + ell * c * c / lambda) / N_d,
// L times the distance of the document's class weight for topic j from the
// topic's mean weight over all classes. It depends on the document alone.
#include <vector>

#include "model/model.h"

class ClassTerms {
 public:
  // The sums over classes, constant for the whole run.
  explicit ClassTerms(const Model& model);
  // The K terms of a document of class y, full length N_d and weight lambda,
  // each formed with the operations above in that order.
  void of_document(int y, int N_d, double lambda, double* term) const;

 private:
  const Model& model_;
  std::vector<double> eta_sum_;
};

#include "model/model.h"

#include <cstddef>

Model* new_model(int v, int K, double c, int C, double ell, double L, double nu) {
  auto* model = new Model{};
  model->v = v;
  model->K = K;
  model->c = c;
  model->C = C;
  model->ell = ell;
  model->nu = nu;
  model->L = model->num_classes = static_cast<int>(L);
  const size_t weights = static_cast<size_t>(K + 1);
  model->eta.assign(static_cast<size_t>(model->L), std::vector<double>(weights, 0.0));
  model->eta_c.assign(static_cast<size_t>(C), std::vector<double>(weights, 0.0));
  model->eta_score.assign(static_cast<size_t>(model->num_classes), {});
  model->eta_c_score.assign(static_cast<size_t>(C), {});
  return model;
}

Model* random_init(int K, int v, double c, int C, double ell, double L, double nu, double alpha,
                   double gamma) {
  Model* model = new_model(v, K, c, C, ell, L, nu);
  model->alpha = alpha;
  model->gamma = gamma;
  return model;
}

void free_model(Model* model) { delete model; }

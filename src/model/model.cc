#include "model/model.h"

#include <unistd.h>

#include <cstddef>
#include <iomanip>
#include <sstream>

#include "files/fail.h"

Model* new_model(int v, int K, double c, int C, double ell, double L, double nu) {
  auto* model = new Model{};
  model->v = v;
  model->K = K;
  model->c = c;
  model->C = C;
  model->ell = ell;
  model->nu = nu;
  model->L = model->num_classes = static_cast<int>(L);
  const size_t weights = static_cast<size_t>(K) + 1;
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

void check_model_size(int K, int v, int L, int C, long long documents, const std::string& source) {
  // The class weights, the topic-word table and the document-topic matrix.
  const double weights = 8.0 * (static_cast<double>(K) + 1) * (static_cast<double>(L) + C);
  const double topic_word = 4.0 * static_cast<double>(K) * v;
  const double doc_topic = 8.0 * (static_cast<double>(K) + 1) * static_cast<double>(documents);
  const double needed = weights + topic_word + doc_topic;
  const double available =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (available > 0 && needed > available) {
    std::ostringstream message;
    message << std::fixed << std::setprecision(1) << "K = " << K << ", v = " << v << ", L = " << L
            << ", C = " << C << " need about " << needed / 1073741824.0 << " GiB, more than the "
            << available / 1073741824.0 << " GiB of this machine";
    fail(source, message.str());
  }
}

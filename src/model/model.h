#pragma once
// Sizes, hyper-parameters and class weight vectors of one sampling run.
#include <string>
#include <vector>

struct Model {
  int v;  // vocabulary size
  int K;  // number of topics
  double gamma;
  double alpha;
  int L;
  int num_classes;  // always equal to L
  // eta[l][k]: weight of class l for topic k (k < K); eta[l][K] is the
  // constant feature's weight.
  std::vector<std::vector<double>> eta;
  std::vector<std::vector<double>> eta_score;  // num_classes entries, all empty
  std::vector<std::vector<double>> eta_c;      // C vectors laid out like eta
  std::vector<std::vector<double>> eta_c_score;
  int C;
  double c;
  double ell;
  double nu;
  double omega;  // the settings' omega, so that the model summary shows it
};

// The number of classes arrives as a double and is truncated toward zero.
Model* new_model(int v, int K, double c, int C, double ell, double L, double nu);
// Note the order: K before v, the reverse of new_model.
Model* random_init(int K, int v, double c, int C, double ell, double L, double nu, double alpha,
                   double gamma);
void free_model(Model* model);

// Stops the run, naming `source`, when a model of these sizes with count
// tables for `documents` documents would need more memory than the machine
// has: sizes come from files, and on a system that overcommits memory an
// allocation that large is not refused but ends the process later.
void check_model_size(int K, int v, int L, int C, long long documents, const std::string& source);

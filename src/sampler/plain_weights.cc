#include "sampler/plain_weights.h"

#include <cstring>

// Both passes form two quotients at a time with element-wise vector
// arithmetic (each lane rounds exactly as the scalar expression does) and add
// them one by one in index order, so that the in-order additions overlap the
// divisions instead of waiting for each of them.
namespace {

typedef double Pair __attribute__((vector_size(16)));

Pair load(const double* p) {
  Pair x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

void store(double* p, Pair x) { std::memcpy(p, &x, sizeof x); }

}  // namespace

double plain_weights(const double* doc_part, const int* word_counts, double gamma, const double* denominator,
                     int K, double* weights) {
  double sum = 0.0;
  int j = 0;
  for (; j + 2 <= K; j += 2) {
    const Pair counts = {static_cast<double>(word_counts[j]), static_cast<double>(word_counts[j + 1])};
    const Pair w = load(doc_part + j) * (counts + gamma) / load(denominator + j);
    store(weights + j, w);
    sum += w[0];
    sum += w[1];
  }
  for (; j < K; ++j) {
    weights[j] = doc_part[j] * (word_counts[j] + gamma) / denominator[j];
    sum += weights[j];
  }
  return sum;
}

int normalise_and_draw(gsl_rng* r, double* weights, int K, double sum) {
  const double u = gsl_rng_uniform(r);
  int drawn = -1;
  double cumulative = 0.0;
  int j = 0;
  // Until the draw is decided the scan runs over the quotients as they are
  // formed; the rest are only divided.
  for (; j + 2 <= K && drawn < 0; j += 2) {
    const Pair p = load(weights + j) / sum;
    store(weights + j, p);
    cumulative = j == 0 ? p[0] : cumulative + p[0];
    if (u < cumulative) {
      drawn = j;
    } else {
      cumulative += p[1];
      if (u < cumulative) drawn = j + 1;
    }
  }
  if (drawn < 0 && j < K) {  // an odd K: the last weight alone
    weights[j] /= sum;
    cumulative = j == 0 ? weights[j] : cumulative + weights[j];
    if (u < cumulative) drawn = j;
    ++j;
  }
  for (; j + 2 <= K; j += 2) store(weights + j, load(weights + j) / sum);
  for (; j < K; ++j) weights[j] /= sum;
  return drawn < 0 ? K - 1 : drawn;
}

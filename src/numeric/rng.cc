/*
 * Keeps one Tausworthe generator for the process, from which the draws without a generator
 * argument take their numbers. set_fixed_seed must come before initial_rng to affect it, and
 * initial_rng before any such draw, since glob_r is null until then and again after free_rng.
 */
#include "numeric/rng.h"

#include <gsl/gsl_randist.h>

#include <cstdio>
#include <ctime>

gsl_rng* glob_r = nullptr;

namespace {
bool seed_is_fixed = false;
long fixed_seed = 0;
}  // namespace

void set_fixed_seed(long seed) {
  seed_is_fixed = true;
  fixed_seed = seed;
}

// Without a fixed seed each call reads the clock again, in whole seconds.
long run_seed() { return seed_is_fixed ? fixed_seed : static_cast<long>(std::time(nullptr)); }

void initial_rng() {
  glob_r = gsl_rng_alloc(gsl_rng_taus);
  const long seed = run_seed();
  gsl_rng_set(glob_r, static_cast<unsigned long>(seed));
  std::printf("The seed for glob_r: %ld\n", seed);
}

void free_rng() {
  gsl_rng_free(glob_r);
  glob_r = nullptr;
}

double next_uniform() { return gsl_rng_uniform(glob_r); }

double exp_rand(double mu) { return gsl_ran_exponential(glob_r, mu); }

double norm_rand(double mean, double sd) { return mean + gsl_ran_gaussian(glob_r, sd); }

int next_discrete_normalised(const double* p, int K) { return next_discrete_normalised(glob_r, p, K); }

int next_discrete_normalised(gsl_rng* r, const double* p, int K) {
  const double u = gsl_rng_uniform(r);
  if (K <= 0) return K - 1;
  double s = p[0];
  for (int i = 0;;) {
    if (u < s) return i;
    // Rounding can leave the full sum just below u, so the last index catches the remainder.
    if (++i == K) return K - 1;
    s += p[i];
  }
}

int next_discrete_unnormalised(const gsl_vector* w, double total) {
  // Scaling the draw avoids dividing the weights. With w = {1, 3}, total = 4 and u = 0.5, the
  // target 2 passes 1 and stops at 4: index 1.
  const double target = gsl_rng_uniform(glob_r) * total;
  const int n = static_cast<int>(w->size);
  if (n <= 0) return n - 1;
  double s = gsl_vector_get(w, 0);
  for (int i = 0;;) {
    if (target < s) return i;
    if (++i == n) return n - 1;
    s += gsl_vector_get(w, i);
  }
}

double max_val(const double* p, int n) {
  double m = p[0];
  for (int i = 1; i < n; ++i)
    if (p[i] > m) m = p[i];
  return m;
}

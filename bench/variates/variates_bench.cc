// Draws per second of each sampler of the variates library (items_per_second).
#include <benchmark/benchmark.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>

#include <cstdlib>

#include "numeric/rng.h"
#include "support/generators.h"
#include "variates/gamma_gig.h"
#include "variates/multivariate.h"
#include "variates/polya_gamma.h"
#include "variates/truncated_gamma.h"

namespace {

using test_support::GlobRSwap;
using test_support::seeded_taus;

// Symmetric positive definite n x n: 1 on the diagonal, 0.3 elsewhere.
gsl_matrix* equicorrelated(int n) {
  // gsl_matrix_alloc leaves the elements unset, so the fill has to come before the diagonal. The
  // eigenvalues are 0.7 and 1 + 0.3(n - 1), for n = 20 0.7 and 6.7, so the matrix stays positive
  // definite at every size. The caller frees it.
  gsl_matrix* m = gsl_matrix_alloc(n, n);
  gsl_matrix_set_all(m, 0.3);
  for (int i = 0; i < n; ++i) gsl_matrix_set(m, i, i, 1.0);
  return m;
}

void BM_PG_rand(benchmark::State& state) {
  GlobRSwap rng(seeded_taus(1));  // a fixed seed for the run
  const double z = static_cast<double>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(PG_rand(z));
  // Read after the loop, when the iteration count is final. One call counts as one item.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PG_rand)->Arg(0)->Arg(2)->Arg(10)->Arg(5000);

void BM_rtgamma_rate(benchmark::State& state) {
  GlobRSwap rng(seeded_taus(1));                      // a fixed seed for the run
  // Reading the arguments as shape 2, rate 1 and upper bound c, the mass below c is 1 - 11e^-10,
  // about 0.9995, for c = 10 and 1 - 3e^-2, about 0.59, for c = 2, so the two cases fall on either
  // side of 0.95.
  const double c = state.range(0) == 0 ? 10.0 : 2.0;  // P > 0.95: rejection; else the beta mixture
  for (auto _ : state) benchmark::DoNotOptimize(rtgamma_rate(2.0, 1.0, c));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "rejection" : "mixture");
}
BENCHMARK(BM_rtgamma_rate)->Arg(0)->Arg(1);

void BM_trun_Gamma(benchmark::State& state) {
  gsl_rng* r = gsl_rng_alloc(gsl_rng_taus);
  gsl_rng_set(r, 1);
  for (auto _ : state) benchmark::DoNotOptimize(trun_Gamma(r, 3.0, 1.0, 1.0, 4.0, 0.0));
  state.SetItemsProcessed(state.iterations());
  gsl_rng_free(r);
}
BENCHMARK(BM_trun_Gamma);

void BM_randgamma(benchmark::State& state) {
  // Benchmark arguments are integers, so tenths are passed: 5, 10 and 25 give 0.5, 1.0 and 2.5.
  // Dividing by 10 instead of 10.0 would turn the first into 0.
  const double a = state.range(0) / 10.0;
  // The drand48 state is shared by the whole process; reseeding here makes it independent of which
  // benchmarks ran before.
  srand48(1);
  for (auto _ : state) benchmark::DoNotOptimize(randgamma(a));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_randgamma)->Arg(5)->Arg(10)->Arg(25);

void BM_randdir(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Room for the largest registered size; an Arg above 100 would overrun both arrays.
  double alpha[100], theta[100];
  // The parameters cycle through 0.5, 1.5 and 2.5, so values below and above 1 are both present.
  for (int j = 0; j < n; ++j) alpha[j] = 0.5 + j % 3;
  srand48(1);
  for (auto _ : state) {
    randdir(theta, alpha, n, 1);
    benchmark::DoNotOptimize(theta[0]);
  }
  // An item is a whole vector of n components, so rates for different n are not per component.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_randdir)->Arg(3)->Arg(100);

// Rows: lambda, a, b with the envelope's x1 below 0.5, in [0.5, 2], above 2.
void BM_GIGRND(benchmark::State& state) {
  const double rows[3][3] = {{0.2, 0.5, 0.5}, {1.0, 1.0, 1.0}, {3.0, 2.0, 4.0}};
  // The argument picks the row here and the label below, so both arrays must keep the same order.
  const double* p = rows[state.range(0)];
  srand48(1);
  for (auto _ : state) benchmark::DoNotOptimize(GIGRND(p[0], p[1], p[2]));
  state.SetItemsProcessed(state.iterations());
  const char* labels[3] = {"x1<0.5", "0.5<=x1<=2", "x1>2"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_GIGRND)->Arg(0)->Arg(1)->Arg(2);

void BM_rmvnorm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gsl_rng* r = gsl_rng_alloc(gsl_rng_taus);
  gsl_matrix* var = equicorrelated(n);
  gsl_vector* mean = gsl_vector_calloc(n);
  gsl_vector* out = gsl_vector_alloc(n);
  // The inputs and the output vector are set up once, which keeps their allocation out of the
  // timing.
  for (auto _ : state) rmvnorm(r, n, mean, var, out);
  state.SetItemsProcessed(state.iterations());
  gsl_vector_free(out);
  gsl_vector_free(mean);
  gsl_matrix_free(var);
  gsl_rng_free(r);
}
BENCHMARK(BM_rmvnorm)->Arg(3)->Arg(20);

void BM_dmvnorm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gsl_matrix* var = equicorrelated(n);
  gsl_vector* mean = gsl_vector_calloc(n);
  gsl_vector* x = gsl_vector_alloc(n);
  // Half a unit from the zero mean in each coordinate: the quadratic form is 0.25n / (1 + 0.3(n -
  // 1)), about 0.47 for n = 3 and 0.75 for n = 20.
  gsl_vector_set_all(x, 0.5);
  for (auto _ : state) benchmark::DoNotOptimize(dmvnorm(n, x, mean, var));
  // Items here are density evaluations, not draws.
  state.SetItemsProcessed(state.iterations());
  gsl_vector_free(x);
  gsl_vector_free(mean);
  gsl_matrix_free(var);
}
BENCHMARK(BM_dmvnorm)->Arg(3)->Arg(20);

void BM_rmvt(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gsl_rng* r = gsl_rng_alloc(gsl_rng_taus);
  gsl_matrix* scale = equicorrelated(n);
  gsl_vector* location = gsl_vector_calloc(n);
  gsl_vector* out = gsl_vector_alloc(n);
  for (auto _ : state) rmvt(r, n, location, scale, 5, out);
  state.SetItemsProcessed(state.iterations());
  gsl_vector_free(out);
  gsl_vector_free(location);
  gsl_matrix_free(scale);
  gsl_rng_free(r);
}
BENCHMARK(BM_rmvt)->Arg(3)->Arg(20);

void BM_dmvt(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gsl_matrix* scale = equicorrelated(n);
  gsl_vector* location = gsl_vector_calloc(n);
  gsl_vector* x = gsl_vector_alloc(n);
  gsl_vector_set_all(x, 0.5);
  for (auto _ : state) benchmark::DoNotOptimize(dmvt(n, x, location, scale, 5));
  state.SetItemsProcessed(state.iterations());
  gsl_vector_free(x);
  gsl_vector_free(location);
  gsl_matrix_free(scale);
}
BENCHMARK(BM_dmvt)->Arg(3)->Arg(20);

void BM_rwishart(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gsl_rng* r = gsl_rng_alloc(gsl_rng_taus);
  gsl_matrix* scale = equicorrelated(n);
  gsl_matrix* out = gsl_matrix_alloc(n, n);
  // n + 2 degrees of freedom, 5 for n = 3 and 22 for n = 20, stay above the n - 1 that a
  // nonsingular Wishart draw needs.
  for (auto _ : state) rwishart(r, n, n + 2, scale, out);
  state.SetItemsProcessed(state.iterations());
  gsl_matrix_free(out);
  gsl_matrix_free(scale);
  gsl_rng_free(r);
}
BENCHMARK(BM_rwishart)->Arg(3)->Arg(20);

void BM_Ellip_slice(benchmark::State& state) {
  GlobRSwap rng(seeded_taus(1));  // a fixed seed for the run
  const int n = static_cast<int>(state.range(0));
  gsl_matrix* var = equicorrelated(n);
  gsl_vector* mean = gsl_vector_calloc(n);
  // Never reset inside the loop: what one call leaves in f is what the next one receives, and the
  // zeros give the first call a defined start.
  gsl_vector* f = gsl_vector_calloc(n);
  for (auto _ : state) Ellip_slice(f, mean, var);
  state.SetItemsProcessed(state.iterations());
  gsl_vector_free(f);
  gsl_vector_free(mean);
  gsl_matrix_free(var);
}
BENCHMARK(BM_Ellip_slice)->Arg(3)->Arg(20);

void BM_rmvnorm_1(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gsl_rng* r = gsl_rng_alloc(gsl_rng_taus);
  scythe::Matrix<double> mean(n, 1, true, 0.0);
  scythe::Matrix<double> var(n, n, true, 0.3);
  // With the 0.3 fill above, this gives the same matrix as equicorrelated, here in scythe's type.
  for (int i = 0; i < n; ++i) var(i, i) = 1.0;
  gsl_vector* z = gsl_vector_alloc(n);
  gsl_matrix* work = gsl_matrix_alloc(n, n);
  // Fixed at the largest registered size; a larger Arg needs a larger array.
  double out[20];
  for (auto _ : state) {
    rmvnorm_1(r, n, mean, var, z, work, out);
    benchmark::DoNotOptimize(out[0]);
  }
  state.SetItemsProcessed(state.iterations());
  gsl_matrix_free(work);
  gsl_vector_free(z);
  gsl_rng_free(r);
}
BENCHMARK(BM_rmvnorm_1)->Arg(3)->Arg(20);

}  // namespace

BENCHMARK_MAIN();

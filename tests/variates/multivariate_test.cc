/*
 * Pins the multivariate samplers, two densities and the elliptical slice step by exact replay and
 * by statistics. In the replay tests a copy of the generator is taken before the call, the
 * expected draws are repeated on it by hand, and both values and final generator state are
 * compared, which fixes the order and number of draws. The statistical tests reduce many draws
 * from a fixed seed with moments() and allow five standard errors around theory. Ellip_slice takes
 * no generator argument, so its tests install one as glob_r through GlobRSwap first.
 */
#include "variates/multivariate.h"

#include <gsl/gsl_linalg.h>
#include <gsl/gsl_randist.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "numeric/rng.h"
#include "support.h"

namespace {

using Vector = std::unique_ptr<gsl_vector, decltype(&gsl_vector_free)>;
using Matrix = std::unique_ptr<gsl_matrix, decltype(&gsl_matrix_free)>;

// The result owns its storage, so a temporary such as vec({0}).get() inside a call stays alive
// until the whole expression, and with it the called function, has finished.
Vector vec(const std::vector<double>& v) {
  Vector out(gsl_vector_alloc(v.size()), &gsl_vector_free);
  for (size_t i = 0; i < v.size(); ++i) gsl_vector_set(out.get(), i, v[i]);
  return out;
}

// The first row sets the width, so there must be at least one row and none may be longer than the
// first. A shorter row would leave its tail uninitialised, as gsl_matrix_alloc does not clear
// memory.
Matrix mat(const std::vector<std::vector<double>>& rows) {
  Matrix out(gsl_matrix_alloc(rows.size(), rows[0].size()), &gsl_matrix_free);
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[i].size(); ++j) gsl_matrix_set(out.get(), i, j, rows[i][j]);
  return out;
}

// Factors a copy because the GSL routine overwrites its argument. Only the diagonal and the part
// below it are to be read as L, with L L^T = m; the part above is not cleared.
Matrix cholesky(const gsl_matrix* m) {
  Matrix L(gsl_matrix_alloc(m->size1, m->size2), &gsl_matrix_free);
  gsl_matrix_memcpy(L.get(), m);
  gsl_linalg_cholesky_decomp(L.get());
  return L;
}

// Sample mean and covariance of draws of dimension n, each element of either
// with its standard error estimated from the same draws.
struct Moments {
  std::vector<double> mean, mean_se;
  std::vector<std::vector<double>> cov, cov_se;
};

// Needs at least one draw, whose length sets the dimension. Sums are divided by N, not N - 1, a
// relative difference of 1/N that vanishes beside the tolerance for tens of thousands of draws.
Moments moments(const std::vector<std::vector<double>>& draws) {
  const size_t n = draws[0].size();
  const double N = static_cast<double>(draws.size());
  Moments m;
  m.mean.assign(n, 0);
  m.mean_se.assign(n, 0);
  m.cov.assign(n, std::vector<double>(n, 0));
  m.cov_se.assign(n, std::vector<double>(n, 0));
  for (const auto& x : draws)
    for (size_t i = 0; i < n; ++i) m.mean[i] += x[i] / N;
  // The products are centred on the finished means, so this pass cannot be merged with the one
  // above.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      double s = 0, s2 = 0;
      for (const auto& x : draws) {
        const double p = (x[i] - m.mean[i]) * (x[j] - m.mean[j]);
        s += p;
        s2 += p * p;
      }
      m.cov[i][j] = s / N;
      // Variance of the product p, E[p^2] - E[p]^2, over N, which holds for independent draws. For
      // a standard normal, p = x^2 has variance 2, so 50000 draws give sqrt(2 / 50000), about
      // 0.0063.
      m.cov_se[i][j] = std::sqrt((s2 / N - m.cov[i][j] * m.cov[i][j]) / N);
    }
  // Reads the diagonal of cov and so has to come after the loop that fills it.
  for (size_t i = 0; i < n; ++i) m.mean_se[i] = std::sqrt(m.cov[i][i] / N);
  return m;
}

// With roughly normal errors, a correct sampler leaves a band of five standard errors less than
// once in a million comparisons. The seeds are fixed, so a given build passes or fails repeatably.
void expect_moments(const Moments& m, const std::vector<double>& mean,
                    const std::vector<std::vector<double>>& cov) {
  for (size_t i = 0; i < mean.size(); ++i) {
    EXPECT_NEAR(m.mean[i], mean[i], 5 * m.mean_se[i]) << "mean " << i;
    for (size_t j = 0; j < mean.size(); ++j)
      EXPECT_NEAR(m.cov[i][j], cov[i][j], 5 * m.cov_se[i][j]) << "covariance " << i << "," << j;
  }
}

TEST(Rmvnorm, IdentityCovarianceGivesMeanPlusNormalsInDrawOrder) {
  Rng r = seeded_taus(1), twin = copy_of(r.get());
  Vector mean = vec({1, -2, 3}), out = vec({0, 0, 0});
  Matrix var = mat({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  EXPECT_EQ(rmvnorm(r.get(), 3, mean.get(), var.get(), out.get()), 0);
  // The factor of the identity is the identity, so no rounding enters before the mean is added and
  // exact equality can be asked for.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(gsl_vector_get(out.get(), i), gsl_ran_ugaussian(twin.get()) + gsl_vector_get(mean.get(), i));
  EXPECT_TRUE(same_generator_state(r.get(), twin.get()));
}

TEST(Rmvnorm, SampleMomentsMatchMeanAndCovariance) {
  Rng r = seeded_taus(2);
  Vector mean = vec({1, -1}), out = vec({0, 0});
  Matrix var = mat({{2, 0.6}, {0.6, 1}});
  std::vector<std::vector<double>> draws(50000);
  // mean and var are built once and reused, so a sampler that altered its inputs would also shift
  // the moments of the later draws.
  for (auto& d : draws) {
    rmvnorm(r.get(), 2, mean.get(), var.get(), out.get());
    d = {gsl_vector_get(out.get(), 0), gsl_vector_get(out.get(), 1)};
  }
  expect_moments(moments(draws), {1, -1}, {{2, 0.6}, {0.6, 1}});
}

TEST(Rmvt, GammaDrawComesBeforeTheNormals) {
  Rng r = seeded_taus(3), twin = copy_of(r.get());
  Vector location = vec({0.5}), out = vec({0});
  Matrix scale = mat({{2}});
  const int dof = 5;
  rmvt(r.get(), 1, location.get(), scale.get(), dof, out.get());
  // Shape 2.5 and scale 0.4 give a gamma variable of mean 1. It has to be taken from the twin
  // before the normal below, or both values would differ.
  const double g = gsl_ran_gamma(twin.get(), dof * 0.5, 1 / (dof * 0.5));
  // In one dimension the Cholesky factor is just the square root of the scale divided by g.
  const double L = std::sqrt(2 * (1 / g));
  EXPECT_DOUBLE_EQ(gsl_vector_get(out.get(), 0), L * gsl_ran_ugaussian(twin.get()) + 0.5);
  EXPECT_TRUE(same_generator_state(r.get(), twin.get()));
}

TEST(Rmvt, SampleMomentsMatchLocationAndScaledCovariance) {
  Rng r = seeded_taus(4);
  Vector location = vec({1, 2}), out = vec({0, 0});
  Matrix scale = mat({{1, 0.3}, {0.3, 0.5}});
  const int dof = 8;
  std::vector<std::vector<double>> draws(100000);
  for (auto& d : draws) {
    rmvt(r.get(), 2, location.get(), scale.get(), dof, out.get());
    d = {gsl_vector_get(out.get(), 0), gsl_vector_get(out.get(), 1)};
  }
  // A t variable has covariance dof / (dof - 2) times its scale matrix, which needs dof > 2. Here
  // f = 8 / 6, so the expected entries are 1.333, 0.4 and 0.667.
  const double f = dof / (dof - 2.0);
  expect_moments(moments(draws), {1, 2}, {{f * 1, f * 0.3}, {f * 0.3, f * 0.5}});
}

TEST(Rwishart, OneByOneIsScaleTimesOneChiSquare) {
  Rng r = seeded_taus(5), twin = copy_of(r.get());
  Matrix scale = mat({{2.5}}), out = mat({{0}});
  rwishart(r.get(), 1, 7, scale.get(), out.get());
  // The single diagonal entry uses all 7 degrees of freedom; squaring the product a gives 2.5
  // times the chi-square.
  const double a = std::sqrt(2.5) * std::sqrt(gsl_ran_chisq(twin.get(), 7));
  EXPECT_DOUBLE_EQ(gsl_matrix_get(out.get(), 0, 0), a * a);
  EXPECT_TRUE(same_generator_state(r.get(), twin.get()));
}

TEST(Rwishart, DrawsRowByRowDiagonalFirst) {
  Rng r = seeded_taus(6), twin = copy_of(r.get());
  Matrix scale = mat({{2, 0.5}, {0.5, 1}}), out = mat({{0, 0}, {0, 0}});
  const int dof = 5;
  rwishart(r.get(), 2, dof, scale.get(), out.get());
  const double a00 = std::sqrt(gsl_ran_chisq(twin.get(), dof));
  // Each further diagonal entry loses one degree of freedom: 5 for row 0, 4 for row 1. The
  // chi-square of row 1 is drawn before the normal to its left.
  const double a11 = std::sqrt(gsl_ran_chisq(twin.get(), dof - 1));
  const double a10 = gsl_ran_ugaussian(twin.get());
  EXPECT_TRUE(same_generator_state(r.get(), twin.get()));
  Matrix L = cholesky(scale.get());
  const double l00 = gsl_matrix_get(L.get(), 0, 0), l10 = gsl_matrix_get(L.get(), 1, 0),
               l11 = gsl_matrix_get(L.get(), 1, 1);
  const double m00 = l00 * a00, m10 = l10 * a00 + l11 * a10, m11 = l11 * a11;  // M = L A
  // The upper part of M M^T. The 0 below the diagonal is a filler that is not compared, since the
  // loop starts at j = i.
  const double expected[2][2] = {{m00 * m00, m00 * m10}, {0, m10 * m10 + m11 * m11}};
  for (int i = 0; i < 2; ++i)
    for (int j = i; j < 2; ++j)
      EXPECT_NEAR(gsl_matrix_get(out.get(), i, j), expected[i][j], 1e-12 * std::fabs(expected[i][j]))
          << i << "," << j;
}

// The draw occupies the diagonal and the part above it. Code that needs the full symmetric matrix
// has to mirror that part, because the entries below belong to the factor.
TEST(Rwishart, StrictlyLowerTriangleKeepsTheCholeskyFactorOfScale) {
  Rng r = seeded_taus(7);
  Matrix scale = mat({{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}});
  Matrix out = mat({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  rwishart(r.get(), 3, 6, scale.get(), out.get());
  Matrix L = cholesky(scale.get());
  for (int i = 1; i < 3; ++i)
    for (int j = 0; j < i; ++j) EXPECT_EQ(gsl_matrix_get(out.get(), i, j), gsl_matrix_get(L.get(), i, j));
}

TEST(Rwishart, SampleMeanIsDofTimesScale) {
  Rng r = seeded_taus(8);
  Matrix scale = mat({{1, 0.4}, {0.4, 2}}), out = mat({{0, 0}, {0, 0}});
  const int dof = 6;
  std::vector<std::vector<double>> draws(50000);
  for (auto& d : draws) {
    rwishart(r.get(), 2, dof, scale.get(), out.get());
    // Element (1, 0) is left out because it holds part of the factor, not of the draw. The three
    // means should be 6, 2.4 and 12.
    d = {gsl_matrix_get(out.get(), 0, 0), gsl_matrix_get(out.get(), 0, 1), gsl_matrix_get(out.get(), 1, 1)};
  }
  const Moments m = moments(draws);
  const double expected[3] = {dof * 1.0, dof * 0.4, dof * 2.0};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.mean[k], expected[k], 5 * m.mean_se[k]) << "element " << k;
}

// The call sits in a function so that it runs inside the test body, while expected is already
// computed when the list of cases is built.
struct DensityCase {
  std::string name;
  std::function<double()> density;
  double expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in messages; without it
// the struct would appear as raw bytes.
void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }

class Density : public ::testing::TestWithParam<DensityCase> {};

TEST_P(Density, MatchesClosedForm) {
  const DensityCase& c = GetParam();
  // The tolerance is relative, so expected has to be positive.
  EXPECT_NEAR(c.density(), c.expected, 1e-13 * c.expected);
}

// Bivariate case: mean (1, -1), covariance [[2, 0.5], [0.5, 1]] (det 1.75), at
// (0.5, 0.2); d = (-0.5, 1.2), Q = (d0^2 - 2 * 0.5 d0 d1 + 2 d1^2) / 1.75.
constexpr double kQ2 = (0.25 + 0.6 + 2 * 1.44) / 1.75;
constexpr double kPi = 3.141592653589793;

INSTANTIATE_TEST_SUITE_P(
    Cases, Density,
    ::testing::Values(
        DensityCase{"normal_1d_at_mean",
                    [] { return dmvnorm(1, vec({0}).get(), vec({0}).get(), mat({{1}}).get()); },
                    1 / std::sqrt(2 * kPi)},
        DensityCase{
            "normal_2d",
            [] {
              // kQ2 is 3.73 / 1.75, about 2.131, which makes the expected density about 0.0414.
              return dmvnorm(2, vec({0.5, 0.2}).get(), vec({1, -1}).get(), mat({{2, 0.5}, {0.5, 1}}).get());
            },
            std::exp(-kQ2 / 2) / (2 * kPi * std::sqrt(1.75))},
        DensityCase{"cauchy_at_centre",
                    [] { return dmvt(1, vec({3}).get(), vec({3}).get(), mat({{1}}).get(), 1); }, 1 / kPi},
        DensityCase{"student_1d",
                    [] { return dmvt(1, vec({2.2}).get(), vec({1}).get(), mat({{2.5}}).get(), 4); },
                    gsl_ran_tdist_pdf(1.2 / std::sqrt(2.5), 4) / std::sqrt(2.5)},
        // dof 3: Gamma(5/2) / Gamma(3/2) / (3 pi) = 1 / (2 pi)
        DensityCase{
            "student_2d",
            [] {
              // The exponent is -(dof + dimension) / 2 = -2.5, and the expected density is about
              // 0.0314.
              return dmvt(2, vec({0.5, 0.2}).get(), vec({1, -1}).get(), mat({{2, 0.5}, {0.5, 1}}).get(), 3);
            },
            std::pow(1 + kQ2 / 3, -2.5) / (2 * kPi * std::sqrt(1.75))}),
    [](const ::testing::TestParamInfo<DensityCase>& p) { return p.param.name; });

TEST(EllipSlice, MovesAlongTheEllipseCentredOnTheMean) {
  struct Case {
    std::vector<double> mean, start;
  };
  // The last case mixes a zero and a nonzero mean, so one call goes through both comparisons
  // below.
  const std::vector<Case> cases = {
      {{0.3, -0.1}, {0, 0}}, {{0.3, -0.1}, {0.7, -1.3}}, {{0, 0}, {0.7, -1.3}}, {{0, 2.5}, {0.7, -1.3}}};
  for (const Case& k : cases) {
    GlobRSwap rng(seeded_taus(9));
    // Copied after the swap and before the step, so the twin starts where Ellip_slice starts.
    Rng twin = copy_of(glob_r);
    Vector mean = vec(k.mean), f = vec(k.start), nu = vec({0, 0});
    Matrix var = mat({{1, 0.2}, {0.2, 0.5}});
    Ellip_slice(f.get(), mean.get(), var.get());

    // This draw already includes the mean, which is why n - m is used further down.
    rmvnorm(twin.get(), 2, mean.get(), var.get(), nu.get());
    // The value is not needed, but skipping it would shift the angle to the wrong uniform.
    gsl_rng_uniform(twin.get());  // slice level
    const double theta = gsl_rng_uniform(twin.get()) * 6.283185307179586;
    double s, c;
    sincos(theta, &s, &c);
    for (int i = 0; i < 2; ++i) {
      const double m = k.mean[i], start = k.start[i], n = gsl_vector_get(nu.get(), i);
      const double got = gsl_vector_get(f.get(), i);
      if (m == 0) {
        // A zero mean: the uncentred rotation, to the bit.
        const double plain = start * c + n * s;
        // Comparing bytes tells -0 from +0, which == would not.
        EXPECT_EQ(std::memcmp(&got, &plain, sizeof got), 0)
            << "element " << i << ": " << got << " vs " << plain;
      } else {
        // The deviations from the mean are rotated and the mean is added back: theta = 0 returns
        // start, a quarter turn returns nu.
        EXPECT_NEAR(got, m + (start - m) * c + (n - m) * s, 1e-14) << "element " << i;
      }
    }
    EXPECT_TRUE(same_generator_state(glob_r, twin.get()));
  }
}

TEST(EllipSlice, ChainOfStepsKeepsItsPrior) {
  GlobRSwap rng(seeded_taus(31));
  const std::vector<double> m = {3, -2, 5};
  const std::vector<std::vector<double>> v = {{2, 0.6, -0.3}, {0.6, 1, 0.2}, {-0.3, 0.2, 0.8}};
  Vector mean = vec(m), f = vec({50, -40, 30});
  Matrix var = mat(v);
  // A step scales the old deviation by cos(theta), whose mean square is 1/2. The squared offset of
  // element 0, 47^2, therefore shrinks on average by a factor of 2^60.
  for (int i = 0; i < 60; ++i) Ellip_slice(f.get(), mean.get(), var.get());  // forget the start
  // Successive states are uncorrelated but their squares are not; every fourth
  // state is kept so that the standard errors of the covariance hold.
  std::vector<std::vector<double>> states(40000);
  // The correlation between squares halves with each step, so it is down to 1/16 between kept
  // states.
  for (auto& x : states) {
    for (int i = 0; i < 4; ++i) Ellip_slice(f.get(), mean.get(), var.get());
    x = {gsl_vector_get(f.get(), 0), gsl_vector_get(f.get(), 1), gsl_vector_get(f.get(), 2)};
  }
  expect_moments(moments(states), m, v);
}

TEST(EllipSlice, AngleFromSecondUniformZeroLeavesStateUnchanged) {
  // Two normals by the polar method (two uniforms each; 0.4, 0.3 make both
  // negative), the slice level, the angle.
  ScriptedRng r({0.4, 0.3, 0.4, 0.3, 0.5, 0.0});
  // Each pair maps to (-0.2, -0.4), inside the unit circle, so the polar method accepts it at
  // once. Declared after r, the swap is undone before r frees its generator.
  GlobRSwap swap(r.get());
  // -0 cos 0 + nu sin 0 is -0 + -0: the zero mean must not turn it into +0.
  Vector mean = vec({0, 0}), f = vec({-0.0, -1.3});
  Matrix var = mat({{1, 0}, {0, 1}});
  Ellip_slice(f.get(), mean.get(), var.get());
  // This holds for either sign of zero, so the sign needs its own check.
  EXPECT_EQ(gsl_vector_get(f.get(), 0), 0.0);
  EXPECT_TRUE(std::signbit(gsl_vector_get(f.get(), 0)));
  EXPECT_EQ(gsl_vector_get(f.get(), 1), -1.3);
  // Six steps are the whole script, so no second angle was tried.
  EXPECT_EQ(r.steps(), 6);
}

// Filling with 0.0 first means that a short row leaves zeros, unlike in mat().
scythe::Matrix<double> scythe_matrix(const std::vector<std::vector<double>>& rows) {
  scythe::Matrix<double> m(rows.size(), rows[0].size(), true, 0.0);
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[i].size(); ++j) m(i, j) = rows[i][j];
  return m;
}

TEST(Rmvnorm1, GivesTheBitsOfRmvnormAndKeepsTheCorrelatedNormalsInZ) {
  Rng r = seeded_taus(10), twin = copy_of(r.get());
  const std::vector<std::vector<double>> var_rows = {{2, 0.3, 0.1}, {0.3, 1, -0.2}, {0.1, -0.2, 1.5}};
  scythe::Matrix<double> mean = scythe_matrix({{1, 2, 3}});  // a row: read in storage order
  scythe::Matrix<double> var = scythe_matrix(var_rows);
  Vector z = vec({0, 0, 0});
  Matrix work = mat({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  double out[3];
  EXPECT_EQ(rmvnorm_1(r.get(), 3, mean, var, z.get(), work.get(), out), 0);

  Vector expected = vec({0, 0, 0});
  rmvnorm(twin.get(), 3, vec({1, 2, 3}).get(), mat(var_rows).get(), expected.get());
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(out[k], gsl_vector_get(expected.get(), k)) << "element " << k;
    // k + 1 is the mean of element k, so z is expected to hold the draw before the mean is added.
    EXPECT_EQ(gsl_vector_get(z.get(), k), gsl_vector_get(expected.get(), k) - (k + 1)) << "element " << k;
  }
  EXPECT_TRUE(same_generator_state(r.get(), twin.get()));
}

TEST(Rmvnorm1, CovarianceShortOfAColumnFailsBeforeAnyDraw) {
  Rng r = seeded_taus(11), twin = copy_of(r.get());
  scythe::Matrix<double> mean = scythe_matrix({{1}, {2}, {3}});
  scythe::Matrix<double> var = scythe_matrix({{1, 0}, {0, 1}, {0, 0}});
  Vector z = vec({0, 0, 0});
  Matrix work = mat({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  double out[3] = {-1, -1, -1};
  EXPECT_THROW(rmvnorm_1(r.get(), 3, mean, var, z.get(), work.get(), out), scythe::scythe_bounds_error);
  // The covariance is copied in before the first normal is drawn, so a failed copy costs no random
  // numbers.
  EXPECT_TRUE(same_generator_state(r.get(), twin.get()));
  EXPECT_EQ(out[0], -1);
  // Row 0 was copied up to the missing element (0, 2).
  EXPECT_EQ(gsl_matrix_get(work.get(), 0, 0), 1);
  EXPECT_EQ(gsl_matrix_get(work.get(), 0, 2), 0);
}

TEST(Rmvnorm1, DimensionZeroDrawsNothingButStillFactorsWorkAndMultipliesZ) {
  Rng r = seeded_taus(12), twin = copy_of(r.get());
  scythe::Matrix<double> mean = scythe_matrix({{1}});
  scythe::Matrix<double> var = scythe_matrix({{1}});
  Vector z = vec({1, 1});
  // Work and z are larger than the dimension on purpose: GSL goes by their own sizes. diag(4, 9)
  // factors to diag(2, 3), which turns z = (1, 1) into (2, 3).
  Matrix work = mat({{4, 0}, {0, 9}});
  double out[1] = {-1};
  rmvnorm_1(r.get(), 0, mean, var, z.get(), work.get(), out);
  EXPECT_EQ(out[0], -1);
  EXPECT_TRUE(same_generator_state(r.get(), twin.get()));
  EXPECT_EQ(gsl_vector_get(z.get(), 0), 2);
  EXPECT_EQ(gsl_vector_get(z.get(), 1), 3);
}

}  // namespace

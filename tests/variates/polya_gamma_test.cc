/*
 * Tests PG_rand and its sum PG_m for their distribution, their exact use of random numbers and
 * their handling of bad arguments. Sample means are held against the closed form, while symmetry
 * and overload tests run two generators from the same state and compare values and end states. The
 * route tests feed chosen uniforms through ScriptedRng to steer a call into one branch and
 * recompute its result by hand. Forms without a generator argument read glob_r, so GlobRSwap
 * installs the wanted one, and nested swaps are scoped so that the outer generator returns in
 * time.
 */
#include "variates/polya_gamma.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_randist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numeric/rng.h"
#include "support.h"

namespace {

// Point where the two proposal pieces meet: the exponential piece starts here and the other yields
// values up to here. The route cases compute their results from it, so it has to agree with the
// sampler.
constexpr double kT = 0.64;

// Mean of PG(1, z) and its variance relative to the squared mean.
double pg_mean(double z) { return z == 0 ? 0.25 : std::tanh(z / 2) / (2 * z); }
// The ratio stays representable where the variance does not: near z = 1e150 the variance, about 1
// / (2 z^3), would underflow. There cosh overflows to infinity, its term becomes 0 and 2 / z
// remains.
double pg_relative_variance(double z) {
  // The general formula is 0 / 0 here; the limit is (1/24) / (1/16).
  if (z == 0) return 2.0 / 3.0;
  const double th = std::tanh(z / 2);
  const double ch = std::cosh(z / 2);
  return (2 * th - z / (ch * ch)) / (z * th * th);
}

struct MeanCase {
  std::string name;
  double z;
  int draws;
};
void PrintTo(const MeanCase& c, std::ostream* os) { *os << c.name; }

class PgMean : public ::testing::TestWithParam<MeanCase> {};

TEST_P(PgMean, SampleMeanMatchesTanhFormulaAndDrawsArePositive) {
  const MeanCase& c = GetParam();
  GlobRSwap rng(seeded_taus(20240611));
  double sum = 0;
  for (int i = 0; i < c.draws; ++i) {
    const double x = PG_rand(c.z);
    ASSERT_GT(x, 0) << "draw " << i;
    sum += x;
  }
  // At z = 0 and 200000 draws this is about 0.0018, so the mean may be off by about 0.9 percent.
  // At z = 1e150 it is near 1e-77, and only the added 1e-12 leaves room for rounding.
  const double rel_se = std::sqrt(pg_relative_variance(c.z) / c.draws);
  EXPECT_NEAR(sum / c.draws / pg_mean(c.z), 1.0, 5 * rel_se + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PgMean,
    ::testing::Values(MeanCase{"zero", 0.0, 200000}, MeanCase{"half", 0.5, 200000},
                      MeanCase{"two", 2.0, 200000}, MeanCase{"ten", 10.0, 200000},
                      // first series term underflows to 0 here: the series needs its cut to end
                      MeanCase{"five_thousand", 5000.0, 50000}, MeanCase{"largest_allowed", 1e150, 20000}),
    [](const ::testing::TestParamInfo<MeanCase>& p) { return p.param.name; });

class PgSymmetry : public ::testing::TestWithParam<double> {};

TEST_P(PgSymmetry, NegatedArgumentGivesSameBitsAndSameDraws) {
  GlobRSwap rng(seeded_taus(99));
  const Rng twin = copy_of(glob_r);
  for (int i = 0; i < 200; ++i) {
    const double plus = PG_rand(GetParam());
    double minus;
    {
      // The inner scope gives glob_r back its first generator before the next positive draw;
      // otherwise both signs would share one stream.
      GlobRSwap swap(twin.get());
      minus = PG_rand(-GetParam());
    }
    ASSERT_EQ(plus, minus) << "draw " << i;
  }
  EXPECT_TRUE(same_generator_state(glob_r, twin.get()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PgSymmetry, ::testing::Values(0.3, 1.7, 4.0, 60.0, 5000.0),
                         [](const ::testing::TestParamInfo<double>& p) {
                           // Test names may hold only letters, digits and underscores, so 0.3
                           // prints as "0.3" and becomes z_0_3.
                           char buf[32];
                           std::snprintf(buf, sizeof buf, "%g", p.param);
                           std::string s = buf;
                           for (char& ch : s)
                             if (ch == '.') ch = '_';
                           return "z_" + s;
                         });

TEST(PgM, NonPositiveCountTakesNoDrawAndCountThreeSumsThreeDrawsInOrder) {
  GlobRSwap rng(seeded_taus(5));
  const Rng twin = copy_of(glob_r);
  EXPECT_EQ(PG_m(0, 1.5), 0.0);
  EXPECT_EQ(PG_m(-2, 1.5), 0.0);
  // The twin has not moved either, so the sum below and its replay start from the same state.
  EXPECT_TRUE(same_generator_state(glob_r, twin.get()));

  const double sum = PG_m(3, 1.5);
  double expected = 0;
  {
    GlobRSwap swap(twin.get());
    // Floating-point addition depends on order, so the replay adds the draws one by one from 0 for
    // an exact match.
    for (int i = 0; i < 3; ++i) expected = PG_rand(1.5) + expected;
  }
  EXPECT_EQ(sum, expected);
  EXPECT_TRUE(same_generator_state(glob_r, twin.get()));
}

// The overloads that take a generator draw from it alone: the same values as
// the glob_r forms from the same state, with glob_r left untouched.
TEST(PgGenerator, HandedGeneratorGivesTheGlobRDrawsAndLeavesGlobRAlone) {
  GlobRSwap rng(seeded_taus(8));
  const Rng handed_copy = copy_of(glob_r);
  // A second copy is needed because the first advances with the draws; this one stays as the
  // record of the starting state.
  const Rng untouched_copy = copy_of(glob_r);
  gsl_rng* handed = handed_copy.get();
  const gsl_rng* untouched = untouched_copy.get();
  std::vector<double> from_handed;
  for (const double z : {0.0, 0.3, -2.5, 7.0, 40.0}) from_handed.push_back(PG_rand(handed, z));
  from_handed.push_back(PG_m(handed, 4, 1.25));
  // Has to be checked before the glob_r forms run, since they advance glob_r themselves.
  EXPECT_TRUE(same_generator_state(glob_r, untouched));
  std::vector<double> from_glob;
  for (const double z : {0.0, 0.3, -2.5, 7.0, 40.0}) from_glob.push_back(PG_rand(z));
  from_glob.push_back(PG_m(4, 1.25));
  EXPECT_EQ(from_handed, from_glob);
  EXPECT_TRUE(same_generator_state(glob_r, handed));
}

// Exponential and normal draws as GSL makes them from scripted uniforms.
double exponential_from(std::vector<double> u) {
  ScriptedRng r(std::move(u));
  return gsl_ran_exponential(r.get(), 1.0);
}
// The pair has to fall inside the unit circle, or the polar method asks for more and gets them
// from the fallback generator. {0.6, 0.7} maps to (0.2, 0.4), which is accepted.
double normal_from(std::vector<double> u) {
  ScriptedRng r(std::move(u));
  return gsl_ran_gaussian(r.get(), 1.0);
}

struct RouteCase {
  std::string name;
  double z;
  std::vector<double> script;  // every uniform the call should take, in order
  std::function<double()> expected;
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class PgRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(PgRoute, TakesExactlyTheScriptedDrawsAndReturnsAQuarterOfTheProposal) {
  const RouteCase& c = GetParam();
  ScriptedRng r(c.script);
  GlobRSwap swap(r.get());
  const double x = PG_rand(c.z);
  // A call that wants more than the script holds is served by the fallback without an error, so
  // the step count is what exposes extra as well as missing draws.
  EXPECT_EQ(r.steps(), static_cast<long>(c.script.size()));
  EXPECT_DOUBLE_EQ(x, c.expected());
}

// At z = 0: p/(p+q) is about 0.58 and mu is infinite.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgRoute,
    ::testing::Values(RouteCase{"exponential_piece",
                                0.0,
                                {0.1, 0.2, 0.5},
                                [] { return (kT + exponential_from({0.5}) / 1.2337005501361697) / 4; }},
                      // The first pair fails E1^2 <= 2 E2 / t; the next passes and, at z = 0, is
                      // accepted after one uniform whatever its value.
                      RouteCase{"inverse_chi_square_envelope_at_zero",
                                0.0,
                                {0.9, 0.2, 0.95, 0.1, 0.4, 0.6, 0.999},
                                [] {
                                  // The pair 0.95, 0.1 fails because 3.0^2 exceeds 0.33; 0.4, 0.6
                                  // is the pair that passes and 0.999 the acceptance uniform. Only
                                  // the first exponential of the passing pair enters the value.
                                  const double d = 1 + kT * exponential_from({0.4});
                                  return kT / (d * d) / 4;
                                }},
                      // z = 1: accepted because U = 0.95 < exp(-Z^2 X / 2) = 0.969.
                      RouteCase{"inverse_chi_square_envelope_acceptance",
                                1.0,
                                {0.9, 0.2, 0.6, 0.4, 0.95},
                                [] {
                                  // The exponential is 0.916, so d = 1.586 and X = 0.254. With Z =
                                  // z / 2 = 0.5 the acceptance bound is exp(-0.0318), the 0.969
                                  // named above.
                                  const double d = 1 + kT * exponential_from({0.6});
                                  return kT / (d * d) / 4;
                                }},
                      // mu = 0.2 < t: one normal (two uniforms, polar method), then a uniform
                      // above mu / (mu + X) that replaces X by mu^2 / X.
                      RouteCase{"inverse_gaussian_piece",
                                10.0,
                                {0.5, 0.2, 0.6, 0.7, 0.99},
                                [] {
                                  const double mu = 0.2;
                                  const double N = normal_from({0.6, 0.7});
                                  const double w = N * N;
                                  // The smaller root of the inverse Gaussian transform. N is about
                                  // 1.60, so X is about 0.099 and mu / (mu + X) about 0.67; 0.99
                                  // lies above it, and the result mu^2 / X, about 0.40, is still
                                  // below kT.
                                  const double X = mu + mu * mu * w / 2 -
                                                   (mu / 2) * std::sqrt(4 * mu * w + (mu * mu) * (w * w));
                                  return mu * mu / X / 4;
                                }}),
    [](const ::testing::TestParamInfo<RouteCase>& p) { return p.param.name; });

class PgDomain : public ::testing::TestWithParam<double> {};

TEST_P(PgDomain, ReportsDomainErrorAndTakesNoDraw) {
  GlobRSwap rng(seeded_taus(3));
  const Rng twin = copy_of(glob_r);
  // Without the capture the default GSL handler would abort the process before the NaN could be
  // checked.
  GslErrorCapture errors;
  EXPECT_TRUE(std::isnan(PG_rand(GetParam())));
  EXPECT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.last_errno(), GSL_EDOM);
  EXPECT_TRUE(same_generator_state(glob_r, twin.get()));
}

std::string domain_name(const ::testing::TestParamInfo<double>& p) {
  // Looked up by position, so the order has to follow the list of values below.
  const char* names[] = {"nan", "plus_infinity", "minus_infinity", "above_1e150"};
  return names[p.index];
}

INSTANTIATE_TEST_SUITE_P(Cases, PgDomain,
                         ::testing::Values(std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL,
                                           2e150),
                         domain_name);

// In a child process with an alarm, so that a step that never ends fails the
// test instead of hanging it.
TEST(PgDeathTest, NegativeZeroDrawsExactlyLikeZero) {
  EXPECT_EXIT(
      {
        alarm(30);
        GlobRSwap rng(seeded_taus(17));
        const Rng twin = copy_of(glob_r);
        bool same = true;
        for (int i = 0; i < 5000; ++i) {
          const double zero = PG_rand(0.0);
          double negative_zero;
          {
            GlobRSwap swap(twin.get());
            negative_zero = PG_rand(-0.0);
          }
          // Results are gathered in a flag because the child can report to the parent only through
          // its exit code.
          same = same && std::memcmp(&zero, &negative_zero, sizeof zero) == 0 && negative_zero > 0;
        }
        same = same && same_generator_state(glob_r, twin.get());
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PgDeathTest, DefaultGslHandlerEndsTheRunWithItsMessage) {
  GlobRSwap rng(seeded_taus(3));
  // No capture is installed here, so the default handler prints to stderr and aborts; the pattern
  // is matched against that output.
  EXPECT_DEATH(PG_rand(std::numeric_limits<double>::quiet_NaN()), "gsl: .*PG_rand");
}

}  // namespace

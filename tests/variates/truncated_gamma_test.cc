/*
 * Checks two samplers of gamma laws cut to an interval: rtgamma_rate, which draws from the global
 * generator glob_r, and trun_Gamma, which draws from the generator passed to it. Distribution
 * tests compare large samples with the exact truncated CDF. Draw-level tests replay the algorithm
 * on a twin generator or feed scripted uniforms, so they fix both the returned values and the
 * number of steps taken. The last group checks that bad arguments give an error and NaN before any
 * draw. Tests that call rtgamma_rate first install their own generator through GlobRSwap.
 */
#include "variates/truncated_gamma.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_sf_gamma.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numeric/rng.h"
#include "support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// P(G <= 1) for G ~ Gamma(shape a, rate B): it picks the route of rtgamma_rate.
double route_probability(double a, double B) { return gsl_cdf_gamma_P(1.0, a, 1 / B); }

// a is the shape, b the rate and c the upper bound of the draw.
struct RtgammaLaw {
  std::string name;
  double a, b, c;
  bool rejection_route;  // P > 0.95
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case name when a test
// fails, instead of a byte dump of the struct.
void PrintTo(const RtgammaLaw& c, std::ostream* os) { *os << c.name; }

class RtgammaDistribution : public ::testing::TestWithParam<RtgammaLaw> {};

TEST_P(RtgammaDistribution, DrawsStayInRangeAndFollowTheTruncatedLaw) {
  const RtgammaLaw& c = GetParam();
  // Dividing X by c turns X <= c into G <= 1 with rate b * c, hence the product. For a = 2, b = 1,
  // c = 10 it gives 1 - 11e^-10, about 0.9995; with c = 2 it gives 1 - 3e^-2, about 0.59. The
  // assertion keeps an edited case from silently testing the other route.
  ASSERT_EQ(route_probability(c.a, c.b * c.c) > 0.95, c.rejection_route);
  GlobRSwap rng(seeded_taus(777));
  const int n = 20000;
  std::vector<double> sample(n);
  for (double& x : sample) {
    x = rtgamma_rate(c.a, c.b, c.c);
    ASSERT_GT(x, 0);
    ASSERT_LE(x, c.c);
  }
  // GSL takes a scale, so the rate is inverted. Dividing by the mass below c makes the reference
  // CDF reach 1 at the bound.
  const double top = gsl_cdf_gamma_P(c.c, c.a, 1 / c.b);
  const double d = ks_distance(sample, [&](double x) { return gsl_cdf_gamma_P(x, c.a, 1 / c.b) / top; });
  EXPECT_LT(d, ks_critical_1pct(n));
}

INSTANTIATE_TEST_SUITE_P(Cases, RtgammaDistribution,
                         ::testing::Values(RtgammaLaw{"rejection_route", 2.0, 1.0, 10.0, true},
                                           RtgammaLaw{"rejection_route_shape_below_one", 0.5, 2.0, 1.5, true},
                                           RtgammaLaw{"mixture_route", 2.0, 1.0, 2.0, false},
                                           RtgammaLaw{"mixture_route_shape_below_one", 0.5, 1.0, 0.5, false},
                                           RtgammaLaw{"mixture_route_mass_near_bound", 5.0, 1.0, 3.0, false}),
                         [](const ::testing::TestParamInfo<RtgammaLaw>& p) { return p.param.name; });

TEST(RtgammaDraws, RejectionRouteRedrawsGammaUntilAtMostOne) {
  const double a = 1, b = 3, c = 1;  // P = 1 - e^-3, just above 0.95: about 5% redraws
  ASSERT_GT(route_probability(a, b * c), 0.95);
  GlobRSwap rng(seeded_taus(11));
  // The twin must be copied after the swap, so that it starts from the state rtgamma_rate will
  // use.
  const Rng twin = copy_of(glob_r);
  for (int i = 0; i < 300; ++i) {
    const double x = rtgamma_rate(a, b, c);
    double G;
    do {
      G = gsl_ran_gamma(twin.get(), a, 1 / (b * c));
    } while (G > 1);
    // Equality is exact on purpose: the same draws, tested against 1 and scaled by c in the same
    // way, must give the same double.
    ASSERT_EQ(x, c * G) << "call " << i;
  }
  // Equal end states show that the sampler took no draws beyond those replayed here.
  EXPECT_TRUE(same_generator_state(glob_r, twin.get()));
}

TEST(RtgammaDraws, ProbabilityExactlyPointNineFiveTakesOneUniformThenOneBeta) {
  // For a = 1 the probability is 1 - e^-b, so b is -ln 0.05. The tie must fall to the mixture,
  // since rejection needs a probability strictly above 0.95.
  const double a = 1, b = 2.99573227355399, c = 1;
  ASSERT_EQ(route_probability(a, b * c), 0.95);
  GlobRSwap rng(seeded_taus(12));
  const Rng twin = copy_of(glob_r);
  for (int i = 0; i < 100; ++i) {
    const double x = rtgamma_rate(a, b, c);
    gsl_rng_uniform(twin.get());
    bool matched = false;
    // The index k picked by the sampler isn't visible here, so candidates are tried in turn. With
    // b near 3, weights beyond 60 are negligible.
    for (int k = 1; k <= 60 && !matched; ++k) {
      // Each candidate starts from a fresh copy, because a beta draw advances the generator. Only
      // the matching trial is copied back to the twin, which keeps it in step for the next call.
      const Rng trial = copy_of(twin.get());
      if (c * gsl_ran_beta(trial.get(), a, k) == x) {
        matched = true;
        gsl_rng_memcpy(twin.get(), trial.get());
      }
    }
    ASSERT_TRUE(matched) << "call " << i << " is not c * Beta(a, k) after one uniform";
  }
  EXPECT_TRUE(same_generator_state(glob_r, twin.get()));
}

TEST(RtgammaDraws, MixtureSearchEndsWhenUniformLiesAboveTheRoundedTotalOfTheWeights) {
  const double a = 1, B = 1;
  // The largest double below 1, so the hardest value a uniform on [0, 1) can give a cumulative
  // search.
  const double U = std::nextafter(1.0, 0.0);
  // The weights, summed in double in the sampler's order, never reach U.
  const double P = gsl_cdf_gamma_P(1.0, a, 1 / B);
  double total = 0;
  // With a = B = 1 the weights are e^-1 / k! / (1 - e^-1), about 0.582, 0.291, 0.097 and so on.
  // Their exact sum is 1, but the rounded one stays below U, so a search waiting for the total to
  // reach U would not end by that test.
  for (int k = 1; k < 400; ++k)
    total += std::exp((a + k - 1) * std::log(B) - B - gsl_sf_lngamma(a + k) - std::log(P));
  ASSERT_LT(total, U);

  ScriptedRng r({U});
  GlobRSwap swap(r.get());
  const double x = rtgamma_rate(a, 1.0, 1.0);
  EXPECT_GT(x, 0);
  EXPECT_LE(x, 1);
}

struct TrunCase {
  std::string name;
  double a, b, lo, hi;
  std::vector<double> script;  // the uniforms of every try, U1 then U2
  double expected;
};
void PrintTo(const TrunCase& c, std::ostream* os) { *os << c.name; }

class TrunGammaTries : public ::testing::TestWithParam<TrunCase> {};

TEST_P(TrunGammaTries, EnvelopeAtHighestDensityDecidesEachTry) {
  const TrunCase& c = GetParam();
  // Each try proposes x = lo + U1 * (hi - lo) and compares U2 with the density at x relative to
  // its peak on the interval.
  ScriptedRng r(c.script);
  EXPECT_EQ(trun_Gamma(r.get(), c.a, c.b, c.lo, c.hi, 0.0), c.expected);
  // The step count catches an acceptance that comes too early or an extra draw, even if the value
  // happens to agree.
  EXPECT_EQ(r.steps(), static_cast<long>(c.script.size()));
}

// The unclipped mode is (a - 1) / b. In shape_one, U1 = 0.2 gives x = 1 and a ratio of e^-1, so
// 0.37 rejects it; U1 = 0 then gives lo, where the ratio is 1. In the last case x = 1.5 has ratio
// 1.5^-0.5 * e^-0.5, about 0.495, so 0.49 accepts it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrunGammaTries,
    ::testing::Values(
        // lo = hi: x = lo and log rho = 0, so the first try is accepted.
        TrunCase{"equal_bounds_shape_below_one", 0.5, 2.0, 1.5, 1.5, {0.7, 0.999999}, 1.5},
        TrunCase{"equal_bounds_at_mode", 3.0, 1.0, 2.0, 2.0, {0.3, 0.999999}, 2.0},
        TrunCase{"equal_bounds_mode_above", 5.0, 1.0, 1.5, 1.5, {0.9, 0.999999}, 1.5},
        // Mode 2 inside [1, 5]: x = 3 has ratio e^-0.19 and is rejected by
        // U2 = 0.9; x = 2 is the envelope point and always accepted.
        TrunCase{"mode_inside", 3.0, 1.0, 1.0, 5.0, {0.5, 0.9, 0.25, 0.999999}, 2.0},
        // Mode 2 below [3, 5]: the envelope sits at lo = 3, ratio at 4 is e^-0.42.
        TrunCase{"mode_below_interval", 3.0, 1.0, 3.0, 5.0, {0.5, 0.6}, 4.0},
        // Mode 4 above [1, 2]: envelope at hi = 2, ratio at 1.5 is e^-0.65.
        TrunCase{"mode_above_interval", 5.0, 1.0, 1.0, 2.0, {0.5, 0.6, 0.75, 0.5}, 1.75},
        // a = 1: accepted with probability e^-b(x - lo); e^-1 = 0.368 < 0.37.
        TrunCase{"shape_one", 1.0, 2.0, 0.5, 3.0, {0.2, 0.37, 0.0, 0.5}, 0.5},
        TrunCase{"shape_below_one_envelope_at_lo", 0.5, 1.0, 1.0, 2.0, {0.5, 0.49}, 1.5}),
    [](const ::testing::TestParamInfo<TrunCase>& p) { return p.param.name; });

// Nearly all mass lies within 1e-11 of hi, closer than any proposal comes, so
// no try short of a uniform draw of exactly 0 is accepted: the cap ends the
// call with the envelope point hi after exactly its number of tries.
TEST(TrunGammaCap, DensityNarrowerThanTheProposalGridEndsAtTheEnvelopePoint) {
  const Rng r = seeded_taus(5);
  const Rng twin = copy_of(r.get());
  EXPECT_EQ(trun_Gamma(r.get(), 1e12, 1.0, 1.0, 2.0, 0.0), 2.0);
  // Two uniforms per try, one generator step each, bring the twin to where the capped call must
  // stop.
  for (long i = 0; i < 2 * kTrunGammaMaxTries; ++i) gsl_rng_get(twin.get());
  EXPECT_TRUE(same_generator_state(r.get(), twin.get()));
}

struct TrunLaw {
  std::string name;
  double a, b, lo, hi;
};
void PrintTo(const TrunLaw& c, std::ostream* os) { *os << c.name; }

class TrunGammaDistribution : public ::testing::TestWithParam<TrunLaw> {};

TEST_P(TrunGammaDistribution, DrawsStayInRangeFollowTheLawAndLeaveGlobRAlone) {
  const TrunLaw& c = GetParam();
  // glob_r gets a known state and a copy of it is kept, so the final comparison shows that
  // trun_Gamma used only the generator it was given.
  GlobRSwap global(seeded_taus(1));
  const Rng before = copy_of(glob_r);
  const Rng r = seeded_taus(4242);
  const int n = 20000;
  std::vector<double> sample(n);
  for (double& x : sample) {
    x = trun_Gamma(r.get(), c.a, c.b, c.lo, c.hi, 0.0);
    ASSERT_GE(x, c.lo);
    // The bound is strict because U1 stays below 1, so an accepted proposal falls short of hi in
    // these cases.
    ASSERT_LT(x, c.hi);
  }
  // The reference CDF is (F(x) - F(lo)) / (F(hi) - F(lo)), which runs from 0 at lo to 1 at hi. For
  // mode_above_interval the divisor is only about 0.0527 - 0.0037 = 0.049.
  const double F_lo = gsl_cdf_gamma_P(c.lo, c.a, 1 / c.b);
  const double F_hi = gsl_cdf_gamma_P(c.hi, c.a, 1 / c.b);
  const double d = ks_distance(
      sample, [&](double x) { return (gsl_cdf_gamma_P(x, c.a, 1 / c.b) - F_lo) / (F_hi - F_lo); });
  EXPECT_LT(d, ks_critical_1pct(n));
  EXPECT_TRUE(same_generator_state(glob_r, before.get()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrunGammaDistribution,
                         ::testing::Values(TrunLaw{"mode_inside", 3.0, 1.0, 1.0, 4.0},
                                           TrunLaw{"shape_below_one", 0.5, 2.0, 0.1, 1.0},
                                           TrunLaw{"shape_one", 1.0, 2.0, 0.5, 3.0},
                                           TrunLaw{"mode_above_interval", 5.0, 1.0, 1.0, 2.0}),
                         [](const ::testing::TestParamInfo<TrunLaw>& p) { return p.param.name; });

// The callable receives the test's generator; the rtgamma_rate cases ignore it, as that function
// reads glob_r.
struct DomainCase {
  std::string name;
  std::function<double(gsl_rng*)> call;
};
void PrintTo(const DomainCase& c, std::ostream* os) { *os << c.name; }

class TruncatedDomain : public ::testing::TestWithParam<DomainCase> {};

TEST_P(TruncatedDomain, ReportsDomainErrorReturnsNanAndTakesNoDraw) {
  ScriptedRng r({});
  // The same generator serves as argument and as glob_r, so the one step count below covers both
  // samplers.
  GlobRSwap swap(r.get());
  GslErrorCapture errors;
  // NaN compares unequal to itself, so the result is tested with isnan rather than by equality.
  EXPECT_TRUE(std::isnan(GetParam().call(r.get())));
  EXPECT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.last_errno(), GSL_EDOM);
  EXPECT_EQ(r.steps(), 0);
}

// Each case spoils one condition: positive shape and rate, finite bounds, a positive bound, or lo
// not above hi. Equal bounds are valid and appear among the scripted tries.
INSTANTIATE_TEST_SUITE_P(
    Cases, TruncatedDomain,
    ::testing::Values(
        DomainCase{"rtgamma_shape_zero", [](gsl_rng*) { return rtgamma_rate(0, 1, 1); }},
        DomainCase{"rtgamma_rate_negative", [](gsl_rng*) { return rtgamma_rate(2, -1, 1); }},
        DomainCase{"rtgamma_bound_zero", [](gsl_rng*) { return rtgamma_rate(2, 1, 0); }},
        DomainCase{"rtgamma_shape_nan", [](gsl_rng*) { return rtgamma_rate(kNaN, 1, 1); }},
        DomainCase{"rtgamma_bound_infinite", [](gsl_rng*) { return rtgamma_rate(2, 1, HUGE_VAL); }},
        // lo = 0 with a <= 1 would reject every proposal forever
        DomainCase{"trun_lower_bound_zero", [](gsl_rng* r) { return trun_Gamma(r, 1, 1, 0, 2, 0); }},
        DomainCase{"trun_bounds_reversed", [](gsl_rng* r) { return trun_Gamma(r, 2, 1, 3, 2, 0); }},
        DomainCase{"trun_shape_zero", [](gsl_rng* r) { return trun_Gamma(r, 0, 1, 1, 2, 0); }},
        DomainCase{"trun_rate_zero", [](gsl_rng* r) { return trun_Gamma(r, 2, 0, 1, 2, 0); }},
        DomainCase{"trun_upper_bound_infinite",
                   [](gsl_rng* r) { return trun_Gamma(r, 2, 1, 1, HUGE_VAL, 0); }},
        DomainCase{"trun_lower_bound_nan", [](gsl_rng* r) { return trun_Gamma(r, 2, 1, kNaN, 2, 0); }}),
    [](const ::testing::TestParamInfo<DomainCase>& p) { return p.param.name; });

}  // namespace

/*
 * Checks the random draws for the gamma, Dirichlet and generalised inverse Gaussian laws in two
 * ways: by sample moments, and by exact use of the drand48 stream. The tests share that
 * generator's global state, so each test that depends on the draws sets it first; many then read
 * it again to count draws or to replay them. For GIGRND the tests recompute the rejection envelope
 * independently and steer drand48 to force a first-try acceptance or a run of rejections. Invalid
 * parameters must raise one GSL domain error, return NaN and leave the stream untouched.
 */
#include "variates/gamma_gig.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_bessel.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t kStart = 0x1234ABCD5678ULL;  // a fixed drand48 state for every test
// drand48 has a 48-bit state and returns it divided by 2^48, so this factor converts between
// states and returned values.
constexpr double kTwoTo48 = 281474976710656.0;

struct StepCase {
  std::string name;
  double a;
  long min_steps, max_steps;  // per call; max_steps < 0: unbounded
  int parity;                 // of the steps per call: 0 even, 1 odd, -1 any
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class RandgammaSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(RandgammaSteps, EachCallTakesTheDrawsOfItsMethod) {
  const StepCase& c = GetParam();
  set_drand48_state(kStart);
  for (int i = 0; i < 2000; ++i) {
    const uint64_t before = drand48_state();
    const double x = randgamma(c.a);
    // The draws a call used are derived from the generator states on either side of it.
    const long steps = drand48_steps(before, drand48_state(), 10000);
    ASSERT_GE(steps, c.min_steps) << "call " << i;
    if (c.max_steps >= 0) {
      ASSERT_LE(steps, c.max_steps) << "call " << i;
    }
    // A method that retries has no upper bound on its draws, but the parity still identifies it:
    // two per try gives an even total, and one extra draw at the end makes it odd.
    if (c.parity >= 0) {
      ASSERT_EQ(steps % 2, c.parity) << "call " << i;
    }
    if (c.a <= 0) {
      ASSERT_EQ(x, 0.0);
    }
    if (c.a == 1) {
      // Going back to the state before the call replays its single draw. The drand48 call below
      // then leaves the generator where randgamma had left it, so the loop goes on undisturbed.
      set_drand48_state(before);
      ASSERT_EQ(x, -std::log(drand48()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RandgammaSteps,
                         ::testing::Values(StepCase{"zero", 0.0, 0, 0, -1},
                                           StepCase{"negative", -2.0, 0, 0, -1},
                                           StepCase{"minus_infinity", -HUGE_VAL, 0, 0, -1},
                                           StepCase{"one", 1.0, 1, 1, -1},
                                           // two per try, one more at the end
                                           StepCase{"half", 0.5, 3, -1, 1},
                                           // two per try
                                           StepCase{"two_and_a_half", 2.5, 2, -1, 0}),
                         [](const ::testing::TestParamInfo<StepCase>& p) { return p.param.name; });

class RandgammaMoments : public ::testing::TestWithParam<double> {};

TEST_P(RandgammaMoments, MeanAndVarianceEqualTheShape) {
  const double a = GetParam();
  set_drand48_state(kStart);
  const int n = 200000;
  double sum = 0, sum_sq = 0;
  for (int i = 0; i < n; ++i) {
    const double x = randgamma(a);
    ASSERT_GT(x, 0);
    sum += x;
    sum_sq += x * x;
  }
  const double mean = sum / n;
  const double var = (sum_sq - n * mean * mean) / (n - 1);
  EXPECT_NEAR(mean, a, 5 * std::sqrt(a / n));
  // The variance of a sample variance is about (fourth central moment - variance^2) / n, here
  // (3a^2 + 6a - a^2) / n.
  EXPECT_NEAR(var, a, 5 * std::sqrt((2 * a * a + 6 * a) / n));  // fourth central moment 3a^2 + 6a
}

// Test names may not contain the dot of a number such as 0.5, so the name is looked up by
// position. The list must have the same length and order as the values in the instantiation below.
std::string shape_name(const ::testing::TestParamInfo<double>& p) {
  const char* names[] = {"half", "one", "two_and_a_half"};
  return names[p.index];
}

INSTANTIATE_TEST_SUITE_P(Cases, RandgammaMoments, ::testing::Values(0.5, 1.0, 2.5), shape_name);

TEST(RandgammaDomain, NanOrInfiniteShapeReportsDomainErrorWithoutDrawing) {
  // Only positive infinity is an error; minus infinity counts as a non-positive shape and yields
  // 0.
  for (const double a : {kNaN, HUGE_VAL}) {
    set_drand48_state(kStart);
    // Must exist before the call, because GSL's default error handler aborts the program.
    GslErrorCapture errors;
    EXPECT_TRUE(std::isnan(randgamma(a)));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.last_errno(), GSL_EDOM);
    EXPECT_EQ(drand48_state(), kStart);
  }
}

TEST(Randdir, StridedDrawReadsAndWritesOnlyItsPositionsInOrder) {
  // NaN parameters between the strided positions would raise a domain error if read.
  const double alpha[5] = {0.5, kNaN, 1.0, kNaN, 2.5};
  double theta[5] = {-1, 7, -1, 9, -1};
  GslErrorCapture errors;
  set_drand48_state(kStart);
  // Three components with stride 2 use positions 0, 2 and 4. The values 7 and 9 between them are
  // markers that must survive.
  randdir(theta, alpha, 3, 2);
  EXPECT_EQ(errors.count(), 0);
  EXPECT_EQ(theta[1], 7);
  EXPECT_EQ(theta[3], 9);
  EXPECT_NEAR(theta[0] + theta[2] + theta[4], 1.0, 1e-15);

  // Replays the same stream to rebuild the result: one gamma draw per component in index order,
  // each divided by their sum. The comparison is exact, so even a change in the order of summation
  // could show.
  set_drand48_state(kStart);
  double g[3];
  double sum = 0;
  for (int j = 0; j < 3; ++j) {
    g[j] = randgamma(alpha[2 * j]);
    sum += g[j];
  }
  for (int j = 0; j < 3; ++j) EXPECT_EQ(theta[2 * j], g[j] / sum) << "component " << j;
}

TEST(Randdir, AllParametersNonPositiveFillsNan) {
  const double alpha[2] = {0.0, -1.0};
  double theta[2] = {0.5, 0.5};
  // Each gamma draw with a non-positive shape is 0, so the sum is 0 and the division 0 / 0 gives
  // NaN.
  randdir(theta, alpha, 2, 1);
  EXPECT_TRUE(std::isnan(theta[0]));
  EXPECT_TRUE(std::isnan(theta[1]));
}

TEST(Randdir, ComponentMeansAreAlphaOverTotal) {
  const double alpha[3] = {0.5, 1.0, 2.5};
  // The sum of alpha, to be changed together with it. For the first component the mean is 0.5 / 4
  // = 0.125 and the variance 0.125 * 0.875 / 5 = 0.0219.
  const double total = 4.0;
  const int n = 100000;
  double sum[3] = {0, 0, 0};
  set_drand48_state(kStart);
  for (int i = 0; i < n; ++i) {
    double theta[3];
    randdir(theta, alpha, 3, 1);
    ASSERT_NEAR(theta[0] + theta[1] + theta[2], 1.0, 1e-15);
    for (int j = 0; j < 3; ++j) sum[j] += theta[j];
  }
  for (int j = 0; j < 3; ++j) {
    const double m = alpha[j] / total;
    const double var = m * (1 - m) / (total + 1);
    EXPECT_NEAR(sum[j] / n, m, 5 * std::sqrt(var / n)) << "component " << j;
  }
}

// Minus the log density g, as written out in the envelope test, at x = 1. This value selects the
// regime: below 0.5 small, from 0.5 to 2 middle, above 2 large. For lambda = a = b = 1, alpha is
// 0.414 and the result 0.225 + 0.718 = 0.943, which is middle. Only |lambda| matters.
double envelope_x1(double lambda, double a, double b) {
  const double L = std::fabs(lambda);
  const double omega = std::sqrt(a * b);
  const double alpha = std::sqrt(L * L + omega * omega) - L;
  return alpha * 0.5430806348152437 + L * 0.7182818284590451;  // cosh 1 - 1, e - 2
}

// E[X^r] of the generalised inverse Gaussian: (b/a)^(r/2) K_{lambda+r}(w) / K_lambda(w), K_-nu = K_nu.
double gig_moment(int r, double lambda, double a, double b) {
  const double w = std::sqrt(a * b);
  // r / 2.0 has to be a floating-point division, as r / 2 would be 0 for r = 1. The fabs calls are
  // needed because gsl_sf_bessel_Knu accepts no negative order.
  return std::pow(b / a, r / 2.0) * gsl_sf_bessel_Knu(std::fabs(lambda + r), w) /
         gsl_sf_bessel_Knu(std::fabs(lambda), w);
}

struct GigLaw {
  std::string name;
  double lambda, a, b;
  double x1_lo, x1_hi;  // the envelope regime the row is meant to exercise
};
void PrintTo(const GigLaw& c, std::ostream* os) { *os << c.name; }

class GigMean : public ::testing::TestWithParam<GigLaw> {};

TEST_P(GigMean, SampleMeanMatchesBesselRatio) {
  const GigLaw& c = GetParam();
  const double x1 = envelope_x1(c.lambda, c.a, c.b);
  // Confirms the regime before sampling, so that a row with edited parameters cannot quietly end
  // up exercising another one.
  ASSERT_GE(x1, c.x1_lo);
  ASSERT_LE(x1, c.x1_hi);
  set_drand48_state(kStart);
  const int n = 100000;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double x = GIGRND(c.lambda, c.a, c.b);
    ASSERT_GT(x, 0);
    sum += x;
  }
  const double mean = gig_moment(1, c.lambda, c.a, c.b);
  // Variance as E[X^2] - E[X]^2, used to scale the tolerance to five standard errors of the sample
  // mean.
  const double var = gig_moment(2, c.lambda, c.a, c.b) - mean * mean;
  EXPECT_NEAR(sum / n, mean, 5 * std::sqrt(var / n));
}

// The range checks include their ends, while x1 = 0.5 and x1 = 2 belong to the middle regime;
// these bounds keep the small and large rows strictly outside it.
constexpr double kBelow = 0.4999, kAbove = 2.0001;
INSTANTIATE_TEST_SUITE_P(Cases, GigMean,
                         ::testing::Values(GigLaw{"small_x1", 0.2, 0.5, 0.5, 0, kBelow},
                                           GigLaw{"small_x1_negative_lambda", -0.3, 1.0, 0.3, 0, kBelow},
                                           GigLaw{"small_x1_lambda_zero", 0.0, 0.5, 0.5, 0, kBelow},
                                           // left point s = 1/L rather than the logarithm
                                           GigLaw{"small_x1_left_point_one_over_lambda", -0.6, 0.36, 0.36, 0,
                                                  kBelow},
                                           GigLaw{"middle_x1", 1.0, 1.0, 1.0, 0.5, 2},
                                           GigLaw{"middle_x1_negative_lambda", -1.5, 2.0, 1.0, 0.5, 2},
                                           GigLaw{"large_x1", 3.0, 2.0, 4.0, kAbove, 1e9},
                                           GigLaw{"large_x1_negative_lambda", -5.0, 1.0, 1.0, kAbove, 1e9},
                                           GigLaw{"large_x1_lambda_zero", 0.0, 10.0, 10.0, kAbove, 1e9}),
                         [](const ::testing::TestParamInfo<GigLaw>& p) { return p.param.name; });

// If X follows the law with (lambda, a, b), then 1/X follows the one with (-lambda, b, a). Both
// calls have the same |lambda| and the same a * b, so from the same state they must make the same
// proposals and use the same number of draws.
TEST(Gig, NegatedLambdaWithSwappedParametersGivesTheReciprocalFromTheSameDraws) {
  for (const double lambda : {0.7, -2.0, 4.0}) {
    set_drand48_state(kStart);
    for (int i = 0; i < 200; ++i) {
      const uint64_t before = drand48_state();
      const double x = GIGRND(lambda, 1.5, 0.4);
      const uint64_t after = drand48_state();
      set_drand48_state(before);
      const double y = GIGRND(-lambda, 0.4, 1.5);
      ASSERT_EQ(drand48_state(), after) << "lambda " << lambda << ", draw " << i;
      ASSERT_NEAR(x * y, 1.0, 1e-12) << "lambda " << lambda << ", draw " << i;
    }
  }
}

enum class Regime { kSmallX1, kMiddleX1, kLargeX1 };

struct EnvelopeCase {
  std::string name;
  double lambda, a, b;
  Regime regime;
};
void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class GigEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

// drand48 made to return about 1e-6 three times: the first proposal lies near
// the left end -s' of the flat part and is accepted, so the draw shows where the
// envelope's points t and s were put.
TEST_P(GigEnvelope, FirstProposalShowsTheEnvelopePointsOfTheRegime) {
  const EnvelopeCase& c = GetParam();
  const double L = std::fabs(c.lambda);
  const double omega = std::sqrt(c.a * c.b);
  const double alpha = std::sqrt(L * L + omega * omega) - L;
  // The log density up to a constant, shifted so that its maximum g(0) = 0 lies at the centre. The
  // envelope is flat around 0 and follows the tangents of g at t and -s beyond that.
  const auto g = [&](double x) { return -alpha * (std::cosh(x) - 1) - L * (std::exp(x) - x - 1); };
  double t = 1, s = 1;
  if (c.regime == Regime::kLargeX1) {
    t = std::sqrt(2 / (alpha + L));
    s = std::sqrt(4 / (alpha * 1.5430806348152437 + L));
  } else if (c.regime == Regime::kSmallX1) {
    t = std::log(4 / (alpha + 2 * L));
    // With L = 0 the first bound is infinite, which avoids a division by zero and lets fmin pick
    // the logarithm. For L = 0.6 and a = b = 0.36, 1 / L = 1.67 is below the logarithm's 3.09 and
    // wins; for L = 0.2 and a = b = 0.5 the logarithm, 2.05, is below 5.
    s = std::fmin(L > 0 ? 1 / L : HUGE_VAL,
                  std::log(1 + 1 / alpha + std::sqrt(1 / (alpha * alpha) + 2 / alpha)));
  }
  // zeta and xi are the steepness of g at t and -s. Following each tangent up to height 0 gives
  // the ends of the flat part, t_edge on the right and -s_edge on the left.
  const double zeta = alpha * std::sinh(t) + L * (std::exp(t) - 1);
  const double xi = alpha * std::sinh(s) + L * (1 - std::exp(-s));
  const double t_edge = t + g(t) / zeta, s_edge = s + g(-s) / xi;

  const uint64_t start = 281474976;  // drand48 then returns (start + 1) / 2^48, (start + 2) / 2^48, ...
  // In this mode the state grows by one per draw, so the difference from start is the number of
  // draws made.
  set_drand48_counting(start);
  const double x = GIGRND(c.lambda, c.a, c.b);
  // One proposal takes three draws, so exactly three means that the first was accepted.
  ASSERT_EQ(drand48_state() - start, 3u) << "the first proposal was not accepted";
  // The second of the three draws places the proposal within the flat part. As that draw is about
  // 1e-6, X lies almost at -s_edge and an error in t_edge shifts it by only a millionth of its
  // size, which the tolerance of 1e-12 below still detects.
  const double X = -s_edge + (t_edge + s_edge) * ((start + 2) / kTwoTo48);
  const double beta = L / omega + std::sqrt(1 + L * L / omega / omega);
  const double expected = std::exp(X) * beta * std::sqrt(c.b / c.a);
  // For negative lambda the draw is the reciprocal form, sqrt(b / a) / (exp(X) * beta); (b / a) /
  // x turns it back so that one expected value serves both signs.
  EXPECT_NEAR(c.lambda >= 0 ? x : 1 / x * (c.b / c.a), expected, 1e-12 * expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GigEnvelope,
    ::testing::Values(
        EnvelopeCase{"small_x1", 0.2, 0.5, 0.5, Regime::kSmallX1},
        EnvelopeCase{"small_x1_left_point_one_over_lambda", 0.6, 0.36, 0.36, Regime::kSmallX1},
        EnvelopeCase{"small_x1_lambda_zero", 0.0, 0.5, 0.5, Regime::kSmallX1},
        // x1 = 0.5 and x1 = 2 exactly belong to the middle regime, t = s = 1
        EnvelopeCase{"x1_exactly_half", 0.0, 0.92067359420779249, 0.92067359420779249, Regime::kMiddleX1},
        EnvelopeCase{"middle_x1", 1.0, 1.0, 1.0, Regime::kMiddleX1},
        EnvelopeCase{"x1_exactly_two", 0.0, 3.68269437683117, 3.68269437683117, Regime::kMiddleX1},
        EnvelopeCase{"large_x1", 3.0, 2.0, 4.0, Regime::kLargeX1},
        EnvelopeCase{"large_x1_negative_lambda", -5.0, 1.0, 1.0, Regime::kLargeX1}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& p) { return p.param.name; });

// Guards the two boundary rows above. With lambda = 0, x1 is a * (cosh 1 - 1), and rounding must
// land on 0.5 and 2.0 exactly, or those rows would no longer test which regime owns the boundary.
TEST(GigEnvelopeRows, BoundaryRowsSitExactlyOnTheBoundaries) {
  EXPECT_EQ(envelope_x1(0.0, 0.92067359420779249, 0.92067359420779249), 0.5);
  EXPECT_EQ(envelope_x1(0.0, 3.68269437683117, 3.68269437683117), 2.0);
}

struct FallbackCase {
  std::string name;
  double lambda, a, b;
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class GigFallback : public ::testing::TestWithParam<FallbackCase> {};

// drand48 made to return about 0.999 every time: the proposal falls just left of
// the flat part of the envelope and is rejected, 101 times.
TEST_P(GigFallback, After101RejectionsReturnsTheValueAtTheCentre) {
  const FallbackCase& c = GetParam();
  // Counting up 303 steps from here changes the returned value by only about 1e-12, so all draws
  // are practically 0.999.
  const uint64_t start = static_cast<uint64_t>(0.999 * kTwoTo48);
  set_drand48_counting(start);
  const double x = GIGRND(c.lambda, c.a, c.b);
  // 101 proposals of three draws each.
  EXPECT_EQ(drand48_state() - start, 303u);
  const double L = std::fabs(c.lambda);
  const double omega = std::sqrt(c.a * c.b);
  const double beta = L / omega + std::sqrt(1 + L * L / omega / omega);
  const double scale = std::sqrt(c.b / c.a);
  // The centre is X = 0, where exp(X) = 1, leaving beta * scale, or its reciprocal form for
  // negative lambda. With a = b = 1, lambda = 1 gives 1 + sqrt(2) = 2.414 and lambda = -1 gives
  // 0.414.
  EXPECT_DOUBLE_EQ(x, c.lambda >= 0 ? beta * scale : scale / beta);
}

INSTANTIATE_TEST_SUITE_P(Cases, GigFallback,
                         ::testing::Values(FallbackCase{"positive_lambda", 1.0, 1.0, 1.0},
                                           FallbackCase{"negative_lambda", -1.0, 1.0, 1.0},
                                           FallbackCase{"lambda_zero", 0.0, 2.0, 0.5},
                                           FallbackCase{"large_lambda", 5.0, 2.0, 0.5}),
                         [](const ::testing::TestParamInfo<FallbackCase>& p) { return p.param.name; });

struct GigDomainCase {
  std::string name;
  double lambda, a, b;
};
void PrintTo(const GigDomainCase& c, std::ostream* os) { *os << c.name; }

class GigDomain : public ::testing::TestWithParam<GigDomainCase> {};

TEST_P(GigDomain, ReportsDomainErrorReturnsNanAndTakesNoDraw) {
  const GigDomainCase& c = GetParam();
  set_drand48_state(kStart);
  GslErrorCapture errors;
  EXPECT_TRUE(std::isnan(GIGRND(c.lambda, c.a, c.b)));
  EXPECT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.last_errno(), GSL_EDOM);
  // An unchanged state shows that the parameters are checked before the first draw, so a rejected
  // call does not shift later results.
  EXPECT_EQ(drand48_state(), kStart);
}

// Each row spoils one parameter and leaves the other two at 1, so each check has to work by
// itself: a and b must be positive and finite, and lambda must not be NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, GigDomain,
    ::testing::Values(GigDomainCase{"a_zero", 1, 0, 1}, GigDomainCase{"a_negative", 1, -1, 1},
                      GigDomainCase{"b_zero", 1, 1, 0}, GigDomainCase{"b_nan", 1, 1, kNaN},
                      GigDomainCase{"a_infinite", 1, HUGE_VAL, 1}, GigDomainCase{"lambda_nan", kNaN, 1, 1}),
    [](const ::testing::TestParamInfo<GigDomainCase>& p) { return p.param.name; });

}  // namespace

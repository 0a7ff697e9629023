#include "variates/polya_gamma.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_randist.h>

#include <cmath>

#include "numeric/rng.h"

namespace {

constexpr double kT = 0.64;  // truncation point of the two pieces
constexpr double kPiSqOver8 = 1.2337005501361697;
constexpr double kInvSqrtT = 1.25;  // 1 / sqrt(t)
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kMaxAbsZ = 1e150;
constexpr int kSeriesTerms = 32;

// n-th coefficient of the alternating series for J*(1, 0) at x, h = n + 1/2;
// `left` picks the form valid for x <= t.
double series_term(int n, double x, bool left) {
  const double h = n + 0.5;
  if (left) return kPi * h * std::pow(kTwoOverPi / x, 1.5) * std::exp(-2 * h * h / x);
  return kPi * h * std::exp(-h * h * kPi * kPi * x / 2);
}

}  // namespace

double PG_rand(double z) { return PG_rand(glob_r, z); }

double PG_rand(gsl_rng* r, double z) {
  if (!(std::fabs(z) <= kMaxAbsZ))
    GSL_ERROR_VAL("PG_rand: z is not finite or |z| > 1e150", GSL_EDOM, GSL_NAN);

  // |z| / 2 through fabs, so that -0.0 gives Z = +0 (and mu = +inf) exactly as
  // z = 0 does; for every other z this is the same value as z * -0.5 or z * 0.5.
  const double Z = std::fabs(z) * 0.5;
  const double kappa = Z * Z / 2 + kPiSqOver8;
  const double p = kHalfPi * std::exp(-kT * kappa) / kappa;
  const double mu = 1 / Z;
  const double q = 2 * std::exp(-Z) *
                   (gsl_cdf_gaussian_P(kInvSqrtT * (kT / mu - 1), 1.0) +
                    std::exp(2 / mu) * gsl_cdf_gaussian_P(-kInvSqrtT * (kT / mu + 1), 1.0));
  const bool mu_above_t = mu > kT;

  for (;;) {
    const double U1 = gsl_rng_uniform(r);
    const double U2 = gsl_rng_uniform(r);
    double X;
    if (U1 < p / (p + q)) {
      X = kT + gsl_ran_exponential(r, 1.0) / kappa;
    } else if (mu_above_t) {
      // Truncated inverse Gaussian for small Z: from the inverse-chi-square
      // envelope, accepted with probability exp(-Z^2 X / 2).
      for (;;) {
        double E1, E2;
        do {
          E1 = gsl_ran_exponential(r, 1.0);
          E2 = gsl_ran_exponential(r, 1.0);
        } while (!(E1 * E1 <= 2 * E2 / kT));
        const double d = 1 + kT * E1;
        X = kT / (d * d);
        if (gsl_rng_uniform(r) < std::exp(-Z * Z * X / 2)) break;
      }
    } else {
      // Inverse Gaussian IG(mu, 1) draws, kept only when at most t.
      do {
        const double N = 0.0 + gsl_ran_gaussian(r, 1.0);
        const double w = N * N;
        X = mu + mu * mu * w / 2 - (mu / 2) * std::sqrt(4 * mu * w + (mu * mu) * (w * w));
        if (gsl_rng_uniform(r) > mu / (mu + X)) X = mu * mu / X;
      } while (X > kT);
    }

    const bool left = X <= kT;
    double S = series_term(0, X, left);
    const double Y = U2 * S;
    bool rejected = false;
    for (int n = 1; n < kSeriesTerms && !rejected; ++n) {
      if (n % 2 == 1) {
        S = S - series_term(n, X, left);
        if (S > Y) return X * 0.25;
      } else {
        S = S + series_term(n, X, left);
        rejected = Y > S;
      }
    }
    if (!rejected) return X * 0.25;  // undecided: every later term is 0
  }
}

double PG_m(int m, double z) { return PG_m(glob_r, m, z); }

double PG_m(gsl_rng* r, int m, double z) {
  double sum = 0;
  for (int i = 1; i <= m; ++i) sum = PG_rand(r, z) + sum;
  return sum;
}

#include "variates/truncated_gamma.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_sf_gamma.h>

#include <climits>
#include <cmath>

#include "numeric/rng.h"

namespace {

// Weight of Beta(a, k) in the mixture that represents Gamma(shape a, rate B)
// restricted to (0, 1); the weights for k = 1, 2, ... sum to 1.
double omega_k(int k, double a, double B) {
  const double P = gsl_cdf_gamma_P(1.0, a, 1 / B);
  return std::exp((a + k - 1) * std::log(B) - B - gsl_sf_lngamma(a + k) - std::log(P));
}

bool positive_finite(double x) { return std::isfinite(x) && x > 0; }

}  // namespace

double rtgamma_rate(double a, double b, double c) {
  if (!(positive_finite(a) && positive_finite(b) && positive_finite(c)))
    GSL_ERROR_VAL("rtgamma_rate: a, b and c must be finite and positive", GSL_EDOM, GSL_NAN);

  const double B = b * c;  // rate of G = X / c, restricted to (0, 1]
  const double P = gsl_cdf_gamma_P(1.0, a, 1 / B);
  if (P > 0.95) {
    double G;
    do {
      G = gsl_ran_gamma(glob_r, a, 1 / B);
    } while (G > 1);
    return c * G;
  }

  const double U = gsl_rng_uniform(glob_r);
  int k = 1;
  double W = omega_k(1, a, B);
  while (U > W && k < INT_MAX) {
    ++k;
    const double w = omega_k(k, a, B);
    if (W + w == W && a + k - 1 >= B) break;  // past the peak: W is final
    W = W + w;
  }
  return c * gsl_ran_beta(glob_r, a, k);
}

double trun_Gamma(gsl_rng* r, double a, double b, double lo, double hi, double /*extra*/) {
  if (!(positive_finite(a) && positive_finite(b) && positive_finite(lo) && std::isfinite(hi) && lo <= hi))
    GSL_ERROR_VAL("trun_Gamma: need finite a > 0, b > 0 and 0 < lo <= hi", GSL_EDOM, GSL_NAN);

  const double am1 = a - 1;
  const double mode = am1 / b;
  const double width = hi - lo;
  // The envelope sits where the density is highest on [lo, hi].
  double p;
  if (a < 1)
    p = lo;
  else if (lo <= mode && mode <= hi)
    p = mode;
  else if (mode > hi)
    p = hi;
  else
    p = lo;

  for (long tries = 0; tries < kTrunGammaMaxTries; ++tries) {
    const double x = lo + gsl_rng_uniform(r) * width;
    const double log_rho = am1 * (std::log(x) - std::log(p)) - b * (x - p);  // log f(x)/f(p) <= 0
    if (std::log(gsl_rng_uniform(r)) <= log_rho) return x;
  }
  return p;  // only a density packed closer to p than any proposal comes gets here
}

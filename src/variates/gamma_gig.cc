/*
 * Draws gamma, Dirichlet and generalised inverse Gaussian variates by transforming and rejecting
 * uniforms. The Dirichlet draw normalises gamma draws, while GIGRND works alone with its own
 * envelope. All of them advance the one hidden drand48 state, so changing the number or order of
 * uniforms in one changes the results of later calls to the others.
 */
#include "variates/gamma_gig.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_math.h>

#include <cmath>
#include <cstdlib>

namespace {

// cosh(1) - 1 and e - 2 are the factors of alpha and L in -g(1).
constexpr double kCosh1Minus1 = 0.5430806348152437;
constexpr double kEMinus2 = 0.7182818284590451;
constexpr double kCosh1 = 1.5430806348152437;
constexpr int kMaxProposals = 101;

}  // namespace

double randgamma(double a) {
  if (std::isnan(a) || a == HUGE_VAL) GSL_ERROR_VAL("randgamma: shape is NaN or infinite", GSL_EDOM, GSL_NAN);
  if (a <= 0) return 0;
  if (a == 1) return -std::log(drand48());
  if (a < 1) {
    double X, Y;
    // Given X + Y <= 1, X / (X + Y) is Beta(a, 1 - a), and an Exp(1) draw times it is Gamma(a).
    // For a = 0.5, U = V = 0.6 gives 0.36 + 0.36, accepted with ratio 0.5.
    do {
      const double U = drand48();
      const double V = drand48();
      X = std::pow(U, 1 / a);
      Y = std::pow(V, 1 / (1 - a));
    } while (!(X + Y <= 1));
    const double W = drand48();
    return -std::log(W) * X / (X + Y);
  }
  const double b = a - 1;
  const double c = 3 * a - 0.75;
  for (;;) {
    const double U = drand48();
    const double V = drand48();
    const double w = U * (1 - U);
    const double y = std::sqrt(c / w) * (U - 0.5);
    const double x = b + y;
    // Also discards U = 0, where w = 0 makes y -inf.
    if (x < 0) continue;
    const double z = 64 * w * w * w * V * V;
    // Cheap sufficient test that avoids the logarithms; the next line is the exact one.
    if (z <= 1 - 2 * y * y / x) return x;
    if (std::log(z) <= 2 * (b * std::log(x / b) - y)) return x;
  }
}

// Each alpha is read before its theta is written, so both may be the same array. Draws 1 and 3
// become 0.25 and 0.75.
void randdir(double* theta, const double* alpha, int n, int stride) {
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    theta[j * stride] = randgamma(alpha[j * stride]);
    sum += theta[j * stride];
  }
  for (int j = 0; j < n; ++j) theta[j * stride] /= sum;
}

double GIGRND(double lambda, double a, double b) {
  if (!(std::isfinite(lambda) && std::isfinite(a) && std::isfinite(b) && a > 0 && b > 0))
    GSL_ERROR_VAL("GIGRND: need finite lambda, a > 0 and b > 0", GSL_EDOM, GSL_NAN);

  // Two-parameter form: the log of the draw, rescaled, has log-density g.
  const double L = std::fabs(lambda);
  const double omega = std::sqrt(a * b);
  const double alpha = std::sqrt(L * L + omega * omega) - L;
  const auto g = [alpha, L](double x) { return -alpha * (std::cosh(x) - 1) - L * (std::exp(x) - x - 1); };

  // x1 = -g(1) picks the envelope's right point t and left point s.
  const double x1 = alpha * kCosh1Minus1 + L * kEMinus2;
  double t, s;
  if (x1 >= 0.5 && x1 <= 2) {
    t = 1;
    s = 1;
  } else if (x1 > 2) {
    t = std::sqrt(2 / (alpha + L));
    s = std::sqrt(4 / (alpha * kCosh1 + L));
  } else {
    t = std::log(4 / (alpha + 2 * L));
    const double log_term = std::log(1 + 1 / alpha + std::sqrt(1 / (alpha * alpha) + 2 / alpha));
    s = (L > 0 && 1 / L <= log_term) ? 1 / L : log_term;
  }

  // Flat on [-s', t'], exponential tails with slopes zeta (right) and xi (left).
  const double zeta = alpha * std::sinh(t) + L * (std::exp(t) - 1);
  const double xi = -alpha * std::sinh(-s) - L * (std::exp(-s) - 1);
  const double p = 1 / xi;
  const double r = 1 / zeta;
  // Where the right tangent reaches 0, meeting the flat top; -sd is its left counterpart.
  const double td = t + r * g(t);
  const double sd = s + p * g(-s);
  const double q = td + sd;

  double X = 0;
  bool accepted = false;
  for (int i = 0; i < kMaxProposals && !accepted; ++i) {
    const double U1 = drand48();
    const double U2 = drand48();
    const double U3 = drand48();
    const double D = (p + q) + r;
    // The middle, right and left pieces have areas q, r and p, and U1 picks one in proportion.
    if (U1 < q / D)
      X = -sd + q * U2;
    else if (U1 < (q + r) / D)
      X = td + r * std::log(1 / U2);
    else
      X = -sd - p * std::log(1 / U2);
    double chi;
    if (-sd <= X && X <= td)
      chi = 1;
    else if (X > td)
      chi = std::exp(g(t) - zeta * (X - t));
    else
      chi = std::exp(g(-s) + xi * (X + s));
    accepted = U3 * chi <= std::exp(g(X));
  }
  if (!accepted) X = 0;

  // Undoes the rescaling; for negative lambda the draw made with |lambda| is inverted. With lambda
  // = 0, a = 2, b = 8, X = 0 gives 2.
  const double beta = L / omega + std::sqrt(1 + L * L / omega / omega);
  const double scale = std::sqrt(b / a);
  if (lambda >= 0) return std::exp(X) * beta * scale;
  return scale / (std::exp(X) * beta);
}

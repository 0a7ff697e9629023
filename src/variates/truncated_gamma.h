#pragma once
// Exact draws from a gamma distribution restricted to an interval.
#include <gsl/gsl_rng.h>

// One draw from Gamma(shape a, rate b) restricted to (0, c], from glob_r. With
// P = P(G <= 1) for G ~ Gamma(a, rate b*c): plain rejection of gamma draws when
// P > 0.95, otherwise one uniform draw picks k from the Beta(a, k) mixture and
// one beta draw follows.
//
// Domain: a, b, c finite and > 0. Otherwise (NaN included) GSL_EDOM goes to
// GSL's error handler and the result is NaN, with no draw taken.
// The mixture search stops, besides at the first k whose cumulative weight
// reaches U, at the first k past the peak of the weights whose weight no longer
// changes the floating-point sum: from there the sum can never grow, so without
// the stop a U above the rounded total would loop forever. The draw then uses
// that k (the far tail of the mixture), like a categorical scan falling back to
// its last index. k never passes INT_MAX.
double rtgamma_rate(double a, double b, double c);

// One draw from Gamma(shape a, rate b) restricted to [lo, hi], from r (glob_r
// untouched): uniform proposals on [lo, hi] under a flat envelope at the point
// of highest density; every try takes two uniform draws. `extra` is not used.
//
// Domain: a, b, lo, hi finite, a > 0, b > 0 and 0 < lo <= hi. Otherwise (for
// lo = 0 with a <= 1 every proposal would be rejected) GSL_EDOM goes to GSL's
// error handler and the result is NaN, with no draw taken.
//
// A try is accepted with probability alpha = (integral of f over [lo, hi]) /
// (f(p) (hi - lo)), which becomes vanishingly small when the density is
// concentrated in a tiny part of the interval (a = 1e12, b = 1, lo = 1, hi = 2
// puts nearly all mass within 1e-11 of hi, closer than any proposal can come,
// so only a uniform draw of exactly 0 would ever accept). After
// kTrunGammaMaxTries rejected tries (2 * 2^24 draws, well under a second) the
// draw therefore returns p. Below the cap nothing changes: it is reached with
// probability (1 - alpha)^(2^24), below 1e-7 for alpha >= 1e-6.
constexpr long kTrunGammaMaxTries = 1L << 24;
double trun_Gamma(gsl_rng* r, double a, double b, double lo, double hi, double extra);

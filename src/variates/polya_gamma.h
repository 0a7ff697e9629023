#pragma once
// Exact Polya-Gamma draws PG(b, z) for auxiliary-variable samplers, from the
// generator they are handed (or glob_r).
#include <gsl/gsl_rng.h>

// One draw from PG(1, z): a quarter of J*(1, |z|/2) drawn by the alternating-
// series rejection method with truncation point t = 0.64.
// PG_rand(-0.0) takes the same draws and gives the same result as PG_rand(0).
//
// Domain: z must be finite with |z| <= 1e150. Beyond that (and for NaN or an
// infinite z) no draw is defined: the call reports GSL_EDOM through GSL's error
// handler (which ends the run under the default handler) and returns NaN
// without touching glob_r. Near |z| = 1e154, mu^2 = 4/z^2 leaves the normal
// range of doubles and the proposals degenerate to 0; the bound keeps a margin.
//
// For |z| above about 3000 the first series coefficient of a proposal
// underflows to 0, so the partial sums can no longer separate from the target;
// the series is therefore cut after 32 terms (from the 16th on every term is 0
// in double precision, so the cut changes no decision the series could still
// make) and a proposal undecided by then is accepted.
double PG_rand(double z);
// The same draw from r: with r = glob_r, the same draws and the same result.
double PG_rand(gsl_rng* r, double z);

// The sum of m successive PG_rand(z) draws, PG(m, z); 0 for m <= 0, no draw.
double PG_m(int m, double z);
double PG_m(gsl_rng* r, int m, double z);

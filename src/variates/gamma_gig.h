#pragma once
// Gamma, Dirichlet and generalised inverse Gaussian draws. These draw from the
// C library's drand48, which nothing in the program seeds: the sequence starts
// from the library's default state in every run and is independent of glob_r.

// One draw from Gamma(shape a, scale 1): -log(U) for a = 1, Johnk's method for
// a < 1 (two uniforms per try and one at the end), Best's XG rejection for a > 1
// (two uniforms per try). Returns 0 without drawing for a <= 0 (-inf included).
// A NaN or +inf shape has no draw (Best's loop would never end): GSL_EDOM goes
// to GSL's error handler and the result is NaN, with no draw taken.
double randgamma(double a);

// Writes one Dirichlet(alpha) draw into theta: component j at theta[j*stride]
// with parameter alpha[j*stride], j = 0..n-1; the positions in between are
// neither read nor written. If every alpha is <= 0 the sum of the gamma draws is
// 0 and theta is filled with NaN.
void randdir(double* theta, const double* alpha, int n, int stride);

// One draw with density proportional to x^(lambda-1) exp(-(a x + b/x) / 2),
// x > 0, by rejection on the log scale (an envelope flat in the middle with
// exponential tails). At most 101 proposals of three uniforms each; after the
// 101st rejection the log-scale draw is 0, giving the value at the envelope's
// centre (beta*sqrt(b/a), or its reciprocal form for lambda < 0).
// Domain: lambda, a and b finite, a > 0, b > 0. Otherwise (NaN included)
// GSL_EDOM goes to GSL's error handler and the result is NaN, with no draw.
double GIGRND(double lambda, double a, double b);

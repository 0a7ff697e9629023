#pragma once
// Multivariate normal and Student t draws and densities, Wishart draws, one
// elliptical slice step, on GSL vectors and matrices. Covariance and scale
// matrices are symmetric positive definite n x n; one that is not makes the
// Cholesky factorisation raise GSL_EDOM through GSL's error handler. Every
// function frees what it allocates; draws write into caller-owned objects.
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>
#include <scythestat/matrix.h>

// out = mean + L z, L the Cholesky factor of var, z n standard normals drawn
// from r in order. Returns 0.
int rmvnorm(const gsl_rng* r, int n, const gsl_vector* mean, const gsl_matrix* var, gsl_vector* out);

// Density (not its log) of N(mean, var) at x, through the LU inverse and
// determinant of var.
double dmvnorm(int n, const gsl_vector* x, const gsl_vector* mean, const gsl_matrix* var);

// out = location + L z with L the Cholesky factor of scale / g: first one gamma
// draw g (mean 1, a chi-square with dof degrees over dof), then n standard
// normals. Returns 0.
int rmvt(const gsl_rng* r, int n, const gsl_vector* location, const gsl_matrix* scale, int dof,
         gsl_vector* out);

// Density of that multivariate Student t at x.
double dmvt(int n, const gsl_vector* x, const gsl_vector* location, const gsl_matrix* scale, int dof);

// One Wishart(dof, scale) draw by the Bartlett decomposition, row by row: the
// chi-square of a row's diagonal before the normals left of it. Only the upper
// triangle and diagonal of out hold the draw; the strictly lower triangle keeps
// the Cholesky factor of scale (mirror the upper triangle for the full matrix).
// Returns 0.
int rwishart(const gsl_rng* r, int n, int dof, const gsl_matrix* scale, gsl_matrix* out);

// One elliptical slice step for f under the prior N(mean, var) with a
// log-likelihood identically 0, from glob_r: n normals (nu), then two uniforms
// (slice level, angle theta). The first proposal
//   mean + (f - mean) cos(theta) + (nu - mean) sin(theta)
// is always accepted, so f moves along the ellipse centred on the mean through
// f and nu, and a chain of steps keeps N(mean, var). For a zero mean this is
// exactly f cos(theta) + nu sin(theta).
void Ellip_slice(gsl_vector* f, const gsl_vector* mean, const gsl_matrix* var);

// out[0..n-1] = mean + L z, with var copied into work (checked Scythe access,
// row by row, so a var smaller than n x n throws scythe_bounds_error before any
// draw) and factorised in place; z keeps L z without the mean. mean is read in
// its storage order. Returns 0.
int rmvnorm_1(const gsl_rng* r, int n, scythe::Matrix<double>& mean, scythe::Matrix<double>& var,
              gsl_vector* z, gsl_matrix* work, double* out);

#include "variates/multivariate.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_permutation.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_sf_gamma.h>

#include <cmath>

#include "numeric/rng.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// Q = (x - mean)' var^-1 (x - mean) and det(var), both from one LU
// decomposition of a copy of var.
void quad_form_and_det(int n, const gsl_vector* x, const gsl_vector* mean, const gsl_matrix* var, double* Q,
                       double* det) {
  gsl_matrix* lu = gsl_matrix_alloc(n, n);
  gsl_matrix_memcpy(lu, var);
  gsl_permutation* perm = gsl_permutation_alloc(n);
  int sign = 0;
  gsl_linalg_LU_decomp(lu, perm, &sign);
  gsl_matrix* inverse = gsl_matrix_alloc(n, n);
  gsl_linalg_LU_invert(lu, perm, inverse);
  *det = gsl_linalg_LU_det(lu, sign);
  gsl_matrix_free(lu);
  gsl_permutation_free(perm);

  gsl_vector* d = gsl_vector_alloc(n);
  gsl_vector_memcpy(d, x);
  gsl_vector_sub(d, mean);
  gsl_vector* w = gsl_vector_calloc(n);
  gsl_blas_dsymv(CblasUpper, 1.0, inverse, d, 0.0, w);
  gsl_matrix_free(inverse);
  gsl_blas_ddot(d, w, Q);
  gsl_vector_free(d);
  gsl_vector_free(w);
}

// out = factor * (n standard normals from r), factor lower triangular.
void correlated_normals(const gsl_rng* r, int n, const gsl_matrix* factor, gsl_vector* out) {
  for (int i = 0; i < n; ++i) gsl_vector_set(out, i, gsl_ran_ugaussian(r));
  gsl_blas_dtrmv(CblasLower, CblasNoTrans, CblasNonUnit, factor, out);
}

}  // namespace

int rmvnorm(const gsl_rng* r, int n, const gsl_vector* mean, const gsl_matrix* var, gsl_vector* out) {
  gsl_matrix* L = gsl_matrix_alloc(n, n);
  gsl_matrix_memcpy(L, var);
  gsl_linalg_cholesky_decomp(L);
  correlated_normals(r, n, L, out);
  gsl_vector_add(out, mean);
  gsl_matrix_free(L);
  return 0;
}

double dmvnorm(int n, const gsl_vector* x, const gsl_vector* mean, const gsl_matrix* var) {
  double Q = 0, det = 0;
  quad_form_and_det(n, x, mean, var, &Q, &det);
  return std::exp(-0.5 * Q) / std::sqrt(std::pow(kTwoPi, n) * det);
}

int rmvt(const gsl_rng* r, int n, const gsl_vector* location, const gsl_matrix* scale, int dof,
         gsl_vector* out) {
  gsl_matrix* L = gsl_matrix_alloc(n, n);
  const double g = gsl_ran_gamma(r, dof * 0.5, 1 / (dof * 0.5));
  gsl_matrix_memcpy(L, scale);
  gsl_matrix_scale(L, 1 / g);
  gsl_linalg_cholesky_decomp(L);
  correlated_normals(r, n, L, out);
  gsl_vector_add(out, location);
  gsl_matrix_free(L);
  return 0;
}

double dmvt(int n, const gsl_vector* x, const gsl_vector* location, const gsl_matrix* scale, int dof) {
  const double h = (n + dof) * 0.5;
  double Q = 0, det = 0;
  quad_form_and_det(n, x, location, scale, &Q, &det);
  return gsl_sf_gamma(h) * std::pow(1 + Q / dof, -h) /
         (std::sqrt(std::pow(dof * kPi, n) * det) * gsl_sf_gamma(dof * 0.5));
}

int rwishart(const gsl_rng* r, int n, int dof, const gsl_matrix* scale, gsl_matrix* out) {
  gsl_matrix* A = gsl_matrix_calloc(n, n);
  if (n >= 1) {
    gsl_matrix_set(A, 0, 0, std::sqrt(gsl_ran_chisq(r, dof)));
    for (int i = 1; i < n; ++i) {
      gsl_matrix_set(A, i, i, std::sqrt(gsl_ran_chisq(r, dof - i)));
      for (int j = 0; j < i; ++j) gsl_matrix_set(A, i, j, gsl_ran_ugaussian(r));
    }
  }
  gsl_matrix_memcpy(out, scale);
  gsl_linalg_cholesky_decomp(out);
  gsl_blas_dtrmm(CblasLeft, CblasLower, CblasNoTrans, CblasNonUnit, 1.0, out, A);
  // Writes only the upper triangle: the strictly lower one keeps L.
  gsl_blas_dsyrk(CblasUpper, CblasNoTrans, 1.0, A, 0.0, out);
  gsl_matrix_free(A);
  return 0;
}

void Ellip_slice(gsl_vector* f, const gsl_vector* mean, const gsl_matrix* var) {
  const size_t n = f->size;
  gsl_vector* nu = gsl_vector_alloc(n);

  rmvnorm(glob_r, static_cast<int>(n), mean, var, nu);
  // Slice level log(U1) + l(f): with l identically 0 and U1 < 1 it lies below
  // l of every proposal, so the first one is accepted and the angle bracket is
  // never shrunk. U1 is still drawn: it is part of the sequence of draws.
  gsl_rng_uniform(glob_r);
  const double theta = gsl_rng_uniform(glob_r) * kTwoPi;
  double sin_theta, cos_theta;
  sincos(theta, &sin_theta, &cos_theta);

  // The ellipse is centred on the mean, so that the step keeps N(mean, var):
  // rotating f and nu about the origin instead would pull a chain towards 0.
  // A zero component takes the plain form f cos + nu sin, so that adding the
  // zero cannot turn a -0 into +0.
  for (size_t i = 0; i < n; ++i) {
    const double m = gsl_vector_get(mean, i);
    const double fi = gsl_vector_get(f, i);
    const double nui = gsl_vector_get(nu, i);
    const double moved =
        m == 0 ? fi * cos_theta + nui * sin_theta : m + ((fi - m) * cos_theta + (nui - m) * sin_theta);
    gsl_vector_set(f, i, moved);
  }

  gsl_vector_free(nu);
}

int rmvnorm_1(const gsl_rng* r, int n, scythe::Matrix<double>& mean, scythe::Matrix<double>& var,
              gsl_vector* z, gsl_matrix* work, double* out) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) gsl_matrix_set(work, i, j, var(i, j));
  gsl_linalg_cholesky_decomp(work);
  for (int k = 0; k < n; ++k) gsl_vector_set(z, k, gsl_ran_ugaussian(r));
  gsl_blas_dtrmv(CblasLower, CblasNoTrans, CblasNonUnit, work, z);
  for (int k = 0; k < n; ++k) out[k] = gsl_vector_get(z, k) + mean(k);
  return 0;
}

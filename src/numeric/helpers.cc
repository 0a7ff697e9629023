/*
 * Wraps GSL storage in whole-vector and whole-matrix operations, text input and output, and a few
 * scalar functions in log space. Element loops go through the header's inline accessors, which
 * honour stride and tda, so views into larger blocks work too. Readers fill storage the caller has
 * already sized, and writers finish all their output before calling commit. Floating-point sums
 * depend on the order of their terms, so reordering a loop can change the last digits of a result.
 */
#include "numeric/helpers.h"

#include <gsl/gsl_linalg.h>
#include <gsl/gsl_permutation.h>
#include <gsl/gsl_sf_gamma.h>
#include <gsl/gsl_sf_log.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/fail.h"
#include "files/output_file.h"

namespace {

// GSL sizes are unsigned; as int they compare cleanly with the signed loop indices, which limits
// each dimension to the range of int.
int size_of(const gsl_vector* v) { return static_cast<int>(v->size); }
int rows_of(const gsl_matrix* m) { return static_cast<int>(m->size1); }
int cols_of(const gsl_matrix* m) { return static_cast<int>(m->size2); }

// These three messages are the system's own fixed text, so they bypass fail().
[[noreturn]] void size_mismatch(const char* message) {
  // Flushed first so that earlier output appears ahead of the message.
  std::fflush(stdout);
  std::fputs(message, stderr);
  std::exit(1);
}

FILE* open_for_reading(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) fail(path, std::string("cannot open file: ") + std::strerror(errno));
  return file;
}

}  // namespace

void vprint(const gsl_vector* v) {
  for (int i = 0; i < size_of(v); ++i) std::printf("%0.9lf ", vget(v, i));
  std::printf(";\n");
}

void scanf_vector(const char* path, gsl_vector* v) {
  FILE* file = open_for_reading(path);
  // The size of v decides how many numbers are read, so it must be set before the call.
  gsl_vector_fscanf(file, v);
  std::fclose(file);
}

void save_vector(const char* path, const gsl_vector* v) {
  OutputFile out(path);
  // "%g" keeps six significant digits: 0.123456789 is written as 0.123457, so a saved vector does
  // not read back exactly.
  gsl_vector_fprintf(out.get(), v, "%g");
  out.commit();
}

void normalize(gsl_vector* v) {
  // The divisor stays extended; only each quotient is rounded to double.
  long double total = 0;
  // The sum must be complete before the first element is overwritten, hence two loops. Elements
  // summing to zero turn into NaN or infinity.
  for (int i = 0; i < size_of(v); ++i) total += vget(v, i);
  for (int i = 0; i < size_of(v); ++i) vset(v, i, static_cast<double>(vget(v, i) / total));
}

double vsum(const gsl_vector* v) {
  long double sum = 0;
  for (int i = 0; i < size_of(v); ++i) sum += vget(v, i);
  return static_cast<double>(sum);
}

int veq(const gsl_vector* first, const gsl_vector* second) {
  if (first->size != second->size) size_mismatch("V_EQUAL: v1->size != v2->size !!!\n");
  // Comparison is exact, and since NaN differs from itself, a vector holding NaN is not even equal
  // to itself.
  for (int i = 0; i < size_of(first); ++i)
    if (vget(first, i) != vget(second, i)) return 0;
  return 1;
}

int v_contain(const gsl_vector* v, double x) {
  for (int i = 0; i < size_of(v); ++i)
    if (vget(v, i) == x) return 1;
  return 0;
}

int v_non_zero(const gsl_vector* v) {
  int count = 0;
  for (int i = 0; i < size_of(v); ++i)
    if (vget(v, i) != 0) ++count;
  return count;
}

void col_sum(const gsl_matrix* m, gsl_vector* v) {
  if (v->size != m->size2) size_mismatch("COL_SUM: v->size != m->size2 !!!\n");
  // vinc adds to what is there, so v has to start at zero. The sums build up in the doubles of v,
  // so they may differ in the last digits from col_sum1.
  gsl_vector_set_all(v, 0.0);
  for (int r = 0; r < rows_of(m); ++r)
    for (int c = 0; c < cols_of(m); ++c) vinc(v, c, mget(m, r, c));
}

double col_sum1(const gsl_matrix* m, int c) {
  long double sum = 0;
  for (int r = 0; r < rows_of(m); ++r) sum += mget(m, r, c);
  return static_cast<double>(sum);
}

void row_sum(const gsl_matrix* m, gsl_vector* v) {
  if (v->size != m->size1) size_mismatch("ROW_SUM: v->size != m->size1 !!!\n");
  // Cleared because the loop below only adds; as in col_sum, accumulation is in double.
  gsl_vector_set_zero(v);
  for (int r = 0; r < rows_of(m); ++r)
    for (int c = 0; c < cols_of(m); ++c) vinc(v, r, mget(m, r, c));
}

double msum(const gsl_matrix* m) {
  long double sum = 0;
  for (int r = 0; r < rows_of(m); ++r)
    for (int c = 0; c < cols_of(m); ++c) sum += mget(m, r, c);
  return static_cast<double>(sum);
}

void minverse(gsl_matrix* m, gsl_matrix* inv) {
  gsl_permutation* perm = gsl_permutation_alloc(m->size1);
  int sign = 0;
  // The factors replace the contents of m, and the inversion then reads them together with perm.
  // The decomposition requires sign as an output, but the inverse does not use it.
  gsl_linalg_LU_decomp(m, perm, &sign);
  gsl_linalg_LU_invert(m, perm, inv);
  gsl_permutation_free(perm);
}

// The shape of C drives the outer loops and the columns of A the inner one. C must not share
// storage with A or B, because its entries are written while later ones still read the operands.
void mm_mult(const gsl_matrix* A, const gsl_matrix* B, gsl_matrix* C) {
  for (int i = 0; i < rows_of(C); ++i)
    for (int j = 0; j < cols_of(C); ++j) {
      long double sum = 0;
      for (int k = 0; k < cols_of(A); ++k) sum += mget(A, i, k) * mget(B, k, j);
      mset(C, i, j, static_cast<double>(sum));
    }
}

// y must be separate from x, since every row reads the whole of x after earlier entries of y have
// been stored.
void mv_mult(const gsl_matrix* A, const gsl_vector* x, gsl_vector* y) {
  for (int i = 0; i < size_of(y); ++i) {
    long double sum = 0;
    for (int j = 0; j < cols_of(A); ++j) sum += mget(A, i, j) * vget(x, j);
    vset(y, i, static_cast<double>(sum));
  }
}

void mprint(const gsl_matrix* m) {
  for (int r = 0; r < rows_of(m); ++r) {
    for (int c = 0; c < cols_of(m); ++c) std::printf("%0.9lf ", mget(m, r, c));
    std::printf("\n");
  }
}

void scanf_matrix(const char* path, gsl_matrix* m) {
  FILE* file = open_for_reading(path);
  gsl_matrix_fscanf(file, m);
  std::fclose(file);
}

void save_matrix(const char* path, const gsl_matrix* m) {
  OutputFile out(path);
  gsl_matrix_fprintf(out.get(), m, "%g");
  out.commit();
}

void printf_matrix(const char* path, const gsl_matrix* m) {
  OutputFile out(path);
  for (int r = 0; r < rows_of(m); ++r) {
    for (int c = 0; c < cols_of(m); ++c) std::fprintf(out.get(), "%.9lf ", mget(m, r, c));
    std::fprintf(out.get(), "\n\n");
  }
  out.commit();
}

double maxx(double a, double b) { return a > b ? a : b; }

// Only an exact zero is replaced; a negative x still gives NaN.
double safe_log(double x) { return x == 0 ? -1000.0 : std::log(x); }

// Factoring out the larger term keeps the exponent at or below 0, so exp stays within 0..1. For a
// = b = 1000 this gives 1000 + log 2, though e^1000 itself overflows. One argument of -infinity
// returns the other, but two give NaN.
double log_sum(double a, double b) {
  const double larger = b > a ? b : a;
  const double smaller = b > a ? a : b;
  return larger + std::log(std::exp(smaller - larger) + 1);
}

// With a = 2, b = 3, n = 3 the product is 2 * 5 * 8 = 80.
double poch_sym(double a, double b, int n) {
  long double product = 1;
  for (int i = 0; i < n; ++i) product *= a + i * b;
  return static_cast<double>(product);
}

double log_poch_sym(double a, double b, int n) {
  // All n factors equal a here, and a / b below would divide by zero.
  if (b == 0) return n * gsl_sf_log(a);
  // a (a + b) ... (a + (n-1) b) = b^n Gamma(a/b + n) / Gamma(a/b)
  const double r = a / b;
  const double lgamma_top = gsl_sf_lngamma(n + r);
  const double lgamma_bottom = gsl_sf_lngamma(r);
  // For a = 2, b = 3, n = 3 this is 3 log 3 + lnGamma(11/3) - lnGamma(2/3) = log 80, with two
  // log-gamma calls however large n is.
  return n * gsl_sf_log(b) + lgamma_top - lgamma_bottom;
}

// Takes one logarithm per factor, so the cost grows with n; n <= 0 gives 0, the logarithm of the
// empty product.
double log_poch_sym_1(double a, double b, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += gsl_sf_log(a + i * b);
  return sum;
}

#pragma once
// Small helpers over GSL vectors and matrices and over plain doubles.
// Nothing here checks an index against a size: indices are the caller's
// guarantee, except in veq, col_sum and row_sum, which stop the run when the
// sizes they compare differ. Sums marked "extended" accumulate in long double
// and are rounded to double only when returned or stored.
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

// Element access. These sit in the inner loops of the top-words report and of
// the ranking sort's reading and writing of its vector, so they are plain
// reads and writes through the stride.
inline double vget(const gsl_vector* v, int i) { return v->data[i * v->stride]; }
inline void vset(gsl_vector* v, int i, double x) { v->data[i * v->stride] = x; }
inline void vinc(gsl_vector* v, int i, double x) { v->data[i * v->stride] += x; }
inline double mget(const gsl_matrix* m, int i, int j) { return m->data[i * m->tda + j]; }
inline void mset(gsl_matrix* m, int i, int j, double x) { m->data[i * m->tda + j] = x; }
inline void minc(gsl_matrix* m, int i, int j, double x) { m->data[i * m->tda + j] += x; }

// Vectors.
void vprint(const gsl_vector* v);  // "%0.9lf " per element, then ";\n"
void scanf_vector(const char* path, gsl_vector* v);
void save_vector(const char* path, const gsl_vector* v);  // "%g", one per line
void normalize(gsl_vector* v);                            // divides by the extended sum; size 0 untouched
double vsum(const gsl_vector* v);                         // extended sum
// 1 when the vectors are elementwise equal (==), else 0; different sizes stop
// the run with "V_EQUAL: v1->size != v2->size !!!".
int veq(const gsl_vector* first, const gsl_vector* second);
int v_contain(const gsl_vector* v, double x);
int v_non_zero(const gsl_vector* v);

// Matrices.
// v = the column sums of m; v's size must be m's column count ("COL_SUM: ...").
void col_sum(const gsl_matrix* m, gsl_vector* v);
double col_sum1(const gsl_matrix* m, int c);  // extended sum of column c
// v = the row sums of m; v's size must be m's row count ("ROW_SUM: ...").
void row_sum(const gsl_matrix* m, gsl_vector* v);
double msum(const gsl_matrix* m);  // extended sum, row by row
// inv = the inverse of m through its LU decomposition; m is overwritten.
void minverse(gsl_matrix* m, gsl_matrix* inv);
// C = A B and y = A x, each entry an extended sum; dimensions are not compared.
void mm_mult(const gsl_matrix* A, const gsl_matrix* B, gsl_matrix* C);
void mv_mult(const gsl_matrix* A, const gsl_vector* x, gsl_vector* y);
void mprint(const gsl_matrix* m);  // each row: "%0.9lf " per element, newline
void scanf_matrix(const char* path, gsl_matrix* m);
void save_matrix(const char* path, const gsl_matrix* m);    // "%g", one per line
void printf_matrix(const char* path, const gsl_matrix* m);  // rows split by an empty line

// Scalars and log space.
double maxx(double a, double b);     // a when a > b, else b (ties and NaN give b)
double safe_log(double x);           // log x, with -1000 in place of log 0
double log_sum(double a, double b);  // log(e^a + e^b) without overflow
// a (a + b) (a + 2b) ... (a + (n-1) b); 1 for n <= 0.
double poch_sym(double a, double b, int n);
// Its logarithm through log-gamma (b > 0, or b = 0 and a > 0) ...
double log_poch_sym(double a, double b, int n);
// ... and as a sum of the factors' logarithms (every factor > 0).
double log_poch_sym_1(double a, double b, int n);

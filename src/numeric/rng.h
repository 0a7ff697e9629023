#pragma once
// The process-wide random source and the categorical draws built on it.
#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>

// Created and seeded by initial_rng at the start of a run, released by free_rng.
extern gsl_rng* glob_r;

// --seed: every seed of the run (glob_r and the private generators of the
// state initialisation) becomes `seed` instead of the calendar time.
void set_fixed_seed(long seed);
// The seed a generator created now takes: the fixed seed, or time(nullptr).
long run_seed();

void initial_rng();
void free_rng();

double next_uniform();
double exp_rand(double mu);
double norm_rand(double mean, double sd);

// Index in 0..K-1 drawn with the (already normalised) probabilities p[0..K-1]:
// the smallest index whose running sum exceeds one uniform draw from r, K-1
// when none does. The draw is taken first, whatever K is.
int next_discrete_normalised(gsl_rng* r, const double* p, int K);
// The same draw from glob_r.
int next_discrete_normalised(const double* p, int K);
// The same scan over the elements of w against u * total.
int next_discrete_unnormalised(const gsl_vector* w, double total);
// Largest of p[0..n-1]; a later value wins only when strictly greater. n >= 1.
double max_val(const double* p, int n);

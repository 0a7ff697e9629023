#pragma once
// Shared tools of the variates tests: generators whose steps can be scripted
// and counted, drand48 state handling, GSL error capture, and a KS distance;
// the seeded and swapped generators are the shared ones of support/generators.h.
#include <gsl/gsl_rng.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/generators.h"

using test_support::copy_of;
using test_support::GlobRSwap;
using test_support::Rng;
using test_support::same_generator_state;
using test_support::seeded_taus;

// A generator whose uniform draws are the scripted values, in order, and then
// those of a taus generator seeded with `seed`; it counts every step taken.
class ScriptedRng {
 public:
  explicit ScriptedRng(std::vector<double> script, unsigned long seed = 1);
  ~ScriptedRng();
  ScriptedRng(const ScriptedRng&) = delete;
  ScriptedRng& operator=(const ScriptedRng&) = delete;

  gsl_rng* get() const { return rng_; }
  long steps() const;           // generator steps taken so far
  bool script_used_up() const;  // every scripted value was drawn

 private:
  std::vector<double> script_;
  gsl_rng* rng_;
};

// drand48's 48-bit state. Setting it restores the standard multiplier.
uint64_t drand48_state();
void set_drand48_state(uint64_t x);
// Makes drand48 return x/2^48, (x+1)/2^48, ...: nearly constant values whose
// count can be read back as the difference of states.
void set_drand48_counting(uint64_t x);
// Number of standard drand48 steps from state `from` to state `to` (-1 if not
// reached within `limit` steps).
long drand48_steps(uint64_t from, uint64_t to, long limit);

// While alive, GSL errors are recorded instead of ending the process.
class GslErrorCapture {
 public:
  GslErrorCapture();
  ~GslErrorCapture();
  GslErrorCapture(const GslErrorCapture&) = delete;
  GslErrorCapture& operator=(const GslErrorCapture&) = delete;

  int count() const;
  int last_errno() const;
};

// Kolmogorov-Smirnov distance between a sample and a distribution function.
double ks_distance(std::vector<double> sample, const std::function<double(double)>& cdf);
// The 1% critical value of that distance for n draws (asymptotic).
double ks_critical_1pct(size_t n);

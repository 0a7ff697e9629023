#pragma once
// The generators of the tests and benchmarks: owned copies of a generator's
// state, seeded taus generators like the one a run draws from, and glob_r
// pointed elsewhere for a while.
#include <gsl/gsl_rng.h>

#include <memory>

namespace test_support {

struct RngFree {
  void operator()(gsl_rng* r) const { gsl_rng_free(r); }
};
using Rng = std::unique_ptr<gsl_rng, RngFree>;

// A taus generator seeded with `seed`: the state initial_rng gives glob_r
// under that fixed seed, without its message.
Rng seeded_taus(unsigned long seed);
// A generator in the state of `r`: the same draws follow from both.
Rng copy_of(const gsl_rng* r);
// Two generators of one type in the same state.
bool same_generator_state(const gsl_rng* a, const gsl_rng* b);

// Points glob_r at another generator for the lifetime of the object, then
// back at the one it pointed at before.
class GlobRSwap {
 public:
  // At `r`, which stays the caller's.
  explicit GlobRSwap(gsl_rng* r);
  // At `owned`, released with the object: GlobRSwap glob(seeded_taus(11)).
  explicit GlobRSwap(Rng owned);
  ~GlobRSwap();
  GlobRSwap(const GlobRSwap&) = delete;
  GlobRSwap& operator=(const GlobRSwap&) = delete;

 private:
  Rng owned_;
  gsl_rng* saved_;
};

}  // namespace test_support

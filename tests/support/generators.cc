/*
 * Creates, copies and compares GSL generators, and swaps the global glob_r for an object's
 * lifetime; nested swaps must end in reverse order.
 */
#include "support/generators.h"

#include <cstring>
#include <utility>

#include "numeric/rng.h"

namespace test_support {

Rng seeded_taus(unsigned long seed) {
  Rng r(gsl_rng_alloc(gsl_rng_taus));
  gsl_rng_set(r.get(), seed);
  return r;
}

Rng copy_of(const gsl_rng* r) { return Rng(gsl_rng_clone(r)); }

bool same_generator_state(const gsl_rng* a, const gsl_rng* b) {
  return a->type == b->type && gsl_rng_size(a) == gsl_rng_size(b) &&
         std::memcmp(gsl_rng_state(a), gsl_rng_state(b), gsl_rng_size(a)) == 0;
}

GlobRSwap::GlobRSwap(gsl_rng* r) : saved_(glob_r) { glob_r = r; }

GlobRSwap::GlobRSwap(Rng owned) : owned_(std::move(owned)), saved_(glob_r) { glob_r = owned_.get(); }

// Runs before owned_ is released, so glob_r does not point at a freed generator.
GlobRSwap::~GlobRSwap() { glob_r = saved_; }

}  // namespace test_support

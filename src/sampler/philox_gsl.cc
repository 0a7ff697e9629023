/*
 * Lets GSL draw from a PhiloxStream kept in the generator's own state block, which GSL reaches
 * only through the function table below.
 */
#include "sampler/philox_gsl.h"

#include <new>
#include <type_traits>

namespace {

static_assert(std::is_trivially_copyable_v<PhiloxStream> && std::is_trivially_destructible_v<PhiloxStream>,
              "the stream lives in the memory gsl_rng allocates for its state");

PhiloxStream& stream_of(void* state) { return *static_cast<PhiloxStream*>(state); }

// gsl_rng_alloc sets a state before the first restart: the stream of the seed.
void set(void* state, unsigned long seed) {
  // GSL hands over raw memory here, so the stream is constructed in place, not assigned.
  new (state) PhiloxStream(static_cast<long>(seed), StreamPurpose::class_weights, 0, 0);
}
unsigned long get(void* state) { return stream_of(state).next_u32(); }
double get_double(void* state) { return stream_of(state).uniform(); }

const gsl_rng_type philox_type = {"kelvo-philox", 0xffffffffUL, 0,          sizeof(PhiloxStream),
                                  &set,           &get,         &get_double};

}  // namespace

PhiloxGslRng::PhiloxGslRng() : rng_(gsl_rng_alloc(&philox_type)) {
  if (rng_ == nullptr) throw std::bad_alloc();
}

PhiloxGslRng::~PhiloxGslRng() { gsl_rng_free(rng_); }

gsl_rng* PhiloxGslRng::restart(const PhiloxStream& stream) {
  // The copy replaces the buffered block and position too, so no draw left from earlier use leaks
  // in.
  stream_of(rng_->state) = stream;
  return rng_;
}

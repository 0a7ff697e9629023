/*
 * Implements a GSL generator type that replays a script, access to the hidden state of drand48, a
 * recording GSL error handler and a Kolmogorov-Smirnov distance. The generator keeps its data in
 * the state block GSL allocates, and ScriptedRng fills in the pointers after allocation. Error
 * capture and drand48 work on process-wide state, so their users must not overlap.
 */
#include "support.h"

#include <gsl/gsl_errno.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Lives in raw memory owned by GSL. The script is borrowed from the ScriptedRng, the fallback is
// freed by its destructor.
struct ScriptState {
  const std::vector<double>* script;
  size_t next;
  long steps;
  gsl_rng* fallback;
};

ScriptState* state_of(void* vstate) { return static_cast<ScriptState*>(vstate); }

double scripted_double(void* vstate) {
  ScriptState* s = state_of(vstate);
  ++s->steps;
  if (s->next < s->script->size()) return (*s->script)[s->next++];
  return gsl_rng_uniform(s->fallback);
}

unsigned long scripted_get(void* vstate) {
  ScriptState* s = state_of(vstate);
  ++s->steps;
  // Scales to 32 bits, so 0.5 becomes 2147483648; scripted values must lie in [0, 1).
  if (s->next < s->script->size()) return static_cast<unsigned long>((*s->script)[s->next++] * 4294967296.0);
  return gsl_rng_get(s->fallback);
}

// gsl_rng_alloc calls this before the pointers are set. Seeding the generator later would wipe
// them.
void scripted_set(void* vstate, unsigned long) { std::memset(vstate, 0, sizeof(ScriptState)); }

const gsl_rng_type scripted_type = {"scripted",    0xffffffffUL,    0, sizeof(ScriptState), &scripted_set,
                                    &scripted_get, &scripted_double};

// Kept global because a GSL handler is a plain function without a context argument.
int captured_count = 0;
int captured_errno = 0;

void capture_handler(const char*, const char*, int, int gsl_errno) {
  ++captured_count;
  captured_errno = gsl_errno;
}

gsl_error_handler_t* saved_handler = nullptr;

constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;
constexpr uint64_t kDrandA = 0x5DEECE66DULL;
constexpr uint64_t kDrandC = 0xB;

// Lowest 16 bits first, the order seed48 and lcong48 expect.
void to_shorts(uint64_t x, unsigned short out[3]) {
  out[0] = static_cast<unsigned short>(x & 0xffff);
  out[1] = static_cast<unsigned short>((x >> 16) & 0xffff);
  out[2] = static_cast<unsigned short>((x >> 32) & 0xffff);
}

}  // namespace

ScriptedRng::ScriptedRng(std::vector<double> script, unsigned long seed)
    : script_(std::move(script)), rng_(gsl_rng_alloc(&scripted_type)) {
  ScriptState* s = state_of(rng_->state);
  s->script = &script_;
  s->fallback = gsl_rng_alloc(gsl_rng_taus);
  gsl_rng_set(s->fallback, seed);
}

ScriptedRng::~ScriptedRng() {
  ScriptState* s = state_of(rng_->state);
  // Reached through the state of rng_, so it has to be freed first.
  gsl_rng_free(s->fallback);
  gsl_rng_free(rng_);
}

long ScriptedRng::steps() const { return state_of(rng_->state)->steps; }

bool ScriptedRng::script_used_up() const {
  const ScriptState* s = state_of(rng_->state);
  return s->next == s->script->size();
}

uint64_t drand48_state() {
  unsigned short probe[3] = {0, 0, 0};
  // seed48 is the way to read the state, but it replaces it, so the old value is put back. This
  // also resets the multiplier and thus ends counting mode.
  const unsigned short* old = seed48(probe);
  const uint64_t x = old[0] | (uint64_t{old[1]} << 16) | (uint64_t{old[2]} << 32);
  set_drand48_state(x);
  return x;
}

void set_drand48_state(uint64_t x) {
  unsigned short s[3];
  to_shorts(x, s);
  seed48(s);
}

void set_drand48_counting(uint64_t x) {
  unsigned short p[7];
  to_shorts(x, p);
  p[3] = 1;  // multiplier 1
  p[4] = 0;
  p[5] = 0;
  p[6] = 1;  // addend 1
  lcong48(p);
}

long drand48_steps(uint64_t from, uint64_t to, long limit) {
  uint64_t x = from;
  for (long k = 0; k <= limit; ++k) {
    if (x == to) return k;
    // Overflow of the 64-bit product is harmless, as only the low 48 bits are kept.
    x = (kDrandA * x + kDrandC) & kMask48;
  }
  return -1;
}

GslErrorCapture::GslErrorCapture() {
  captured_count = 0;
  captured_errno = 0;
  saved_handler = gsl_set_error_handler(&capture_handler);
}
GslErrorCapture::~GslErrorCapture() { gsl_set_error_handler(saved_handler); }
int GslErrorCapture::count() const { return captured_count; }
int GslErrorCapture::last_errno() const { return captured_errno; }

double ks_distance(std::vector<double> sample, const std::function<double(double)>& cdf) {
  std::sort(sample.begin(), sample.end());
  const double n = static_cast<double>(sample.size());
  double d = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    const double F = cdf(sample[i]);
    // The empirical function jumps from i/n to (i + 1)/n here, so both sides count: one value with
    // F = 0.3 gives 0.7.
    d = std::max({d, (i + 1) / n - F, F - i / n});
  }
  return d;
}

// For n = 10000 this is about 0.0163.
double ks_critical_1pct(size_t n) { return 1.6276 / std::sqrt(static_cast<double>(n)); }

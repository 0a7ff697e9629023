#pragma once
// A gsl_rng that draws from a PhiloxStream, so that the library's generators
// (Polya-Gamma, normal) can take their numbers from a counter-based stream:
// a draw then depends on the stream's numbers alone, not on which thread
// makes it or what it drew before.
#include <gsl/gsl_rng.h>

#include "sampler/philox_stream.h"

class PhiloxGslRng {
 public:
  PhiloxGslRng();
  ~PhiloxGslRng();
  PhiloxGslRng(const PhiloxGslRng&) = delete;
  PhiloxGslRng& operator=(const PhiloxGslRng&) = delete;

  // The generator, drawing from the start of `stream` on.
  gsl_rng* restart(const PhiloxStream& stream);

 private:
  gsl_rng* rng_;
};

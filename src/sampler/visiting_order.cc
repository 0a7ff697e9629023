#include "sampler/visiting_order.h"

#include <gsl/gsl_rng.h>

#include <algorithm>
#include <utility>

VisitingOrder::VisitingOrder(const Corpus& corpus, gsl_rng* rng) : rng_(rng) {
  size_t longest = 0;
  for (const document& doc : corpus.docs) longest = std::max(longest, static_cast<size_t>(doc.length));
  buffer_.resize(longest);
}

gsl_permutation VisitingOrder::shuffled(size_t length) {
  size_t* order = buffer_.data();
  for (size_t i = 0; i < length; ++i) order[i] = i;
  // gsl_ran_shuffle's draws and swaps (from the last position down, one
  // uniform integer in 0..i each), without its byte-by-byte generic swap.
  for (size_t i = length; i-- > 1;) {
    const size_t j = gsl_rng_uniform_int(rng_, i + 1);
    std::swap(order[i], order[j]);
  }
  return {length, order};
}

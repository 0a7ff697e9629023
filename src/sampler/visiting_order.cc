#include "sampler/visiting_order.h"

#include <gsl/gsl_randist.h>

#include <algorithm>

#include "numeric/rng.h"

VisitingOrder::VisitingOrder(const Corpus& corpus) {
  size_t longest = 0;
  for (const document& doc : corpus.docs) longest = std::max(longest, static_cast<size_t>(doc.length));
  buffer_.resize(longest);
}

gsl_permutation VisitingOrder::shuffled(size_t length) {
  gsl_permutation order = {length, buffer_.data()};
  gsl_permutation_init(&order);
  gsl_ran_shuffle(glob_r, order.data, order.size, sizeof(size_t));
  return order;
}

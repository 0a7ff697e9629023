#pragma once
// The order in which a sweep visits the positions of a document: the
// identity, shuffled with gsl_ran_shuffle's draws on the worker's generator.
// One buffer serves every document of a sweep; the draws are those of a
// permutation allocated for the document alone.
#include <gsl/gsl_permutation.h>
#include <gsl/gsl_rng.h>

#include <cstddef>
#include <vector>

#include "corpus/corpus.h"

class VisitingOrder {
 public:
  // Room for the longest document of the corpus; shuffles draw from rng.
  VisitingOrder(const Corpus& corpus, gsl_rng* rng);
  // A freshly shuffled order of the positions 0..length-1.
  gsl_permutation shuffled(size_t length);

 private:
  gsl_rng* rng_;
  std::vector<size_t> buffer_;
};

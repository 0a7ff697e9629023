/*
 * Frees what a SamplerState owns when it is destroyed, and points a Worker's weights at its own
 * vector or at one the caller keeps.
 */
#include "sampler/state.h"

SamplerState::SamplerState(Model* model, Corpus* corpus, Cts* counts, assignment* z, Parts parts)
    : model_(model), corpus_(corpus), counts_(counts), z_(z), parts_(parts) {}

SamplerState::~SamplerState() {
  if (parts_ == Parts::borrowed) return;
  free_assignment(z_, corpus_);
  free_cts(counts_, corpus_, model_->K);
  // The corpus goes last because both calls above take it.
  free_corpus(corpus_);
}

Worker::Worker(gsl_rng* rng, int K, const Corpus& corpus)
    : rng_(rng),
      own_weights_(static_cast<size_t>(K)),
      weights_(own_weights_.data()),
      visiting_(corpus, rng) {}

Worker::Worker(gsl_rng* rng, std::vector<double>& weights, const Corpus& corpus)
    : rng_(rng), weights_(weights.data()), visiting_(corpus, rng) {}

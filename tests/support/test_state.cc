/*
 * Builds zeroed count tables and an assignment for a corpus under a model, and wraps the four in a
 * sampler state that borrows them. Every constructor ends in the private one, which records what
 * the destructor must release.
 */
#include "support/test_state.h"

namespace test_support {

TestState::TestState(Corpus* sampled, Model* sampled_under, CorpusOwner owner, bool owns_model)
    : corpus(sampled),
      model(sampled_under),
      counts(new_cts(sampled_under->K, sampled_under->v, sampled)),
      z(new_assignment(sampled)),
      owner_(owner),
      owns_model_(owns_model),
      view_(std::make_unique<SamplerState>(model, corpus, counts, z, SamplerState::Parts::borrowed)) {}

TestState::TestState(Corpus* sampled, Model* owned_model, CorpusOwner owner)
    : TestState(sampled, owned_model, owner, true) {}

TestState::TestState(Corpus* sampled, const TestState& trained, CorpusOwner owner)
    : TestState(sampled, trained.model, owner, false) {}

TestState::TestState(Corpus* sampled, int K, int v, int L, double c, double ell)
    : TestState(sampled, random_init(K, v, c, 2, ell, static_cast<double>(L), 1.0, 0.5, 0.01),
                CorpusOwner::caller) {}

TestState::~TestState() {
  // The view goes first because it borrows the rest; the corpus goes last because the calls before
  // it still take it.
  view_.reset();
  free_assignment(z, corpus);
  free_cts(counts, corpus, model->K);
  if (owns_model_) free_model(model);
  if (owner_ == CorpusOwner::state) free_corpus(corpus);
}

}  // namespace test_support

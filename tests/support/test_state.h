#pragma once
// The one bundle of the tests: a model, and a corpus with its count tables
// and topic assignment, released together.
#include <memory>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "sampler/state.h"

namespace test_support {

class TestState {
 public:
  enum class CorpusOwner { caller, state };
  // Zeroed tables and an empty assignment for `corpus` under `model`; the
  // model is the state's.
  TestState(Corpus* corpus, Model* model, CorpusOwner owner);
  // A model of the example settings (C = 2, nu = 1, alpha = 0.5,
  // gamma = 0.01) with K topics, v words and L classes; the corpus stays the
  // caller's.
  TestState(Corpus* corpus, int K, int v, int L, double c = 1.0, double ell = 1.0);
  // Zeroed tables and an empty assignment for a second corpus (a held-out
  // one) under the model of `trained`, which stays that state's.
  TestState(Corpus* corpus, const TestState& trained, CorpusOwner owner);
  ~TestState();
  TestState(const TestState&) = delete;
  TestState& operator=(const TestState&) = delete;

  // The sampler state the sweeps take: these four.
  SamplerState& state() { return *view_; }

  Corpus* corpus;
  Model* model;
  Cts* counts;
  assignment* z;

 private:
  TestState(Corpus* corpus, Model* model, CorpusOwner owner, bool owns_model);

  CorpusOwner owner_;
  bool owns_model_;
  std::unique_ptr<SamplerState> view_;
};

}  // namespace test_support

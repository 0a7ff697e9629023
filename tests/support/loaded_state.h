#pragma once
// A sampler state built the way a training run builds it, for the
// sampler tests and the benchmarks: corpus, model, tables, assignment,
// and glob_r seeded with a fixed seed. The state releases itself.
#include <string>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "support/generators.h"
#include "support/test_state.h"

struct CorpusFiles {
  std::string data_dir;  // holds train.txt
  std::string vocab_file;
};
// examples/debian-small in the repository and the large corpus beside it.
CorpusFiles debian_small();
CorpusFiles debian_large();
bool large_corpus_present();

// The settings of both corpora except K: L = 10, C = 2, c = ell = nu = 1,
// alpha = 0.5, gamma = 0.01. `share` is the leading share of the documents
// loaded (1 for all). glob_r is a generator seeded with `seed` while the
// state lives.
class LoadedState : public test_support::TestState {
 public:
  LoadedState(const CorpusFiles& files, int K, long seed, double share = 1.0);

 private:
  test_support::GlobRSwap glob_r_;
};

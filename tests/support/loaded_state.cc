/*
 * Locates the example corpora and builds a ready sampler state from one of them. The corpus and
 * model go to the TestState base first; glob_r is then pointed at a seeded generator, and only
 * after that are the tables and topics initialised.
 */
#include "support/loaded_state.h"

#include <cstdio>
#include <cstring>

#include "corpus/vocabulary.h"
#include "numeric/rng.h"
#include "sampler/init_state.h"
#include "sampler/scratch.h"

CorpusFiles debian_small() {
  return {KELVO_SOURCE_DIR "/examples/debian-small/data",
          KELVO_SOURCE_DIR "/examples/debian-small/vocab.txt"};
}

CorpusFiles debian_large() {
  return {KELVO_SHARED_DATA "/debian/data", KELVO_SHARED_DATA "/debian/vocab.txt"};
}

bool large_corpus_present() {
  std::FILE* file = std::fopen((debian_large().data_dir + "/train.txt").c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

namespace {

Corpus* load_corpus(const CorpusFiles& files, double share) {
  Corpus* corpus = new_corpus();
  read_data(files.data_dir.c_str(), "train.txt", nullptr, corpus, nullptr, share);
  return corpus;
}

Model* example_model(const CorpusFiles& files, int K) {
  vocabulary* vocab = read_vocabulary(files.vocab_file.c_str());
  // Only the size is needed, and it has to be read before the vocabulary is freed.
  const int v = vocab->size;
  free_vocabulary(vocab);
  return random_init(K, v, 1.0, 2, 1.0, 10.0, 1.0, 0.5, 0.01);
}

}  // namespace

LoadedState::LoadedState(const CorpusFiles& files, int K, long seed, double share)
    : TestState(load_corpus(files, share), example_model(files, K), CorpusOwner::state),
      glob_r_(test_support::seeded_taus(static_cast<unsigned long>(seed))) {
  set_fixed_seed(seed);
  init_state_gibbs(model, counts, z, corpus, 0, 0, 1);
  // The sweeps write K weights into this shared buffer, so it must match the state's K.
  vec.assign(static_cast<size_t>(K), 0.0);
}

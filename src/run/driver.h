#pragma once
// One sampling run from set-up to teardown.
#include <string>

#include "corpus/corpus.h"
#include "corpus/vocabulary.h"

// Trains (predict 0) or predicts (predict nonzero) on `corpus`; test_corpus
// (may be null) is sampled alongside training against the live counts. Takes
// ownership of corpus, test_corpus and vocab and releases them. In training
// the results are written into run_dir.
void estimate(Corpus* corpus, Corpus* test_corpus, vocabulary* vocab, const std::string& run_dir,
              int read_z, const char* z_dir, int predict);

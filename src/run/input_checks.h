#pragma once
// Every value from a file that will index a table, checked once before
// anything is sized or sampled from it.
#include "corpus/corpus.h"
#include "run/plan.h"

// The sizes the sampled corpora index: from the settings and the vocabulary
// in training, from the stored model in a prediction.
struct TableSizes {
  int K;
  int L;
  int C;
  int v;
};

// In training the settings first (K, L, C, alpha, gamma, nu, c, ell, top
// words and the "test files" line of --held-out; with --learn-weights also c,
// a whole number of Polya-Gamma draws, and L >= 1; naming the settings file),
// then in every corpus each label against L and each word id against v
// (naming the corpus file, the document and the position); in training the
// training share must hold words, in a prediction its train percent must give
// the training run's share (from the run directory's settings copy). The
// corpus of --predict-file (`predicted`, may be null) may also hold the label -1.
void check_inputs(const RunPlan& plan, const TableSizes& sizes, const Corpus& corpus,
                  const Corpus* test_corpus, const Corpus* predicted = nullptr);

// The largest supervision strength c that --learn-weights takes: each class
// weight step draws c Polya-Gamma variates per document.
constexpr int kMaxLearnedC = 1000;

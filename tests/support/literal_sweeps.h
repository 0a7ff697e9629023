#pragma once
// The plain per-position sweeps: every weight recomputed from the tables at
// every position, exactly as the algorithm reads, and drawn from without the
// helpers of the code they check. The optimised sweeps must give the same
// bits; the tests and the benchmarks run these beside them.
#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "sampler/scratch.h"

// Leaves each position's probabilities in `weights` (K doubles) at its draw,
// in vec as the optimised sweep does unless a test watches a buffer of its own.
void literal_train_sweep(Model* model, Cts* counts, assignment* z, Corpus* corpus,
                         double* weights = vec.data());
void literal_held_out_sweep(Model* model, Cts* counts, assignment* z, Corpus* corpus, Cts* train_cts);

#pragma once
// The plain per-position sweeps: every weight recomputed from the tables at
// every position, exactly as the algorithm reads. The optimised sweeps must
// give the same bits; the tests and the benchmarks run these beside them.
#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"

void literal_train_sweep(Model* model, Cts* counts, assignment* z, Corpus* corpus);
void literal_held_out_sweep(Model* model, Cts* counts, assignment* z, Corpus* corpus, Cts* train_cts);

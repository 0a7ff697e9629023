#pragma once
#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"

// One Gibbs sweep over a corpus sampled against fixed trained counts: the plain
// collapsed conditional with the document-topic counts of `counts` and the
// topic-word counts and totals of `train_cts`, which are only read.
// Draws from glob_r; uses vec.
void held_out_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus, Cts* train_cts);

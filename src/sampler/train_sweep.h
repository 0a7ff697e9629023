#pragma once
#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"

// One collapsed Gibbs sweep over the training corpus with the class term:
// every position of every document, in a freshly shuffled order per document,
// gets a topic drawn from its full conditional. Draws from glob_r; uses vec.
void trel_e_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus);

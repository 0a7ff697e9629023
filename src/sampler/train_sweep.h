#pragma once
#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "sampler/state.h"

// One collapsed Gibbs sweep over the documents of a training state with the
// class term: every position of every document, in a freshly shuffled order
// per document, gets a topic drawn from its full conditional. Draws from the
// worker's generator; leaves the last position's weights in its buffer.
void train_sweep(SamplerState& state, Worker& worker, DocumentRange docs);

// The sweep over every document, drawing from glob_r, with the weights in vec.
void trel_e_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus);

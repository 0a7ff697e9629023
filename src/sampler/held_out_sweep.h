#pragma once
#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "sampler/state.h"

// One Gibbs sweep over documents sampled against fixed trained counts: the
// plain collapsed conditional with the document-topic counts of the state and
// the topic-word counts and totals of `trained`, which are only read. Draws
// from the worker's generator.
void held_out_sweep(SamplerState& state, const Cts& trained, Worker& worker, DocumentRange docs);

// The sweep over every document, drawing from glob_r, with the weights in vec.
void held_out_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus, Cts* train_cts);

#pragma once
#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"

// Brings the counts of `counts` into agreement with a topic assignment, drawn
// fresh (keep_topics 0) or taken as stored (keep_topics nonzero); fixes the
// class of every document, sets lambda to 1, counts the documents per class and,
// with init_weights, draws eta and eta_c. Draws come from a private generator
// seeded with run_seed(); with held_out the words are kept out of topic_word.
void init_state_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus, int held_out, int keep_topics,
                      int init_weights);

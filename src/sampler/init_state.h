#pragma once
#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "sampler/state.h"

struct InitOptions {
  bool held_out;      // the words stay out of topic_word (a corpus sampled against trained counts)
  bool keep_topics;   // take the topics the assignment holds instead of drawing them
  bool init_weights;  // draw eta and eta_c
};

// Brings the counts of the state into agreement with a topic assignment,
// drawn fresh or taken as stored; fixes the class of every document, sets
// lambda to 1, counts the documents per class and, with init_weights, draws
// eta and eta_c. Draws come from a private generator seeded with `seed`,
// which the closing message prints.
void init_state(SamplerState& state, InitOptions options, long seed);

// The same with the seed of the run (run_seed()) and the flags as ints.
void init_state_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus, int held_out, int keep_topics,
                      int init_weights);

#pragma once
#include <cstddef>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "sampler/state.h"

// Average over all word positions of the log-probability of the position's
// word under the current topic-word and document-topic estimates. The
// document-topic factor is count / (length + K * alpha), without alpha in the
// numerator; positions whose probability is not positive add nothing but still
// count. The last argument is not used.
double kelvo_marg_lglihood1(const Corpus* corpus, const Cts* counts, const Model* model, int unused);

// The same average for a held-out corpus: its own document-topic counts and
// lengths from `counts`, the topic-word counts and totals from `train_cts`.
// A corpus without word positions gives 0/0, not a number.
double kelvo_held_out_lglihood(const Corpus* corpus, const Cts* counts, const Cts* train_cts,
                               const Model* model);

// The sum behind those averages over the positions of documents docs.first..docs.end-1:
// the average is the sum over all documents divided by the number of positions.
double log_likelihood_sum(const Corpus* corpus, const Cts* doc_counts, const Cts* word_counts,
                          const Model* model, DocumentRange docs);

// The topics of the positions of documents from `first` on: document d's
// begin at topics + starts[d - first].
struct DocumentTopics {
  const int* topics;
  const size_t* starts;
  int first = 0;
  const int* of(int d) const { return topics + starts[d - first]; }
};
// The same sum with each document's topic counts counted from its topics
// `topics` instead of read from doc_counts' matrix (its lengths still are):
// the same counts give the same bits.
double log_likelihood_sum(const Corpus* corpus, DocumentTopics topics, const Cts* doc_counts,
                          const Cts* word_counts, const Model* model, DocumentRange docs);
// The same with the topics of an assignment (only those of docs are read).
double log_likelihood_sum(const Corpus* corpus, const assignment& topics, const Cts* doc_counts,
                          const Cts* word_counts, const Model* model, DocumentRange docs);

// The two averages of a state: its own topic-word counts, or the trained ones.
double training_log_likelihood(const SamplerState& state);
double held_out_log_likelihood(const SamplerState& held_out, const Cts& trained);

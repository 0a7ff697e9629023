#pragma once
// A training run and a prediction run, from set-up to teardown, over the plan.
#include <functional>
#include <memory>
#include <string>

#include "corpus/corpus.h"
#include "corpus/vocabulary.h"
#include "model/counts.h"
#include "model/model.h"
#include "ranks/communicator.h"
#include "run/plan.h"
#include "run/reporter.h"
#include "sampler/word_topics.h"

// Over ranks (the fast sampler only) a rank reads the words of only the
// documents it uses: of the training corpus those of training_words (each
// rank draws the topics of only the documents it samples), of the held-out
// one, of the one --predict-file names and of the training corpus of a
// prediction those of held_out_words (its blocks). `v`: the vocabulary's
// size.
WordsToKeep training_words(Communicator& comm, int v);
WordsToKeep held_out_words(Communicator& comm, int v);

// Samples `corpus` (and `test_corpus`, may be null, against the live counts)
// for the settings' iterations, reporting each one, then writes the model
// files, the top-words report and "z.txt" into the run directory. Takes
// ownership of the corpora and the vocabulary and releases them. Over
// several ranks (the fast sampler only) every rank samples its share and
// holds the whole state; rank 0 reports and writes.
void train(const RunPlan& plan, Corpus* corpus, Corpus* test_corpus, vocabulary* vocab,
           IterationReporter& reporter, Communicator& comm);

// Restores the model and the trained counts from the run directory, samples
// the training corpus (or the file --predict-file names) against them and
// writes "predict_z.txt", "predict_n.txt" and "predict_y.txt" there, leaving
// the training files alone. `read_training` reads the training corpus,
// keeping the words `words` chooses (null: every document's); predict takes
// ownership of it. One process reads it before the model; over ranks, where a
// rank keeps the words of only its blocks (held_out_words, whose choice needs
// the model's vocabulary size), after.
void predict(const RunPlan& plan, const std::function<Corpus*(const WordsToKeep* words)>& read_training,
             Communicator& comm);

// The trained counts of read_trained_counts over ranks: each rank counts
// those of the first `train_docs` documents of `corpus` in its blocks
// (block_shares), whose words alone it needs, against the saved topics, into
// a topic-word table its machine's ranks share (Communicator::share_memory);
// the machines' tables are summed between machines, the totals over the
// ranks (integers: the counts of one process in any order). No rank holds a
// table of its own; the ranks only read the shared one afterwards. Every rank
// checks every saved topic.
Cts* trained_counts_of_blocks(Communicator& comm, const Model* model, const Corpus* corpus, int train_docs,
                              const std::string& run_dir);

// Over ranks, the tokens that the trained counts describe (those the word
// proposal of the two steps reads) in `block`, memory the machine's ranks
// share: the machine's first rank writes them, the others only read them.
// Every rank calls it at the same point, and gives the block back
// (Communicator::release_memory) at the same point once no rank reads them.
struct MachineTokens {
  std::unique_ptr<const WordTopics> tokens;
  void* block;
};
MachineTokens machine_trained_topics(Communicator& comm, const Cts& trained);

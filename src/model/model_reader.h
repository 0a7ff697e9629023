#pragma once
// Restores what a prediction run needs of a finished training run: the model
// record and the topic-word counts the training corpus ended with.
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"

// Reads "model_other.txt" and "model_eta.txt" of the model directory into a
// record built as random_init builds it (eta_c zero, score arrays empty).
// Reals come back with the six decimals the files hold. A missing directory or
// file, or a file that does not hold exactly the values save_model writes,
// stops the run with an error naming the file.
Model* read_model(const char* path);

// Rebuilds topic_word and topic_total from <run_dir>/z.txt and the first
// `train_docs` (0..num_docs) documents of `corpus`, the documents the training run sampled.
// The returned tables hold no documents (doc_topic has K+1 rows and no
// columns); release them with free_cts. A missing "z.txt", or one whose
// topics do not fit those documents and K, stops the run with an error naming
// the file. Word ids must already be checked against the model's v. With
// `counted` (one flag per document of `corpus`) only the flagged documents
// are counted, and only their words read; every saved topic is still checked.
// With `shared_table` (K * v ints, zero or holding counts that other
// processes add to at the same time) the table is that memory, and the
// counts are added to it with atomic additions.
Cts* read_trained_counts(const Model* model, const Corpus* corpus, int train_docs, const std::string& run_dir,
                         const std::vector<char>* counted = nullptr, int* shared_table = nullptr);

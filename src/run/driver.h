#pragma once
// One sampling run from set-up to teardown.
#include <string>

#include "corpus/corpus.h"
#include "corpus/vocabulary.h"
#include "model/counts.h"
#include "model/model.h"

// Trains (predict 0) or predicts (predict nonzero) on `corpus`; test_corpus
// (may be null) is sampled alongside training against the live counts. Takes
// ownership of corpus, test_corpus and vocab and releases them. In training
// the results are written into run_dir; a prediction restores the model and
// the trained counts from run_dir and writes "predict_z.txt", "predict_n.txt"
// and "predict_y.txt" there, leaving the training files alone.
void estimate(Corpus* corpus, Corpus* test_corpus, vocabulary* vocab, const std::string& run_dir, int read_z,
              const char* z_dir, int predict);

// The class whose weights give document d the largest score
// sum_k eta[l][k] * doc_topic(k, d) / N_d + eta[l][K]; the first such class on
// ties. A document without words scores only the constant weight eta[l][K].
int predicted_class(const Model* model, const Cts* counts, int d);

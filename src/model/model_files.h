#pragma once
// The six model files of a finished training run.
#include <string>

#include "model/counts.h"
#include "model/model.h"

// Writes into `dir`: "model_other.txt" (sizes and hyper-parameters),
// "model_n.txt" (doc_topic, one line per row), "model_eta.txt" (one line per
// class), and "model_lambda.txt", "model_y.txt" (the first `count` documents)
// and "model_Cy.txt" on one line each without a final line break. A file that
// cannot be written whole stops the run with an error naming it, and leaves a
// file of the same name from an earlier run as it was. "model_n.txt" is
// formatted on `threads` threads (the same bytes at any count).
void save_model(const Model* model, const Cts* counts, int count, const char* dir, int threads = 1);

// Writes a count matrix in the bytes of the matrix library's own save: one
// line per row, every value as a stream writes a double by default, followed
// by one space. A file that cannot be opened stops the run with the library's
// message ("Could not open file <temporary>"); a short or failed write stops
// it too; an earlier file stays whole. Blocks of rows are formatted on
// `threads` threads and written in order: the same bytes at any count.
void save_count_matrix(const scythe::Matrix<double>& m, const std::string& path, int threads = 1);

#pragma once
// The six model files of a finished training run.
#include <functional>
#include <string>

#include "files/ordered_blocks.h"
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
// The same with "model_n.txt" written by `write_document_counts` (handed its
// path) instead of from counts->doc_topic.
void save_model(const Model* model, const Cts* counts, int count, const char* dir,
                const std::function<void(const std::string&)>& write_document_counts);

// Writes a count matrix in the bytes of the matrix library's own save: one
// line per row, every value as a stream writes a double by default, followed
// by one space. A file that cannot be opened stops the run with the library's
// message ("Could not open file <temporary>"); a short or failed write stops
// it too; an earlier file stays whole. Blocks of rows are formatted on
// `threads` threads and written in order: the same bytes at any count.
void save_count_matrix(const scythe::Matrix<double>& m, const std::string& path, int threads = 1);

// The file save_count_matrix writes, for a writer that forms the text itself:
// the same temporary, checks and messages. Destroyed before commit(), it
// removes the temporary.
class CountMatrixFile {
 public:
  explicit CountMatrixFile(const std::string& path);
  ~CountMatrixFile();
  CountMatrixFile(const CountMatrixFile&) = delete;
  CountMatrixFile& operator=(const CountMatrixFile&) = delete;
  void write(const char* data, size_t size);
  // Stops the run unless every byte reached the file; then puts it in place.
  void commit();

 private:
  std::string path_;
  std::string temp_;
  int fd_;
  long long produced_ = 0;
  int error_ = 0;  // of the first failed write; later writes only count
};

// Appends counts[0..size) as save_count_matrix writes a row's values, each
// followed by one space.
void append_count_values(TextBlock& text, const int* counts, size_t size);

#pragma once
// Result files are written under a temporary name beside their final path and
// renamed into place once complete, so that an interrupted or failed run never
// leaves a half-written file that looks complete, and a file from an earlier
// run is either left intact or replaced whole.
#include <cstdio>
#include <string>

class OutputFile {
 public:
  // Creates "<path>.tmp"; stops the run with a clear error when it cannot.
  explicit OutputFile(std::string path);
  // Removes the temporary file when commit() was not reached.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  FILE* get() const { return file_; }
  // Writes a block of text. A large block goes past the stream's buffer, and
  // its failure would not be seen again when the file is closed, so the
  // first error is kept for commit to report.
  void write(const char* data, size_t size);
  // Flushes, closes and renames into place; stops the run on any write error.
  void commit();

 private:
  std::string path_;
  std::string temp_;
  FILE* file_;
  int write_error_ = 0;
};

// For writers that open the file themselves (the count matrix writer):
// the temporary name to write to, and the rename into place after checking
// that the temporary exists.
std::string temporary_path(const std::string& path);
void commit_temporary(const std::string& path);

// Stops the run with the error its write would meet when `path` cannot be
// written: a directory in its place or a temporary that cannot be created.
// Leaves nothing behind.
void check_writable(const std::string& path);

// The result files of one run, which replace an earlier run's together. While
// a batch is open every commit leaves its complete file under its temporary
// name; put_in_place() then renames them all, in the order they were written,
// once none of their places is taken by a directory. A run that ends before
// (a failed write stops it) removes them, so the earlier results stay whole.
class ResultBatch {
 public:
  ResultBatch();  // one batch at a time
  ~ResultBatch();
  ResultBatch(const ResultBatch&) = delete;
  ResultBatch& operator=(const ResultBatch&) = delete;

  void put_in_place();
};

// Removes the temporaries of the open batch, as a run's exit does; for a run
// that ends without its exit handlers (a job of ranks aborted by one).
void discard_pending_results();

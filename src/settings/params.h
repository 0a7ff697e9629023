#pragma once
// The settings record of a run and its text format.

struct mivo_params {
  int K;
  double alpha;
  double gamma;
  double c;
  int L;
  int C;
  double ell;
  double nu;
  double omega;
  double train_percent;
  int gibbs_max_iter;
  int burn_in;
  int sampling_lag;
  int top_words;
  char* train_files;  // owned; null until read
  char* test_files;   // owned; null when the run has no held-out corpus
};

// Every setting of the run: filled by read_params in main, read by the driver
// and the corpus reader, its name buffers released by free_params in main.
extern mivo_params PARAMS;

// Fills PARAMS from the settings file, pattern by pattern with the C library's
// formatted-input rules. The "test files" key is read only when
// with_test_files is nonzero; otherwise test_files becomes null.
// Stops the run (exit 1) when the file cannot be opened or when the
// "train files" key is never matched.
void read_params(const char* path, int with_test_files);
// Writes PARAMS in the same sixteen-line format ("(null)" for a missing name).
void write_params(const char* path);
void print_params();
// Reads the iteration settings and the two file names from a short
// test-settings file; no other field changes.
void read_test_params(const char* path);
void set_paras(int K, double alpha, double gamma, double c, int C, double L, double ell, double nu,
               double omega, double train_percent, int gibbs_max_iter, int burn_in, int sampling_lag,
               int top_words);
// Gives params two fresh 50-byte name buffers; n is not read.
void new_params(int n, mivo_params* params);
// Releases the two name buffers (each only when set); the fields keep their values.
void free_params(mivo_params* params);

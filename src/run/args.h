#pragma once
// The command line: the options record, its parser and the directory helpers.
#include <string>

#include "files/text.h"

struct args_record {
  int mode;             // 1 training (-e), 0 prediction (-p), -1 neither (-i)
  char* run_name;       // -n; the run directory is <out_dir>/r_<run_name>
  int u_flag;           // -u; nothing reads it
  int spare;            // no option; nothing reads it
  int read_z;           // -z; nonzero: start from <z_dir>/z.txt
  int S_value;          // -S; nothing reads it
  char* z_dir;          // -f
  char* settings_file;  // -s
  char* data_dir;       // -t
  char* vocab_file;     // -v; read in training only
  char* m_text;         // -m; nothing reads it
  char* out_dir;        // -o
};

// Options that only have a long form; they leave every short option as it is.
struct extended_options {
  bool held_out;        // --held-out: sample the settings' "test files" corpus alongside training
  bool sparse_sampler;  // --sampler sparse: the bucketed training sweep instead of the exact one
  bool fast_sampler;    // --sampler fast: the parallel sampler for every sweep of the run
  int threads;          // --threads N (1..1024); 0 when not given
  bool learn_weights;   // --learn-weights: documents sampled under their own labels, class weights learned
  const char* predict_file;  // --predict-file NAME: the corpus of the data directory -p predicts; null: none
};

// The options of this process: reset and filled by main before anything else
// runs; the text fields point into the argument vector.
extern args_record Args;
extern extended_options Extended;

// Resets every field of Args but z_dir to its starting value.
void initialize_args();
// Parses the command line into Args and Extended (getopt_long over the short
// option string). --help and --version print and exit 0; --seed fixes every
// seed of the run.
void parse_args(int argc, char** argv);

// True when path names an existing directory; when it exists but is not a
// directory, false with errno set to ENOTDIR.
bool directory_exist(const char* path);
// Creates the directory (0700) unless it exists already; stops the run with a
// clear error when it cannot.
void make_directory(const std::string& path);

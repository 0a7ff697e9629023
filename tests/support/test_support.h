#pragma once
// Helpers shared by the test binaries: temporary directories, whole files and
// corpora built in code.
#include <gsl/gsl_rng.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "corpus/corpus.h"

namespace test_support {

// A fresh directory under the test temp root, removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to the file `name` inside the directory and returns its path.
  std::filesystem::path file(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

std::vector<std::string> lines_of(const std::string& text);
// Every white-space separated word of the text.
std::vector<std::string> words_of(const std::string& text);

// A corpus from {label, word ids} pairs, its totals filled in; free_corpus releases it.
Corpus* make_corpus(const std::vector<std::pair<int, std::vector<int>>>& docs);

// A program run to its end: exit status (128 + signal number when killed) and
// both streams whole.
struct ProgramOutcome {
  int status;
  std::string out;
  std::string err;
};
// Runs argv[0] with the arguments in `cwd`, standard input from /dev/null.
ProgramOutcome run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

// Two generators of one type in the same state: the same draws follow.
bool same_generator_state(const gsl_rng* a, const gsl_rng* b);

// Points glob_r at `r` for the lifetime of the object, then restores it.
class GlobRSwap {
 public:
  explicit GlobRSwap(gsl_rng* r);
  ~GlobRSwap();
  GlobRSwap(const GlobRSwap&) = delete;
  GlobRSwap& operator=(const GlobRSwap&) = delete;

 private:
  gsl_rng* saved_;
};

}  // namespace test_support

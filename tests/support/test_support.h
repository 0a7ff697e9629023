#pragma once
// Helpers shared by the test binaries: temporary directories, whole files and
// corpora built in code.
#include <filesystem>
#include <map>
#include <memory>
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
// Relative path -> content of every regular file under dir (none when dir is
// missing); symlinks are listed with the content "->target" so that a result
// replaced by a link shows.
std::map<std::string, std::string> files_under(const std::filesystem::path& dir);
// kelvo's standard output without the sweeps' times and with `name` (the
// run's output directory) as OUT: what two runs of the same seed share.
std::string output_without_times(const std::string& out, const std::string& name);
// Every white-space separated word of the text.
std::vector<std::string> words_of(const std::string& text);

// A corpus from {label, word ids} pairs, its totals filled in; free_corpus releases it.
Corpus* make_corpus(const std::vector<std::pair<int, std::vector<int>>>& docs);

struct CorpusRelease {
  void operator()(Corpus* corpus) const { free_corpus(corpus); }
};
using CorpusPtr = std::unique_ptr<Corpus, CorpusRelease>;

}  // namespace test_support

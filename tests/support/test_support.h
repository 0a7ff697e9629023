#pragma once
// Helpers shared by the test binaries: temporary directories, whole files and
// corpora built in code.
#include <filesystem>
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
// Every white-space separated word of the text.
std::vector<std::string> words_of(const std::string& text);

// A corpus from {label, word ids} pairs, its totals filled in; free_corpus releases it.
Corpus* make_corpus(const std::vector<std::pair<int, std::vector<int>>>& docs);

struct CorpusRelease {
  void operator()(Corpus* corpus) const { free_corpus(corpus); }
};
using CorpusPtr = std::unique_ptr<Corpus, CorpusRelease>;

}  // namespace test_support

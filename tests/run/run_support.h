#pragma once
// Helpers of the run tests: temporary directories, whole files, tiny corpora.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corpus/corpus.h"

namespace run_test {

namespace fs = std::filesystem;

// A fresh directory under the test temp root.
inline fs::path make_temp_dir() {
  std::string pattern = (fs::path(::testing::TempDir()) / "kelvo_run_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
  return pattern;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every white-space separated word of a file.
inline std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A corpus from {label, word ids} pairs, its totals filled in.
inline Corpus* make_corpus(const std::vector<std::pair<int, std::vector<int>>>& docs) {
  Corpus* corpus = new_corpus();
  for (const auto& [label, words] : docs) {
    corpus->docs.push_back(document{static_cast<int>(words.size()), label, words});
    corpus->total_words += static_cast<int>(words.size());
    if (static_cast<int>(words.size()) > corpus->max_length) corpus->max_length = static_cast<int>(words.size());
  }
  corpus->num_docs = static_cast<int>(docs.size());
  return corpus;
}

}  // namespace run_test

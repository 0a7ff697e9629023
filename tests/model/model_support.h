#pragma once
// Helpers of the model tests: temporary directories, whole files, corpora and
// count tables built in code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corpus/corpus.h"

namespace model_test {

namespace fs = std::filesystem;

// A fresh directory under the test temp root.
inline fs::path make_temp_dir() {
  std::string pattern = (fs::path(::testing::TempDir()) / "kelvo_model_XXXXXX").string();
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

inline std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Documents of the given word ids, all labelled 0; the totals filled in.
inline Corpus* make_corpus(const std::vector<std::vector<int>>& docs) {
  Corpus* corpus = new_corpus();
  for (const std::vector<int>& words : docs) {
    const int length = static_cast<int>(words.size());
    corpus->docs.push_back(document{length, 0, words});
    corpus->total_words += length;
    if (length > corpus->max_length) corpus->max_length = length;
  }
  corpus->num_docs = static_cast<int>(docs.size());
  return corpus;
}

}  // namespace model_test

/*
 * Gives tests disposable directories, whole-file reads and writes, text splitting and small
 * corpora built in memory. Failures surface in different ways. A directory that cannot be made
 * throws, a failed write is recorded as a test failure while the test runs on, and a file that
 * cannot be opened reads as empty text.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::path(::testing::TempDir()) / "kelvo_test_XXXXXX").string();
  // mkdtemp overwrites the X's in the string itself, so the pattern holds the real directory name
  // once the call succeeds.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  // An error in the iterator ends the walk; a failed permission change or removal is dropped,
  // since a destructor must not throw.
  std::error_code walk;
  std::error_code ignored;
  // A directory a test made read-only must be writable again for its entries
  // to go; each is opened up before the walk descends into it. Links are left
  // alone, so nothing outside the directory changes.
  for (fs::recursive_directory_iterator entry(path_, walk), end; !walk && entry != end; entry.increment(walk))
    if (entry->symlink_status(ignored).type() == fs::file_type::directory)
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

fs::path TempDir::file(const std::string& name, const std::string& text) const {
  const fs::path path = path_ / name;
  write_file(path, text);
  return path;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.good()) ADD_FAILURE() << "cannot write " << path;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // Links are asked about first because is_regular_file follows them and would report the
    // target.
    if (entry.is_symlink())
      files[name] = "->" + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      files[name] = read_file(entry.path());
  }
  return files;
}

std::string output_without_times(const std::string& out, const std::string& name) {
  std::string kept;
  for (std::string line : lines_of(out)) {
    if (line.rfind(">>> running time", 0) == 0) continue;
    // The search restarts at the beginning after each replacement, so the name must not be empty
    // or a part of "OUT", or the loop would not end.
    for (size_t at = line.find(name); at != std::string::npos; at = line.find(name))
      line.replace(at, name.size(), "OUT");
    kept += line + "\n";
  }
  return kept;
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The totals build on the values new_corpus sets: documents of 2 and 3 words add 5 to total_words
// and raise max_length to at least 3.
Corpus* make_corpus(const std::vector<std::pair<int, std::vector<int>>>& docs) {
  Corpus* corpus = new_corpus();
  for (const auto& [label, words] : docs) {
    const int length = static_cast<int>(words.size());
    corpus->docs.push_back(document{length, label, words});
    corpus->total_words += length;
    if (length > corpus->max_length) corpus->max_length = length;
  }
  corpus->num_docs = static_cast<int>(docs.size());
  return corpus;
}

}  // namespace test_support

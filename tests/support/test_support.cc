#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "numeric/rng.h"

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::path(::testing::TempDir()) / "kelvo_test_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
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

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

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

ProgramOutcome run_program(const std::vector<std::string>& argv, const fs::path& cwd) {
  const TempDir capture;
  const std::string out_path = (capture.path() / "stdout").string();
  const std::string err_path = (capture.path() / "stderr").string();
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return ProgramOutcome{status, read_file(out_path), read_file(err_path)};
}

bool same_generator_state(const gsl_rng* a, const gsl_rng* b) {
  return a->type == b->type && gsl_rng_size(a) == gsl_rng_size(b) &&
         std::memcmp(gsl_rng_state(a), gsl_rng_state(b), gsl_rng_size(a)) == 0;
}

GlobRSwap::GlobRSwap(gsl_rng* r) : saved_(glob_r) { glob_r = r; }
GlobRSwap::~GlobRSwap() { glob_r = saved_; }

}  // namespace test_support

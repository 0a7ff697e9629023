// Whole runs over MPI ranks with an index beside each corpus file: the
// same run directories and output as without one, and the same message
// when a document only another rank keeps is faulty.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::files_under;
using test_support::lines_of;
using test_support::Outcome;
using test_support::output_without_times;
using test_support::read_file;
using test_support::TempDir;

#define SKIP_WITHOUT_MPI() \
  if (!KELVO_TESTS_MPI) GTEST_SKIP() << "built without MPI"

// `args` under mpirun with `ranks` ranks (0: alone) in `dir`, as root in a
// container may run them; a run that hangs is ended after two minutes.
Outcome run(const fs::path& dir, int ranks, const std::vector<std::string>& args) {
  std::vector<std::string> arguments = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                                        "OMPI_MCA_btl_vader_single_copy_mechanism=none", "timeout", "120"};
  if (ranks > 0)
    arguments.insert(arguments.end(), {MPIEXEC, "-q", "--oversubscribe", "--mca", "btl", "self,vader", "-np",
                                       std::to_string(ranks)});
  arguments.insert(arguments.end(), args.begin(), args.end());
  test_support::RunOptions options;
  options.directory = dir;
  return test_support::run_program("/usr/bin/env", arguments, options);
}

// The 1200 training and 300 held-out documents of tests/data/learned, a
// share of the training file trained on, with an index beside each file or
// none.
class IndexedCorpus {
 public:
  explicit IndexedCorpus(const char* train_percent = "0.900000") {
    const std::string corpus = std::string(KELVO_TEST_DATA) + "/learned";
    fs::create_directory(dir_.path() / "data");
    fs::copy_file(corpus + "/data/train.txt", dir_.path() / "data/train.txt");
    fs::copy_file(corpus + "/data/test.txt", dir_.path() / "data/test.txt");
    vocab_ = corpus + "/vocab.txt";
    dir_.file("settings.txt",
              "c: 1.000000\nC: 2\nL: 10\nell: 1.000000\nnu: 1.000000\nomega: 1.000000\ngamma: 0.010000\n"
              "train percent: " +
                  std::string(train_percent) +
                  "\ngibbs max iter: 4\nburn in: 1\nsampling lag: 0\nK: 8\n"
                  "alpha: 0.500000\ntop words: 10\ntrain files: train.txt\ntest files: test.txt\n");
  }
  const fs::path& path() const { return dir_.path(); }

  void index(bool present) const {
    for (const char* file : {"data/train.txt", "data/test.txt"}) {
      const fs::path corpus = dir_.path() / file;
      const fs::path index = corpus.string() + ".index";
      if (!present) {
        fs::remove(index);
        continue;
      }
      const Outcome made = run(dir_.path(), 0, {KELVO_IMPORT, "--index", corpus.string()});
      ASSERT_EQ(made.status, 0) << made.err;
      ASSERT_TRUE(fs::exists(index));
    }
  }

  std::vector<std::string> training(const std::string& out) const {
    return {KELVO_BINARY, "-e", "-s",  at("settings.txt"), "-t", at("data"),  "-v",   vocab_,      "-o",
            at(out),      "-n", "run", "--seed",           "3",  "--sampler", "fast", "--threads", "2",
            "--held-out"};
  }
  std::vector<std::string> prediction(const std::string& out, bool other_file) const {
    std::vector<std::string> args = {KELVO_BINARY, "-p", "-s",  at("settings.txt"), "-t", at("data"),  "-o",
                                     at(out),      "-n", "run", "--seed",           "5",  "--sampler", "fast",
                                     "--threads",  "2"};
    if (other_file) args.insert(args.end(), {"--predict-file", "test.txt"});
    return args;
  }
  std::string at(const std::string& name) const { return (dir_.path() / name).string(); }

 private:
  TempDir dir_;
  std::string vocab_;
};

// Training with --held-out, then the prediction of the training file and of
// another (--predict-file), over 2 and 3 ranks: the index changes neither a
// file nor a line.
TEST(IndexedRuns, GiveTheRunsOfTheText) {
  SKIP_WITHOUT_MPI();
  for (const int ranks : {2, 3}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    IndexedCorpus corpus;
    const Outcome from_text = run(corpus.path(), ranks, corpus.training("text"));
    ASSERT_EQ(from_text.status, 0) << from_text.err;
    corpus.index(true);
    const Outcome from_index = run(corpus.path(), ranks, corpus.training("indexed"));
    ASSERT_EQ(from_index.status, 0) << from_index.err;
    EXPECT_EQ(from_index.err, from_text.err);
    EXPECT_EQ(output_without_times(from_index.out, corpus.at("indexed")),
              output_without_times(from_text.out, corpus.at("text")));
    const std::map<std::string, std::string> trained = files_under(corpus.path() / "text");
    EXPECT_TRUE(files_under(corpus.path() / "indexed") == trained);

    for (const bool other_file : {false, true}) {
      SCOPED_TRACE(other_file ? "--predict-file" : "-p");
      corpus.index(false);
      const Outcome predicted = run(corpus.path(), ranks, corpus.prediction("text", other_file));
      ASSERT_EQ(predicted.status, 0) << predicted.err;
      corpus.index(true);
      const Outcome indexed = run(corpus.path(), ranks, corpus.prediction("indexed", other_file));
      ASSERT_EQ(indexed.status, 0) << indexed.err;
      EXPECT_EQ(indexed.err, predicted.err);
      EXPECT_EQ(output_without_times(indexed.out, corpus.at("indexed")),
                output_without_times(predicted.out, corpus.at("text")));
      EXPECT_TRUE(files_under(corpus.path() / "indexed") == files_under(corpus.path() / "text"));
    }

    // An index of the file before it was touched is not used, and the first
    // rank alone says so.
    const fs::path train = corpus.path() / "data/train.txt";
    fs::last_write_time(train, fs::last_write_time(train) + std::chrono::nanoseconds(1));
    const Outcome stale = run(corpus.path(), ranks, corpus.training("stale"));
    ASSERT_EQ(stale.status, 0) << stale.err;
    EXPECT_EQ(stale.err, "warning: " + train.string() +
                             ".index was made of another state of the corpus file (its size or modification "
                             "time differs); reading " +
                             train.string() + " whole\n" + from_text.err);
    EXPECT_TRUE(files_under(corpus.path() / "stale") == trained);
  }
}

// The last document of the training file faulty (a label outside the
// classes, a word id outside the vocabulary): over 3 ranks the job stops
// with the one line a run of one process gives, the first rank, which does
// not keep that document, reading it from the index.
TEST(IndexedRuns, StopAtAFaultOnlyAnotherRankKeeps) {
  SKIP_WITHOUT_MPI();
  const std::vector<std::pair<const char*, std::string>> faults = {{"label", "12 3 5 6 7"},
                                                                   {"word_id", "1 3 5 6 99999"}};
  for (const auto& [name, last] : faults) {
    SCOPED_TRACE(name);
    IndexedCorpus corpus("1.000000");
    const fs::path train = corpus.path() / "data/train.txt";
    std::vector<std::string> lines = lines_of(read_file(train));
    lines.back() = last;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    test_support::write_file(train, text);
    const std::vector<std::string> training = corpus.training("out");
    corpus.index(true);
    const Outcome alone = run(corpus.path(), 0, training);
    ASSERT_EQ(alone.status, 1);
    ASSERT_EQ(lines_of(alone.err).size(), 1u) << alone.err;
    EXPECT_NE(alone.err.find("document 1199 (line 1201)"), std::string::npos) << alone.err;
    const Outcome ranked = run(corpus.path(), 3, training);
    EXPECT_NE(ranked.status, 0);
    EXPECT_EQ(ranked.err, alone.err);
  }
}

}  // namespace

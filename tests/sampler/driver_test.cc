// Training runs of the real executable on the example corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sampler/fast_kernel_choice.h"
#include "support/run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_file;
using test_support::TempDir;
using test_support::words_of;

const std::string kExample = KELVO_EXAMPLES "/debian-small";

// The example settings with another iteration count.
// The example's settings with another iteration count and, if topics > 0, another K.
fs::path write_settings(const fs::path& dir, int gibbs_max_iter, int topics = 0) {
  std::istringstream example(read_file(kExample + "/settings.txt"));
  const fs::path path = dir / "settings.txt";
  std::ofstream out(path);
  for (std::string line; std::getline(example, line);) {
    if (line.rfind("gibbs max iter:", 0) == 0) line = "gibbs max iter: " + std::to_string(gibbs_max_iter);
    if (topics > 0 && line.rfind("K:", 0) == 0) line = "K: " + std::to_string(topics);
    out << line << "\n";
  }
  return path;
}

// A training run started in `cwd` with the output directory "out" given
// relative to it, so that two runs in two directories echo the same command.
// `options`: more space-separated arguments.
Outcome train(const fs::path& cwd, const fs::path& settings, long seed, const std::string& options = "") {
  std::vector<std::string> arguments = {"-e",
                                        "-s",
                                        settings.string(),
                                        "-t",
                                        kExample + "/data",
                                        "-v",
                                        kExample + "/vocab.txt",
                                        "-o",
                                        "out",
                                        "-n",
                                        "run",
                                        "--seed",
                                        std::to_string(seed)};
  for (const std::string& option : words_of(options)) arguments.push_back(option);
  return test_support::run_program(KELVO_BINARY, arguments, {cwd, {}});
}

// "T<i>" per timing line, "L" per well-formed log-likelihood block (an empty
// line, the banner, the value line, an empty line), "bad block" otherwise.
std::vector<std::string> iteration_events(const std::string& out) {
  static const std::regex timing(R"(>>> running time for (-?\d+)-iteration: \d+\.\d{6} seconds)");
  static const std::regex value(R"( ===> -?\d+\.\d{6})");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> events;
  std::smatch m;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::regex_match(lines[i], m, timing)) {
      events.push_back("T" + m[1].str());
    } else if (lines[i] == "++++++++++++ KELVO train log-likelihood +++++++++++++++") {
      const bool framed = i >= 1 && lines[i - 1].empty() && i + 2 < lines.size() &&
                          std::regex_match(lines[i + 1], value) && lines[i + 2].empty();
      events.push_back(framed ? "L" : "bad block");
    }
  }
  return events;
}

struct IterationCase {
  std::string name;
  int gibbs_max_iter;
  std::vector<std::string> events;
};

void PrintTo(const IterationCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<IterationCase>& param) { return param.param.name; }

class IterationCount : public testing::TestWithParam<IterationCase> {};

TEST_P(IterationCount, TimingLinesAndLikelihoodBlocks) {
  const IterationCase& c = GetParam();
  TempDir dir;
  const Outcome run = train(dir.path(), write_settings(dir.path(), c.gibbs_max_iter), 1);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(c.events, iteration_events(run.out));
}

// The loop always runs once; a block follows every third timing line.
INSTANTIATE_TEST_SUITE_P(
    sampler, IterationCount,
    testing::Values(IterationCase{"zero", 0, {"T1"}}, IterationCase{"one", 1, {"T1"}},
                    IterationCase{"negative", -4, {"T1"}}, IterationCase{"three", 3, {"T1", "T2", "T3", "L"}},
                    IterationCase{"seven", 7, {"T1", "T2", "T3", "L", "T4", "T5", "T6", "L", "T7"}}),
    case_name);

std::map<std::string, std::string> directory_contents(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  return files;
}

std::string without_timings(const std::string& out) {
  static const std::regex figure(R"((>>> running time for \d+-iteration: )\d+\.\d{6}( seconds))");
  static const std::regex threads(R"(--threads \d+ )");
  return std::regex_replace(std::regex_replace(out, figure, "$1X$2"), threads, "");
}

struct SeedCase {
  std::string name;
  long seed_a;
  long seed_b;
  bool identical;
  std::string options_a = "";
  std::string options_b = "";
  int topics = 0;  // the example's K
};

void PrintTo(const SeedCase& c, std::ostream* os) { *os << c.name; }

std::string seed_case_name(const testing::TestParamInfo<SeedCase>& param) { return param.param.name; }

class Determinism : public testing::TestWithParam<SeedCase> {};

// Each run starts in a directory of its own with the same relative output
// path, so that even the echoed command line and the results path agree.
TEST_P(Determinism, RunDirectoryAndOutputFollowTheSeed) {
  const SeedCase& c = GetParam();
  TempDir first;
  TempDir second;
  const fs::path settings = write_settings(first.path(), 10, c.topics);
  const Outcome a = train(first.path(), settings, c.seed_a, c.options_a);
  const Outcome b = train(second.path(), settings, c.seed_b, c.options_b);
  ASSERT_EQ(0, a.status) << a.err;
  ASSERT_EQ(0, b.status) << b.err;

  const std::map<std::string, std::string> files = directory_contents(first.path() / "out" / "r_run");
  for (const char* name : {"README", "z.txt", "top_10_words_final.txt", "KELVO_final/model_eta.txt",
                           "KELVO_final/model_y.txt", "KELVO_final/model_n.txt"})
    ASSERT_EQ(1U, files.count(name)) << name << " missing";
  const std::map<std::string, std::string> other = directory_contents(second.path() / "out" / "r_run");
  if (c.identical) {
    EXPECT_EQ(without_timings(a.out), without_timings(b.out));
    EXPECT_TRUE(files == other) << "the run directories differ";
  } else {
    EXPECT_NE(files.at("z.txt"), other.at("z.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    sampler, Determinism,
    testing::Values(SeedCase{"same_seed", 5, 5, true},
                    // The seed does reach the draws.
                    SeedCase{"other_seed", 5, 6, false},
                    SeedCase{"sparse_same_seed", 5, 5, true, "--sampler sparse", "--sampler sparse"},
                    // Same chain, another stream of draws.
                    SeedCase{"sparse_is_another_stream", 5, 5, false, "", "--sampler sparse"},
                    // The same bytes at any thread count (the echoed count aside).
                    SeedCase{"fast_one_and_two_threads", 5, 5, true, "--sampler fast --threads 1",
                             "--sampler fast --threads 2"},
                    SeedCase{"fast_one_and_seven_threads", 5, 5, true, "--sampler fast --threads 1",
                             "--sampler fast --threads 7"},
                    SeedCase{"fast_other_seed", 5, 6, false, "--sampler fast", "--sampler fast"},
                    // Above the K of the exact draw: the Metropolis-Hastings steps.
                    SeedCase{"fast_many_topics_one_and_seven_threads", 5, 5, true,
                             "--sampler fast --threads 1", "--sampler fast --threads 7",
                             kExactDrawMaxTopics + 1},
                    // The learned weights too, and the seed reaches their streams.
                    SeedCase{"fast_learning_one_and_seven_threads", 5, 5, true,
                             "--sampler fast --threads 1 --learn-weights",
                             "--sampler fast --threads 7 --learn-weights"},
                    SeedCase{"fast_learning_other_seed", 5, 6, false, "--sampler fast --learn-weights",
                             "--sampler fast --learn-weights"}),
    seed_case_name);

// Training with a held-out corpus, a prediction from its run directory, an
// evaluated prediction of a named file and a run resumed from its topics, all
// with the fast sampler: every file and
// every line (timings and the echoed thread count aside) are the same on one
// thread and on seven.
TEST(FastSamplerRuns, HeldOutPredictionAndResumeSameAtAnyThreadCount) {
  std::map<std::string, std::string> seen[2];
  std::string outputs[2];
  const int thread_counts[2] = {1, 7};
  TempDir dirs[2];
  for (int r = 0; r < 2; ++r) {
    const fs::path cwd = dirs[r].path();
    std::istringstream example(read_file(kExample + "/settings.txt"));
    std::ofstream settings(cwd / "settings.txt");
    for (std::string line; std::getline(example, line);) {
      if (line.rfind("gibbs max iter:", 0) == 0) line = "gibbs max iter: 6";
      if (line.rfind("train percent:", 0) == 0) line = "train percent: 0.800000";
      if (line.rfind("test files:", 0) == 0) line = "test files: train.txt";
      settings << line << "\n";
    }
    settings.close();
    const std::vector<std::string> common = {
        "-s",        "settings.txt", "-t",        kExample + "/data",
        "-o",        "out",          "--seed",    "4",
        "--sampler", "fast",         "--threads", std::to_string(thread_counts[r])};
    const std::vector<std::string> vocab = {"-v", kExample + "/vocab.txt"};
    const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
        {"train.txt", {"-e", "--held-out", "-n", "run"}},
        {"predict.txt", {"-p", "-n", "run"}},
        {"evaluated.txt", {"-p", "-n", "run", "--predict-file", "train.txt"}},
        {"resume.txt", {"-e", "-z", "1", "-f", "out/r_run", "-n", "resumed"}}};
    for (const auto& [log, options] : steps) {
      std::vector<std::string> arguments = common;
      arguments.insert(arguments.end(), options.begin(), options.end());
      if (options[0] == "-e") arguments.insert(arguments.end(), vocab.begin(), vocab.end());
      const Outcome run = test_support::run_program(KELVO_BINARY, arguments, {cwd, {}});
      ASSERT_EQ(run.status, 0) << log << ": " << run.err;
      outputs[r] += without_timings(run.out);
    }
    seen[r] = directory_contents(cwd / "out");
  }
  EXPECT_EQ(1U, seen[0].count("r_run/predict_z.txt"));
  EXPECT_EQ(1U, seen[0].count("r_run/predict_eval.txt"));
  EXPECT_EQ(1U, seen[0].count("r_resumed/z.txt"));
  EXPECT_NE(std::string::npos, outputs[0].find("KELVO held-out log-likelihood"));
  EXPECT_TRUE(seen[0] == seen[1]) << "the run directories differ";
  EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace

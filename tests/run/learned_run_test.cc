// Whole runs of the executable with --learn-weights and --predict-file on a
// small real corpus (tests/data/learned: 1200 training and 300 held-out
// package descriptions of the large corpus, 120 and 30 per class, words
// renumbered): predictions far better than the default mode's, the same
// bytes from the same seed, unknown labels, resuming, held-out sampling and
// the training-file prediction.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::words_of;
using test_support::write_file;

const std::string kCorpus = std::string(KELVO_TEST_DATA) + "/learned";

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Runs in `dir` (outputs under dir/out), logs beside them.
RunResult run_kelvo(const fs::path& dir, const std::string& arguments) {
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  const std::string command = "cd '" + dir.string() + "' && '" + std::string(KELVO_BINARY) + "' " +
                              arguments + " > stdout.txt 2> stderr.txt";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
}

// The example settings with K topics, `iterations` sweeps, the first half
// burnt in, and the training share.
std::string settings_text(int K, int iterations, const std::string& train_percent = "1.000000",
                          const std::string& test_file = "(null)") {
  return "c: 1.000000\nC: 2\nL: 10\nell: 1.000000\nnu: 1.000000\nomega: 1.000000\ngamma: 0.010000\n"
         "train percent: " +
         train_percent + "\ngibbs max iter: " + std::to_string(iterations) +
         "\nburn in: " + std::to_string(iterations / 2) + "\nsampling lag: 0\nK: " + std::to_string(K) +
         "\nalpha: 0.500000\ntop words: 10\ntrain files: train.txt\ntest files: " + test_file + "\n";
}

std::string training(const std::string& name, const std::string& options,
                     const std::string& data = kCorpus + "/data") {
  return "-e -s settings.txt -t '" + data + "' -v '" + kCorpus + "/vocab.txt' -o out -n " + name +
         " --seed 1 " + options;
}
std::string prediction(const std::string& name, const std::string& options,
                       const std::string& data = kCorpus + "/data") {
  return "-p -s settings.txt -t '" + data + "' -o out -n " + name + " --seed 1 " + options;
}

// "KEY: VALUE" of predict_eval.txt as a number.
double figure(const fs::path& eval_file, const std::string& key) {
  const std::string text = read_file(eval_file);
  const size_t at = text.find(key + ": ");
  if (at == std::string::npos) {
    ADD_FAILURE() << eval_file << " has no " << key;
    return 0.0;
  }
  return std::stod(text.substr(at + key.size() + 2));
}

struct MarginCase {
  const char* name;
  const char* sampler;
};
void PrintTo(const MarginCase& c, std::ostream* os) { *os << c.name; }

class LearnedMargin : public testing::TestWithParam<MarginCase> {};

// The default mode samples most documents under a drawn class, so its
// predictions of held-out documents sit near chance (0.1 here); the learned
// weights must beat it clearly, and chance by far.
TEST_P(LearnedMargin, PredictsHeldOutDocumentsFarBetterThanTheDefaultMode) {
  TempDir dir;
  write_file(dir.path() / "settings.txt", settings_text(20, 40));
  const std::string sampler = std::string("--sampler ") + GetParam().sampler;
  ASSERT_EQ(run_kelvo(dir.path(), training("default", sampler)).status, 0);
  ASSERT_EQ(run_kelvo(dir.path(), prediction("default", "--predict-file test.txt")).status, 0);
  const RunResult learned = run_kelvo(dir.path(), training("learned", sampler + " --learn-weights"));
  ASSERT_EQ(learned.status, 0) << learned.err;
  const RunResult predicted = run_kelvo(dir.path(), prediction("learned", "--predict-file test.txt"));
  ASSERT_EQ(predicted.status, 0) << predicted.err;

  const double default_accuracy = figure(dir.path() / "out/r_default/predict_eval.txt", "accuracy");
  const double learned_accuracy = figure(dir.path() / "out/r_learned/predict_eval.txt", "accuracy");
  EXPECT_EQ(figure(dir.path() / "out/r_learned/predict_eval.txt", "scored documents"), 300);
  EXPECT_GE(learned_accuracy, default_accuracy + 0.1) << "default " << default_accuracy;
  EXPECT_GE(learned_accuracy, 0.3);
  EXPECT_NE(predicted.out.find("prediction accuracy: "), std::string::npos);
  EXPECT_NE(learned.out.find("class weights: the mean of 20 kept draws\n"), std::string::npos) << learned.out;
}

INSTANTIATE_TEST_SUITE_P(run, LearnedMargin,
                         testing::Values(MarginCase{"exact", "exact"}, MarginCase{"sparse", "sparse"},
                                         MarginCase{"fast", "fast --threads 3"}),
                         [](const testing::TestParamInfo<MarginCase>& p) { return p.param.name; });

// Every file of a directory tree with its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  return files;
}

std::string without_timings(const std::string& out) {
  static const std::regex timing(R"(running time for (\d+)-iteration: [0-9.]+ seconds)");
  return std::regex_replace(out, timing, "running time for $1-iteration: T seconds");
}

TEST(LearnedRun, SameSeedGivesTheSameBytes) {
  for (const char* sampler : {"exact", "sparse"}) {
    TempDir first, second;
    std::string outs[2];
    int n = 0;
    for (const TempDir* dir : {&first, &second}) {
      write_file(dir->path() / "settings.txt", settings_text(8, 6));
      const RunResult trained =
          run_kelvo(dir->path(), training("run", std::string("--learn-weights --sampler ") + sampler));
      ASSERT_EQ(trained.status, 0) << trained.err;
      const RunResult predicted = run_kelvo(dir->path(), prediction("run", "--predict-file test.txt"));
      ASSERT_EQ(predicted.status, 0) << predicted.err;
      outs[n++] = without_timings(trained.out) + predicted.out;
    }
    EXPECT_EQ(outs[0], outs[1]) << sampler;
    EXPECT_EQ(files_under(first.path() / "out"), files_under(second.path() / "out")) << sampler;
  }
}

// The output without what differs by nature: the sweeps' times and the
// echoed command line, which names the threads.
std::string comparable(const std::string& out) { return without_timings(out.substr(out.find('\n') + 1)); }

// The fast sampler at 1, 2 and 7 threads: training with held-out documents,
// resuming from it, the prediction of the training file and that of the test
// file leave identical run directories and print the same lines.
TEST(LearnedRun, FastSamplerGivesTheSameBytesAtAnyThreadCount) {
  std::map<std::string, std::string> first_files;
  std::string first_out;
  for (const int threads : {1, 2, 7}) {
    TempDir dir;
    const std::string fast = "--sampler fast --threads " + std::to_string(threads);
    write_file(dir.path() / "settings.txt", settings_text(8, 6, "0.800000", "test.txt"));
    std::string out;
    for (const std::string& arguments : {training("run", fast + " --learn-weights --held-out"),
                                         training("resumed", fast + " --learn-weights -z 1 -f out/r_run"),
                                         prediction("run", fast + " --learn-weights"),
                                         prediction("resumed", fast + " --predict-file test.txt")}) {
      const RunResult result = run_kelvo(dir.path(), arguments);
      ASSERT_EQ(result.status, 0) << arguments << "\n" << result.err;
      out += comparable(result.out);
    }
    EXPECT_NE(out.find("class weights: the mean of 3 kept draws\n"), std::string::npos) << out;
    const std::map<std::string, std::string> files = files_under(dir.path() / "out");
    if (threads == 1) {
      first_files = files;
      first_out = out;
      continue;
    }
    EXPECT_EQ(first_out, out) << threads << " threads";
    EXPECT_EQ(first_files, files) << threads << " threads";
  }
}

// A held-out file whose every other label is -1: those documents are
// predicted (predict_y.txt holds all 300) and left out of the scores.
TEST(LearnedRun, UnknownLabelsArePredictedButNotScored) {
  TempDir dir;
  write_file(dir.path() / "settings.txt", settings_text(8, 6));
  fs::create_directory(dir.path() / "data");
  fs::copy_file(kCorpus + "/data/train.txt", dir.path() / "data/train.txt");
  const std::vector<std::string> words = words_of(read_file(kCorpus + "/data/test.txt"));
  std::string unknown = words[0] + "\n";
  std::vector<int> labels;
  for (size_t at = 1, d = 0; at < words.size(); ++d) {
    const int length = std::stoi(words[at + 1]);
    labels.push_back(d % 2 == 0 ? std::stoi(words[at]) : -1);
    unknown += std::to_string(labels.back());
    for (int i = 1; i <= length + 1; ++i) unknown += " " + words[at + i];
    unknown += "\n";
    at += 2 + length;
  }
  write_file(dir.path() / "data/unknown.txt", unknown);
  const std::string data = (dir.path() / "data").string();
  ASSERT_EQ(run_kelvo(dir.path(), training("run", "--learn-weights", data)).status, 0);
  const RunResult predicted = run_kelvo(dir.path(), prediction("run", "--predict-file unknown.txt", data));
  ASSERT_EQ(predicted.status, 0) << predicted.err;

  const std::vector<std::string> classes = words_of(read_file(dir.path() / "out/r_run/predict_y.txt"));
  ASSERT_EQ(classes.size(), labels.size());
  int scored = 0, correct = 0;
  for (size_t d = 0; d < labels.size(); ++d) {
    if (labels[d] < 0) continue;
    ++scored;
    correct += std::stoi(classes[d]) == labels[d];
  }
  const fs::path eval = dir.path() / "out/r_run/predict_eval.txt";
  EXPECT_EQ(figure(eval, "scored documents"), scored);
  EXPECT_NEAR(figure(eval, "accuracy"), static_cast<double>(correct) / scored, 1e-6);
  EXPECT_NE(predicted.out.find("prediction accuracy: "), std::string::npos);
}

// A resumed run restores the learned weights from the model directory of -f,
// whose sizes must then fit the settings.
TEST(LearnedRun, ResumingRestoresTheWeightsOfTheSavedModel) {
  TempDir dir;
  write_file(dir.path() / "settings.txt", settings_text(20, 30));
  ASSERT_EQ(run_kelvo(dir.path(), training("first", "--learn-weights")).status, 0);
  write_file(dir.path() / "settings.txt", settings_text(20, 2));
  const RunResult resumed = run_kelvo(dir.path(), training("second", "--learn-weights -z 1 -f out/r_first"));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // Two more iterations from the restored weights and topics still predict.
  ASSERT_EQ(run_kelvo(dir.path(), prediction("second", "--predict-file test.txt")).status, 0);
  EXPECT_GE(figure(dir.path() / "out/r_second/predict_eval.txt", "accuracy"), 0.3);

  write_file(dir.path() / "settings.txt", settings_text(25, 2));
  const RunResult mismatch = run_kelvo(dir.path(), training("third", "--learn-weights -z 1 -f out/r_first"));
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_EQ(
      mismatch.err,
      "error: out/r_first/KELVO_final/model_other.txt: holds K = 20, L = 10; the settings say K = 25, L = "
      "10\n");
}

// With a training share below all, the prediction of the training file also
// reports the documents the training run never sampled; with --held-out the
// held-out log-likelihood is reported as in the default mode.
TEST(LearnedRun, TrainingFileAndHeldOutCorpus) {
  TempDir dir;
  write_file(dir.path() / "settings.txt", settings_text(8, 6, "0.800000", "test.txt"));
  const RunResult trained = run_kelvo(dir.path(), training("run", "--learn-weights --held-out"));
  ASSERT_EQ(trained.status, 0) << trained.err;
  EXPECT_NE(trained.out.find("KELVO held-out log-likelihood"), std::string::npos);
  const RunResult predicted = run_kelvo(dir.path(), prediction("run", "--learn-weights"));
  ASSERT_EQ(predicted.status, 0) << predicted.err;
  EXPECT_NE(predicted.out.find("prediction accuracy outside the training share: "), std::string::npos)
      << predicted.out;
  EXPECT_EQ(figure(dir.path() / "out/r_run/predict_eval.txt", "scored documents"), 1200);
}

}  // namespace

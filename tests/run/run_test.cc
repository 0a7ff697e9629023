// Whole runs of the executable: prediction after training, its failures, and
// training with a held-out corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::lines_of;
using test_support::Outcome;
using test_support::read_file;
using test_support::TempDir;
using test_support::words_of;
using test_support::write_file;

// Runs the built executable as a child process on copies of the debian-small example and judges it
// by its exit status, its printed text and the files it leaves. PredictionRun trains once for a
// whole suite and lets each test predict in a private copy of the result, which PredictionFailure
// first damages in one place. HeldOutTraining instead trains twice within a test and compares the
// two run directories. Fixed seeds make the runs repeatable, so files can be compared byte by
// byte.
Outcome run_kelvo(const std::vector<std::string>& arguments) {
  return test_support::run_program(KELVO_BINARY, arguments);
}

const std::string kExample = std::string(KELVO_EXAMPLES) + "/debian-small";

// The example settings with the training share, the iterations and the test file replaced.
std::string settings(const std::string& train_percent, int iterations, const std::string& test_file) {
  std::string text = read_file(kExample + "/settings.txt");
  // Replaces the first match only. A line that is absent marks the test as failed but leaves the
  // text as it was, so a changed example file shows up here and not as an odd result later.
  auto replace = [&text](const std::string& line, const std::string& by) {
    const size_t at = text.find(line);
    if (at == std::string::npos)
      ADD_FAILURE() << "example settings lack " << line;
    else
      text.replace(at, line.size(), by);
  };
  replace("train percent: 1.000000", "train percent: " + train_percent);
  replace("gibbs max iter: 50", "gibbs max iter: " + std::to_string(iterations));
  replace("test files: (null)", "test files: " + test_file);
  return text;
}

struct Document {
  int label;
  size_t length;
};

// Reads the corpus as one stream of numbers: the document count, then for each document its label,
// its length and that many word ids. With "2 1 3 5 6 7 0 1 4" the first document has label 1 and
// length 3, so the next starts at 1 + 2 + 3 = 6 with label 0 and length 1.
std::vector<Document> documents_of(const fs::path& corpus_file) {
  const std::vector<std::string> numbers = words_of(read_file(corpus_file));
  std::vector<Document> docs;
  size_t at = 1;
  for (int d = 0; d < std::stoi(numbers[0]); ++d) {
    const size_t length = std::stoul(numbers[at + 1]);
    docs.push_back({std::stoi(numbers[at]), length});
    at += 2 + length;
  }
  return docs;
}

// The search resumes one character after each match, so overlapping matches count too.
size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Keys are paths relative to dir, which lets the contents of two different directories be compared
// with ==. Empty directories leave no trace in the map.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
  return files;
}

// One training run on 80% of the example corpus, shared by the prediction
// tests; each test predicts in its own copy of the output directory.
class PredictionRun : public ::testing::Test {
 protected:
  static constexpr int kTopics = 10;
  static constexpr int kClasses = 10;

  // GoogleTest calls this once before the first test of a suite. PredictionFailure inherits it and
  // is a suite of its own, so it trains again into a new root.
  static void SetUpTestSuite() {
    root_ = new TempDir;
    fs::create_directory(root() / "data");
    fs::copy_file(kExample + "/data/train.txt", root() / "data" / "train.txt");
    write_file(root() / "settings.txt", settings("0.800000", 3, "(null)"));
    const Outcome trained = run_kelvo({"-e", "-s", (root() / "settings.txt").string(), "-t",
                                       (root() / "data").string(), "-v", kExample + "/vocab.txt", "-o",
                                       (root() / "trained").string(), "-n", "base", "--seed", "5"});
    ASSERT_EQ(trained.status, 0) << trained.err;
  }
  static void TearDownTestSuite() { delete root_; }

  // A copy of the trained output directory; returns its run directory.
  fs::path fresh_run() {
    // The target directory already exists, so the contents of "trained" land directly in it, and
    // r_base sits where predict() looks with -o and -n.
    fs::copy(root() / "trained", out_dir.path(), fs::copy_options::recursive);
    return out_dir.path() / "r_base";
  }

  Outcome predict() {
    return run_kelvo({"-p", "-s", (root() / "settings.txt").string(), "-t", (root() / "data").string(), "-o",
                      out_dir.path().string(), "-n", "base", "--seed", "5"});
  }

  static const fs::path& root() { return root_->path(); }
  // Shared by the tests of a suite, which must only read below it. GoogleTest builds a new fixture
  // object for each test, so out_dir is private and damage done there can't reach the next test.
  static TempDir* root_;
  TempDir out_dir;
};

TempDir* PredictionRun::root_ = nullptr;

TEST_F(PredictionRun, WritesConsistentResultsAndLeavesTheTrainingFilesAlone) {
  const fs::path run_dir = fresh_run();
  // Taken before predict(), as the reference for the check that training files stay untouched.
  const std::map<std::string, std::string> training_files = files_under(run_dir);
  const Outcome run = predict();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count_of(run.out, "running time"), 0u);
  EXPECT_EQ(count_of(run.out, "log-likelihood"), 0u);

  const std::vector<Document> docs = documents_of(root() / "data" / "train.txt");
  const std::vector<std::string> n_lines = lines_of(read_file(run_dir / "predict_n.txt"));
  const std::vector<std::string> z_lines = lines_of(read_file(run_dir / "predict_z.txt"));
  const std::vector<std::string> y = words_of(read_file(run_dir / "predict_y.txt"));
  // One row per topic and one column per document, followed by a last row with the document
  // lengths.
  ASSERT_EQ(n_lines.size(), static_cast<size_t>(kTopics + 1));
  ASSERT_EQ(z_lines.size(), docs.size());
  ASSERT_EQ(y.size(), docs.size());
  std::vector<std::vector<std::string>> n;
  for (const std::string& line : n_lines) {
    EXPECT_EQ(line.back(), ' ');
    n.push_back(words_of(line));
    // Must stop the test on a mismatch, since n[k][d] is indexed below without another check.
    ASSERT_EQ(n.back().size(), docs.size());
  }

  int correct = 0;
  for (size_t d = 0; d < docs.size(); ++d) {
    // Recounts the topics of the document from predict_z.txt to check its column in predict_n.txt.
    // Topics "2 2 5" give tally[2] = 2 and tally[5] = 1, so the column must sum to 3 and the last
    // row must hold 3.
    std::vector<double> tally(kTopics, 0.0);
    const std::vector<std::string> topics = words_of(z_lines[d]);
    ASSERT_EQ(topics.size(), docs[d].length) << "document " << d;
    for (const std::string& topic : topics) {
      const int t = std::stoi(topic);
      // Guards the index into tally on the next line.
      ASSERT_TRUE(t >= 0 && t < kTopics) << "document " << d << ": topic " << t;
      tally[static_cast<size_t>(t)] += 1.0;
    }
    double column = 0.0;
    for (int k = 0; k < kTopics; ++k) {
      EXPECT_EQ(std::stod(n[k][d]), tally[k]) << "document " << d << ", topic " << k;
      column += std::stod(n[k][d]);
    }
    EXPECT_EQ(column, static_cast<double>(docs[d].length)) << "document " << d;
    EXPECT_EQ(std::stod(n[kTopics][d]), static_cast<double>(docs[d].length)) << "document " << d;
    const int predicted = std::stoi(y[d]);
    ASSERT_TRUE(predicted >= 0 && predicted < kClasses) << "document " << d;
    if (predicted == docs[d].label) ++correct;
  }
  // Rebuilds the expected line with six decimals: 3 correct out of 4 gives "prediction accuracy:
  // 0.750000".
  char accuracy[64];
  std::snprintf(accuracy, sizeof accuracy, "prediction accuracy: %lf\n",
                static_cast<double>(correct) / docs.size());
  EXPECT_NE(run.out.find(accuracy), std::string::npos) << run.out;

  const std::map<std::string, std::string> after = files_under(run_dir);
  // at() throws if a training file has vanished, which fails the test as well.
  for (const auto& [name, bytes] : training_files) EXPECT_EQ(after.at(name), bytes) << name << " changed";
  // The three additions are predict_z.txt, predict_n.txt and predict_y.txt; a stray extra file
  // would break the sum.
  EXPECT_EQ(after.size(), training_files.size() + 3);

  // The second prediction starts with the first one's files in place, so it must cope with them
  // and still produce the same bytes.
  const Outcome again = predict();
  ASSERT_EQ(again.status, 0) << again.err;
  for (const char* name : {"predict_z.txt", "predict_n.txt", "predict_y.txt"})
    EXPECT_EQ(read_file(run_dir / name), after.at(name)) << name << " differs under the same seed";
}

// Changes the first match only. The assertion catches a pattern that no longer occurs, which would
// otherwise leave the file undamaged.
void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = read_file(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << " lacks " << from;
  write_file(file, text.replace(at, from.size(), to));
}

// Drops the final newline first, then cuts after the one before it: "a\nb\n" becomes "a\n". For a
// single line rfind returns npos, npos + 1 wraps to 0, and the file ends up empty.
void drop_last_line(const fs::path& file) {
  std::string text = read_file(file);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  write_file(file, text.substr(0, text.rfind('\n') + 1));
}

// One way to damage a run directory and the error it must cause. spoil is a plain function
// pointer, so the lambdas below can't capture anything.
struct FailureCase {
  const char* name;
  void (*spoil)(const fs::path& run_dir);
  const char* message;  // part of the one error line
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// PredictionRun already derives from ::testing::Test, so only the parameter interface is added
// here.
class PredictionFailure : public PredictionRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PredictionFailure, StopsWithOneLineNamingTheFileAndWritesNothing) {
  const fs::path run_dir = fresh_run();
  // The damage has to come after the copy and before the prediction.
  GetParam().spoil(run_dir);
  const Outcome run = predict();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
  // rfind with position 0 matches only at the start, so this is a "starts with" check.
  EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  for (const char* name : {"predict_z.txt", "predict_n.txt", "predict_y.txt"})
    EXPECT_FALSE(fs::exists(run_dir / name)) << name;
}

// The numbers in the messages follow from the fixture: ten classes end at class 9, ten topics at
// topic 9, and a training share of 314 documents at document 313. A vocabulary cut to 100 allows
// word ids 0 to 99.
INSTANTIATE_TEST_SUITE_P(
    Cases, PredictionFailure,
    ::testing::Values(
        FailureCase{"NoModelDirectory", [](const fs::path& dir) { fs::remove_all(dir / "KELVO_final"); },
                    "KELVO_final: no trained model here"},
        FailureCase{
            "SummaryValueNotANumber",
            [](const fs::path& dir) { replace_in(dir / "KELVO_final/model_other.txt", "K: 10", "K: ten"); },
            "model_other.txt: model->K: \"ten\" is not a number"},
        FailureCase{"SummaryCutShort",
                    [](const fs::path& dir) {
                      // Five lines come off the end, enough for the cut to reach the line of
                      // model->C.
                      for (int i = 0; i < 5; ++i) drop_last_line(dir / "KELVO_final/model_other.txt");
                    },
                    "model_other.txt: model->C: missing"},
        FailureCase{"ClassWeightsCutShort",
                    [](const fs::path& dir) { drop_last_line(dir / "KELVO_final/model_eta.txt"); },
                    "model_eta.txt, class 9, weight 0: missing"},
        FailureCase{
            "WordOutsideTheModelVocabulary",
            [](const fs::path& dir) { replace_in(dir / "KELVO_final/model_other.txt", "v: 863", "v: 100"); },
            "is outside 0..99"},
        FailureCase{"NoAssignment", [](const fs::path& dir) { fs::remove(dir / "z.txt"); },
                    "z.txt: cannot open the topic assignment"},
        FailureCase{"AssignmentShorterThanTheTrainingShare",
                    [](const fs::path& dir) { drop_last_line(dir / "z.txt"); }, "z.txt, document 313"},
        FailureCase{
            "AssignmentLongerThanTheTrainingShare",
            [](const fs::path& dir) { write_file(dir / "z.txt", read_file(dir / "z.txt") + "0 1 \n"); },
            "z.txt: holds more topics than the"},
        FailureCase{"AssignmentTopicOutsideTheModel",
                    [](const fs::path& dir) {
                      // Swaps the first two characters, a one-digit topic and its space, for "10
                      // ". The number of topics stays the same, so only the range check can
                      // object.
                      write_file(dir / "z.txt", "10 " + read_file(dir / "z.txt").substr(2));
                    },
                    "z.txt, document 0, position 0: topic 10 is outside 0..9"}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
      // The name becomes part of the test name, so it must be unique and free of spaces and
      // punctuation.
      return std::string(param_info.param.name);
    });

// Training runs with and without a held-out corpus under one seed.
class HeldOutTraining : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir.path() / "data");
    fs::copy_file(kExample + "/data/train.txt", dir.path() / "data" / "train.txt");
    fs::copy_file(std::string(KELVO_TEST_DATA) + "/run/empty_docs.txt",
                  dir.path() / "data" / "empty_docs.txt");
    // The documents after the training share, as a corpus file of their own.
    const std::vector<std::string> numbers = words_of(read_file(dir.path() / "data" / "train.txt"));
    std::string part;
    int count = 0;
    for (size_t at = 1, d = 0; at < numbers.size(); ++d) {
      const size_t length = std::stoul(numbers[at + 1]);
      // Documents 0 to 313 are the 80% training share, so the held-out part starts at 314. A
      // different share in train() would need a different bound here.
      if (d >= 314) {
        // Copies label, length and words, 2 + length numbers in all, so each line is again a valid
        // document.
        for (size_t i = at; i < at + 2 + length; ++i) part += numbers[i] + " ";
        part += "\n";
        ++count;
      }
      at += 2 + length;
    }
    // The count heads the file but is known only after the walk, which is why the documents are
    // gathered in part first.
    write_file(dir.path() / "data" / "part.txt", std::to_string(count) + "\n" + part);
  }

  // Each name gets its own settings file and its own r_ directory under the shared "out", so two
  // runs in one test don't overwrite each other. The test file is named in the settings either
  // way; held_out decides only whether the flag is passed.
  Outcome train(const std::string& name, const std::string& test_file, bool held_out) {
    const fs::path settings_file = dir.path() / (name + ".settings");
    // Six iterations give two likelihood blocks, after the third and the sixth, which the counts
    // of 2 in the tests rely on.
    write_file(settings_file, settings("0.800000", 6, test_file));
    std::vector<std::string> arguments = {"-e",
                                          "-s",
                                          settings_file.string(),
                                          "-t",
                                          (dir.path() / "data").string(),
                                          "-v",
                                          kExample + "/vocab.txt",
                                          "-o",
                                          (dir.path() / "out").string(),
                                          "-n",
                                          name,
                                          "--seed",
                                          "9"};
    if (held_out) arguments.push_back("--held-out");
    return run_kelvo(arguments);
  }

  // What a training run writes besides its settings copy, whose last line
  // names the test file only when --held-out is given.
  std::map<std::string, std::string> results(const std::string& name) {
    std::map<std::string, std::string> files = files_under(dir.path() / "out" / ("r_" + name));
    files.erase("README");
    return files;
  }

  TempDir dir;
};

// The trailing newline makes the text right after a match the start of the value line.
constexpr const char* kHeldOutBanner = "++++++++++++ KELVO held-out log-likelihood +++++++++++++++\n";

TEST_F(HeldOutTraining, EmptyHeldOutDocumentsLeaveTheTrainingResultsUnchanged) {
  const Outcome plain = train("plain", "empty_docs.txt", false);
  const Outcome empty = train("empty", "empty_docs.txt", true);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(count_of(plain.out, kHeldOutBanner), 0u);
  EXPECT_EQ(count_of(empty.out, kHeldOutBanner), 2u);
  // Documents without words must not shift the random draws of training, or these files would
  // differ.
  EXPECT_EQ(results("empty"), results("plain"));
  // Keeps the comparison above from passing on two empty maps.
  EXPECT_EQ(results("plain").size(), 8u);
}

TEST_F(HeldOutTraining, HeldOutDocumentsAreSampledAndScoredEveryThirdIteration) {
  const Outcome plain = train("plain", "part.txt", false);
  const Outcome part = train("part", "part.txt", true);
  ASSERT_EQ(part.status, 0) << part.err;
  EXPECT_EQ(count_of(part.out, "\n++++++++++++ KELVO train log-likelihood +++++++++++++++\n"), 2u);
  ASSERT_EQ(count_of(part.out, kHeldOutBanner), 2u);
  for (size_t at = part.out.find(kHeldOutBanner); at != std::string::npos;
       at = part.out.find(kHeldOutBanner, at + 1)) {
    const std::string value_line = part.out.substr(at + std::string(kHeldOutBanner).size(), 40);
    ASSERT_EQ(value_line.rfind(" ===> ", 0), 0u) << value_line;
    // Skips the six characters of " ===> "; stod then reads the number and stops at the line end,
    // so the rest of the 40 characters doesn't matter.
    const double value = std::stod(value_line.substr(6));
    EXPECT_TRUE(std::isfinite(value) && value < 0.0) << value_line;
  }
  // The held-out draws come between training sweeps and so shape them.
  EXPECT_NE(results("part").at("z.txt"), results("plain").at("z.txt"));
}

}  // namespace

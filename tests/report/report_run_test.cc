// Whole reports of a real training run: the tables read back against the run
// files, names in place of ids, the output directory rules, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/report_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using report_fixture::count_of;
using report_fixture::kExample;
using report_fixture::kFixtures;
using report_fixture::number_rows;
using report_fixture::read_csv;
using report_fixture::run_report;
using report_fixture::RunResult;
using report_fixture::trained_run;
using test_support::lines_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::words_of;
using test_support::write_file;

using Table = std::vector<std::vector<std::string>>;

// Drops the index before each name: "1 lib devel" gives "lib devel". A line without a space is
// kept whole, because npos + 1 wraps round to 0. A name of several words therefore needs its index
// in the file, or its first word is lost.
std::vector<std::string> names_of(const std::string& labels_file) {
  std::vector<std::string> names;
  for (const std::string& line : lines_of(read_file(labels_file)))
    names.push_back(line.substr(line.find(' ') + 1));
  return names;
}

struct TopWordsEntry {
  std::string word;
  double count;
};

// The top-words report, parsed here on its own: per topic its "word(count)" entries.
std::vector<std::vector<TopWordsEntry>> top_words_of(const fs::path& file) {
  std::vector<std::vector<TopWordsEntry>> topics;
  const std::vector<std::string> lines = lines_of(read_file(file));
  for (size_t i = 1; i < lines.size(); i += 2) {
    topics.emplace_back();
    for (const std::string& entry : words_of(lines[i])) {
      // The last parenthesis opens the count, as a word may hold some itself: "f(x)(12)" splits at
      // position 4 into "f(x)" and "12)", and stod stops at the closing one.
      const size_t open = entry.rfind('(');
      topics.back().push_back({entry.substr(0, open), std::stod(entry.substr(open + 1))});
    }
  }
  return topics;
}

// Gives each test a temporary directory of its own, with the report in its "report" subdirectory.
// The options are split at white space on their way to the program, so no single argument may hold
// a space.
class Report : public ::testing::Test {
 protected:
  RunResult report(const fs::path& run_dir, const std::string& options) {
    return run_report(run_dir.string() + " " + options + " -o " + out().string(), dir.path());
  }
  fs::path out() const { return dir.path() / "report"; }
  Table table(const std::string& name) const { return read_csv(out() / name); }

  TempDir dir;
};

// Works out the expected tables from the run files with the small parsers of these tests, not with
// the readers of kelvo-report, so that a mistake in those readers cannot cancel itself out. The
// checks go table by table, and the sizes asserted first keep the later indexing within bounds.
TEST_F(Report, TablesReadBackAgainstTheRunFiles) {
  const fs::path run_dir = trained_run().predicted;
  const std::string labels = kFixtures + "/labels.txt";
  const std::string vocab = kExample + "/vocab.txt";
  const RunResult run =
      report(run_dir, "--labels " + labels + " --vocab " + vocab + " --log " + trained_run().log.string());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::vector<std::string> names = names_of(labels);
  const std::vector<std::string> words = lines_of(read_file(vocab));
  const std::vector<std::vector<double>> n = number_rows(run_dir / "KELVO_final/model_n.txt");
  const std::vector<std::vector<double>> eta = number_rows(run_dir / "KELVO_final/model_eta.txt");
  const std::vector<std::vector<double>> y = number_rows(run_dir / "KELVO_final/model_y.txt");
  // model_n.txt holds one row per topic and a last row with the document lengths, so its 11 rows
  // mean K = 10 and n[K] is the row of lengths. model_eta.txt has one row per class.
  const size_t K = n.size() - 1, D = n[0].size(), L = eta.size();
  ASSERT_EQ(K, 10u);
  ASSERT_EQ(L, names.size());
  const std::vector<std::vector<TopWordsEntry>> top = top_words_of(run_dir / "top_10_words_final.txt");
  ASSERT_EQ(top.size(), K);

  const Table topics = table("topics.csv");
  ASSERT_EQ(topics[0], (std::vector<std::string>{"topic", "rank", "word", "probability", "word_id"}));
  // Runs on across the topics instead of being computed from k and r, so topics may have different
  // numbers of top words. Row 0 is the header.
  size_t row = 1;
  for (size_t k = 0; k < K; ++k) {
    double n_k = 0;
    // The topic's total is the sum of its row over the training documents.
    for (double count : n[k]) n_k += count;
    for (size_t r = 0; r < top[k].size(); ++r, ++row) {
      ASSERT_LT(row, topics.size());
      EXPECT_EQ(topics[row][0], std::to_string(k));
      EXPECT_EQ(topics[row][1], std::to_string(r + 1));
      EXPECT_EQ(topics[row][2], top[k][r].word);
      // v = 863, gamma = 0.01 in the example settings.
      EXPECT_DOUBLE_EQ(std::stod(topics[row][3]), (top[k][r].count + 0.01) / (n_k + 863 * 0.01));
      // The word id is the 0-based line of the word in the vocabulary file; at() throws if it lies
      // beyond the end.
      EXPECT_EQ(words.at(std::stoul(topics[row][4])), top[k][r].word);
    }
  }
  // Catches surplus rows, which the loop above would never look at.
  EXPECT_EQ(row, topics.size());

  const Table documents = table("doc_topics.csv");
  ASSERT_EQ(documents.size(), D + 1);
  EXPECT_EQ(documents[0][1], "label");
  EXPECT_EQ(documents[0].back(), "topic_9");
  for (size_t d = 0; d < D; ++d) {
    const std::vector<std::string>& fields = documents[d + 1];
    // The document id and the label come before the K topic shares, hence the offset of 2 below.
    ASSERT_EQ(fields.size(), K + 2);
    EXPECT_EQ(fields[0], std::to_string(d));
    EXPECT_EQ(fields[1], names[static_cast<size_t>(y[0][d])]);
    double sum = 0;
    for (size_t k = 0; k < K; ++k) {
      // The share is the topic's count over the document's length. A training document of length 0
      // would fail here, since 0/0 is not equal to anything.
      EXPECT_DOUBLE_EQ(std::stod(fields[k + 2]), n[k][d] / n[K][d]);
      sum += std::stod(fields[k + 2]);
    }
    // Ten rounded quotients need not add up to exactly 1, so a small tolerance is left.
    EXPECT_NEAR(sum, 1.0, 1e-12) << "document " << d;
  }

  const Table weights = table("class_weights.csv");
  ASSERT_EQ(weights.size(), L * K + 1);
  EXPECT_EQ(weights[0], (std::vector<std::string>{"class", "topic", "weight", "top_words"}));
  for (size_t l = 0; l < L; ++l)
    for (size_t k = 0; k < K; ++k) {
      // The classes follow one another in blocks of K rows below the header: class 2, topic 3 is
      // row 1 + 2 * 10 + 3 = 24.
      const std::vector<std::string>& fields = weights[1 + l * K + k];
      EXPECT_EQ(fields[0], names[l]);
      EXPECT_EQ(fields[1], std::to_string(k));
      // Compared exactly: the weight in the table must read back as the same double as the one in
      // the model file.
      EXPECT_EQ(std::stod(fields[2]), eta[l][k]);
      EXPECT_EQ(words_of(fields[3]).size(), top[k].size());
      EXPECT_EQ(words_of(fields[3])[0], top[k][0].word);
    }

  const std::vector<std::string> predicted = words_of(read_file(run_dir / "predict_y.txt"));
  const Table predictions = table("predictions.csv");
  // The prediction covers the whole corpus of 393 documents, not just the D = 314 trained on (80%
  // of 393 is 314.4), so the size comes from predict_y.txt.
  ASSERT_EQ(predictions.size(), predicted.size() + 1);
  for (size_t d = 0; d < predicted.size(); ++d)
    EXPECT_EQ(predictions[d + 1][1], names[std::stoul(predicted[d])]) << "document " << d;

  const Table confusion = table("confusion.csv");
  // The matrix takes up the last L lines of the scores file, so its row l is found by counting
  // back from the end. In the table it moves one row down and one column right, to make room for
  // the names.
  const std::vector<std::string> eval = lines_of(read_file(kFixtures + "/predict_eval.txt"));
  ASSERT_EQ(confusion.size(), L + 1);
  EXPECT_EQ(confusion[0][0], "label");
  for (size_t l = 0; l < L; ++l) {
    EXPECT_EQ(confusion[0][l + 1], names[l]);
    EXPECT_EQ(confusion[l + 1][0], names[l]);
    for (size_t p = 0; p < L; ++p)
      EXPECT_EQ(confusion[l + 1][p + 1], words_of(eval[eval.size() - L + l])[p]) << l << "," << p;
  }

  const nlohmann::json summary = nlohmann::json::parse(read_file(out() / "summary.json"));
  const std::string log = read_file(trained_run().log);
  EXPECT_EQ(summary["log"]["iterations"], 9);
  // Each block in the log must give one entry, so the expected number is counted in the log
  // itself.
  EXPECT_EQ(summary["log"]["train_log_likelihood"].size(), count_of(log, "KELVO train log-likelihood"));
  EXPECT_EQ(summary["log"]["held_out_log_likelihood"].size(), 3u);
  // Index 2 is the last of the three held-out values, and it belongs to the final iteration.
  EXPECT_EQ(summary["log"]["held_out_log_likelihood"][2]["iteration"], 9);
  EXPECT_EQ(summary["training_documents"], D);
  EXPECT_EQ(summary["classes"][3]["name"], names[3]);
  EXPECT_EQ(summary["predictions"]["accuracy"], 0.736842);
  EXPECT_EQ(summary["predictions"]["commonest_class"]["name"], names[8]);
}

// The run from before the prediction, with no options at all: the word_id column is gone, classes
// are shown by number, and the optional parts are left out of the summary altogether instead of
// being present but empty.
TEST_F(Report, WithoutNamesShowsClassIdsAndWithoutPredictionsHasNoPredictionTables) {
  const RunResult run = report(trained_run().plain, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(table("topics.csv")[0], (std::vector<std::string>{"topic", "rank", "word", "probability"}));
  EXPECT_EQ(table("class_weights.csv")[1][0], "class 0");
  for (const char* name : {"predictions.csv", "confusion.csv"})
    EXPECT_FALSE(fs::exists(out() / name)) << name;
  const nlohmann::json summary = nlohmann::json::parse(read_file(out() / "summary.json"));
  EXPECT_FALSE(summary.contains("log"));
  EXPECT_FALSE(summary.contains("predictions"));
}

TEST_F(Report, PredictionsWithoutScoresHaveNoConfusionTable) {
  // The trained run is shared by the whole binary, so the file is removed from a copy.
  const fs::path run_dir = report_fixture::copy_run(trained_run().predicted, dir.path());
  fs::remove(run_dir / "predict_eval.txt");
  const RunResult run = report(run_dir, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(out() / "predictions.csv"));
  EXPECT_FALSE(fs::exists(out() / "confusion.csv"));
}

// Names holding commas, quotes and markup come back whole from the tables and
// stay text on the page.
TEST_F(Report, NamesWithCommasQuotesAndMarkup) {
  std::string labels = "libs, shared\n\"dev\" files\n<b>python</b>\n";
  // Seven more names, "section 3" to "section 9", make up the ten that the model's classes call
  // for; any other number is refused.
  for (int l = 3; l < 10; ++l) labels += "section " + std::to_string(l) + "\n";
  const RunResult run =
      report(trained_run().predicted, "--labels " + dir.file("labels.txt", labels).string());
  ASSERT_EQ(run.status, 0) << run.err;
  const Table weights = table("class_weights.csv");
  EXPECT_EQ(weights[1][0], "libs, shared");
  // Row 1 + 10 is the first row of class 1, after the ten topics of class 0.
  EXPECT_EQ(weights[1 + 10][0], "\"dev\" files");
  EXPECT_EQ(table("confusion.csv")[0][3], "<b>python</b>");
  const std::string page = read_file(out() / "report.html");
  // Both counts are needed: the first alone would also pass if the page left the name out.
  EXPECT_EQ(count_of(page, "<b>python"), 0u);
  EXPECT_GT(count_of(page, "&lt;b&gt;python&lt;/b&gt;"), 0u);
}

// Three runs into the same directory: one refused because files are there, one forced, and one
// forced again to compare the pages.
TEST_F(Report, ForceReplacesTheReportAndKeepsOtherFiles) {
  fs::create_directory(out());
  write_file(out() / "notes.txt", "mine\n");
  // The plain run has no predictions and so writes no confusion table. This file can only
  // disappear if --force also clears report files that the new report does not replace.
  write_file(out() / "confusion.csv", "from an earlier report\n");
  const RunResult refused = report(trained_run().plain, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "error: " + out().string() + ": holds files already; give --force to replace the report in it\n");

  const RunResult forced = report(trained_run().plain, "--force");
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_file(out() / "notes.txt"), "mine\n");
  EXPECT_FALSE(fs::exists(out() / "confusion.csv"));
  // A second run on the same input must give the same page byte for byte, so nothing that changes
  // from run to run, such as the time, may appear on it.
  const std::string first = read_file(out() / "report.html");
  ASSERT_EQ(report(trained_run().plain, "--force").status, 0);
  EXPECT_EQ(read_file(out() / "report.html"), first);
  // Nothing of the staging directories is left beside the report.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.path() != out() ? 1 : 0;
  EXPECT_EQ(entries, 0u);
}

// How a bad input is made: by spoiling the copied run directory or the files
// given beside it; the extra arguments may name files made in `dir`.
struct FailureCase {
  // Becomes the end of the test's name, so it may hold only letters and digits.
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture anything and get both
  // directories as arguments.
  std::string (*prepare)(const fs::path& run_dir, const fs::path& dir);  // returns the extra options
  // Searched for as plain text, so characters special to regular expressions need no escaping
  // here.
  const char* message;                                                   // part of the one error line
};

// Makes GoogleTest show the case by name instead of as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Takes the parameter through WithParamInterface, because Report already derives from Test and
// TestWithParam would bring in a second Test base.
class ReportFailure : public Report, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReportFailure, StopsWithOneLineAndWritesNothing) {
  const fs::path run_dir = report_fixture::copy_run(trained_run().predicted, dir.path());
  const std::string options = GetParam().prepare(run_dir, dir.path());
  // Taken after prepare, so that the spoiled files and those made beside the run belong to the
  // expected state, and before the program starts.
  const std::map<std::string, std::string> before = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file()) files[entry.path().string()] = read_file(entry.path());
    return files;
  }();
  const RunResult run = report(run_dir, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
  // With a start position of 0, rfind can match only at the very beginning of the text.
  EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // Every file is as it was, and no other appeared (no report, no staging).
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file()) {
      ++files;
      // Must stop the test here, since at() below would throw for a path that is not in the map.
      ASSERT_TRUE(before.count(entry.path().string())) << entry.path() << " appeared";
      EXPECT_EQ(read_file(entry.path()), before.at(entry.path().string())) << entry.path();
    }
  // The loop sees only files that still exist; a deleted one shows up as a lower count.
  EXPECT_EQ(files, before.size());
}

// Changes the first match only. The ASSERT leaves just this helper, which has to return void for
// it: the test is marked as failed but runs on with the file unchanged.
void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = read_file(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << " lacks " << from;
  write_file(file, text.replace(at, from.size(), to));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportFailure,
    ::testing::Values(
        FailureCase{"NotARunDirectory",
                    [](const fs::path& run_dir, const fs::path&) {
                      // The message expected below starts with r_base because the copy keeps the
                      // name of the run directory.
                      fs::remove_all(run_dir / "KELVO_final");
                      return std::string();
                    },
                    "r_base: not a run directory (no KELVO_final/model_other.txt)"},
        FailureCase{"CountRowCutShort",
                    [](const fs::path& run_dir, const fs::path&) {
                      std::vector<std::string> rows =
                          lines_of(read_file(run_dir / "KELVO_final/model_n.txt"));
                      // Removes the last number of the row. The search starts one character before
                      // the end to step over a trailing space: "4 0 7 " becomes "4 0 ", one
                      // document short.
                      rows[1].erase(rows[1].rfind(' ', rows[1].size() - 2) + 1);
                      std::string text;
                      for (const std::string& row : rows) text += row + "\n";
                      write_file(run_dir / "KELVO_final/model_n.txt", text);
                      return std::string();
                    },
                    "model_n.txt, row 1: holds 313 documents, row 0 holds 314"},
        FailureCase{"LengthRowDisagrees",
                    [](const fs::path& run_dir, const fs::path&) {
                      std::string text = read_file(run_dir / "KELVO_final/model_n.txt");
                      // Starting at size - 2 skips the line break that ends the file, so this
                      // finds the start of the last row, the document lengths. Its first number is
                      // then swapped for 1000: "12 7 " becomes "1000 7 ", which the topic counts
                      // of document 0 no longer match.
                      const size_t last_row = text.rfind('\n', text.size() - 2) + 1;
                      write_file(run_dir / "KELVO_final/model_n.txt",
                                 text.substr(0, last_row) + "1000" + text.substr(text.find(' ', last_row)));
                      return std::string();
                    },
                    "model_n.txt, document 0: the topic counts add up to"},
        FailureCase{"SampledClassOutsideTheModel",
                    [](const fs::path& run_dir, const fs::path&) {
                      const std::string text = read_file(run_dir / "KELVO_final/model_y.txt");
                      // With ten classes numbered from 0, 10 is the smallest id that is out of
                      // range.
                      write_file(run_dir / "KELVO_final/model_y.txt", "10" + text.substr(text.find(' ')));
                      return std::string();
                    },
                    "model_y.txt, document 0: 10 is outside 0..9"},
        FailureCase{"TopWordWithoutItsCount",
                    [](const fs::path& run_dir, const fs::path&) {
                      // Only the first closing parenthesis goes, so an entry like "word(12) "
                      // turns into "word(12 " while the rest of the file stays well formed.
                      replace_in(run_dir / "top_10_words_final.txt", ") ", " ");
                      return std::string();
                    },
                    "top_10_words_final.txt, line 2: "},
        FailureCase{"ScoresCutShort",
                    [](const fs::path& run_dir, const fs::path&) {
                      std::string text = read_file(run_dir / "predict_eval.txt");
                      write_file(run_dir / "predict_eval.txt", text.substr(0, text.find("confusion")));
                      return std::string();
                    },
                    "predict_eval.txt, line 17: missing: expected \"confusion matrix"},
        FailureCase{"PredictedCountsOfOtherDocuments",
                    [](const fs::path& run_dir, const fs::path&) {
                      // The three ids are valid classes, so the disagreement with predict_n.txt
                      // about the number of documents is what stops the report.
                      write_file(run_dir / "predict_y.txt", "1 2 3 ");
                      return std::string();
                    },
                    "predict_n.txt: holds 393 documents, predict_y.txt 3"},
        FailureCase{"LabelsOfAnotherCorpus",
                    [](const fs::path&, const fs::path& dir) {
                      write_file(dir / "labels.txt", "a\nb\n");
                      return "--labels " + (dir / "labels.txt").string();
                    },
                    "labels.txt: holds 2 names, the model has 10 classes"},
        FailureCase{"VocabularyOfAnotherRun",
                    [](const fs::path&, const fs::path& dir) {
                      std::string vocab = read_file(kExample + "/vocab.txt");
                      // Swaps the first word and keeps the number of lines, so the file still
                      // looks like a vocabulary and is refused for the word it lacks.
                      vocab.replace(0, vocab.find('\n'), "elsewhere");
                      write_file(dir / "vocab.txt", vocab);
                      return "--vocab " + (dir / "vocab.txt").string();
                    },
                    "vocab.txt: lacks \""},
        FailureCase{"LogOfAPredictionRun",
                    [](const fs::path&, const fs::path& dir) {
                      // A readable log without a single timing line, which is refused instead of
                      // being reported as zero iterations.
                      write_file(dir / "predict.log", "Predicting ...\nprediction accuracy: 0.5\n");
                      return "--log " + (dir / "predict.log").string();
                    },
                    "predict.log: no \">>> running time for\" line"},
        FailureCase{
            "MissingLog",
            [](const fs::path&, const fs::path& dir) { return "--log " + (dir / "none.log").string(); },
            "none.log: cannot open file"},
        FailureCase{"UnknownOption", [](const fs::path&, const fs::path&) { return std::string("--colour"); },
                    "kelvo-report: option --colour unknown or without its value"}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace

// The readers of kelvo-report on small purpose-built inputs, and the tables
// built from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "report/csv.h"
#include "report/report.h"
#include "report/run_data.h"
#include "support/test_support.h"

namespace {

using test_support::TempDir;

const std::string kTinyRun = std::string(KELVO_TEST_DATA) + "/report/tiny_run";

const std::string* file_of(const std::vector<ReportFile>& files, const std::string& name) {
  for (const ReportFile& file : files)
    if (file.first == name) return &file.second;
  return nullptr;
}

// Counts of a million are printed "1e+06"; a word may hold parentheses.
TEST(RunDirectory, ReadsStreamNotationCountsAndWordsWithParentheses) {
  const RunData run = read_run_directory(kTinyRun);
  ASSERT_EQ(run.counts.documents, 3);
  EXPECT_EQ(run.counts.count(0, 0), 1e6);
  EXPECT_EQ(run.counts.length(0), 1e6);
  EXPECT_EQ(run.counts.topic_total(0), 1000002.0);
  EXPECT_EQ(run.sampled_classes, (std::vector<int>{0, 1, 1}));
  ASSERT_EQ(run.top_words.size(), 2u);
  ASSERT_EQ(run.top_words[0].words.size(), 2u);
  EXPECT_EQ(run.top_words[0].words[0].word, "f(x)");
  EXPECT_EQ(run.top_words[0].words[0].count, 1000000);
  EXPECT_EQ(run.top_words[1].words[0].word, "c");
  EXPECT_EQ(run.eta[1][1], 1.5);
  EXPECT_FALSE(run.predictions);
}

TEST(RunDirectory, TopicTableGivesTheSmoothedWordProbability) {
  ReportInputs inputs;
  inputs.run = read_run_directory(kTinyRun);
  const std::vector<ReportFile> tables = report_tables(inputs);
  const std::string* topics = file_of(tables, "topics.csv");
  ASSERT_NE(topics, nullptr);
  // (count + gamma) / (n_k + v * gamma) with v = 4, gamma = 0.01.
  EXPECT_EQ(*topics, "topic,rank,word,probability\r\n0,1,f(x)," +
                         format_real((1e6 + 0.01) / (1000002 + 0.04)) + "\r\n0,2,b," +
                         format_real((2 + 0.01) / (1000002 + 0.04)) + "\r\n1,1,c," +
                         format_real((5 + 0.01) / (5 + 0.04)) + "\r\n");
}

TEST(TrainingLog, EachBlockTakesTheIterationOfTheTimingLineBeforeIt) {
  TempDir dir;
  const std::string log =
      "COMMAND-LINE: kelvo -e \n\n"
      ">>> running time for 1-iteration: 0.010000 seconds\n"
      ">>> running time for 2-iteration: 0.010000 seconds\n"
      ">>> running time for 3-iteration: 0.010000 seconds\n"
      "\n++++++++++++ KELVO train log-likelihood +++++++++++++++\n ===> -6.250000\n\n"
      "++++++++++++ KELVO held-out log-likelihood +++++++++++++++\n ===> -7.500000\n\n"
      ">>> running time for 4-iteration: 0.010000 seconds\n"
      ">>> running time for 5-iteration: 0.010000 seconds\n"
      ">>> running time for 6-iteration: 0.010000 seconds\n"
      "\n++++++++++++ KELVO train log-likelihood +++++++++++++++\n ===> -nan\n\n"
      ">>> running time for 7-iteration: 0.010000 seconds\n";
  const TrainingLog read = read_training_log(dir.file("log.txt", log).string());
  EXPECT_EQ(read.iterations, 7);
  ASSERT_EQ(read.train.size(), 2u);
  EXPECT_EQ(read.train[0].iteration, 3);
  EXPECT_EQ(read.train[0].value, -6.25);
  EXPECT_EQ(read.train[1].iteration, 6);
  EXPECT_TRUE(std::isnan(read.train[1].value));
  ASSERT_EQ(read.held_out.size(), 1u);
  EXPECT_EQ(read.held_out[0].iteration, 3);
  EXPECT_EQ(read.held_out[0].value, -7.5);
}

// Two log-likelihoods one double apart: the axis of the chart has a spread far
// below the doubles' spacing at that size, and the page is still drawn.
TEST(TrainingLogDeathTest, ChartOfValuesOneDoubleApartIsDrawn) {
  TempDir dir;
  const std::string log =
      ">>> running time for 3-iteration: 0.01 seconds\n"
      "++++++++++++ KELVO train log-likelihood +++++++++++++++\n ===> -1e20\n"
      ">>> running time for 6-iteration: 0.01 seconds\n"
      "++++++++++++ KELVO train log-likelihood +++++++++++++++\n ===> -1.0000000000000002e20\n";
  ReportInputs inputs;
  inputs.run = read_run_directory(kTinyRun);
  inputs.log = read_training_log(dir.file("log.txt", log).string());
  // The drawing must end: in a child process that an alarm stops after 20 s.
  EXPECT_EXIT(
      {
        alarm(20);
        const std::string page = report_page(inputs);
        std::exit(page.find("log-likelihood per iteration") != std::string::npos ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

struct NamesCase {
  const char* name;
  const char* text;
  std::vector<std::string> names;
};

void PrintTo(const NamesCase& c, std::ostream* out) { *out << c.name; }

class ClassNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ClassNames, ReadsOneNamePerLine) {
  TempDir dir;
  const NamesCase& c = GetParam();
  EXPECT_EQ(read_class_names(dir.file("labels.txt", c.text).string(), static_cast<int>(c.names.size())),
            c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassNames,
    ::testing::Values(NamesCase{"Plain", "libs\nlib devel\n", {"libs", "lib devel"}},
                      NamesCase{"IndexedAsTheExampleCorpora", "0 libs\n1 lib devel\n", {"libs", "lib devel"}},
                      // One line that is not "<index> <name>" makes every line a whole name.
                      NamesCase{"IndexLikeFirstLineOnly", "0 libs\nperl\n", {"0 libs", "perl"}},
                      NamesCase{
                          "BlankLinesAtTheEndAndCarriageReturns", "libs\r\nperl\r\n\n\n", {"libs", "perl"}}),
    [](const ::testing::TestParamInfo<NamesCase>& param_info) { return std::string(param_info.param.name); });

// A copy of the tiny run with one file replaced, which the readers must refuse
// with one line naming the file and the place.
struct SpoiledRunCase {
  const char* name;
  const char* file;  // below the run directory
  const char* text;
  const char* message;  // a regular expression for the whole error line
};

void PrintTo(const SpoiledRunCase& c, std::ostream* out) { *out << c.name; }

class SpoiledRunDeathTest : public ::testing::TestWithParam<SpoiledRunCase> {};

TEST_P(SpoiledRunDeathTest, StopsWithOneLineNamingThePlace) {
  TempDir dir;
  const std::filesystem::path run = dir.path() / "run";
  std::filesystem::copy(kTinyRun, run, std::filesystem::copy_options::recursive);
  test_support::write_file(run / GetParam().file, GetParam().text);
  EXPECT_EXIT(read_run_directory(run.string()), ::testing::ExitedWithCode(1),
              std::string("^error: .*") + GetParam().message + "\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiledRunDeathTest,
    ::testing::Values(
        // Their sums do not fit a long long, which the summary's totals are.
        SpoiledRunCase{"CountsBeyondAnyRun", "KELVO_final/model_n.txt", "1e+76 0 0\n0 2 5\n1e+76 2 5\n",
                       "model_n.txt, row 0, document 0: \"1e\\+76\" is larger than a run's counts "
                       "\\(2147483647\\)"}),
    [](const ::testing::TestParamInfo<SpoiledRunCase>& param_info) {
      return std::string(param_info.param.name);
    });

struct FieldCase {
  const char* name;
  const char* field;
  const char* written;
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

class CsvField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CsvField, QuotesOnlyWhatNeedsIt) { EXPECT_EQ(csv_field(GetParam().field), GetParam().written); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvField,
    ::testing::Values(FieldCase{"Plain", "libs", "libs"}, FieldCase{"Comma", "a,b", "\"a,b\""},
                      FieldCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                      FieldCase{"LineBreak", "two\nlines", "\"two\nlines\""}, FieldCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<FieldCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace

// The top-words report on a two-topic model over apple, banana, cherry.
#include "model/top_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus/vocabulary.h"
#include "model/counts.h"
#include "support/test_support.h"

namespace {

using std::filesystem::path;

struct ReportCase {
  const char* name;
  int count;
  int start;
  int end;
  std::vector<const char*> words;  // the vocabulary, ids 0, 1, 2, ...
  const char* expected;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class TopWordsReport : public ::testing::TestWithParam<ReportCase> {};

// topic_word rows (2, 0, 1) and (0, 1, 0): shares 3/4 and 1/4.
TEST_P(TopWordsReport, WritesTheExpectedReport) {
  const ReportCase& c = GetParam();
  Cts counts{scythe::Matrix<double>(3, 1, true, 0.0), {}, {}, TopicWordTable(2, 3), {3, 1}, {}, {}};
  const int rows[2][3] = {{2, 0, 1}, {0, 1, 0}};
  for (int k = 0; k < 2; ++k)
    for (int w = 0; w < 3; ++w) counts.topic_word(k, w) = rows[k][w];
  vocabulary vocab{static_cast<int>(c.words.size()), {}};
  for (const char* word : c.words) vocab.entries.push_back({static_cast<int>(vocab.entries.size()), word});

  const test_support::TempDir scratch;
  const path report = scratch.path() / "top_words.txt";
  print_top_words(c.count, c.start, c.end, counts.topic_word, &counts, &vocab, report.c_str());
  EXPECT_EQ(test_support::read_file(report), c.expected);
}

const std::vector<const char*> kFruit = {"apple", "banana", "cherry"};

INSTANTIATE_TEST_SUITE_P(
    Cases, TopWordsReport,
    ::testing::Values(
        // Of the two words counted 0 under topic 1, cherry ranks first.
        ReportCase{"TwoWords", 2, 0, 1, kFruit,
                   "------topic_0 (0.750000)------\napple(2) cherry(1) \n"
                   "------topic_1 (0.250000)------\nbanana(1) cherry(0) \n"},
        ReportCase{"NoWords", 0, 0, 1, kFruit,
                   "------topic_0 (0.750000)------\n\n------topic_1 (0.250000)------\n\n"},
        // More words than the vocabulary holds: the whole vocabulary, ranked.
        ReportCase{"MoreWordsThanTheVocabulary", 10, 0, 1, kFruit,
                   "------topic_0 (0.750000)------\napple(2) cherry(1) banana(0) \n"
                   "------topic_1 (0.250000)------\nbanana(1) cherry(0) apple(0) \n"},
        // Headers count from the range's start; the share still divides by all topics.
        ReportCase{"RangeStartingAboveZero", 2, 1, 1, kFruit,
                   "------topic_0 (0.250000)------\nbanana(1) cherry(0) \n"},
        ReportCase{"EmptyRange", 2, 1, 0, kFruit, ""},
        ReportCase{"EmptyVocabulary",
                   2,
                   0,
                   1,
                   {},
                   "------topic_0 (0.750000)------\n\n------topic_1 (0.250000)------\n\n"}),
    [](const ::testing::TestParamInfo<ReportCase>& param) { return std::string(param.param.name); });

}  // namespace

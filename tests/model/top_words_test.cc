// The top-words report on a two-topic model over apple, banana, cherry.
#include "model/top_words.h"

#include <gsl/gsl_vector.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus/vocabulary.h"
#include "model/counts.h"
#include "numeric/ranking_sort.h"
#include "support/test_support.h"

namespace {

using std::filesystem::path;

// One row of the report test: the arguments for a single call and the whole file it must produce,
// compared byte for byte.
struct ReportCase {
  const char* name;
  int count;
  int start;
  // Inclusive, so start 0 and end 1 cover two topics, and an end below start covers none.
  int end;
  std::vector<const char*> words;  // the vocabulary, ids 0, 1, 2, ...
  const char* expected;
};

// GoogleTest finds this through the argument's namespace, so failures show the case name instead
// of the struct's raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class TopWordsReport : public ::testing::TestWithParam<ReportCase> {};

// topic_word rows (2, 0, 1) and (0, 1, 0): shares 3/4 and 1/4.
TEST_P(TopWordsReport, WritesTheExpectedReport) {
  const ReportCase& c = GetParam();
  // The totals 3 and 1 are the row sums of the table filled below and must be kept in step with
  // it: topic 0 gets 3 / (3 + 1) = 0.75 in its header.
  Cts counts{scythe::Matrix<double>(3, 1, true, 0.0), {}, {}, TopicWordTable(2, 3), {3, 1}, {}, {}};
  const int rows[2][3] = {{2, 0, 1}, {0, 1, 0}};
  for (int k = 0; k < 2; ++k)
    for (int w = 0; w < 3; ++w) counts.topic_word(k, w) = rows[k][w];
  // The size comes from the case's word list, not from the table's three columns, which is how the
  // empty vocabulary case is built.
  vocabulary vocab{static_cast<int>(c.words.size()), {}};
  // The id is the number of entries before the push, so ids run 0, 1, 2 and match the table's
  // columns.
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

// The report written one topic after the other, each ranked by the ranking
// sort (whose order of ties is part of the report).
std::string one_topic_at_a_time(int count, int start, int end, const Cts& counts, const vocabulary& vocab) {
  // The number of topics comes from the totals, so the sum below covers topics outside start..end
  // too.
  const int topics = static_cast<int>(counts.topic_total.size());
  int total = 0;
  for (int k = 0; k < topics; ++k) total += counts.topic_total[k];
  std::string text;
  char line[256];
  for (int i = start; i <= end; ++i) {
    // snprintf fills the buffer before append runs, and its result is the length without the
    // terminator. Each piece has to fit in the buffer, because that length is the untruncated one.
    text.append(line, std::snprintf(line, sizeof line, "------topic_%d (%lf)------\n", i - start,
                                    static_cast<double>(counts.topic_total[i]) / total));
    gsl_vector* ranked = gsl_vector_alloc(static_cast<size_t>(vocab.size));
    for (int w = 0; w < vocab.size; ++w) gsl_vector_set(ranked, w, counts.topic_word(i, w));
    // Sorting replaces the counts with word ids in rank order, so the loop below reads ids from
    // the vector and looks the counts up in the table again.
    sort(ranked);
    for (int r = 0; r < std::min(count, vocab.size); ++r) {
      const int w = static_cast<int>(gsl_vector_get(ranked, r));
      text.append(line, std::snprintf(line, sizeof line, "%s(%d) ", vocab.entries[w].word.c_str(),
                                      counts.topic_word(i, w)));
    }
    gsl_vector_free(ranked);
    text += '\n';
  }
  return text;
}

// 37 topics over 41 words, counts 0..3 so that most ranks are ties; reports
// over several blocks of topics, with more words asked than there are.
TEST(TopWordsReportThreads, SameBytesAtEveryThreadCount) {
  constexpr int kTopics = 37;
  constexpr int kWords = 41;
  Cts counts{scythe::Matrix<double>(kTopics + 1, 1, true, 0.0),
             {},
             {},
             TopicWordTable(kTopics, kWords),
             std::vector<int>(kTopics, 0),
             {},
             {}};
  // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same table on every
  // run.
  uint32_t h = 7;
  for (int k = 0; k < kTopics; ++k)
    for (int w = 0; w < kWords; ++w) {
      h = h * 1664525u + 1013904223u;
      // The top two bits of a 32-bit value give 0..3.
      counts.topic_word(k, w) = static_cast<int>(h >> 30);
      counts.topic_total[k] += counts.topic_word(k, w);
    }
  vocabulary vocab{kWords, {}};
  for (int w = 0; w < kWords; ++w) vocab.entries.push_back({w, "word" + std::to_string(w)});

  const test_support::TempDir scratch;
  const path report = scratch.path() / "top_words.txt";
  struct Range {
    int count, start, end;
  };
  // The second range asks for 46 words of 41, and the third starts at topic 5, so its headers must
  // be renumbered from 0.
  for (const Range range : {Range{10, 0, kTopics - 1}, Range{kWords + 5, 0, kTopics - 1}, Range{3, 5, 30}}) {
    const std::string expected = one_topic_at_a_time(range.count, range.start, range.end, counts, vocab);
    // None of 2, 3 and 7 divides the 37 topics evenly, so a full range cannot be split into equal
    // shares.
    for (const int threads : {1, 2, 3, 7}) {
      // Each run writes to the same path, so the comparison also needs the earlier report to be
      // replaced rather than appended to.
      print_top_words(range.count, range.start, range.end, counts.topic_word, &counts, &vocab, report.c_str(),
                      threads);
      EXPECT_EQ(test_support::read_file(report), expected)
          << range.count << " words of topics " << range.start << ".." << range.end << ", " << threads
          << " threads";
    }
  }
}

}  // namespace

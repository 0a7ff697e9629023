/*
 * Checks how documents are divided into training and test sets: the size of the test share, the
 * seeded shuffle and the split per label. The expectations for split_documents use test_count for
 * each label, so the table of test_count cases underpins the stratified test. Seeds are fixed
 * throughout, which makes even the statistical checks give the same result on every run.
 */
#include "text/split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

struct TestCountCase {
  const char* name;
  double share;
  int n;
  int test;
};

void PrintTo(const TestCountCase& c, std::ostream* os) { *os << c.name; }

// The share times n is rounded, then kept between 1 and n - 1: 0.2 * 12 = 2.4 gives 2, 0.25 * 10 =
// 2.5 gives 3, 0.1 * 3 = 0.3 is raised to 1, and 0.9 * 3 = 2.7 rounds to 3 but is lowered to 2 so
// that one document is left for training.
const TestCountCase test_count_cases[] = {
    {"rounded", 0.2, 12, 2},          {"half_rounds_away", 0.25, 10, 3}, {"at_least_one", 0.1, 3, 1},
    {"one_left_to_train", 0.9, 3, 2}, {"two_documents", 0.5, 2, 1},
};

class TestCountTest : public ::testing::TestWithParam<TestCountCase> {};

TEST_P(TestCountTest, Count) { EXPECT_EQ(test_count(GetParam().share, GetParam().n), GetParam().test); }

INSTANTIATE_TEST_SUITE_P(Split, TestCountTest, ::testing::ValuesIn(test_count_cases),
                         [](const ::testing::TestParamInfo<TestCountCase>& param) {
                           return param.param.name;
                         });

// The standard fixes mt19937_64's output and the shuffle is written here, so
// this order must not change with the compiler or the library: a changed
// order would change every import made with seed 1.
TEST(Split, ShuffleOrderIsFixed) {
  Shuffler shuffler(1);
  std::vector<int> items(10);
  std::iota(items.begin(), items.end(), 0);
  shuffler.shuffle(items);
  EXPECT_EQ(items, (std::vector<int>{1, 7, 3, 9, 4, 0, 5, 2, 6, 8}));
}

TEST(Split, BelowStaysInRangeAndReachesEveryValue) {
  Shuffler shuffler(7);
  std::vector<int> seen(5, 0);
  for (int i = 0; i < 1000; ++i) {
    const uint64_t draw = shuffler.below(5);
    ASSERT_LT(draw, 5u);
    ++seen[draw];
  }
  // A thousand draws over five values average 200 each with a standard deviation near 13, so 150
  // lies about four deviations below the mean.
  for (const int count : seen) EXPECT_GT(count, 150);
  EXPECT_EQ(shuffler.below(1), 0u);
}

std::vector<int> labels_of(const std::vector<int>& docs, const std::vector<int>& labels) {
  std::vector<int> out;
  for (const int d : docs) out.push_back(labels[static_cast<size_t>(d)]);
  return out;
}

TEST(Split, StratifiedByLabelAndEveryDocumentOnce) {
  // 10 documents of label 0, 5 of label 1, 2 of label 2, interleaved
  std::vector<int> labels;
  // Documents 0, 2, 4, 6, 8, 9 and 10 to 14 get label 0, documents 1, 3, 5 and 7 label 1, and 15
  // and 16 label 2.
  for (int d = 0; d < 17; ++d) labels.push_back(d < 10 ? (d % 2 == 0 || d > 7 ? 0 : 1) : (d < 15 ? 0 : 2));
  // Counting the labels here keeps the expected test sizes in step with the expression above.
  const int per_label[3] = {static_cast<int>(std::count(labels.begin(), labels.end(), 0)),
                            static_cast<int>(std::count(labels.begin(), labels.end(), 1)),
                            static_cast<int>(std::count(labels.begin(), labels.end(), 2))};
  const Split split = split_documents(labels, 3, 0.3, 5);
  const std::vector<int> test_labels = labels_of(split.test, labels);
  for (int l = 0; l < 3; ++l)
    EXPECT_EQ(std::count(test_labels.begin(), test_labels.end(), l), test_count(0.3, per_label[l])) << l;
  // Training and test together, once sorted, must equal 0 to 16, which rules out both a lost
  // document and one placed in both sets.
  std::vector<int> all = split.train;
  all.insert(all.end(), split.test.begin(), split.test.end());
  std::sort(all.begin(), all.end());
  std::vector<int> expected(labels.size());
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(all, expected);
}

TEST(Split, SameSeedSameSplitOtherSeedOther) {
  std::vector<int> labels(40);
  // Each of the four labels gets ten documents, so a share of 0.25 takes three of each for testing
  // and leaves 28 for training.
  for (size_t d = 0; d < labels.size(); ++d) labels[d] = static_cast<int>(d % 4);
  const Split a = split_documents(labels, 4, 0.25, 11);
  const Split b = split_documents(labels, 4, 0.25, 11);
  const Split c = split_documents(labels, 4, 0.25, 12);
  EXPECT_EQ(a.train, b.train);
  EXPECT_EQ(a.test, b.test);
  EXPECT_NE(a.train, c.train);
}

// A share of 0 is exempt from the minimum of one test document that applies to a small positive
// share. The 50 training documents must still come out shuffled.
TEST(Split, NoShareShufflesEverythingIntoTraining) {
  const std::vector<int> labels(50, 0);
  const Split split = split_documents(labels, 1, 0.0, 3);
  EXPECT_TRUE(split.test.empty());
  ASSERT_EQ(split.train.size(), labels.size());
  EXPECT_FALSE(std::is_sorted(split.train.begin(), split.train.end()));
}

}  // namespace

#include "numeric/ranking_sort.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

gsl_vector view_of(std::vector<double>& buffer, size_t stride = 1) {
  return gsl_vector{(buffer.size() + stride - 1) / stride, stride, buffer.data(), nullptr, 0};
}

// The sort as first written: recursion into the lower range, loop on the
// upper. Kept independent of the library (own swap, own pivot arithmetic).
void literal_quick_sort(pair* list, int m, int n) {
  while (m < n) {
    std::swap(list[m], list[(m + n) / 2]);
    const double p = list[m].value;
    int i = m + 1;
    int j = n;
    while (i <= j) {
      while (i <= n && list[i].value >= p) ++i;
      while (j >= m && list[j].value < p) --j;
      if (i < j) std::swap(list[i], list[j]);
    }
    std::swap(list[m], list[j]);
    literal_quick_sort(list, m, j - 1);
    m = j + 1;
  }
}

// On a range of equal values every partition comes down to two swaps: the
// pivot to the front, then the front to the end of the range, which shrinks
// by one. This linear model of the scheme checks runs too long to recurse on.
std::vector<pair> equal_run_model(int n, double value) {
  std::vector<pair> list;
  for (int i = 0; i < n; ++i) list.push_back(pair{i, value});
  for (int last = n - 1; last > 0; --last) {
    std::swap(list[0], list[last / 2]);
    std::swap(list[0], list[last]);
  }
  return list;
}

std::vector<pair> records_of(const std::vector<double>& values) {
  std::vector<pair> list;
  for (size_t i = 0; i < values.size(); ++i) list.push_back(pair{static_cast<std::int32_t>(i), values[i]});
  return list;
}

// Same positions and the same bits of every value (NaN and -0.0 included).
void expect_identical(const std::vector<pair>& got, const std::vector<pair>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].index, want[i].index) << "at " << i;
    EXPECT_EQ(0, std::memcmp(&got[i].value, &want[i].value, sizeof(double))) << "at " << i;
  }
}

struct RankingCase {
  std::string name;
  std::vector<double> values;
  std::vector<double> positions;  // expected result of sort, largest value first
};

void PrintTo(const RankingCase& c, std::ostream* os) { *os << c.name; }

class RankingTest : public testing::TestWithParam<RankingCase> {};

TEST_P(RankingTest, SortGivesPositionsLargestFirst) {
  std::vector<double> v = GetParam().values;
  gsl_vector view = view_of(v);
  ::sort(&view);
  EXPECT_EQ(v, GetParam().positions);
}

TEST_P(RankingTest, Sort1AlsoStoresTheValuesInThatOrder) {
  const RankingCase& c = GetParam();
  std::vector<double> v = c.values;
  std::vector<double> w(c.values.size() + 1, -7);  // one spare element stays untouched
  gsl_vector v_view = view_of(v);
  gsl_vector w_view = view_of(w);
  sort1(&v_view, &w_view);
  EXPECT_EQ(v, c.positions);
  for (size_t i = 0; i < c.positions.size(); ++i)
    EXPECT_EQ(0, std::memcmp(&w[i], &c.values[static_cast<size_t>(c.positions[i])], sizeof(double)))
        << "at " << i;
  EXPECT_EQ(w.back(), -7);
}

INSTANTIATE_TEST_SUITE_P(
    numeric, RankingTest,
    testing::Values(RankingCase{"distinct_ascending", {1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}},
                    RankingCase{"distinct_descending", {5, 4, 3, 2, 1}, {0, 1, 2, 3, 4}},
                    RankingCase{"two_ties", {3, 1, 3, 2}, {2, 0, 3, 1}},
                    RankingCase{"all_equal_not_in_input_order", {5, 5, 5, 5}, {3, 2, 0, 1}},
                    RankingCase{"equal_pair_swapped", {2, 2}, {1, 0}},
                    RankingCase{"interleaved_ties", {0, 2, 0, 2, 1}, {3, 1, 4, 0, 2}},
                    RankingCase{"one_value", {42}, {0}},
                    // NaN would stop both partition scans for ever; it ranks last instead.
                    RankingCase{"nan_ranked_last_in_input_order", {1, kNaN, 2, kNaN, 3}, {4, 2, 0, 1, 3}},
                    RankingCase{"nan_first", {kNaN, 1}, {1, 0}}, RankingCase{"empty", {}, {}}),
    [](const testing::TestParamInfo<RankingCase>& param) { return param.param.name; });

TEST(numeric_RankingSort, Sort1OnTiesStoresValuesInRankOrder) {
  std::vector<double> v{3, 1, 3, 2};
  std::vector<double> w(4);
  gsl_vector v_view = view_of(v);
  gsl_vector w_view = view_of(w);
  sort1(&v_view, &w_view);
  EXPECT_EQ(v, (std::vector<double>{2, 0, 3, 1}));
  EXPECT_EQ(w, (std::vector<double>{3, 3, 2, 1}));
}

TEST(numeric_RankingSort, ReadsAndWritesThroughTheStride) {
  std::vector<double> buffer{3, 9, 1, 9, 3, 9, 2};
  gsl_vector view = view_of(buffer, 2);
  ::sort(&view);
  EXPECT_EQ(buffer, (std::vector<double>{2, 9, 0, 9, 3, 9, 1}));
}

// Values from a small set (with -0.0 and NaN among them) give long runs of
// ties, where the order of equal values depends on every step of the scheme.
// The recursive sort cannot take NaN, so for it the NaN records are set
// aside and appended after the sorted numbers.
TEST(numeric_RankingSort, MatchesTheRecursiveSortOnRandomTies) {
  const std::vector<double> pool{0, 0, 0, -0.0, 1, 1, 2, 3, 3, 0.5, kNaN};
  std::mt19937 gen(20240611);
  for (int trial = 0; trial < 2000; ++trial) {
    const int n = static_cast<int>(gen() % 300);
    const bool with_nan = trial % 4 == 0;
    std::vector<double> values(n);
    for (double& x : values) x = pool[gen() % (pool.size() - (with_nan ? 0 : 1))];
    std::vector<pair> got = records_of(values);
    std::vector<pair> want, nans;
    for (const pair& record : got) (std::isnan(record.value) ? nans : want).push_back(record);
    literal_quick_sort(want.data(), 0, static_cast<int>(want.size()) - 1);
    want.insert(want.end(), nans.begin(), nans.end());
    quick_sort(got.data(), 0, n - 1);
    SCOPED_TRACE("trial " + std::to_string(trial));
    expect_identical(got, want);
    if (testing::Test::HasFailure()) return;
  }
}

// A topic's word counts: mostly 0, the least value, with a few larger counts
// among them, so that most partitions have a least value for their pivot.
TEST(numeric_RankingSort, MatchesTheRecursiveSortOnTopicCounts) {
  std::mt19937 gen(20261222);
  for (int trial = 0; trial < 12; ++trial) {
    const int n = 1000 + static_cast<int>(gen() % 4000);
    std::vector<double> values(n, 0.0);
    const unsigned nonzero_in_100 = 1 + trial % 6 * 4;
    for (double& x : values)
      if (gen() % 100 < nonzero_in_100) x = 1 + static_cast<double>(gen() % (trial % 2 == 0 ? 3 : 500));
    std::vector<pair> got = records_of(values);
    std::vector<pair> want = got;
    quick_sort(got.data(), 0, n - 1);
    literal_quick_sort(want.data(), 0, n - 1);
    SCOPED_TRACE("trial " + std::to_string(trial));
    expect_identical(got, want);
    // The integer records of the same counts come out in the same order.
    std::vector<count_pair> counted;
    for (int i = 0; i < n; ++i) counted.push_back(count_pair{i, static_cast<std::int32_t>(values[i])});
    quick_sort(counted.data(), 0, n - 1);
    for (int i = 0; i < n && !testing::Test::HasFailure(); ++i) {
      EXPECT_EQ(counted[i].index, want[i].index) << "at " << i;
      EXPECT_EQ(counted[i].value, want[i].value) << "at " << i;
    }
    if (testing::Test::HasFailure()) return;
  }
}

TEST(numeric_RankingSort, MatchesTheRecursiveSortOnALongRunOfEqualValues) {
  std::vector<pair> got = records_of(std::vector<double>(5000, 0.0));
  std::vector<pair> want = got;
  quick_sort(got.data(), 0, 4999);
  literal_quick_sort(want.data(), 0, 4999);
  expect_identical(got, want);
  expect_identical(equal_run_model(5000, 0.0), want);
}

// A run of equal values shrinks its range by one element per partition; a
// recursive sort of this vector needs one frame per element, far beyond the
// 256 KiB stack the sort gets here.
TEST(numeric_RankingSort, AllEqualValuesNeedNoDeepStack) {
  constexpr int kSize = 1000000;
  std::vector<double> values(kSize, 0.0);
  gsl_vector view = view_of(values);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 256 * 1024));
  pthread_t thread;
  auto run = [](void* v) -> void* {
    ::sort(static_cast<gsl_vector*>(v));
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&thread, &attr, run, &view));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);

  const std::vector<pair> want = equal_run_model(kSize, 0.0);
  for (int i = 0; i < kSize; ++i) ASSERT_EQ(values[i], want[i].index) << "at " << i;
}

}  // namespace

#include "numeric/ranking_sort.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "numeric/helpers.h"

int choose_pivot(int m, int n) { return (m + n) / 2; }

void swap(pair& a, pair& b) {
  const pair t = a;
  a = b;
  b = t;
}

namespace {

// The least value of list[m..n] and how many records hold it.
template <class Record>
struct Least {
  decltype(Record::value) value;
  int count;
};

template <class Record>
Least<Record> least_of(const Record* list, int m, int n) {
  Least<Record> least{list[m].value, 1};
  for (int i = m + 1; i <= n; ++i) {
    if (list[i].value < least.value)
      least = {list[i].value, 1};
    else if (list[i].value == least.value)
      ++least.count;
  }
  return least;
}

template <class Record>
void sort_records(Record* list, int m, int n) {
  // NaN stops both scans of a partition, which then never cross, so a range
  // holding one would be partitioned forever. NaN values are ranked after
  // every number instead, both groups keeping their order; without NaN this
  // pass moves nothing and allocates nothing.
  std::vector<Record> nans;
  int kept = m;
  for (int i = m; i <= n; ++i) {
    if (std::isnan(list[i].value))
      nans.push_back(list[i]);
    else
      list[kept++] = list[i];
  }
  std::copy(nans.begin(), nans.end(), list + kept);
  n = kept - 1;

  // A run of equal values shrinks its range by one element per partition, so
  // the lower ranges wait on an explicit stack instead of the call stack: a
  // vocabulary of zero counts would otherwise recurse once per word. The
  // ranges are disjoint, so the order they are sorted in changes nothing.
  std::vector<std::pair<int, int>> pending;
  for (;;) {
    // When the pivot is a least value of its range, both scans run to the
    // end without moving anything, so the partition is just its two swaps and
    // leaves the range one shorter, without the pivot: take those swaps
    // directly, in constant instead of linear time. Most words of a topic have
    // the count 0, the least value, so most partitions are of this kind.
    bool least_known = false;
    Least<Record> least{0, 0};
    while (m < n) {
      if (!least_known) {
        least = least_of(list, m, n);
        least_known = true;
      }
      const int pivot = choose_pivot(m, n);
      if (list[pivot].value == least.value) {
        std::swap(list[m], list[pivot]);
        std::swap(list[m], list[n]);
        --n;
        least_known = --least.count > 0;
        continue;
      }
      std::swap(list[m], list[pivot]);
      const auto p = list[m].value;
      int i = m + 1;
      int j = n;
      while (i <= j) {
        while (i <= n && list[i].value >= p) ++i;
        while (j >= m && list[j].value < p) --j;
        if (i < j) std::swap(list[i], list[j]);
      }
      std::swap(list[m], list[j]);
      if (m < j - 1) pending.emplace_back(m, j - 1);
      m = j + 1;
      least_known = false;
    }
    if (pending.empty()) return;
    m = pending.back().first;
    n = pending.back().second;
    pending.pop_back();
  }
}

}  // namespace

void quick_sort(pair* list, int m, int n) { sort_records(list, m, n); }
void quick_sort(count_pair* list, int m, int n) { sort_records(list, m, n); }

namespace {

std::vector<pair> ranked(const gsl_vector* v) {
  const int count = static_cast<int>(v->size);
  std::vector<pair> list(v->size);
  for (int i = 0; i < count; ++i) list[i] = pair{i, vget(v, i)};
  quick_sort(list.data(), 0, count - 1);
  return list;
}

}  // namespace

void sort(gsl_vector* v) {
  const std::vector<pair> list = ranked(v);
  for (int i = 0; i < static_cast<int>(list.size()); ++i) vset(v, i, list[i].index);
}

void sort1(gsl_vector* v, gsl_vector* w) {
  const std::vector<pair> list = ranked(v);
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    vset(v, i, list[i].index);
    vset(w, i, list[i].value);
  }
}

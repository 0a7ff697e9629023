#pragma once
// Ranking of a vector's values, largest first, by a quicksort of
// (position, value) records. The pivot rule and partition scheme are fixed:
// the order in which equal values come out follows from them and is part of
// the top-words report, so they must not be replaced by another sort.
#include <gsl/gsl_vector.h>

#include <cstdint>

struct pair {
  std::int32_t index;  // position of the value in the ranked vector
  double value;
};

// The same for integer values, in a third of the room: ranked as their
// values as doubles would be, in the same order.
struct count_pair {
  std::int32_t index;
  std::int32_t value;
};

int choose_pivot(int m, int n);  // (m + n) / 2
void swap(pair& a, pair& b);
// Reorders list[m..n], inclusive, by descending value; NaN values are put
// after every number, in the order they came.
void quick_sort(pair* list, int m, int n);
void quick_sort(count_pair* list, int m, int n);
// Replaces v by the positions of its values, largest value first.
void sort(gsl_vector* v);
// Like sort for v, and stores the values in the same order in w (size >= v's).
void sort1(gsl_vector* v, gsl_vector* w);

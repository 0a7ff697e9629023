/*
 * Draws the training order and the test set from one seeded generator. The labels are shuffled in
 * turn, then the training part, then the test part, all from the same Shuffler, so adding,
 * dropping or reordering a shuffle changes the result for a given seed.
 */
#include "text/split.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

uint64_t Shuffler::below(uint64_t n) {
  constexpr uint64_t top = std::numeric_limits<uint64_t>::max();
  // For n = 10, top ends in 5 and top % n is 5, so the six highest draws are repeated. n = 0 would
  // divide by zero.
  const uint64_t limit = top - top % n;  // a multiple of n
  uint64_t draw = engine_();
  while (draw >= limit) draw = engine_();
  return draw % n;
}

void Shuffler::shuffle(std::vector<int>& items) {
  for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
}

int test_count(double share, int n) {
  // A share of 0.1 of 3 documents rounds to 0 and is raised to 1; 0.9 of 4 rounds to 4 and is
  // lowered to 3.
  const int rounded = static_cast<int>(std::lround(share * n));
  return std::clamp(rounded, 1, n - 1);
}

Split split_documents(const std::vector<int>& labels, int n_labels, double share, uint64_t seed) {
  Shuffler shuffler(seed);
  Split split;
  if (share <= 0) {
    for (size_t d = 0; d < labels.size(); ++d) split.train.push_back(static_cast<int>(d));
    shuffler.shuffle(split.train);
    return split;
  }
  std::vector<std::vector<int>> by_label(static_cast<size_t>(n_labels));
  for (size_t d = 0; d < labels.size(); ++d)
    by_label[static_cast<size_t>(labels[d])].push_back(static_cast<int>(d));
  for (std::vector<int>& docs : by_label) {
    shuffler.shuffle(docs);
    const size_t n_test = static_cast<size_t>(test_count(share, static_cast<int>(docs.size())));
    split.test.insert(split.test.end(), docs.begin(), docs.begin() + static_cast<long>(n_test));
    split.train.insert(split.train.end(), docs.begin() + static_cast<long>(n_test), docs.end());
  }
  shuffler.shuffle(split.train);
  shuffler.shuffle(split.test);
  return split;
}

#pragma once
// The shuffle and the train/test split, from a generator whose draws the
// standard fixes (std::mt19937_64) and a Fisher-Yates shuffle written here, so
// that a seed gives the same order with every compiler and library.
#include <cstdint>
#include <random>
#include <vector>

class Shuffler {
 public:
  explicit Shuffler(uint64_t seed) : engine_(seed) {}

  // Uniform in 0..n-1 (n >= 1): draws at or above the largest multiple of n
  // that fits are drawn again, so no value is favoured.
  uint64_t below(uint64_t n);
  // Fisher-Yates from the last element down: element i swaps with below(i + 1).
  void shuffle(std::vector<int>& items);

 private:
  std::mt19937_64 engine_;
};

// Documents of a label held out for testing: round(share * n), at least 1
// and at most n - 1 (n >= 2), so every label is in both parts.
int test_count(double share, int n);

struct Split {
  std::vector<int> train;  // document indices, shuffled
  std::vector<int> test;
};

// labels[d] in 0..n_labels-1. With share 0 every document trains. Otherwise
// each label's documents (in input order) are shuffled and the first
// test_count of them go to test; then each part is shuffled as a whole, since
// the sampler gives the documents at both ends of the training file their
// labels. Every label needs two documents when share > 0 (checked by the caller).
Split split_documents(const std::vector<int>& labels, int n_labels, double share, uint64_t seed);

#pragma once
// The blocks of the rank probe: per block, count changes and floating-point
// partial sums fixed by the block's index alone, as a sampler's phase blocks
// are fixed by the data. The partials mix magnitudes (1e16 next to small
// values), so that adding them in any other grouping than block order gives
// other bits.
#include <cstdint>
#include <vector>

#include "ranks/communicator.h"

namespace probe {

constexpr int blocks = 12;
constexpr int topics = 7;
constexpr int words = 11;
constexpr int width = 3;  // the partials per block of the multi-sum

inline int64_t weight_of(int b) { return 5 + (b * 7) % 11; }

inline std::vector<CountChange> changes_of(int b) {
  std::vector<CountChange> changes;
  for (int j = 0; j < weight_of(b); ++j)
    changes.push_back({(b * 31 + j * 17) % words, (b + j * 5) % topics, j % 3 == 0 ? -1 : 1 + j % 2});
  return changes;
}

inline double partial_of(int b) {
  if (b % 6 == 0) return 1e16;
  if (b % 6 == 3) return -1e16;
  return 1.0 + 0.25 * b;
}

inline double partial_of(int b, int j) { return partial_of(b + j) * (j + 1) / 3.0; }

}  // namespace probe

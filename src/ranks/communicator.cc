/*
 * Adds block partials in an order independent of the rank count and deals the blocks out to ranks.
 * The sums rely on each rank holding consecutive blocks in rank order, which is how split_blocks
 * assigns them.
 */
#include "ranks/communicator.h"

#include <algorithm>
#include <string>

double ordered_sum(Communicator& comm, const std::vector<double>& my_block_partials) {
  return ordered_sums(comm, my_block_partials, 1)[0];
}

std::vector<double> ordered_sums(Communicator& comm, const std::vector<double>& my_block_partials,
                                 int width) {
  // An incomplete block would shift the values of all later ranks into the wrong sums.
  if (width < 1 || my_block_partials.size() % static_cast<size_t>(width) != 0)
    comm.abort_job("error: ordered_sums: " + std::to_string(my_block_partials.size()) +
                   " partials are not whole blocks of " + std::to_string(width));
  const std::vector<double> every_block = comm.all_values(my_block_partials);
  std::vector<double> sums(static_cast<size_t>(width), 0.0);
  for (size_t at = 0; at < every_block.size(); at += static_cast<size_t>(width))
    for (int j = 0; j < width; ++j) sums[j] += every_block[at + j];
  return sums;
}

std::vector<BlockRange> split_blocks(const std::vector<int64_t>& weights, int ranks) {
  const int blocks = static_cast<int>(weights.size());
  std::vector<int64_t> before(weights.size() + 1, 0);  // before[b]: weight of blocks 0..b-1
  for (int b = 0; b < blocks; ++b) before[b + 1] = before[b] + weights[b];
  if (before.back() == 0)  // no weight at all: deal by the count of blocks
    for (int b = 0; b < blocks; ++b) before[b + 1] = b + 1;
  const int64_t total = before.back();
  std::vector<int> bounds(static_cast<size_t>(ranks) + 1, 0);
  bounds[ranks] = blocks;
  const bool one_each = blocks >= ranks;
  // The target is total * r / ranks rounded down, split so that total * r, which could overflow,
  // is never formed. Weights {5, 1, 1, 1} on 2 ranks give target 4; the nearest prefix is 5, so
  // the ranges are [0, 1) and [1, 4).
  for (int r = 1; r < ranks; ++r) {
    // The boundary nearest to an r/ranks share of the weight.
    const int64_t target = total / ranks * r + total % ranks * r / ranks;
    int b = static_cast<int>(std::lower_bound(before.begin(), before.end(), target) - before.begin());
    if (b > 0 && target - before[b - 1] <= before[b] - target) --b;
    // The limits leave a block for the previous rank and one for each rank still to come. With
    // fewer blocks than ranks, they only keep the bounds ascending, and some ranges are empty.
    const int lowest = one_each ? bounds[r - 1] + 1 : bounds[r - 1];
    const int highest = one_each ? blocks - (ranks - r) : blocks;
    bounds[r] = std::clamp(b, lowest, highest);
  }
  std::vector<BlockRange> ranges;
  for (int r = 0; r < ranks; ++r) ranges.push_back({bounds[r], bounds[r + 1]});
  return ranges;
}

/*
 * Carries out the rank operations that need real work when one process is the whole job. Shared
 * blocks are plain vectors held until they are released, an exchange of runs is a local copy, and
 * a send or receive ends the job because no peer exists.
 */
#include "ranks/serial_communicator.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "files/fail.h"

void SerialCommunicator::abort_job(const std::string& line) { fail_with_fixed_message(stderr, line); }

// One process is a machine of its own: the block is its own memory.
void* SerialCommunicator::share_memory(size_t bytes) {
  // Growing the outer vector moves the inner ones without moving their buffers, so pointers handed
  // out earlier stay valid.
  blocks_.emplace_back(bytes);
  return blocks_.back().data();
}

void SerialCommunicator::release_memory(void* block) {
  const auto found =
      std::find_if(blocks_.begin(), blocks_.end(),
                   [block](const std::vector<unsigned char>& own) { return own.data() == block; });
  if (found == blocks_.end()) throw std::logic_error("release_memory: not a block of share_memory");
  blocks_.erase(found);
}

void SerialCommunicator::exchange_runs(const std::vector<std::vector<ValueRun>>& to,
                                       const std::vector<size_t>& from_counts, int32_t* into) {
  size_t count = 0;
  for (const ValueRun run : to.front()) {
    std::copy(run.data, run.data + run.count, into + count);
    count += run.count;
  }
  // The total is compared after the copy, so `into` must have room for whatever was sent, not just
  // for the expected count.
  if (count != from_counts.front())
    throw std::logic_error("exchange_runs: " + std::to_string(count) + " values sent, " +
                           std::to_string(from_counts.front()) + " expected");
}

void SerialCommunicator::send_values(const double* /*values*/, size_t /*count*/, int to) {
  abort_job("error: rank exchange: no rank " + std::to_string(to) + " in a run of one process");
}

void SerialCommunicator::receive_values(double* /*values*/, size_t /*count*/, int from) {
  abort_job("error: rank exchange: no rank " + std::to_string(from) + " in a run of one process");
}

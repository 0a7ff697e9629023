#include "ranks/serial_communicator.h"

#include <cstdio>

#include "files/fail.h"

void SerialCommunicator::abort_job(const std::string& line) { fail_with_fixed_message(stderr, line); }

// One process is a machine of its own: the block is its own memory.
void* SerialCommunicator::share_memory(size_t bytes) {
  blocks_.emplace_back(bytes);
  return blocks_.back().data();
}

#pragma once
// The communicator of a run that is one process: rank 0 of 1. Sums and
// gathers hand back this rank's own values.
#include <algorithm>

#include "ranks/communicator.h"

class SerialCommunicator : public Communicator {
 public:
  int rank() const override { return 0; }
  int size() const override { return 1; }
  void sum_in_place(int32_t* /*values*/, size_t /*count*/) override {}
  void sum_in_place(int64_t* /*values*/, size_t /*count*/) override {}
  void sum_below(int32_t* values, size_t count) override { std::fill(values, values + count, 0); }
  void all_changes(const std::vector<CountChange>& mine, std::vector<CountChange>& every) override {
    every = mine;
  }
  // There is no other machine.
  void machine_moves(const std::vector<uint32_t>& /*mine*/, std::vector<uint32_t>& every) override {
    every.clear();
  }
  std::vector<double> all_values(const std::vector<double>& mine) override { return mine; }
  std::vector<double> values_to_first(const std::vector<double>& mine) override { return mine; }
  std::vector<int32_t> values_to_first(const std::vector<int32_t>& mine) override { return mine; }
  std::vector<char> values_to_first(const std::vector<char>& mine) override { return mine; }
  void exchange_runs(const std::vector<std::vector<ValueRun>>& to, const std::vector<size_t>& from_counts,
                     int32_t* into) override;
  void broadcast_bytes(void* /*data*/, size_t /*bytes*/, int /*root*/) override {}
  // There is no other rank to exchange with: the job stops with a line.
  void send_values(const double* values, size_t count, int to) override;
  void receive_values(double* values, size_t count, int from) override;
  void barrier() override {}
  int machine_rank() const override { return 0; }
  int machine_size() const override { return 1; }
  std::vector<int> machines() const override { return {0}; }
  void* share_memory(size_t bytes) override;
  void release_memory(void* block) override;
  void machine_barrier() override {}
  void sum_between_machines(int32_t* /*values*/, size_t /*count*/) override {}
  void sum_between_machines(uint16_t* /*values*/, size_t /*count*/) override {}
  [[noreturn]] void abort_job(const std::string& line) override;

 private:
  std::vector<std::vector<unsigned char>> blocks_;  // of share_memory
};

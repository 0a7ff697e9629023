#pragma once
// Over several ranks, every rank reaches the same iteration lines (the figures
// are reduced alike everywhere); rank 0 alone prints them.
#include "ranks/communicator.h"
#include "run/reporter.h"

class RankZeroReporter : public IterationReporter {
 public:
  RankZeroReporter(const Communicator& comm, IterationReporter& inner)
      : prints_(writes_output(comm)), inner_(inner) {}
  void sweep_time(int iteration, double seconds) override {
    if (prints_) inner_.sweep_time(iteration, seconds);
  }
  void training_likelihood(int iteration, double value) override {
    if (prints_) inner_.training_likelihood(iteration, value);
  }
  void held_out_likelihood(int iteration, double value) override {
    if (prints_) inner_.held_out_likelihood(iteration, value);
  }

 private:
  bool prints_;
  IterationReporter& inner_;
};

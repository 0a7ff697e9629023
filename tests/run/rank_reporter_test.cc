// Over several ranks every rank reports each iteration; rank 0 alone passes
// the lines on.
#include "run/rank_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ranks/serial_communicator.h"

namespace {

// Feeds the same three reports to a RankZeroReporter on ranks 0, 1 and 2 in turn and expects the
// wrapped recorder to hear them on rank 0 alone. The recorder keeps each call as a kind and an
// iteration number. No second process is needed, because RankOfThree only claims its rank and a
// job size of three.
class RecordingReporter : public IterationReporter {
 public:
  void sweep_time(int iteration, double /*seconds*/) override {
    lines.push_back("time " + std::to_string(iteration));
  }
  void training_likelihood(int iteration, double /*value*/) override {
    lines.push_back("train " + std::to_string(iteration));
  }
  void held_out_likelihood(int iteration, double /*value*/) override {
    lines.push_back("held-out " + std::to_string(iteration));
  }
  std::vector<std::string> lines;
};

// One rank of a job of three.
class RankOfThree : public SerialCommunicator {
 public:
  explicit RankOfThree(int rank) : rank_(rank) {}
  int rank() const override { return rank_; }
  int size() const override { return 3; }

 private:
  int rank_;
};

std::vector<std::string> reported_on(int rank) {
  RankOfThree comm(rank);
  RecordingReporter recorder;
  RankZeroReporter reporter(comm, recorder);
  reporter.sweep_time(1, 0.5);
  reporter.training_likelihood(3, -7.0);
  reporter.held_out_likelihood(3, -8.0);
  return recorder.lines;
}

TEST(RankZeroReporter, OnlyRankZeroPrints) {
  // Comparing whole vectors also fixes the order and rules out a line passed on twice.
  EXPECT_EQ(reported_on(0), (std::vector<std::string>{"time 1", "train 3", "held-out 3"}));
  EXPECT_TRUE(reported_on(1).empty());
  EXPECT_TRUE(reported_on(2).empty());
}

}  // namespace

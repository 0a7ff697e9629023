#pragma once
// Where the lines of each training iteration go. The loop reports; what is
// printed, traced or reduced across processes is the reporter's business.

class IterationReporter {
 public:
  virtual ~IterationReporter() = default;
  // The sweeps' time of one iteration, in seconds.
  virtual void sweep_time(int iteration, double seconds) = 0;
  // The average log-likelihood per word of the training corpus ...
  virtual void training_likelihood(int iteration, double value) = 0;
  // ... and of the held-out corpus, reported after the training figure.
  virtual void held_out_likelihood(int iteration, double value) = 0;
};

// The program's own lines on standard output.
class StdoutReporter : public IterationReporter {
 public:
  void sweep_time(int iteration, double seconds) override;
  void training_likelihood(int iteration, double value) override;
  void held_out_likelihood(int iteration, double value) override;
};

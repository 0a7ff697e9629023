#pragma once
// The training sweeps of the learned-weights model: every position's topic
// from its conditional under the collapsed topic model times the label
// softmax of its document raised to c (sampler/label_softmax.h). Each
// document is sampled under counts.y, its own label in this mode. The class
// weights stay as they are during a sweep; the weight step moves them between
// sweeps (sampler/weight_step.h).
#include <vector>

#include "sampler/label_softmax.h"
#include "sampler/sparse_sweep.h"
#include "sampler/state.h"

// Exact: the K weights of a position from its full conditional, O(K L).
// Draws from the worker's generator: one shuffle per document, one uniform
// per position.
void learned_train_sweep(SamplerState& state, Worker& worker, DocumentRange docs);

// The sparse sampler's buckets under a per-document factor, corrected by a
// Metropolis-Hastings step so that the target is the exact conditional. The
// factor of topic j in a document of label y and length N_d is
//   g_j = c (eta[y][j] - mean over classes l of eta[l][j]) / N_d,
// the label term's first-order change with the class probabilities taken as
// equal; it depends on the weights and the document, never on the topics, so
// the proposal of a position does not depend on its current topic t. A
// position proposes j' from
//   (alpha + n_dj)(gamma + n_wj) / (n_j + v gamma) * exp(g_j)
// and accepts it with
//   min(1, exp([F(j') - g_j'] - [F(t) - g_t])),
// F the exact log label factor with the position taken out. A proposal of the
// current topic is kept without a draw; any other takes one more uniform
// unless its ratio is at least 1.
class LearnedSparseSampler {
 public:
  // As SparseSampler: the state's counts as the initialisation left them,
  // written by nothing else between sweeps; the class weights may change.
  explicit LearnedSparseSampler(SamplerState& state);
  void sweep(Worker& worker);

  // Proposals of another topic than the current one, and those accepted,
  // over every sweep so far.
  long long moves_proposed() const { return proposed_; }
  long long moves_accepted() const { return accepted_; }

 private:
  SamplerState& state_;
  SparseSampler sparse_;
  LabelSoftmax softmax_;
  std::vector<double> factor_;      // exp(g_j - max g) of the document
  std::vector<double> log_factor_;  // g_j
  std::vector<double> eta_mean_;    // per topic, the mean weight over the classes
  long long proposed_ = 0;
  long long accepted_ = 0;
};

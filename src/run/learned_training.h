#pragma once
// Training with --learn-weights: each iteration is a sweep of the topics
// under the label softmax (exact, sparse or fast), then one Gibbs pass of the
// class weights given the topics. The weights of the kept iterations are averaged;
// that posterior mean is what the model files hold at the end.
#include <functional>
#include <memory>
#include <vector>

#include "ranks/communicator.h"
#include "run/plan.h"
#include "sampler/fast_sampler.h"
#include "sampler/learned_sweep.h"
#include "sampler/parallel_weight_step.h"
#include "sampler/state.h"
#include "sampler/weight_step.h"

// The weight step's sums passed along the ranks of `comm`, rank 0 first;
// the last rank's are the totals.
class RankSumChain : public WeightSumChain {
 public:
  explicit RankSumChain(Communicator& comm) : comm_(comm) {}
  bool is_first() const override { return comm_.rank() == 0; }
  bool is_last() const override { return comm_.rank() == comm_.size() - 1; }
  int processes() const override { return comm_.size(); }
  void receive(double* sums, size_t count) override { comm_.receive_values(sums, count, comm_.rank() - 1); }
  void pass_on(const double* sums, size_t count) override {
    comm_.send_values(sums, count, comm_.rank() + 1);
  }
  void share_totals(double* totals, size_t count) override {
    broadcast(comm_, totals, count, comm_.size() - 1);
  }
  void add_up(int64_t* values, size_t count) override { comm_.sum_in_place(values, count); }

 private:
  Communicator& comm_;
};

// Whether the sample of iteration i (from 1) is kept: after the first
// "burn in" iterations, every "sampling lag"-th one (a lag of 0 or 1: every one).
bool kept_iteration(int i, int burn_in, int sampling_lag);

class LearnedTraining {
 public:
  // Takes the state as the initialisation left it: every document is then
  // put under its own label (counts.y, Cy). With -z the class weights are
  // restored from the model directory of -f, else they start from the
  // initialisation's draw from N(0, nu^2).
  LearnedTraining(const RunPlan& plan, SamplerState& state);
  // The same with the fast sampler, which sweeps this state (both not
  // owned): its sweeps under the label softmax, the weight step on its team
  // from the counter-based streams of `seed`.
  LearnedTraining(const RunPlan& plan, SamplerState& state, FastSampler& sampler, ThreadTeam& team,
                  long seed);
  // Over ranks, from here on: the fast sampler's weight step forms the
  // features of the rank's documents `mine` only, their topic counts
  // counted from the topics `topics_after_sweep()` gives once the sweep is
  // done (those of at least `mine`) rather than read from the
  // document-topic matrix, which the state then need not keep; it draws
  // their Polya-Gamma variables, and its sums over the documents pass from
  // rank to rank of `comm` (not owned). `mine` must follow the documents of
  // rank r-1 (rank 0's first) and with theirs cover every document.
  void share_out(Communicator& comm, std::function<DocumentTopics()> topics_after_sweep, DocumentRange mine);
  // One iteration of the exact or sparse sampler; draws only from the
  // worker's generator.
  void iterate(Worker& worker);
  // One iteration of the fast sampler: the same results at any number of
  // threads.
  void iterate_fast();
  // Writes the mean of the kept class weights into the model; when no
  // iteration was kept (burn in at least the iterations), the last draw.
  void store_posterior_mean();

 private:
  // Adds the weights drawn to the mean when the iteration is kept.
  void keep_draw();

  const RunPlan& plan_;
  SamplerState& state_;
  std::unique_ptr<LearnedSparseSampler> sparse_;
  WeightStep weight_step_;
  FastSampler* fast_ = nullptr;
  ThreadTeam* team_ = nullptr;
  std::unique_ptr<ParallelWeightStep> parallel_step_;
  LabelledFeatures features_;
  std::unique_ptr<RankSumChain> chain_;             // none: one process
  std::function<DocumentTopics()> counted_topics_;  // none: the matrix is read
  DocumentRange mine_{0, 0};                        // over ranks
  int iteration_ = 0;
  int kept_ = 0;
  std::vector<std::vector<double>> eta_sum_;
};

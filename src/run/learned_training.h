#pragma once
// Training with --learn-weights: each iteration is a sweep of the topics
// under the label softmax (exact, sparse or fast), then one Gibbs pass of the
// class weights given the topics. The weights of the kept iterations are averaged;
// that posterior mean is what the model files hold at the end.
#include <memory>
#include <vector>

#include "run/plan.h"
#include "sampler/fast_sampler.h"
#include "sampler/learned_sweep.h"
#include "sampler/parallel_weight_step.h"
#include "sampler/state.h"
#include "sampler/weight_step.h"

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
  // From here on the fast sampler's weight step counts every document's
  // topic counts from `topics` (in step with the sweeps; not owned) rather
  // than reading the document-topic matrix, which the state then need not
  // keep.
  void count_features_from(DocumentTopics topics) { counted_topics_ = topics; }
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
  DocumentTopics counted_topics_{nullptr, nullptr};  // none: the matrix is read
  int iteration_ = 0;
  int kept_ = 0;
  std::vector<std::vector<double>> eta_sum_;
};

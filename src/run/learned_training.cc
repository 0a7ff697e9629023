#include "run/learned_training.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "files/fail.h"
#include "model/model_reader.h"

bool kept_iteration(int i, int burn_in, int sampling_lag) {
  if (i <= burn_in) return false;
  return sampling_lag <= 1 || (i - burn_in) % sampling_lag == 0;
}

namespace {

// The class weights of the model a finished run stored beside its z.txt.
void restore_weights(const RunPlan& plan, Model& model) {
  const std::string dir = std::string(shown(plan.saved_topics_dir)) + "/KELVO_final";
  Model* saved = read_model(dir.c_str());
  if (saved->K != model.K || saved->L != model.L)
    fail(dir + "/model_other.txt",
         "holds K = " + std::to_string(saved->K) + ", L = " + std::to_string(saved->L) +
             "; the settings say K = " + std::to_string(model.K) + ", L = " + std::to_string(model.L));
  model.eta = saved->eta;
  free_model(saved);
}

}  // namespace

LearnedTraining::LearnedTraining(const RunPlan& plan, SamplerState& state)
    : plan_(plan),
      state_(state),
      weight_step_(state.model().K + 1, state.model().L, state.model().nu, static_cast<int>(plan.settings.c)),
      eta_sum_(static_cast<size_t>(state.model().L),
               std::vector<double>(static_cast<size_t>(state.model().K) + 1)) {
  Cts& counts = state.counts();
  const Corpus& corpus = state.corpus();
  counts.Cy.assign(counts.Cy.size(), 0);
  for (int d = 0; d < corpus.num_docs; ++d) {
    counts.y[d] = corpus.docs[d].label;
    counts.Cy[counts.y[d]] += 1;
  }
  if (plan.start_from_saved_topics) restore_weights(plan, state.model());
  if (plan.sampler == SamplerKind::sparse) sparse_ = std::make_unique<LearnedSparseSampler>(state);
}

LearnedTraining::LearnedTraining(const RunPlan& plan, SamplerState& state, FastSampler& sampler,
                                 ThreadTeam& team, long seed)
    : LearnedTraining(plan, state) {
  fast_ = &sampler;
  team_ = &team;
  const Model& model = state.model();
  parallel_step_ = std::make_unique<ParallelWeightStep>(model.K + 1, model.L, model.nu,
                                                        static_cast<int>(plan.settings.c), seed, team);
  sampler.use_label_softmax();
}

void LearnedTraining::share_out(Communicator& comm, std::function<DocumentTopics()> topics_after_sweep,
                                DocumentRange mine) {
  chain_ = std::make_unique<RankSumChain>(comm);
  parallel_step_->sum_over(*chain_);
  counted_topics_ = std::move(topics_after_sweep);
  mine_ = mine;
}

void LearnedTraining::iterate(Worker& worker) {
  ++iteration_;
  if (sparse_ != nullptr)
    sparse_->sweep(worker);
  else
    learned_train_sweep(state_, worker, all_documents(state_.corpus()));
  document_features(state_, features_);
  weight_step_.sample(worker.rng(), features_, state_.model().eta);
  keep_draw();
}

void LearnedTraining::iterate_fast() {
  ++iteration_;
  fast_->sweep();
  if (counted_topics_) {
    parallel_step_->sample(static_cast<uint32_t>(iteration_), state_, counted_topics_(), mine_,
                           state_.model().eta);
  } else {
    parallel_document_features(state_, *team_, features_);
    parallel_step_->sample(static_cast<uint32_t>(iteration_), features_, state_.model().eta);
  }
  keep_draw();
}

void LearnedTraining::keep_draw() {
  if (!kept_iteration(iteration_, plan_.settings.burn_in, plan_.settings.sampling_lag)) return;
  Model& model = state_.model();
  ++kept_;
  for (size_t l = 0; l < eta_sum_.size(); ++l)
    for (size_t k = 0; k < eta_sum_[l].size(); ++k) eta_sum_[l][k] += model.eta[l][k];
}

void LearnedTraining::store_posterior_mean() {
  if (sparse_ != nullptr)
    std::printf("sparse sampler: %lld of %lld proposed moves accepted\n", sparse_->moves_accepted(),
                sparse_->moves_proposed());
  if (kept_ == 0) {
    std::printf("class weights: no iteration after \"burn in\"; the model keeps the last draw\n");
    return;
  }
  std::printf("class weights: the mean of %d kept draws\n", kept_);
  Model& model = state_.model();
  for (size_t l = 0; l < eta_sum_.size(); ++l)
    for (size_t k = 0; k < eta_sum_[l].size(); ++k) model.eta[l][k] = eta_sum_[l][k] / kept_;
}

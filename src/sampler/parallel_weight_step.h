#pragma once
// The weight step of sampler/weight_step.h on a team of threads, for the fast
// sampler: the same model and the same Gibbs pass over the classes, with
// random numbers from counter-based streams so that the weights do not depend
// on the number of threads (or of processes running the same step):
//   the PG(c, psi_dl) draw of class l and document d from the stream
//   (seed, iteration, l, d), all documents of a class at once;
//   the normal draw of class l's weights from the stream (seed, iteration, l),
//   on the calling thread.
// Entry (i, j) of X' Omega X and entry i of X'(kappa + Omega C) are summed
// over the documents in document order, one row of features per task, so
// their bits do not depend on the threads either.
#include <cstdint>
#include <memory>
#include <vector>

#include "sampler/likelihood.h"
#include "sampler/philox_gsl.h"
#include "sampler/state.h"
#include "sampler/thread_team.h"
#include "sampler/weight_step.h"

// document_features with the documents shared out over the team.
void parallel_document_features(const SamplerState& state, ThreadTeam& team, LabelledFeatures& out);
// The same features with each document's topic counts counted from
// `topics` (every document's), for a state that keeps no document-topic
// matrix: whole numbers either way, so the same bits.
void parallel_document_features(const SamplerState& state, DocumentTopics topics, ThreadTeam& team,
                                LabelledFeatures& out);

class ParallelWeightStep {
 public:
  // As WeightStep, with the run's seed and the team (not owned); L must be
  // below kMaxStreamLanes, the classes being lanes of the streams.
  ParallelWeightStep(int dim, int L, double nu, int c, long seed, ThreadTeam& team);

  // eta[l] for l = 0..L-1 in turn, each from its conditional given the
  // others; `iteration` is part of every stream, so each call with another
  // iteration draws other numbers.
  void sample(uint32_t iteration, const LabelledFeatures& features, std::vector<std::vector<double>>& eta);

 private:
  // The nonzero features of every document and, feature by feature, the
  // documents that hold it.
  void index_features(const LabelledFeatures& features);
  // Row i of X' Omega X from the diagonal on (into buffer, dim entries) and
  // entry i of X'(kappa + Omega C).
  double sum_row(int i, double* buffer) const;

  // A nonzero feature of a document: the document and its place in nonzero_.
  struct Holding {
    int document;
    size_t place;
  };

  int dim_;
  int L_;
  double nu_;
  int c_;
  long seed_;
  ThreadTeam& team_;
  ClassConditional conditional_;
  PhiloxGslRng normal_rng_;
  std::vector<std::unique_ptr<PhiloxGslRng>> rngs_;  // one per thread
  std::vector<std::vector<double>> row_buffers_;     // one per thread, dim each
  std::vector<double> scores_;                       // D x L: eta_m . x_d
  std::vector<double> omega_;                        // per document, of the class being drawn
  std::vector<double> target_;                       // kappa_dl + omega_dl C_dl
  // Document d's nonzero features, ascending: nonzero_[nonzero_start_[d] .. nonzero_start_[d + 1]).
  std::vector<size_t> nonzero_start_;
  std::vector<int> nonzero_;
  std::vector<double> nonzero_value_;  // the features at those places
  // The documents holding feature i, in document order: holders_[holder_start_[i] .. holder_start_[i + 1]).
  std::vector<size_t> holder_start_;
  std::vector<Holding> holders_;
  std::vector<int> rows_by_work_;  // the features, the longest rows of X' Omega X first
  // Per block of documents and feature: its holders, then their first place.
  std::vector<size_t> block_counts_;
};

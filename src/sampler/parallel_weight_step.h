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
// their bits do not depend on the threads either. Over processes each forms
// the features and the draws of its own documents only, and the sums pass
// from process to process (WeightSumChain) so that they are still added in
// document order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sampler/likelihood.h"
#include "sampler/philox_gsl.h"
#include "sampler/state.h"
#include "sampler/thread_team.h"
#include "sampler/weight_step.h"

// document_features with the documents shared out over the team, each
// document's counts counted from its topics (the same features as from a
// matrix that holds them).
void parallel_document_features(const SamplerState& state, ThreadTeam& team, LabelledFeatures& out);

// The processes that share the weight step out: each holds the features of a
// run of consecutive documents, the first process's first. The sums over the
// documents start on the first process and pass to the next, which adds its
// documents to them and passes them on; the last one's are the totals. A
// process may hand on part of the sums while it adds to the rest.
class WeightSumChain {
 public:
  virtual ~WeightSumChain() = default;
  virtual bool is_first() const = 0;
  virtual bool is_last() const = 0;
  // How many processes the chain passes through.
  virtual int processes() const = 0;
  // `count` running sums from the process before this one.
  virtual void receive(double* sums, size_t count) = 0;
  // `count` running sums to the process after this one.
  virtual void pass_on(const double* sums, size_t count) = 0;
  // The last process's `count` totals to every process.
  virtual void share_totals(double* totals, size_t count) = 0;
  // values[i] summed over the processes, on every process.
  virtual void add_up(int64_t* values, size_t count) = 0;
};

class ParallelWeightStep {
 public:
  // As WeightStep, with the run's seed and the team (not owned); L must be
  // below kMaxStreamLanes, the classes being lanes of the streams.
  ParallelWeightStep(int dim, int L, double nu, int c, long seed, ThreadTeam& team);

  // From here on the documents handed to sample (the `docs` of the counted
  // form) are this process's share, and `chain` (not owned) joins the sums
  // of the processes.
  void sum_over(WeightSumChain& chain) { chain_ = &chain; }

  // eta[l] for l = 0..L-1 in turn, each from its conditional given the
  // others; `iteration` is part of every stream, so each call with another
  // iteration draws other numbers.
  void sample(uint32_t iteration, const LabelledFeatures& features, std::vector<std::vector<double>>& eta);
  // The same with the features of the documents `docs` of the state (under
  // its classes counts.y), each document's topic counts counted from
  // `topics` (which need hold only those documents' topics) straight into
  // the index of the nonzero features, with no dense rows: for a state that
  // keeps no document-topic matrix. The counts are whole numbers either
  // way, so the features have the same bits as those of the matrix.
  void sample(uint32_t iteration, const SamplerState& state, DocumentTopics topics, DocumentRange docs,
              std::vector<std::vector<double>>& eta);

 private:
  // The nonzero features of each document, from its dense row or counted
  // from its topics.
  void rows_from_features(const LabelledFeatures& features);
  void rows_from_topics(const SamplerState& state, DocumentTopics topics, DocumentRange docs);
  // Feature by feature, the documents that hold it; the rows' order and
  // places in sums_.
  void index_features();
  // The Gibbs pass over the classes, for the indexed documents: the first
  // is document first_document, labels[d] the class of the d-th.
  void draw_classes(uint32_t iteration, int first_document, const int* labels,
                    std::vector<std::vector<double>>& eta);
  // The features' rows in order of their work (over every process), longest
  // first, their places in sums_ and their groups.
  void lay_out_rows(std::vector<int64_t>& work);
  // Adds this process's documents to row i of the sums: at sums[0] entry i
  // of X'(kappa + Omega C), at sums[1 + j - i] entry (j, i) of X' Omega X for
  // j = i..dim-1.
  void add_row(int i, double* sums) const;
  // Class l's sums over the documents into the conditional, passed along
  // the chain of processes group by group.
  void sum_documents();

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
  WeightSumChain* chain_ = nullptr;                  // none: one process
  std::vector<std::unique_ptr<PhiloxGslRng>> rngs_;  // one per thread
  std::vector<std::vector<int>> topic_counts_;       // one per thread, K each, zeros between documents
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
  // The rows' sums one after the other in that order, row i's 1 + dim - i
  // of them from row_place_[i].
  std::vector<double> sums_;
  std::vector<size_t> row_place_;
  // The rows handed on together: rows_by_work_[group_start_[g] .. group_start_[g + 1]).
  std::vector<int> group_start_;
  // Per block of documents and feature: its holders, then their first place.
  std::vector<size_t> block_counts_;
};

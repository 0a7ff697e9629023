#pragma once
// What is sampled for one corpus, and what one worker needs to sample it.
#include <gsl/gsl_rng.h>

#include <vector>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "sampler/visiting_order.h"

// A corpus, its count tables and the topic of every position, under a model
// that the run owns (a training corpus and its held-out corpus share one).
// The state owns the corpus, the tables and the assignment, unless it only
// borrows them for a call of the fixed entry points.
class SamplerState {
 public:
  enum class Parts { owned, borrowed };
  // The tables and the assignment must fit the corpus.
  SamplerState(Model* model, Corpus* corpus, Cts* counts, assignment* z, Parts parts = Parts::owned);
  ~SamplerState();
  SamplerState(const SamplerState&) = delete;
  SamplerState& operator=(const SamplerState&) = delete;

  Model& model() const { return *model_; }
  Corpus& corpus() const { return *corpus_; }
  Cts& counts() const { return *counts_; }
  assignment& z() const { return *z_; }

 private:
  Model* model_;
  Corpus* corpus_;
  Cts* counts_;
  assignment* z_;
  Parts parts_;
};

// Documents first..end-1 of a corpus.
struct DocumentRange {
  int first;
  int end;
};
inline DocumentRange all_documents(const Corpus& corpus) { return {0, corpus.num_docs}; }

// One worker's generator (not owned), the weights of the position it samples
// and the buffer of its visiting order. The weights are its own, or a buffer
// the caller keeps (the fixed entry points bind the driver's `vec`).
class Worker {
 public:
  Worker(gsl_rng* rng, int K, const Corpus& corpus);
  Worker(gsl_rng* rng, std::vector<double>& weights, const Corpus& corpus);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  gsl_rng* rng() const { return rng_; }
  double* weights() const { return weights_; }
  VisitingOrder& visiting() { return visiting_; }

 private:
  gsl_rng* rng_;
  std::vector<double> own_weights_;
  double* weights_;
  VisitingOrder visiting_;
};

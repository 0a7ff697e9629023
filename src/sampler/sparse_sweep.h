#pragma once
// The opt-in sparse training sweep. It draws every topic from the same full
// conditional as trel_e_gibbs, visiting the positions in the same order (the
// same shuffles on glob_r) and taking one uniform draw per position, but it
// finds the topic without a log or exp per topic: the weight of topic j,
//   f_dj (alpha + n_dj)(gamma + n_wj) / (n_j + v gamma),
// with f_dj = exp(class term of j in document d, shifted by its maximum),
// is split into three buckets:
//   smoothing  alpha gamma f_dj / (n_j + v gamma)        every topic, in a Fenwick tree;
//   document   gamma n_dj f_dj / (n_j + v gamma)         the document's topics;
//   word       n_wj (alpha + n_dj) f_dj / (n_j + v gamma) the word's topics.
// The drawn topics differ from the exact sweep's; the chain is the same.
#include <cstddef>
#include <vector>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"

class SparseSampler {
 public:
  // Works on `counts`, as init_state_gibbs left them: the labels, lambda,
  // lengths and class weights stay fixed for the run, and the sampler keeps
  // its index in step with every count it moves.
  SparseSampler(const Model& model, Cts* counts, const Corpus& corpus);

  void sweep(assignment* z, const Corpus& corpus);

  // The steps of one document, in the order sweep takes them; public so that
  // the tests can stop at a position and compare the distribution.
  void begin_document(int d, const std::vector<int>& topics);
  void take_out(int d, int w, int t);
  // The word bucket of word w for the position taken out; returns the total
  // weight of all three buckets.
  double prepare(int w);
  // The topic at u times the total weight (u in [0, 1)), after prepare.
  int choose(double u) const;
  // The normalised conditional of every topic, built from the buckets, after prepare.
  void conditional(double* p) const;
  void put_in(int d, int w, int t);
  void end_document();

  // Bytes held by the per-word topic lists.
  size_t word_index_bytes() const;

 private:
  void refresh_topic(int t, int old_doc_count);
  void fenwick_add(int j, double delta);
  double fenwick_total() const;

  int K_;
  double alpha_;
  double gamma_;
  double v_gamma_;
  Cts* counts_;

  // One factor vector f per distinct (class, length, lambda) of the corpus:
  // the exponentials are taken once per run, not once per document.
  std::vector<double> factors_;                // K per key
  std::vector<int> doc_factor_;                // per document: the index of its key
  std::vector<double> inv_denominator_;        // 1 / (n_j + v gamma)
  std::vector<std::vector<int>> word_topics_;  // per word: the topics with n_wj > 0

  // The current document.
  const double* f_ = nullptr;
  std::vector<int> doc_count_;   // n_dj, zero outside the document's topics
  std::vector<int> doc_topics_;  // topics with n_dj > 0
  std::vector<int> doc_slot_;    // place of each of them in doc_topics_
  double doc_bucket_ = 0.0;
  std::vector<double> smoothing_;  // alpha gamma f_j / (n_j + v gamma)
  std::vector<double> fenwick_;    // 1-based partial sums of smoothing_
  int fenwick_top_ = 0;            // largest power of two not above K

  // The word bucket of the prepared position.
  std::vector<int> word_topic_;
  std::vector<double> word_cumulative_;
  int prepared_word_ = 0;
  size_t prepared_size_ = 0;
  double word_bucket_ = 0.0;
  double total_ = 0.0;
};

// The sparse sampler of a training run: init_sparse_sampler after
// init_state_gibbs, sparse_gibbs in place of trel_e_gibbs at every iteration,
// free_sparse_sampler at teardown. Nothing else may write the training counts
// between sweeps.
void init_sparse_sampler(Model* model, Cts* counts, Corpus* corpus);
void sparse_gibbs(Model* model, Cts* counts, assignment* z, Corpus* corpus);
void free_sparse_sampler();

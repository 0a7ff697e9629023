#pragma once
// The opt-in sparse training sweep. It draws every topic from the same full
// conditional as the exact sweep, visiting the positions in the same order (the
// same shuffles on the worker's generator) and taking one uniform draw per
// position, but it
// finds the topic without a log or exp per topic. With
//   f_dj = exp(class term of j in document d, shifted by its maximum),
//   g_j  = f_dj / (n_j + v gamma),
// the weight of topic j, (alpha + n_dj)(gamma + n_wj) g_j, is split into
//   word       n_wj (alpha + n_dj) g_j   the word's topics, searched first;
//   document   gamma n_dj g_j            the document's topics;
//   smoothing  alpha gamma g_j           every topic, rarely reached.
// Only the totals of the document and smoothing buckets are kept up to date;
// a bucket is searched term by term when the draw falls into it.
// The drawn topics differ from the exact sweep's; the chain is the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "model/model.h"
#include "sampler/state.h"

class SparseSampler {
 public:
  // Works on the counts of `state`, as the initialisation left them: the
  // labels, lambda, lengths and class weights stay fixed for the run, and the
  // sampler keeps its index in step with every count it moves. Nothing else
  // may write the counts between its sweeps.
  explicit SparseSampler(SamplerState& state);

  // One sweep over every document, in place of train_sweep.
  void sweep(Worker& worker);

  // The steps of one document, in the order sweep takes them; public so that
  // the tests can stop at a position and compare the distribution.
  void begin_document(int d, const std::vector<int>& topics);
  // The same under the caller's factor vector f (K values, left alone until
  // end_document) in place of the class term's; the caller then samples a
  // target of its own (the learned-weights sweep corrects for it).
  void begin_document(int d, const std::vector<int>& topics, const double* factors);
  void take_out(int w, int t);
  // Sums the word bucket of word w for the position taken out; returns the
  // total weight of all three buckets.
  double prepare(int w);
  // The topic at u times the total weight (u in [0, 1)), after prepare.
  int choose(double u);
  // The normalised conditional of every topic, built from the buckets, after prepare.
  void conditional(double* p) const;
  void put_in(int w, int t);
  void end_document();

  // Bytes held by the per-word topic lists.
  size_t word_index_bytes() const;

 private:
  // Topic t's count in the document went from old_doc_count to new_doc_count
  // and its total has just changed: its terms and the bucket totals follow.
  // inv is its new 1 / (n_t + v gamma).
  void refresh_topic(int t, double old_doc_count, double new_doc_count, double inv);
  bool in_document(int t) const;
  double count_of(uint32_t entry) const {
    return static_cast<double>(static_cast<int64_t>(entry >> topic_bits_));
  }

  SamplerState& state_;
  int K_;
  double alpha_;
  double gamma_;
  double alpha_gamma_;
  double v_gamma_;
  Cts* counts_;

  // One factor vector f per distinct (class, length, lambda) of the corpus:
  // the exponentials are taken once per run, not once per document.
  std::vector<double> factors_;          // K per key
  std::vector<int> doc_factor_;          // per document: the index of its key
  std::vector<double> inv_denominator_;  // 1 / (n_j + v gamma)
  // 1 / (n_j - 1 + v gamma), ready before a position of j is taken out, so
  // that no division waits on the way to the draw.
  std::vector<double> inv_after_removal_;
  // The topic taken out and its 1 / (n_j + v gamma) before: when the draw
  // puts it back, its inverse returns without a division.
  int taken_topic_ = -1;
  double taken_inv_ = 0.0;

  // Per word, its topics with n_wj > 0 as (n_wj << topic_bits_) | j, counts
  // never increasing along the list, so that the word bucket's search and
  // the search for a moved topic usually stop after a few entries. A word
  // holds at most min(its occurrences, K) topics; that is its room.
  int topic_bits_ = 0;
  uint32_t topic_mask_ = 0;
  uint32_t count_one_ = 1;  // a count of one, shifted into place
  std::vector<uint32_t> entries_;
  struct WordList {
    size_t start;  // in entries_
    int size;
  };
  std::vector<WordList> word_lists_;

  // The current document.
  double* doc_counts_ = nullptr;  // its column of the document-topic matrix
  const double* f_ = nullptr;
  std::vector<double> g_;  // f_j / (n_j + v gamma)
  // Sums of g_ over consecutive blocks of topics, so that a draw in the
  // smoothing bucket skips whole blocks.
  static constexpr int kBlock = 32;
  std::vector<double> g_block_;
  std::vector<double> word_coef_;  // (alpha + n_dj) g_j
  std::vector<int> doc_topics_;    // topics with n_dj > 0
  std::vector<int> doc_slot_;      // place of each of them in doc_topics_
  double g_sum_ = 0.0;             // sum of g_j: the smoothing bucket over alpha gamma
  double doc_sum_ = 0.0;           // sum of n_dj g_j: the document bucket over gamma

  // The prepared position.
  std::vector<double> word_weight_;  // the word bucket's terms, in list order
  int prepared_word_ = 0;
  double word_bucket_ = 0.0;
  double total_ = 0.0;
  int chosen_slot_ = -1;  // the word-list entry choose drew, -1 if another bucket
};

#pragma once
// The fast sampler's draw for few topics: each position from its whole
// collapsed conditional over the document's view of the counts,
//   pi(k) = (alpha + n_dk) (gamma + n_wk) / (n_k + v gamma) * F_d(k),
// all counts without the position. It costs O(K) a position where the two
// Metropolis-Hastings steps cost O(1), but it is an exact draw: a sweep moves
// the chain as far as a sweep of the exact sampler, where the two steps need
// two to three times the sweeps to reach the same log-likelihood. Up to
// kExactDrawMaxTopics topics that makes it the faster way to a fitted model.
#include <cstdint>
#include <vector>

#include "numeric/cache_line_allocator.h"
#include "sampler/fast_kernel.h"
#include "sampler/fast_kernel_choice.h"

// The class factor F_d(k) = exp(scale (base_k - reference)) of all topics
// for the documents' (class, scale) pairs: the scale depends on a document
// only through its length (and weight), so a corpus has few pairs (about
// 1,300 for 34,000 documents). Formed once, before the sweeps, while the
// classes, weights and scales stay as they are; then only read, by every
// sampling thread.
class ClassFactorRows {
 public:
  explicit ClassFactorRows(int K) : K_(K) {}
  // The row of class y at `scale`: a new one the first time the pair is
  // asked for. Its values come with form().
  int add(int y, double scale);
  // Every row's values, class y's from bases[y K .. y K + K - 1] and
  // references[y]; the rows take exactly their room.
  void form(const double* bases, const double* references);
  const double* row(int index) const { return values_.data() + static_cast<size_t>(index) * K_; }
  int rows() const { return static_cast<int>(keys_.size()); }

 private:
  struct Key {
    uint64_t scale_bits;
    int y;
  };
  size_t slot_of(const Key& key) const;
  int K_;
  std::vector<Key> keys_;       // per row
  std::vector<int> slots_;      // open addressing over keys_: row + 1, 0 empty
  std::vector<double> values_;  // K per row
};

// One sampling thread's buffers (O(K + longest document)). It keeps the
// per-document part of the conditional, a_k = (alpha + n_dk) F_d(k) /
// (n_k + v gamma), so that a position's weights are (gamma + n_wk) a_k, and
// up to date with the document's moves: in training over the frozen topic
// totals plus the document's changes, and with the moves, chained word by
// word, which the counts of a word that occurs again need.
// The document's topic counts are the caller's, read when a document begins
// and when a move is told.
class ExactConditional {
 public:
  // The instructions of the draw's arithmetic: the same operations on the
  // same values in the same order either way, so the same draws; AVX2's
  // registers take four doubles where SSE2's take two.
  enum class DrawInstructions { sse2, avx2 };
  // AVX2 where the processor has it.
  static DrawInstructions best_instructions();

  ExactConditional(int K, int max_length, DrawInstructions instructions = best_instructions());

  // A training document whose class factor is factor[0..K-1] (on any
  // common scale) and whose topic counts (every position in
  // its topic) are doc_counts, against the frozen topic totals.
  // inverse_totals[k] = 1 / (frozen_totals[k] + v gamma).
  void begin_training_document(const KernelConstants& c, const int* frozen_totals,
                               const double* inverse_totals, const double* factor, const int* doc_counts);
  // The topic drawn, with u in [0, 1), for the position of topic s and word
  // w of the training document, against the frozen topic-word counts.
  int draw_training(const KernelConstants& c, const TopicWordTable& frozen, int w, int s, double u) {
    return avx2_ ? draw_training_avx2(c, frozen, w, s, u) : draw_training_sse2(c, frozen, w, s, u);
  }
  // Every position of the training document in turn: position i of word
  // words[i] and topic records.topics[i] drawn with uniform_of(uniforms[i])
  // against the frozen topic-word counts, and each move recorded in
  // `records` (whose doc_counts are the document's topic counts) and told
  // to this conditional before the next position is drawn.
  void draw_training_document(const KernelConstants& c, const TopicWordTable& frozen, const int* words,
                              int length, const uint32_t* uniforms, MoveRecords& records) {
    if (avx2_)
      draw_training_document_avx2(c, frozen, words, length, uniforms, records);
    else
      draw_training_document_sse2(c, frozen, words, length, uniforms, records);
  }
  // A move of word w of the training document from topic `from` to `to`,
  // already in its topic counts.
  void moved_training(const KernelConstants& c, const int* frozen_totals, int w, int from, int to) {
    --total_changes_[from];
    ++total_changes_[to];
    set_doc_part(c, frozen_totals, from);
    set_doc_part(c, frozen_totals, to);
    note_moved_word(w, from, to);
  }

  // The same against fixed trained counts, which do not hold the position:
  // the totals' part once per sweep, then document by document.
  void begin_held_out_sweep(const KernelConstants& c, const int* trained_totals);
  void begin_held_out_document(const KernelConstants& c, const int* doc_counts);
  int draw_held_out(const KernelConstants& c, const TopicWordTable& trained, int w, int s, double u) {
    return avx2_ ? draw_held_out_avx2(c, trained, w, s, u) : draw_held_out_sse2(c, trained, w, s, u);
  }
  void moved_held_out(const KernelConstants& c, int from, int to);

 private:
  struct Move {
    int from;
    int to;
    int previous;  // the word's move before this one, -1 for none
  };
  // The place of word w in the table of the document's moved words.
  size_t place_of(int w) const;
  void set_doc_part(const KernelConstants& c, const int* frozen_totals, int k) {
    const double per_total = factor_[k] / (frozen_totals[k] + total_changes_[k] + c.v_gamma);
    doc_part_[k] = (c.alpha + doc_counts_[k]) * per_total;
  }
  // The draws with the group sums in Lanes' registers (two doubles or
  // four), each compiled for its instructions.
  template <class Lanes>
  void draw_training_document_with(const KernelConstants& c, const TopicWordTable& frozen, const int* words,
                                   int length, const uint32_t* uniforms, MoveRecords& records);
  void draw_training_document_sse2(const KernelConstants& c, const TopicWordTable& frozen, const int* words,
                                   int length, const uint32_t* uniforms, MoveRecords& records);
  [[gnu::target("avx2")]] void draw_training_document_avx2(const KernelConstants& c,
                                                           const TopicWordTable& frozen, const int* words,
                                                           int length, const uint32_t* uniforms,
                                                           MoveRecords& records);
  template <class Lanes>
  int draw_training_with(const KernelConstants& c, const TopicWordTable& frozen, int w, int s, double u);
  int draw_training_sse2(const KernelConstants& c, const TopicWordTable& frozen, int w, int s, double u);
  [[gnu::target("avx2")]] int draw_training_avx2(const KernelConstants& c, const TopicWordTable& frozen,
                                                 int w, int s, double u);
  template <class Lanes>
  int draw_held_out_with(const KernelConstants& c, const TopicWordTable& trained, int w, int s, double u);
  int draw_held_out_sse2(const KernelConstants& c, const TopicWordTable& trained, int w, int s, double u);
  [[gnu::target("avx2")]] int draw_held_out_avx2(const KernelConstants& c, const TopicWordTable& trained,
                                                 int w, int s, double u);
  // draw_training for a word of which other positions moved in the
  // document, the last of those moves first_move.
  template <class Lanes>
  int draw_moved_word_with(const KernelConstants& c, const int* word_counts, int s, int first_move, double u);
  int draw_moved_word_sse2(const KernelConstants& c, const int* word_counts, int s, int first_move, double u);
  [[gnu::target("avx2")]] int draw_moved_word_avx2(const KernelConstants& c, const int* word_counts, int s,
                                                   int first_move, double u);
  // The topic at u of the weights (gamma + word_counts[k]) a_k, the one of
  // the position's topic s taken as `own`.
  template <class Lanes>
  [[gnu::always_inline]] inline int pick_with_own(const KernelConstants& c, const int* word_counts, int s,
                                                  double own, double u);
  // The weight `own` for the position's topic s in place of fill_weights'
  // one, in the weights, their group sums and running sums.
  template <class Lanes>
  [[gnu::always_inline]] inline void take_own_topic(int s, double own, typename Lanes::Sums& sums);
  // The running sums of one group from its weights, added one by one as
  // fill_weights adds them.
  [[gnu::always_inline]] inline void sum_group(int group);
  // The move chained after the word's earlier ones.
  void note_moved_word(int w, int from, int to);
  // The topic at u of the weights whose group sums are `sums` and whose
  // running sums are in running_.
  template <class Lanes>
  [[gnu::always_inline]] inline int pick(double u, const typename Lanes::Sums& sums);
  // The same where the running sums of some groups are out of date: the
  // drawn group's are formed again from its weights. sums[g]: group g's.
  [[gnu::always_inline]] inline int pick_summing_group(double u, const double* sums);

  int K_;
  int padded_K_;                    // K rounded up to whole rows of 8
  std::vector<double> factor_;      // F_d(k)
  std::vector<int> total_changes_;  // the document's, per topic
  const int* doc_counts_ = nullptr;
  const int* frozen_totals_ = nullptr;                        // in training
  std::vector<double> per_total_;                             // held out: 1 / (n_k + v gamma)
  std::vector<double, CacheLineAllocator<double>> doc_part_;  // a_k, 0 beyond K
  std::vector<double, CacheLineAllocator<double>> weights_;   // pi(k) unnormalised, 0 beyond K
  std::vector<double, CacheLineAllocator<double>>
      running_;                    // [r 8 + g]: the sum of weights_[i 8 + g] over rows i <= r
  std::vector<int> word_changes_;  // per topic: the document's changes of one word's counts, else 0
  // The document's, in order: the first move_count_ of room for a move at
  // every position (written in place, without push_back's test for room).
  std::vector<Move> moves_;
  int move_count_ = 0;
  size_t mask_;                      // of the moved words' table
  std::vector<int> moved_words_;     // word, -1: empty
  std::vector<int> last_move_;       // per place: the word's last move
  std::vector<size_t> used_places_;  // for the next document
  MovedWordBits moved_bits_;         // the words of moved_words_
  bool avx2_;                        // the draws' instructions
};

// Inline: called at every move, from the sweep in another file.
inline size_t ExactConditional::place_of(int w) const {
  size_t at = (static_cast<uint64_t>(static_cast<uint32_t>(w)) * 0x9E3779B97F4A7C15ull >> 32) & mask_;
  while (moved_words_[at] != w && moved_words_[at] >= 0) at = (at + 1) & mask_;
  return at;
}

inline void ExactConditional::note_moved_word(int w, int from, int to) {
  const size_t at = place_of(w);
  if (moved_words_[at] < 0) {
    moved_words_[at] = w;
    last_move_[at] = -1;
    used_places_.push_back(at);
  }
  moved_bits_.set(w);
  moves_[move_count_] = {from, to, last_move_[at]};
  last_move_[at] = move_count_++;
}

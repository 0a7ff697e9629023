#pragma once
// The kernel of the fast sampler: two Metropolis-Hastings steps for one
// position, a word proposal and then a document proposal, accepted against
// the collapsed conditional of the position
//   pi(k) = (alpha + n_dk) (gamma + n_wk) / (n_k + v gamma) * F_d(k),
// all counts without the position, F_d the document's factor (the class term's
// exponential in training, 1 for held-out documents). Both proposals cost O(1):
//   word       q_w(k) = (m_wk + gamma) / (m_w + K gamma): one of the word's
//              tokens at random (m_wk: the frozen counts the proposal tokens
//              hold), or of a frequent word a topic in proportion to the
//              counts of the sweep's start (sampler/word_proposal.h), or,
//              with weight K gamma, a uniform topic;
//   document   q_d(k) = (n_dk + alpha) / (N_d + K alpha), the counts with the
//              position at the chain's current topic: the topic of a random
//              position, or a uniform topic.
// Both proposals include the position itself at its topic s (in training the
// frozen tokens hold it at its topic of the phase start, the counts of a
// frequent word at its topic of the sweep's start, each s when its step
// runs: each position is visited once per sweep). So q(t | s) is formed
// from the counts without the position plus one for s, and the acceptance
// ratios use the reverse proposal q(s | t): each step leaves pi invariant.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/counts.h"
#include "sampler/philox_stream.h"
#include "sampler/word_topics.h"

struct KernelConstants {
  int K;
  double alpha;
  double gamma;
  double v_gamma;
  double K_alpha;
  double K_gamma;
};

// Positions ahead of the one drawn whose counts are asked for.
constexpr int kPrefetchDistance = 8;

// What the fast sampler keeps of a training document's moves while it is
// swept: the positions' topics, the document's topic counts, the topics the
// moves left and took (the first changed_count of room for two a position)
// and the thread's changes of the topic totals over the phase.
struct MoveRecords {
  int* topics;
  int* doc_counts;
  int* changed_topics;
  int changed_count;
  int* total_changes;

  // Position pos moved from topic s to t.
  [[gnu::always_inline]] void add(int pos, int s, int t) {
    topics[pos] = t;
    --doc_counts[s];
    ++doc_counts[t];
    changed_topics[changed_count++] = s;
    changed_topics[changed_count++] = t;
    --total_changes[s];
    ++total_changes[t];
  }
};

// The first power of two at least `n`, and at least `least` (a power of two).
inline size_t power_of_two_room(size_t n, size_t least) {
  size_t room = least;
  while (room < n) room *= 2;
  return room;
}

// A bit per word, word ids folded onto the bits, set for the words of which
// a position moved in the document being swept: a clear bit answers most
// lookups (most words occur once in a document) without a table. Room for a
// document of max_length positions: a sixteenth of the bits set at most.
class MovedWordBits {
 public:
  explicit MovedWordBits(int max_length) {
    const size_t bits = power_of_two_room(16 * static_cast<size_t>(max_length), 1024);
    mask_ = bits - 1;
    bits_.assign(bits / 64, 0);
  }
  bool may_have_moved(int w) const {
    const size_t bit = static_cast<size_t>(w) & mask_;
    return (bits_[bit >> 6] >> (bit & 63)) & 1;
  }
  void set(int w) {
    const size_t bit = static_cast<size_t>(w) & mask_;
    bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  // Clears the bits that share a 64-bit word with w's: called for every word
  // set, it clears them all.
  void clear(int w) { bits_[(static_cast<size_t>(w) & mask_) >> 6] = 0; }

 private:
  size_t mask_;
  std::vector<uint64_t> bits_;
};

// A document's own changes to the topic-word counts and the topic totals
// since its counts were frozen: one per sampling thread, cleared after each
// document. Buffers of O(K + longest document). The words that moved are
// marked, so that most counts are answered without the hash.
class DocumentDeltas {
 public:
  DocumentDeltas(int K, int max_length);
  int word(int w, int k) const {
    if (!moved_.may_have_moved(w)) return 0;
    const int64_t key = key_of(w, k);
    for (size_t at = hash(key);; at = (at + 1) & mask_) {
      if (keys_[at] == key) return values_[at];
      if (keys_[at] < 0) return 0;
    }
  }
  int total(int k) const { return totals_[k]; }
  void move(int w, int from, int to) {
    moved_.set(w);
    --value_at(key_of(w, from));
    ++value_at(key_of(w, to));
    --totals_[from];
    ++totals_[to];
  }
  void clear();

 private:
  // Word and topic side by side, so that clear() reads them back without a division.
  static int64_t key_of(int w, int k) { return static_cast<int64_t>(w) << 32 | k; }
  size_t hash(int64_t key) const {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  int& value_at(int64_t key);

  size_t mask_;
  std::vector<int64_t> keys_;  // -1: empty
  std::vector<int> values_;
  std::vector<size_t> used_;  // the occupied places, for clear
  std::vector<int> totals_;
  MovedWordBits moved_;
};

// The random part of one position's step, drawn before the document's
// positions are visited: both proposals can be drawn without knowing the
// chain's state (the document proposal as a position, whose topic is read
// when the step runs), so their memory reads overlap across positions.
struct PositionDraws {
  int word_topic;  // the word proposal
  int doc_choice;  // the document proposal: a position, or -1 - topic for a uniform topic
  // The uniforms of the two acceptance tests as 32-bit draws: u = bits 2^-32.
  uint32_t word_accept;
  uint32_t doc_accept;
  // In training, of a frequent word: the proposal's counts m_ws at the
  // position's topic s and m_wt at word_topic, found while the draws are
  // made; -1 and no matter of the other words, whose counts are the frozen
  // ones.
  int proposal_current;
  int proposal_proposed;
};

// The views' prefetch is forced inline: GCC takes a call of a function that
// only prefetches for one without effects and drops it before it inlines it.
//
// The counts a training document sees: the frozen table and totals plus its
// own changes, without the position whose current topic is s.
struct TrainingView {
  const TopicWordTable& frozen;
  const int* frozen_totals;
  const DocumentDeltas& deltas;
  int word_count(int w, int k, int s) const { return frozen(k, w) + deltas.word(w, k) - (k == s); }
  [[gnu::always_inline]] void prefetch(int w, int k) const { __builtin_prefetch(frozen.word(w) + k); }
  // m_ws and m_wt of the word proposal without the position, which its
  // counts hold at s.
  int proposal_count_of_current(const PositionDraws& draws, int w, int s) const {
    return (draws.proposal_current >= 0 ? draws.proposal_current : frozen(s, w)) - 1;
  }
  int proposal_count_of_proposed(const PositionDraws& draws, int w, int t, int s) const {
    return (draws.proposal_current >= 0 ? draws.proposal_proposed : frozen(t, w)) - (t == s);
  }
  int total(int k, int s) const { return frozen_totals[k] + deltas.total(k) - (k == s); }
};

// The counts a held-out document sees: the trained ones, which do not hold it.
struct HeldOutView {
  const TopicWordTable& trained;
  const int* trained_totals;
  int word_count(int w, int k, int /*s*/) const { return trained(k, w); }
  [[gnu::always_inline]] void prefetch(int w, int k) const { __builtin_prefetch(trained.word(w) + k); }
  // The word proposal is formed from the trained counts themselves.
  int proposal_count_of_current(const PositionDraws& /*draws*/, int w, int s) const { return trained(s, w); }
  int proposal_count_of_proposed(const PositionDraws& /*draws*/, int w, int t, int /*s*/) const {
    return trained(t, w);
  }
  int total(int k, int /*s*/) const { return trained_totals[k]; }
};

// F_d(t) / F_d(cur). A training document's factor gives the one of each
// position's steps (at(s), s the position's topic) and is told of every move
// the sweep applies (moved): the learned label softmax (sampler/learned_factor.h)
// changes with the document's counts, the class term does not.
struct NoFactor {
  double ratio(int /*t*/, int /*cur*/) const { return 1.0; }
};

// exp(x) for |x| <= kEstimateRange to within a relative error far below
// kEstimateError, which covers it, the rounding of the two exponentials whose
// ratio it stands for and of the products compared: 2^n 2^f for the nearest
// integer n to y = x log2(e) and f = y - n, 2^f = exp(f ln 2) by its Taylor
// polynomial of degree 5 (|f ln 2| <= 0.35: a relative error below 1e-5), its
// terms in pairs so that the chain of dependent operations stays short.
constexpr double kEstimateRange = 300.0;
constexpr double kEstimateError = 1e-4;
inline double estimate_exp(double x) {
  // Clamped (a NaN to the lower end), so that every x gives a finite number.
  x = -kEstimateRange < x ? x : -kEstimateRange;
  x = x < kEstimateRange ? x : kEstimateRange;
  constexpr double kRound = 6755399441055744.0;  // 1.5 2^52: adding it rounds to an integer
  constexpr double kLn2 = 0.6931471805599453;
  constexpr double c2 = kLn2 * kLn2 / 2;
  constexpr double c3 = c2 * kLn2 / 3;
  constexpr double c4 = c3 * kLn2 / 4;
  constexpr double c5 = c4 * kLn2 / 5;
  const double y = x * 1.4426950408889634;
  const double n = (y + kRound) - kRound;
  const double f = y - n;
  const double f2 = f * f;
  const double p = (1.0 + kLn2 * f) + f2 * ((c2 + c3 * f) + f2 * (c4 + c5 * f));
  const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(n) + 1023) << 52;
  double two_n;
  std::memcpy(&two_n, &bits, sizeof two_n);
  return p * two_n;
}

// exp(scale (base_k - reference)) for the topics a document's steps ask for,
// each formed once per document: a document of N positions asks for up to
// 4 N values, most of them again and again. One per sampling thread.
class ClassFactorValues {
 public:
  explicit ClassFactorValues(int K) : values_(static_cast<size_t>(K)), stamps_(static_cast<size_t>(K), 0) {}
  // A new document: per topic base_k, the reference subtracted from each
  // (it keeps the exponentials as far from overflow as their ratios) and
  // the scale of its class term.
  void start_document(const double* base, double reference, double scale);
  double operator()(int k) {
    if (stamps_[k] != stamp_) {
      stamps_[k] = stamp_;
      values_[k] = std::exp(scale_ * (base_[k] - reference_));
    }
    return values_[k];
  }
  // scale (base_t - base_cur): the logarithm of operator()(t) / operator()(cur).
  double log_ratio(int t, int cur) const { return scale_ * (base_[t] - base_[cur]); }

 private:
  const double* base_ = nullptr;
  double reference_ = 0.0;
  double scale_ = 0.0;
  std::vector<double> values_;
  std::vector<uint32_t> stamps_;
  uint32_t stamp_ = 0;
};

// The class term of the default mode, F_d(k) = exp(scale base_k) with base_k
// = L eta_yk - sum over classes of eta_lk for the document's class y and
// scale = (c + ell c^2 / lambda) / N_d: constant while the document is swept.
struct ClassFactor {
  ClassFactorValues& values;
  double ratio(int t, int cur) const { return values(t) / values(cur); }
  // lhs < num ratio(t, cur), decided against an estimate of the ratio
  // without a call of exp when the two sides lie further apart than its
  // error: the same decision as the exact comparison, at a fraction of the
  // cost (a document asks for about two new exponentials per position).
  [[gnu::always_inline]] bool accepts(double lhs, double num, int t, int cur) const {
    const double x = values.log_ratio(t, cur);
    const double estimate = num * estimate_exp(x);
    const bool below = lhs < estimate * (1.0 - kEstimateError);
    // Bitwise: one branch, nearly always the same way, instead of three.
    const bool decided =
        (x > -kEstimateRange) & (x < kEstimateRange) & (below | (lhs >= estimate * (1.0 + kEstimateError)));
    if (__builtin_expect(!decided, 0)) return lhs < num * ratio(t, cur);
    return below;
  }
  const ClassFactor& at(int /*s*/) const { return *this; }
  void moved(int /*from*/, int /*to*/) const {}
};

// chosen ? a : b, formed without a branch.
template <class T>
[[gnu::always_inline]] inline T select(bool chosen, T a, T b) {
  return chosen ? a : b;
}

// lhs < num F_d(t) / F_d(cur), the test of a proposal t from cur.
template <class Factor>
[[gnu::always_inline]] inline bool accepts(const Factor& factor, double lhs, double num, int t, int cur) {
  return t == cur || lhs < num * factor.ratio(t, cur);
}
[[gnu::always_inline]] inline bool accepts(const ClassFactor& factor, double lhs, double num, int t,
                                           int cur) {
  return factor.accepts(lhs, num, t, cur);
}

inline double uniform_of(uint32_t bits) { return bits * (1.0 / 4294967296.0); }

// Draws the proposals of positions 0..length-1 of a document with words
// `words` into draws[0..length-1], from rng: the word proposal from the
// tokens, or of a frequent word from `frequent`.
void draw_proposals(const KernelConstants& c, const WordTopics& proposal_tokens, const WordProposal& frequent,
                    const int* words, int length, PhiloxStream& rng, PositionDraws* draws);
// The same draws, and of the frequent words the proposal's counts at each
// position's topic (of `topics`) and at its proposed one, for TrainingView.
void draw_training_proposals(const KernelConstants& c, const WordTopics& proposal_tokens,
                             const WordProposal& frequent, const int* words, const int* topics, int length,
                             PhiloxStream& rng, PositionDraws* draws);

// The new topic of position `pos` (word w) of a document whose topic counts
// are doc_counts (with the position) and whose topics are `topics`: one word
// proposal and one document proposal, each accepted or not. A proposal of
// the current topic goes through the same test: its ratio is 1 (numerator and
// denominator are the same product) and accepting it keeps the topic, so the
// outcome is the same as skipping it, without a branch the processor cannot
// predict; so are the outcomes of the tests taken as selects.
template <class View, class Factor>
inline __attribute__((always_inline)) int resample_position(const KernelConstants& c, const View& view,
                                                            const Factor& factor, const int* doc_counts,
                                                            const int* topics, int pos, int w,
                                                            const PositionDraws& draws) {
  const int s = topics[pos];
  auto doc_part = [&](int k) { return c.alpha + (doc_counts[k] - (k == s)); };
  auto word_part = [&](int k) { return c.gamma + view.word_count(w, k, s); };
  auto denominator = [&](int k) { return view.total(k, s) + c.v_gamma; };
  // Word proposal: pi(t) q_w(s) / (pi(s) q_w(t)).
  int t = draws.word_topic;
  const double word_s = word_part(s);
  const double denominator_s = denominator(s);
  const double word_t = word_part(t);
  const double denominator_t = denominator(t);
  {
    const double num =
        doc_part(t) * word_t * denominator_s * (view.proposal_count_of_current(draws, w, s) + c.gamma);
    const double den =
        doc_part(s) * word_s * denominator_t * (view.proposal_count_of_proposed(draws, w, t, s) + c.gamma);
    const bool accepted = accepts(factor, uniform_of(draws.word_accept) * den, num, t, s);
    t = select(accepted, t, s);
  }
  const int cur = t;
  const double word_cur = select(cur == s, word_s, word_t);
  const double denominator_cur = select(cur == s, denominator_s, denominator_t);
  // Document proposal: the document parts cancel.
  t = draws.doc_choice < 0 ? -1 - draws.doc_choice : draws.doc_choice == pos ? cur : topics[draws.doc_choice];
  const double num = word_part(t) * denominator_cur;
  const double den = word_cur * denominator(t);
  return select(accepts(factor, uniform_of(draws.doc_accept) * den, num, t, cur), t, cur);
}

// Asks for the counts that the step of a position will read first.
template <class View>
inline __attribute__((always_inline)) void prefetch_position(const View& view, const int* topics, int pos,
                                                             int w, const PositionDraws& draws) {
  view.prefetch(w, draws.word_topic);
  view.prefetch(w, topics[pos]);
  view.prefetch(w, draws.doc_choice < 0 ? -1 - draws.doc_choice : topics[draws.doc_choice]);
}

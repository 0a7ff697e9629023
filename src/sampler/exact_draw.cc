#include "sampler/exact_draw.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>

// Vectors of the compiler's: element-wise arithmetic on them rounds each
// element as the scalar code would, two doubles an SSE2 register, four an
// AVX2 one.
typedef double DoublePair __attribute__((vector_size(16)));
typedef double DoubleQuad __attribute__((vector_size(32)));
typedef int IntQuad __attribute__((vector_size(16)));

namespace {

constexpr int kGroups = 8;

// The draw's arithmetic in registers of two doubles: groups 0 and 1, 2 and
// 3, ... in the lanes of one register each.
struct PairLanes {
  struct Sums {
    DoublePair s01, s23, s45, s67;
  };

  // weights[k] = (gamma + counts[k]) doc_part[k] for k < K, and the sum of
  // group g's, added row by row of kGroups topics: the lanes' additions are
  // independent and stay in registers. The last row's topics from K on
  // weigh 0. Row r of `running` takes the lanes' sums over rows 0..r, for
  // every whole row, if `kRunning`.
  template <bool kRunning>
  [[gnu::always_inline]] static inline Sums fill_weights(int K, const int* counts, double gamma,
                                                         const double* doc_part, double* weights,
                                                         double* running) {
    static_assert(kGroups == 8, "a row is two quads of counts");
    DoublePair lanes01 = {}, lanes23 = {}, lanes45 = {}, lanes67 = {};
    const DoublePair gammas = {gamma, gamma};
    auto add_row = [&](const int* row_counts, const double* part, double* row) {
      IntQuad low, high;
      std::memcpy(&low, row_counts, sizeof low);
      std::memcpy(&high, row_counts + 4, sizeof high);
      const DoubleQuad n_low = __builtin_convertvector(low, DoubleQuad);
      const DoubleQuad n_high = __builtin_convertvector(high, DoubleQuad);
      DoublePair a0, a1, a2, a3;
      std::memcpy(&a0, part, sizeof a0);
      std::memcpy(&a1, part + 2, sizeof a1);
      std::memcpy(&a2, part + 4, sizeof a2);
      std::memcpy(&a3, part + 6, sizeof a3);
      const DoublePair x0 = (gammas + DoublePair{n_low[0], n_low[1]}) * a0;
      const DoublePair x1 = (gammas + DoublePair{n_low[2], n_low[3]}) * a1;
      const DoublePair x2 = (gammas + DoublePair{n_high[0], n_high[1]}) * a2;
      const DoublePair x3 = (gammas + DoublePair{n_high[2], n_high[3]}) * a3;
      std::memcpy(row, &x0, sizeof x0);
      std::memcpy(row + 2, &x1, sizeof x1);
      std::memcpy(row + 4, &x2, sizeof x2);
      std::memcpy(row + 6, &x3, sizeof x3);
      lanes01 += x0;
      lanes23 += x1;
      lanes45 += x2;
      lanes67 += x3;
    };
    const int full_rows = K / kGroups;
    for (int r = 0; r < full_rows; ++r) {
      add_row(counts + r * kGroups, doc_part + r * kGroups, weights + r * kGroups);
      if (kRunning) store({lanes01, lanes23, lanes45, lanes67}, running + r * kGroups);
    }
    if (K % kGroups != 0) {
      // The last row's topics one by one, in registers: no count is read from K on.
      const int first = full_rows * kGroups;
      auto weight = [&](int i) {
        return first + i < K ? (gamma + counts[first + i]) * doc_part[first + i] : 0.0;
      };
      const DoublePair x0 = {weight(0), weight(1)}, x1 = {weight(2), weight(3)}, x2 = {weight(4), weight(5)},
                       x3 = {weight(6), weight(7)};
      std::memcpy(weights + first, &x0, sizeof x0);
      std::memcpy(weights + first + 2, &x1, sizeof x1);
      std::memcpy(weights + first + 4, &x2, sizeof x2);
      std::memcpy(weights + first + 6, &x3, sizeof x3);
      lanes01 += x0;
      lanes23 += x1;
      lanes45 += x2;
      lanes67 += x3;
    }
    return {lanes01, lanes23, lanes45, lanes67};
  }

  // x added to the sum of group g, and 0 to the others' (which leaves them
  // as they are: none is -0), without leaving the registers.
  [[gnu::always_inline]] static inline void add_to_group(Sums& sums, int g, double x) {
    typedef long long LongPair __attribute__((vector_size(16)));
    const DoublePair group = {static_cast<double>(g), static_cast<double>(g)};
    const LongPair bits = (LongPair)DoublePair{x, x};
    auto at = [&](double first) {
      const LongPair chosen = DoublePair{first, first + 1.0} == group;
      return (DoublePair)(bits & chosen);
    };
    sums.s01 += at(0.0);
    sums.s23 += at(2.0);
    sums.s45 += at(4.0);
    sums.s67 += at(6.0);
  }

  // The eight group sums, in order.
  [[gnu::always_inline]] static inline void store(const Sums& sums, double* to) {
    std::memcpy(to, &sums.s01, sizeof sums.s01);
    std::memcpy(to + 2, &sums.s23, sizeof sums.s23);
    std::memcpy(to + 4, &sums.s45, sizeof sums.s45);
    std::memcpy(to + 6, &sums.s67, sizeof sums.s67);
  }
};

// The same arithmetic in registers of four doubles: groups 0..3 and 4..7,
// each lane the same group's sum as in PairLanes, added in the same order.
// Its functions run only where the processor has AVX2, and only inlined
// into functions compiled for it.
struct QuadLanes {
  struct Sums {
    DoubleQuad s0123, s4567;
  };

  // As PairLanes::fill_weights; the last row's counts from K on are not
  // read (a masked load), and doc_part holds 0 from K to the row's end.
  template <bool kRunning>
  [[gnu::target("avx2")]] static inline Sums fill_weights(int K, const int* counts, double gamma,
                                                          const double* doc_part, double* weights,
                                                          double* running) {
    Sums lanes = {};
    const DoubleQuad gammas = {gamma, gamma, gamma, gamma};
    const int full_rows = K / kGroups;
    for (int r = 0; r < full_rows; ++r) {
      const int* row_counts = counts + r * kGroups;
      add_row(lanes, gammas, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_counts)),
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_counts + 4)), doc_part + r * kGroups,
              weights + r * kGroups);
      if (kRunning) store(lanes, running + r * kGroups);
    }
    if (K % kGroups != 0) {
      // The topics from K on: count 0 (not read) times a document part of 0.
      const int first = full_rows * kGroups;
      const __m128i left = _mm_set1_epi32(K - first);
      const __m128i in_low = _mm_cmpgt_epi32(left, _mm_setr_epi32(0, 1, 2, 3));
      const __m128i in_high = _mm_cmpgt_epi32(left, _mm_setr_epi32(4, 5, 6, 7));
      add_row(lanes, gammas, _mm_maskload_epi32(counts + first, in_low),
              _mm_maskload_epi32(counts + first + 4, in_high), doc_part + first, weights + first);
    }
    return lanes;
  }

  // One row's weights from its counts, stored and added to the lanes.
  [[gnu::target("avx2")]] static inline void add_row(Sums& lanes, DoubleQuad gammas, __m128i low,
                                                     __m128i high, const double* part, double* row) {
    const DoubleQuad x_low = (gammas + _mm256_cvtepi32_pd(low)) * _mm256_loadu_pd(part);
    const DoubleQuad x_high = (gammas + _mm256_cvtepi32_pd(high)) * _mm256_loadu_pd(part + 4);
    _mm256_storeu_pd(row, x_low);
    _mm256_storeu_pd(row + 4, x_high);
    lanes.s0123 += x_low;
    lanes.s4567 += x_high;
  }

  [[gnu::target("avx2")]] static inline void add_to_group(Sums& sums, int g, double x) {
    typedef long long LongQuad __attribute__((vector_size(32)));
    const DoubleQuad group = {static_cast<double>(g), static_cast<double>(g), static_cast<double>(g),
                              static_cast<double>(g)};
    const LongQuad bits = (LongQuad)DoubleQuad{x, x, x, x};
    sums.s0123 += (DoubleQuad)(bits & (LongQuad)(DoubleQuad{0.0, 1.0, 2.0, 3.0} == group));
    sums.s4567 += (DoubleQuad)(bits & (LongQuad)(DoubleQuad{4.0, 5.0, 6.0, 7.0} == group));
  }

  [[gnu::target("avx2")]] static inline void store(const Sums& sums, double* to) {
    _mm256_storeu_pd(to, sums.s0123);
    _mm256_storeu_pd(to + 4, sums.s4567);
  }
};

}  // namespace

ExactConditional::DrawInstructions ExactConditional::best_instructions() {
  return __builtin_cpu_supports("avx2") ? DrawInstructions::avx2 : DrawInstructions::sse2;
}

ExactConditional::ExactConditional(int K, int max_length, DrawInstructions instructions)
    : K_(K),
      padded_K_((K + kGroups - 1) / kGroups * kGroups),
      factor_(static_cast<size_t>(K), 1.0),
      total_changes_(static_cast<size_t>(K), 0),
      per_total_(static_cast<size_t>(K), 0.0),
      doc_part_(static_cast<size_t>(padded_K_), 0.0),
      weights_(static_cast<size_t>(padded_K_), 0.0),
      running_(static_cast<size_t>(padded_K_), 0.0),
      word_changes_(static_cast<size_t>(K), 0),
      moved_bits_(max_length),
      avx2_(instructions == DrawInstructions::avx2) {
  // At most one moved word a position: a load of at most a half.
  const size_t capacity = power_of_two_room(2 * static_cast<size_t>(max_length), 16);
  mask_ = capacity - 1;
  moved_words_.assign(capacity, -1);
  last_move_.assign(capacity, -1);
  moves_.resize(static_cast<size_t>(max_length));
  used_places_.reserve(static_cast<size_t>(max_length));
}

int ClassFactorRows::add(int y, double scale) {
  Key key{0, y};
  std::memcpy(&key.scale_bits, &scale, sizeof scale);
  if (2 * (keys_.size() + 1) > slots_.size()) {
    // At most half full: twice the room, every row placed again.
    slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    for (size_t row = 0; row < keys_.size(); ++row) {
      size_t at = slot_of(keys_[row]);
      while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = static_cast<int>(row) + 1;
    }
  }
  size_t at = slot_of(key);
  for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
    const Key& held = keys_[static_cast<size_t>(slots_[at] - 1)];
    if (held.y == y && held.scale_bits == key.scale_bits) return slots_[at] - 1;
  }
  keys_.push_back(key);
  slots_[at] = static_cast<int>(keys_.size());
  return static_cast<int>(keys_.size()) - 1;
}

void ClassFactorRows::form(const double* bases, const double* references) {
  values_.assign(keys_.size() * static_cast<size_t>(K_), 0.0);
  for (size_t row = 0; row < keys_.size(); ++row) {
    const int y = keys_[row].y;
    double scale;
    std::memcpy(&scale, &keys_[row].scale_bits, sizeof scale);
    const double* base = bases + static_cast<size_t>(y) * K_;
    for (int k = 0; k < K_; ++k) values_[row * K_ + k] = std::exp(scale * (base[k] - references[y]));
  }
}

size_t ClassFactorRows::slot_of(const Key& key) const {
  const uint64_t mixed = (key.scale_bits ^ static_cast<uint64_t>(key.y)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(mixed >> 40) & (slots_.size() - 1);
}

void ExactConditional::begin_training_document(const KernelConstants& c, const int* frozen_totals,
                                               const double* inverse_totals, const double* factor,
                                               const int* doc_counts) {
  for (int m = 0; m < move_count_; ++m) total_changes_[moves_[m].from] = total_changes_[moves_[m].to] = 0;
  move_count_ = 0;
  for (const size_t at : used_places_) {
    moved_bits_.clear(moved_words_[at]);
    moved_words_[at] = -1;
  }
  used_places_.clear();
  doc_counts_ = doc_counts;
  frozen_totals_ = frozen_totals;
  // The document's own changes are none yet: the phase's totals. The
  // buffers are the conditional's own, which lets the loop run in vectors.
  double* __restrict own_factor = factor_.data();
  double* __restrict doc_part = doc_part_.data();
  for (int k = 0; k < K_; ++k) {
    own_factor[k] = factor[k];
    doc_part[k] = (c.alpha + doc_counts[k]) * (factor[k] * inverse_totals[k]);
  }
}

template <class Lanes>
int ExactConditional::draw_training_with(const KernelConstants& c, const TopicWordTable& frozen, int w, int s,
                                         double u) {
  const int* word_counts = frozen.word(w);
  // Other positions of the word moved in this document: the topics they
  // left and took, with those moves.
  int first_move = -1;
  if (moved_bits_.may_have_moved(w)) {
    const size_t at = place_of(w);
    if (moved_words_[at] == w) first_move = last_move_[at];
  }
  if (first_move >= 0) {
    if (std::is_same<Lanes, QuadLanes>::value) return draw_moved_word_avx2(c, word_counts, s, first_move, u);
    return draw_moved_word_sse2(c, word_counts, s, first_move, u);
  }
  // The position's own topic, without the position: formed first, so that
  // its division overlaps the weights of the other topics.
  const double own = (c.alpha + (doc_counts_[s] - 1)) * (c.gamma + (word_counts[s] - 1)) * factor_[s] /
                     (frozen_totals_[s] + total_changes_[s] - 1 + c.v_gamma);
  return pick_with_own<Lanes>(c, word_counts, s, own, u);
}

template <class Lanes>
int ExactConditional::pick_with_own(const KernelConstants& c, const int* word_counts, int s, double own,
                                    double u) {
  typename Lanes::Sums sums = Lanes::template fill_weights<true>(K_, word_counts, c.gamma, doc_part_.data(),
                                                                 weights_.data(), running_.data());
  take_own_topic<Lanes>(s, own, sums);
  return pick<Lanes>(u, sums);
}

[[gnu::flatten]] int ExactConditional::draw_training_sse2(const KernelConstants& c,
                                                          const TopicWordTable& frozen, int w, int s,
                                                          double u) {
  return draw_training_with<PairLanes>(c, frozen, w, s, u);
}

[[gnu::target("avx2"), gnu::flatten]] int ExactConditional::draw_training_avx2(const KernelConstants& c,
                                                                               const TopicWordTable& frozen,
                                                                               int w, int s, double u) {
  return draw_training_with<QuadLanes>(c, frozen, w, s, u);
}

template <class Lanes>
void ExactConditional::draw_training_document_with(const KernelConstants& c, const TopicWordTable& frozen,
                                                   const int* words, int length, const uint32_t* uniforms,
                                                   MoveRecords& records) {
  for (int pos = 0; pos < kPrefetchDistance && pos < length; ++pos) frozen.prefetch_word(words[pos]);
  for (int pos = 0; pos < length; ++pos) {
    const int w = words[pos];
    const int s = records.topics[pos];
    if (pos + kPrefetchDistance < length) frozen.prefetch_word(words[pos + kPrefetchDistance]);
    const int t = draw_training_with<Lanes>(c, frozen, w, s, uniform_of(uniforms[pos]));
    if (t == s) continue;
    records.add(pos, s, t);
    moved_training(c, frozen_totals_, w, s, t);
  }
}

// The document's loop with the draws inlined: a call a position costs more
// than its saving and restoring of registers.
[[gnu::flatten]] void ExactConditional::draw_training_document_sse2(const KernelConstants& c,
                                                                    const TopicWordTable& frozen,
                                                                    const int* words, int length,
                                                                    const uint32_t* uniforms,
                                                                    MoveRecords& records) {
  draw_training_document_with<PairLanes>(c, frozen, words, length, uniforms, records);
}

[[gnu::target("avx2"), gnu::flatten]] void ExactConditional::draw_training_document_avx2(
    const KernelConstants& c, const TopicWordTable& frozen, const int* words, int length,
    const uint32_t* uniforms, MoveRecords& records) {
  draw_training_document_with<QuadLanes>(c, frozen, words, length, uniforms, records);
}

template <class Lanes>
int ExactConditional::draw_moved_word_with(const KernelConstants& c, const int* word_counts, int s,
                                           int first_move, double u) {
  double* weights = weights_.data();
  const double* doc_part = doc_part_.data();
  // The pick sums the drawn group's weights again: no running sums.
  const typename Lanes::Sums lanes =
      Lanes::template fill_weights<false>(K_, word_counts, c.gamma, doc_part, weights, nullptr);
  // The corrections go to the group sums one by one: in memory, each is one
  // addition, where in the registers it is an addition to every lane.
  double sums[kGroups];
  Lanes::store(lanes, sums);
  auto set_weight = [&](int k, double x) {
    sums[k % kGroups] += x - weights[k];
    weights[k] = x;
  };
  for (int m = first_move; m >= 0; m = moves_[m].previous) {
    --word_changes_[moves_[m].from];
    ++word_changes_[moves_[m].to];
  }
  for (int m = first_move; m >= 0; m = moves_[m].previous) {
    for (const int k : {moves_[m].from, moves_[m].to})
      set_weight(k, (c.gamma + (word_counts[k] + word_changes_[k])) * doc_part[k]);
  }
  // The position's own topic, without the position.
  set_weight(s, (c.alpha + (doc_counts_[s] - 1)) * (c.gamma + (word_counts[s] + word_changes_[s] - 1)) *
                    factor_[s] / (frozen_totals_[s] + total_changes_[s] - 1 + c.v_gamma));
  for (int m = first_move; m >= 0; m = moves_[m].previous)
    word_changes_[moves_[m].from] = word_changes_[moves_[m].to] = 0;
  // Several groups' running sums changed, but the pick reads one group's:
  // only that one is summed again.
  return pick_summing_group(u, sums);
}

[[gnu::noinline, gnu::flatten]] int ExactConditional::draw_moved_word_sse2(const KernelConstants& c,
                                                                           const int* word_counts, int s,
                                                                           int first_move, double u) {
  return draw_moved_word_with<PairLanes>(c, word_counts, s, first_move, u);
}

[[gnu::target("avx2"), gnu::noinline, gnu::flatten]] int ExactConditional::draw_moved_word_avx2(
    const KernelConstants& c, const int* word_counts, int s, int first_move, double u) {
  return draw_moved_word_with<QuadLanes>(c, word_counts, s, first_move, u);
}

void ExactConditional::sum_group(int group) {
  const double* weights = weights_.data();
  double* running = running_.data();
  double sum = 0.0;
  for (int r = 0; r < padded_K_ / kGroups - 1; ++r) {
    sum += weights[r * kGroups + group];
    running[r * kGroups + group] = sum;
  }
}

template <class Lanes>
void ExactConditional::take_own_topic(int s, double own, typename Lanes::Sums& sums) {
  double* weights = weights_.data();
  const int group = s % kGroups;
  Lanes::add_to_group(sums, group, own - weights[s]);
  weights[s] = own;
  // The running sums of the own topic's group change from its row on; the
  // others' stay as fill_weights left them.
  sum_group(group);
}

void ExactConditional::begin_held_out_sweep(const KernelConstants& c, const int* trained_totals) {
  for (int k = 0; k < K_; ++k) per_total_[k] = 1.0 / (trained_totals[k] + c.v_gamma);
}

void ExactConditional::begin_held_out_document(const KernelConstants& c, const int* doc_counts) {
  doc_counts_ = doc_counts;
  for (int k = 0; k < K_; ++k) doc_part_[k] = (c.alpha + doc_counts[k]) * per_total_[k];
}

void ExactConditional::moved_held_out(const KernelConstants& c, int from, int to) {
  doc_part_[from] = (c.alpha + doc_counts_[from]) * per_total_[from];
  doc_part_[to] = (c.alpha + doc_counts_[to]) * per_total_[to];
}

template <class Lanes>
int ExactConditional::draw_held_out_with(const KernelConstants& c, const TopicWordTable& trained, int w,
                                         int s, double u) {
  const int* word_counts = trained.word(w);
  // The position's own topic, without the position.
  const double own = (c.alpha + (doc_counts_[s] - 1)) * (c.gamma + word_counts[s]) * per_total_[s];
  return pick_with_own<Lanes>(c, word_counts, s, own, u);
}

[[gnu::flatten]] int ExactConditional::draw_held_out_sse2(const KernelConstants& c,
                                                          const TopicWordTable& trained, int w, int s,
                                                          double u) {
  return draw_held_out_with<PairLanes>(c, trained, w, s, u);
}

[[gnu::target("avx2"), gnu::flatten]] int ExactConditional::draw_held_out_avx2(const KernelConstants& c,
                                                                               const TopicWordTable& trained,
                                                                               int w, int s, double u) {
  return draw_held_out_with<QuadLanes>(c, trained, w, s, u);
}

namespace {

// The drawn group and the rest of the target within it.
struct GroupChoice {
  int group;
  double rest;
};

// The group is drawn from the groups' sums, then the topic within it.
// Both are counted, not searched, so that no branch depends on u, and the
// additions that depend on each other are about 3 + K / kGroups, not K:
// the groups' running sums come from a tree of additions (which keeps them
// in order, as sums of more of the same nonnegative terms), and the
// group is the last whose start is not past the target.
[[gnu::always_inline]] inline GroupChoice choose_group(double u, const double* sums) {
  const double p01 = sums[0] + sums[1], p23 = sums[2] + sums[3], p45 = sums[4] + sums[5];
  const double p03 = p01 + p23, p47 = p45 + (sums[6] + sums[7]);
  const double group_starts[kGroups] = {0.0, sums[0],       p01,       p01 + sums[2],
                                        p03, p03 + sums[4], p03 + p45, p03 + (p45 + sums[6])};
  const double target = u * (p03 + p47);
  const int group = (group_starts[1] <= target) + (group_starts[2] <= target) + (group_starts[3] <= target) +
                    (group_starts[4] <= target) + (group_starts[5] <= target) + (group_starts[6] <= target) +
                    (group_starts[7] <= target);
  return {group, target - group_starts[group]};
}

// The topic of `row` in `group`. Rounding may leave the target past the
// group's last topic (or in the zeros beyond K): the group's last topic then.
[[gnu::always_inline]] inline int topic_at(int K, int row, int group) {
  int k = row * kGroups + group;
  while (k >= K) k -= kGroups;
  return k < 0 ? K - 1 : k;
}

}  // namespace

template <class Lanes>
int ExactConditional::pick(double u, const typename Lanes::Sums& group_sums) {
  const double* running = running_.data();
  const int rows = padded_K_ / kGroups;
  double sums[kGroups];
  Lanes::store(group_sums, sums);
  const GroupChoice choice = choose_group(u, sums);
  int row = 0;
  for (int r = 0; r < rows - 1; ++r) row += running[r * kGroups + choice.group] <= choice.rest;
  return topic_at(K_, row, choice.group);
}

int ExactConditional::pick_summing_group(double u, const double* group_sums) {
  const double* weights = weights_.data();
  const int rows = padded_K_ / kGroups;
  const GroupChoice choice = choose_group(u, group_sums);
  // The running sums as sum_group forms them, compared as they are formed.
  double sum = 0.0;
  int row = 0;
  for (int r = 0; r < rows - 1; ++r) {
    sum += weights[r * kGroups + choice.group];
    row += sum <= choice.rest;
  }
  return topic_at(K_, row, choice.group);
}

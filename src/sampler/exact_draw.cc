#include "sampler/exact_draw.h"

namespace {

constexpr int kGroups = 8;

// weights[k] = weight(k) for k < K, and sums[g] the sum of those of topics
// k = g mod kGroups, added row by row of kGroups topics: the rows' lanes are
// independent additions, kept in registers.
template <class Weight>
inline void fill_weights(int K, double* weights, double* sums, const Weight& weight) {
  double lanes[kGroups] = {};
  const int full_rows = K / kGroups;
  for (int r = 0; r < full_rows; ++r) {
    for (int g = 0; g < kGroups; ++g) {
      const double x = weight(r * kGroups + g);
      weights[r * kGroups + g] = x;
      lanes[g] += x;
    }
  }
  for (int k = full_rows * kGroups; k < K; ++k) {
    const double x = weight(k);
    weights[k] = x;
    lanes[k - full_rows * kGroups] += x;
  }
  for (int g = 0; g < kGroups; ++g) sums[g] = lanes[g];
}

}  // namespace

ExactConditional::ExactConditional(int K, int max_length)
    : K_(K),
      padded_K_((K + kGroups - 1) / kGroups * kGroups),
      factor_(static_cast<size_t>(K), 1.0),
      total_changes_(static_cast<size_t>(K), 0),
      per_total_(static_cast<size_t>(K), 0.0),
      doc_part_(static_cast<size_t>(K), 0.0),
      weights_(static_cast<size_t>(padded_K_), 0.0),
      word_changes_(static_cast<size_t>(K), 0) {
  // At most one moved word a position: a load of at most a half.
  size_t capacity = 16;
  while (capacity < 2 * static_cast<size_t>(max_length)) capacity *= 2;
  mask_ = capacity - 1;
  moved_words_.assign(capacity, -1);
  last_move_.assign(capacity, -1);
  moves_.reserve(static_cast<size_t>(max_length));
  // A document sets at most one bit per position: a sixteenth of them at most.
  size_t bits = 1024;
  while (bits < 16 * static_cast<size_t>(max_length)) bits *= 2;
  word_mask_ = bits - 1;
  moved_bits_.assign(bits / 64, 0);
  used_places_.reserve(static_cast<size_t>(max_length));
}

size_t ExactConditional::place_of(int w) const {
  size_t at = (static_cast<uint64_t>(static_cast<uint32_t>(w)) * 0x9E3779B97F4A7C15ull >> 32) & mask_;
  while (moved_words_[at] != w && moved_words_[at] >= 0) at = (at + 1) & mask_;
  return at;
}

void ExactConditional::set_per_total(const KernelConstants& c, const int* frozen_totals, int k) {
  per_total_[k] = factor_[k] / (frozen_totals[k] + total_changes_[k] + c.v_gamma);
  doc_part_[k] = (c.alpha + doc_counts_[k]) * per_total_[k];
}

void ExactConditional::begin_training_document(const KernelConstants& c, const int* frozen_totals,
                                               const double* inverse_totals, ClassFactorValues& factor,
                                               const int* doc_counts) {
  for (const Move& move : moves_) total_changes_[move.from] = total_changes_[move.to] = 0;
  moves_.clear();
  for (const size_t at : used_places_) {
    moved_bits_[word_bit(moved_words_[at]) >> 6] = 0;
    moved_words_[at] = -1;
  }
  used_places_.clear();
  doc_counts_ = doc_counts;
  frozen_totals_ = frozen_totals;
  // The document's own changes are none yet: the phase's totals.
  for (int k = 0; k < K_; ++k) {
    factor_[k] = factor(k);
    per_total_[k] = factor_[k] * inverse_totals[k];
    doc_part_[k] = (c.alpha + doc_counts[k]) * per_total_[k];
  }
}

void ExactConditional::moved_training(const KernelConstants& c, const int* frozen_totals, int w, int from,
                                      int to) {
  --total_changes_[from];
  ++total_changes_[to];
  set_per_total(c, frozen_totals, from);
  set_per_total(c, frozen_totals, to);
  const size_t at = place_of(w);
  if (moved_words_[at] < 0) {
    moved_words_[at] = w;
    last_move_[at] = -1;
    used_places_.push_back(at);
  }
  const size_t bit = word_bit(w);
  moved_bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
  moves_.push_back({from, to, last_move_[at]});
  last_move_[at] = static_cast<int>(moves_.size()) - 1;
}

int ExactConditional::draw_training(const KernelConstants& c, const TopicWordTable& frozen, int w, int s,
                                    double u) {
  const int* word_counts = frozen.word(w);
  double* weights = weights_.data();
  double* sums = group_sums_;
  const double* doc_part = doc_part_.data();
  fill_weights(K_, weights, sums, [&](int k) { return (c.gamma + word_counts[k]) * doc_part[k]; });
  auto set_weight = [&](int k, double x) {
    sums[k % kGroups] += x - weights[k];
    weights[k] = x;
  };
  // Other positions of the word moved in this document: the topics they
  // left and took, with those moves.
  int first_move = -1;
  if (may_have_moved(w)) {
    const size_t at = place_of(w);
    if (moved_words_[at] == w) first_move = last_move_[at];
  }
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
  return pick(u);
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

int ExactConditional::draw_held_out(const KernelConstants& c, const TopicWordTable& trained, int w, int s,
                                    double u) {
  const int* word_counts = trained.word(w);
  double* weights = weights_.data();
  const double* doc_part = doc_part_.data();
  fill_weights(K_, weights, group_sums_, [&](int k) { return (c.gamma + word_counts[k]) * doc_part[k]; });
  // The position's own topic, without the position.
  const double own = (c.alpha + (doc_counts_[s] - 1)) * (c.gamma + word_counts[s]) * per_total_[s];
  group_sums_[s % kGroups] += own - weights[s];
  weights[s] = own;
  return pick(u);
}

int ExactConditional::pick(double u) {
  const double* weights = weights_.data();
  const int rows = padded_K_ / kGroups;
  // The group is drawn from the groups' sums, then the topic within it.
  // Both are counted, not searched, so that no branch depends on u, and the
  // additions that depend on each other are about kGroups + K / kGroups, not K.
  double group_ends[kGroups];
  double total = 0.0;
  for (int g = 0; g < kGroups; ++g) group_ends[g] = total += group_sums_[g];
  const double target = u * total;
  int group = 0;
  for (int g = 0; g < kGroups - 1; ++g) group += group_ends[g] <= target;
  const double rest = target - (group > 0 ? group_ends[group - 1] : 0.0);
  double running = 0.0;
  int row = 0;
  for (int r = 0; r < rows - 1; ++r) {
    running += weights[r * kGroups + group];
    row += running <= rest;
  }
  // Rounding may leave the target past the group's last topic (or in the
  // zeros beyond K): the group's last topic then.
  int k = row * kGroups + group;
  while (k >= K_) k -= kGroups;
  return k < 0 ? K_ - 1 : k;
}

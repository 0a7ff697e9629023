#include "sampler/sparse_sweep.h"

#include <gsl/gsl_permutation.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "files/fail.h"
#include "sampler/class_term.h"

SparseSampler::SparseSampler(SamplerState& state)
    : state_(state),
      K_(state.model().K),
      alpha_(state.model().alpha),
      gamma_(state.model().gamma),
      alpha_gamma_(state.model().alpha * state.model().gamma),
      v_gamma_(state.model().v * state.model().gamma),
      counts_(&state.counts()),
      doc_factor_(static_cast<size_t>(state.corpus().num_docs)),
      inv_denominator_(static_cast<size_t>(K_)),
      inv_after_removal_(static_cast<size_t>(K_)),
      word_lists_(static_cast<size_t>(state.model().v), WordList{0, 0}),
      g_(static_cast<size_t>(K_)),
      g_block_(static_cast<size_t>((K_ + kBlock - 1) / kBlock)),
      word_coef_(static_cast<size_t>(K_)),
      doc_slot_(static_cast<size_t>(K_), 0),
      word_weight_(static_cast<size_t>(K_)) {
  const Model& model = state.model();
  const Corpus& corpus = state.corpus();
  Cts* counts = &state.counts();
  const int K = K_;
  doc_topics_.reserve(static_cast<size_t>(K));

  // The class term as the exact sweep forms it, then exp of its distance
  // from the largest one, so that no factor overflows.
  const ClassTerms class_terms(model);
  std::map<std::tuple<int, int, double>, int> keys;
  std::vector<double> term(static_cast<size_t>(K));
  for (int d = 0; d < corpus.num_docs; ++d) {
    const int yd = counts->y[d];
    const int N_d = counts->doc_len[d];
    const double lambda = counts->lambda[d];
    const auto found = keys.find({yd, N_d, lambda});
    if (found != keys.end()) {
      doc_factor_[d] = found->second;
      continue;
    }
    const int index = static_cast<int>(keys.size());
    keys.emplace(std::make_tuple(yd, N_d, lambda), index);
    doc_factor_[d] = index;
    class_terms.of_document(yd, N_d, lambda, term.data());
    const double top = K > 0 ? *std::max_element(term.begin(), term.end()) : 0.0;
    for (int j = 0; j < K; ++j) factors_.push_back(std::exp(term[j] - top));
  }

  for (int j = 0; j < K; ++j) {
    inv_denominator_[j] = 1.0 / (counts->topic_total[j] + v_gamma_);
    inv_after_removal_[j] = 1.0 / ((counts->topic_total[j] - 1) + v_gamma_);
  }

  // A word can sit in no more topics than it has positions, nor than K, and
  // none of its counts can exceed its positions.
  while ((1LL << topic_bits_) < K) ++topic_bits_;
  topic_mask_ = static_cast<uint32_t>((1ULL << topic_bits_) - 1);
  count_one_ = static_cast<uint32_t>(1ULL << topic_bits_);
  std::vector<long long> occurrences(static_cast<size_t>(model.v), 0);
  for (const document& doc : corpus.docs)
    for (int w : doc.words) ++occurrences[w];
  const long long most = model.v > 0 ? *std::max_element(occurrences.begin(), occurrences.end()) : 0;
  if ((static_cast<unsigned long long>(most) << topic_bits_) > UINT32_MAX)
    fail("--sampler sparse", "a word occurs " + std::to_string(most) +
                                 " times, more than the per-word index can count with " + std::to_string(K) +
                                 " topics");
  size_t room = 0;
  for (int w = 0; w < model.v; ++w) {
    word_lists_[w].start = room;
    room += static_cast<size_t>(std::min<long long>(occurrences[w], K));
  }
  entries_.resize(room);
  for (int w = 0; w < model.v; ++w) {
    uint32_t* list = entries_.data() + word_lists_[w].start;
    const int* row = counts->topic_word.word(w);
    int size = 0;
    for (int j = 0; j < K; ++j)
      if (row[j] > 0)
        list[size++] = (static_cast<uint32_t>(row[j]) << topic_bits_) | static_cast<uint32_t>(j);
    std::sort(list, list + size, std::greater<uint32_t>());
    word_lists_[w].size = size;
  }
}

bool SparseSampler::in_document(int t) const {
  const int slot = doc_slot_[t];
  return slot < static_cast<int>(doc_topics_.size()) && doc_topics_[slot] == t;
}

void SparseSampler::begin_document(int d, const std::vector<int>& topics) {
  begin_document(d, topics, factors_.data() + static_cast<size_t>(doc_factor_[d]) * static_cast<size_t>(K_));
}

void SparseSampler::begin_document(int d, const std::vector<int>& topics, const double* factors) {
  doc_counts_ = &counts_->doc_topic(0, d);
  f_ = factors;
  // Local pointers that alias nothing: the stores force no reloads.
  const double* __restrict f = f_;
  const double* __restrict inv = inv_denominator_.data();
  double* __restrict g = g_.data();
  double* __restrict coef = word_coef_.data();
  const double alpha = alpha_;
  const int K = K_;
  // One pass per block of topics; the document's own topics are corrected
  // below, so that its column is read only where it is not zero.
  g_sum_ = 0.0;
  for (size_t b = 0; b < g_block_.size(); ++b) {
    const int first = static_cast<int>(b) * kBlock;
    const int end = std::min(K, first + kBlock);
    // Four running sums, so that the additions do not wait on each other.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int j = first;
    for (; j + 4 <= end; j += 4) {
      const double g0 = f[j] * inv[j], g1 = f[j + 1] * inv[j + 1];
      const double g2 = f[j + 2] * inv[j + 2], g3 = f[j + 3] * inv[j + 3];
      g[j] = g0;
      g[j + 1] = g1;
      g[j + 2] = g2;
      g[j + 3] = g3;
      coef[j] = alpha * g0;
      coef[j + 1] = alpha * g1;
      coef[j + 2] = alpha * g2;
      coef[j + 3] = alpha * g3;
      s0 += g0;
      s1 += g1;
      s2 += g2;
      s3 += g3;
    }
    for (; j < end; ++j) {
      g[j] = f[j] * inv[j];
      coef[j] = alpha * g[j];
      s0 += g[j];
    }
    const double block = (s0 + s1) + (s2 + s3);
    g_block_[b] = block;
    g_sum_ += block;
  }

  doc_topics_.clear();
  doc_sum_ = 0.0;
  for (int t : topics) {
    if (in_document(t)) continue;
    doc_slot_[t] = static_cast<int>(doc_topics_.size());
    doc_topics_.push_back(t);
    doc_sum_ += doc_counts_[t] * g[t];
    coef[t] = (alpha + doc_counts_[t]) * g[t];
  }
}

void SparseSampler::end_document() { doc_topics_.clear(); }

void SparseSampler::refresh_topic(int t, double old_doc_count, double new_doc_count, double inv) {
  inv_denominator_[t] = inv;
  const double g = f_[t] * inv;
  g_sum_ += g - g_[t];
  g_block_[static_cast<unsigned>(t) / kBlock] += g - g_[t];
  doc_sum_ += new_doc_count * g - old_doc_count * g_[t];
  g_[t] = g;
  word_coef_[t] = (alpha_ + new_doc_count) * g;
}

void SparseSampler::take_out(int w, int t) {
  counts_->topic_total[t] -= 1;
  const double old_doc_count = doc_counts_[t];
  const double doc_count = old_doc_count - 1.0;
  doc_counts_[t] = doc_count;

  uint32_t* list = entries_.data() + word_lists_[w].start;
  int& size = word_lists_[w].size;
  int i = 0;
  while ((list[i] & topic_mask_) != static_cast<uint32_t>(t)) ++i;
  const uint32_t entry = list[i];
  // The table's count is the list's, so it is stored without being read: a
  // store that misses the cache does not hold up the draw.
  counts_->topic_word.word(w)[t] = static_cast<int>((entry >> topic_bits_) - 1);
  if ((entry >> topic_bits_) == 1) {
    // Its count drops to zero; every entry after it counts one, the last too.
    list[i] = list[--size];
  } else {
    // It moves to the end of the run of entries with its old count.
    const uint32_t run_floor = entry & ~topic_mask_;
    int last = i;
    while (last + 1 < size && list[last + 1] >= run_floor) ++last;
    list[i] = list[last];
    list[last] = entry - count_one_;
  }

  if (doc_count == 0.0) {
    const int moved = doc_topics_.back();
    doc_topics_[doc_slot_[t]] = moved;
    doc_slot_[moved] = doc_slot_[t];
    doc_topics_.pop_back();
  }
  taken_topic_ = t;
  taken_inv_ = inv_denominator_[t];
  const double inv = inv_after_removal_[t];
  inv_after_removal_[t] = 1.0 / ((counts_->topic_total[t] - 1) + v_gamma_);
  refresh_topic(t, old_doc_count, doc_count, inv);
}

void SparseSampler::put_in(int w, int t) {
  counts_->topic_total[t] += 1;
  const double old_doc_count = doc_counts_[t];
  doc_counts_[t] = old_doc_count + 1.0;

  uint32_t* list = entries_.data() + word_lists_[w].start;
  int& size = word_lists_[w].size;
  const uint32_t topic = static_cast<uint32_t>(t);
  int i = chosen_slot_;
  if (i < 0 || (list[i] & topic_mask_) != topic) {
    i = 0;
    while (i < size && (list[i] & topic_mask_) != topic) ++i;
  }
  if (i == size) {
    // A count of one belongs at the end.
    list[size++] = count_one_ | topic;
    counts_->topic_word.word(w)[t] = 1;
  } else {
    // It moves to the front of the run of entries with its old count.
    const uint32_t entry = list[i];
    const uint32_t run_ceiling = (entry & ~topic_mask_) + count_one_;
    int first = i;
    while (first > 0 && list[first - 1] < run_ceiling) --first;
    list[i] = list[first];
    list[first] = entry + count_one_;
    counts_->topic_word.word(w)[t] = static_cast<int>((entry >> topic_bits_) + 1);
  }

  if (old_doc_count == 0.0) {
    doc_slot_[t] = static_cast<int>(doc_topics_.size());
    doc_topics_.push_back(t);
  }
  inv_after_removal_[t] = inv_denominator_[t];
  const double inv = t == taken_topic_ ? taken_inv_ : 1.0 / (counts_->topic_total[t] + v_gamma_);
  taken_topic_ = -1;
  refresh_topic(t, old_doc_count, old_doc_count + 1.0, inv);
}

double SparseSampler::prepare(int w) {
  const uint32_t* list = entries_.data() + word_lists_[w].start;
  const int size = word_lists_[w].size;
  const double* __restrict coef = word_coef_.data();
  double* __restrict weight = word_weight_.data();
  const int bits = topic_bits_;
  const uint32_t mask = topic_mask_;
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
  int i = 0;
  for (; i + 4 <= size; i += 4) {
    weight[i] = static_cast<double>(static_cast<int64_t>(list[i] >> bits)) * coef[list[i] & mask];
    weight[i + 1] = static_cast<double>(static_cast<int64_t>(list[i + 1] >> bits)) * coef[list[i + 1] & mask];
    weight[i + 2] = static_cast<double>(static_cast<int64_t>(list[i + 2] >> bits)) * coef[list[i + 2] & mask];
    weight[i + 3] = static_cast<double>(static_cast<int64_t>(list[i + 3] >> bits)) * coef[list[i + 3] & mask];
    sum0 += weight[i];
    sum1 += weight[i + 1];
    sum2 += weight[i + 2];
    sum3 += weight[i + 3];
  }
  for (; i < size; ++i) {
    weight[i] = static_cast<double>(static_cast<int64_t>(list[i] >> bits)) * coef[list[i] & mask];
    sum0 += weight[i];
  }
  word_bucket_ = (sum0 + sum1) + (sum2 + sum3);
  prepared_word_ = w;
  chosen_slot_ = -1;
  total_ = word_bucket_ + gamma_ * doc_sum_ + alpha_gamma_ * g_sum_;
  return total_;
}

// The buckets' totals are summed in another order than the searches' running
// sums, so a search can end a rounding error short; it then takes its last term.
int SparseSampler::choose(double u) {
  double target = u * total_;
  chosen_slot_ = -1;
  if (target < word_bucket_) {
    const uint32_t* list = entries_.data() + word_lists_[prepared_word_].start;
    const int size = word_lists_[prepared_word_].size;
    double sum = 0.0;
    int i = 0;
    for (; i + 1 < size; ++i) {
      sum += word_weight_[i];
      if (target < sum) break;
    }
    chosen_slot_ = i;
    return static_cast<int>(list[i] & topic_mask_);
  }
  target -= word_bucket_;
  // The document bucket is kept incrementally; an empty document holds only rounding.
  const double doc_bucket = gamma_ * doc_sum_;
  if (target < doc_bucket && !doc_topics_.empty()) {
    double sum = 0.0;
    for (int j : doc_topics_) {
      sum += gamma_ * doc_counts_[j] * g_[j];
      if (target < sum) return j;
    }
    return doc_topics_.back();
  }
  target -= doc_bucket;
  // The block of the smoothing bucket, then the topic within it.
  const int blocks = static_cast<int>(g_block_.size());
  double before = 0.0;
  int b = 0;
  for (; b + 1 < blocks; ++b) {
    const double through = before + alpha_gamma_ * g_block_[b];
    if (target < through) break;
    before = through;
  }
  target -= before;
  const int end = std::min(K_, (b + 1) * kBlock);
  double sum = 0.0;
  for (int j = b * kBlock; j + 1 < end; ++j) {
    sum += alpha_gamma_ * g_[j];
    if (target < sum) return j;
  }
  return end - 1;
}

void SparseSampler::conditional(double* p) const {
  for (int j = 0; j < K_; ++j) p[j] = alpha_gamma_ * g_[j];
  for (int j : doc_topics_) p[j] += gamma_ * doc_counts_[j] * g_[j];
  const uint32_t* list = entries_.data() + word_lists_[prepared_word_].start;
  for (int i = 0; i < word_lists_[prepared_word_].size; ++i) {
    const int j = static_cast<int>(list[i] & topic_mask_);
    p[j] += count_of(list[i]) * word_coef_[j];
  }
  for (int j = 0; j < K_; ++j) p[j] /= total_;
}

// flatten: the steps inline into one loop.
[[gnu::flatten]] void SparseSampler::sweep(Worker& worker) {
  const Corpus& corpus = state_.corpus();
  assignment* z = &state_.z();
  gsl_rng* rng = worker.rng();
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[d];
    if (doc.length == 0) continue;
    std::vector<int>& topics = z->z[d];

    const gsl_permutation order = worker.visiting().shuffled(static_cast<size_t>(doc.length));

    begin_document(d, topics);
    for (size_t step = 0; step < order.size; ++step) {
      const size_t pos = order.data[step];
      const int w = doc.words[pos];
      // The next position's word list is far from this one in memory: ask
      // for it now, while this position is drawn.
      if (step + 1 < order.size) {
        const size_t next = order.data[step + 1];
        const int next_word = doc.words[next];
        __builtin_prefetch(entries_.data() + word_lists_[next_word].start);
      }
      take_out(w, topics[pos]);
      prepare(w);
      const int drawn = choose(gsl_rng_uniform(rng));
      topics[pos] = drawn;
      put_in(w, drawn);
    }
    end_document();
  }
}

size_t SparseSampler::word_index_bytes() const {
  return entries_.capacity() * sizeof(uint32_t) + word_lists_.capacity() * sizeof(WordList);
}

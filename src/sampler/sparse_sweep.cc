#include "sampler/sparse_sweep.h"

#include <gsl/gsl_permutation.h>
#include <gsl/gsl_randist.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "numeric/rng.h"

SparseSampler::SparseSampler(const Model& model, Cts* counts, const Corpus& corpus)
    : K_(model.K),
      alpha_(model.alpha),
      gamma_(model.gamma),
      v_gamma_(model.v * model.gamma),
      counts_(counts),
      doc_factor_(static_cast<size_t>(corpus.num_docs)),
      inv_denominator_(static_cast<size_t>(K_)),
      word_topics_(static_cast<size_t>(model.v)),
      doc_count_(static_cast<size_t>(K_), 0),
      doc_slot_(static_cast<size_t>(K_), 0),
      smoothing_(static_cast<size_t>(K_)),
      fenwick_(static_cast<size_t>(K_) + 1),
      word_topic_(static_cast<size_t>(K_)),
      word_cumulative_(static_cast<size_t>(K_)) {
  const int K = K_;
  const int L = model.L;
  doc_topics_.reserve(static_cast<size_t>(K));
  while (fenwick_top_ * 2 <= K) fenwick_top_ = fenwick_top_ == 0 ? 1 : fenwick_top_ * 2;

  // The class term as the exact sweep forms it, then exp of its distance
  // from the largest one, so that no factor overflows.
  std::vector<double> eta_sum(static_cast<size_t>(K));
  for (int j = 0; j < K; ++j) {
    double sum = 0.0;
    for (int l = 0; l < L; ++l) sum += model.eta[l][j];
    eta_sum[j] = sum;
  }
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
    const double class_scale = model.c + model.ell * model.c * model.c / lambda;
    for (int j = 0; j < K; ++j) term[j] = (L * model.eta[yd][j] - eta_sum[j]) * class_scale / N_d;
    const double top = K > 0 ? *std::max_element(term.begin(), term.end()) : 0.0;
    for (int j = 0; j < K; ++j) factors_.push_back(std::exp(term[j] - top));
  }

  for (int j = 0; j < K; ++j) inv_denominator_[j] = 1.0 / (counts->topic_total[j] + v_gamma_);

  // A word can sit in no more topics than it has positions, nor than K.
  std::vector<int> occurrences(static_cast<size_t>(model.v), 0);
  for (const document& doc : corpus.docs)
    for (int w : doc.words) ++occurrences[w];
  for (int w = 0; w < model.v; ++w) {
    std::vector<int>& topics = word_topics_[w];
    topics.reserve(static_cast<size_t>(std::min(occurrences[w], K)));
    const int* row = counts->topic_word.word(w);
    for (int j = 0; j < K; ++j)
      if (row[j] > 0) topics.push_back(j);
  }
}

void SparseSampler::fenwick_add(int j, double delta) {
  for (int i = j + 1; i <= K_; i += i & -i) fenwick_[i] += delta;
}

double SparseSampler::fenwick_total() const {
  double sum = 0.0;
  for (int i = K_; i > 0; i -= i & -i) sum += fenwick_[i];
  return sum;
}

void SparseSampler::begin_document(int d, const std::vector<int>& topics) {
  f_ = factors_.data() + static_cast<size_t>(doc_factor_[d]) * static_cast<size_t>(K_);
  for (int t : topics) {
    if (doc_count_[t]++ == 0) {
      doc_slot_[t] = static_cast<int>(doc_topics_.size());
      doc_topics_.push_back(t);
    }
  }
  doc_bucket_ = 0.0;
  for (int j : doc_topics_) doc_bucket_ += gamma_ * doc_count_[j] * f_[j] * inv_denominator_[j];

  const double alpha_gamma = alpha_ * gamma_;
  fenwick_[0] = 0.0;
  for (int j = 0; j < K_; ++j) {
    smoothing_[j] = alpha_gamma * f_[j] * inv_denominator_[j];
    fenwick_[j + 1] = smoothing_[j];
  }
  for (int i = 1; i <= K_; ++i) {
    const int parent = i + (i & -i);
    if (parent <= K_) fenwick_[parent] += fenwick_[i];
  }
}

void SparseSampler::end_document() {
  for (int j : doc_topics_) doc_count_[j] = 0;
  doc_topics_.clear();
}

// Topic t's count in the document was old_doc_count and its total has just
// changed: its smoothing weight and its document term follow.
void SparseSampler::refresh_topic(int t, int old_doc_count) {
  const double old_inv = inv_denominator_[t];
  const double inv = 1.0 / (counts_->topic_total[t] + v_gamma_);
  inv_denominator_[t] = inv;
  const double smoothing = alpha_ * gamma_ * f_[t] * inv;
  fenwick_add(t, smoothing - smoothing_[t]);
  smoothing_[t] = smoothing;
  doc_bucket_ += gamma_ * f_[t] * (doc_count_[t] * inv - old_doc_count * old_inv);
}

void SparseSampler::take_out(int d, int w, int t) {
  int* word_counts = counts_->topic_word.word(w);
  counts_->doc_topic(t, d) -= 1.0;
  word_counts[t] -= 1;
  counts_->topic_total[t] -= 1;
  if (word_counts[t] == 0) {
    std::vector<int>& topics = word_topics_[w];
    *std::find(topics.begin(), topics.end(), t) = topics.back();
    topics.pop_back();
  }
  const int old_doc_count = doc_count_[t]--;
  if (doc_count_[t] == 0) {
    const int moved = doc_topics_.back();
    doc_topics_[doc_slot_[t]] = moved;
    doc_slot_[moved] = doc_slot_[t];
    doc_topics_.pop_back();
  }
  refresh_topic(t, old_doc_count);
}

void SparseSampler::put_in(int d, int w, int t) {
  int* word_counts = counts_->topic_word.word(w);
  counts_->doc_topic(t, d) += 1.0;
  if (word_counts[t]++ == 0) word_topics_[w].push_back(t);
  counts_->topic_total[t] += 1;
  const int old_doc_count = doc_count_[t]++;
  if (old_doc_count == 0) {
    doc_slot_[t] = static_cast<int>(doc_topics_.size());
    doc_topics_.push_back(t);
  }
  refresh_topic(t, old_doc_count);
}

double SparseSampler::prepare(int w) {
  const int* word_counts = counts_->topic_word.word(w);
  const std::vector<int>& topics = word_topics_[w];
  double sum = 0.0;
  for (size_t i = 0; i < topics.size(); ++i) {
    const int j = topics[i];
    sum += word_counts[j] * (alpha_ + doc_count_[j]) * f_[j] * inv_denominator_[j];
    word_topic_[i] = j;
    word_cumulative_[i] = sum;
  }
  prepared_word_ = w;
  prepared_size_ = topics.size();
  word_bucket_ = sum;
  total_ = word_bucket_ + doc_bucket_ + fenwick_total();
  return total_;
}

int SparseSampler::choose(double u) const {
  double target = u * total_;
  if (target < word_bucket_) {
    const double* end = word_cumulative_.data() + prepared_size_;
    const double* hit = std::upper_bound(word_cumulative_.data(), end, target);
    return word_topic_[hit == end ? prepared_size_ - 1 : hit - word_cumulative_.data()];
  }
  target -= word_bucket_;
  // The document bucket is kept incrementally, so it can differ from the sum
  // of its terms in the last bits; an empty document holds only rounding.
  if (target < doc_bucket_ && !doc_topics_.empty()) {
    double sum = 0.0;
    for (int j : doc_topics_) {
      sum += gamma_ * doc_count_[j] * f_[j] * inv_denominator_[j];
      if (target < sum) return j;
    }
    return doc_topics_.back();
  }
  target -= doc_bucket_;
  // The largest prefix of the smoothing weights not above the target.
  int pos = 0;
  for (int step = fenwick_top_; step > 0; step >>= 1) {
    const int next = pos + step;
    if (next <= K_ && fenwick_[next] <= target) {
      pos = next;
      target -= fenwick_[next];
    }
  }
  return std::min(pos, K_ - 1);
}

void SparseSampler::conditional(double* p) const {
  for (int j = 0; j < K_; ++j) p[j] = smoothing_[j];
  for (int j : doc_topics_) p[j] += gamma_ * doc_count_[j] * f_[j] * inv_denominator_[j];
  const int* word_counts = counts_->topic_word.word(prepared_word_);
  for (size_t i = 0; i < prepared_size_; ++i) {
    const int j = word_topic_[i];
    p[j] += word_counts[j] * (alpha_ + doc_count_[j]) * f_[j] * inv_denominator_[j];
  }
  for (int j = 0; j < K_; ++j) p[j] /= total_;
}

void SparseSampler::sweep(assignment* z, const Corpus& corpus) {
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[d];
    if (doc.length == 0) continue;
    std::vector<int>& topics = z->z[d];

    gsl_permutation* order = gsl_permutation_alloc(static_cast<size_t>(doc.length));
    gsl_permutation_init(order);
    gsl_ran_shuffle(glob_r, order->data, order->size, sizeof(size_t));

    begin_document(d, topics);
    for (size_t step = 0; step < order->size; ++step) {
      const size_t pos = order->data[step];
      const int w = doc.words[pos];
      take_out(d, w, topics[pos]);
      prepare(w);
      const int drawn = choose(gsl_rng_uniform(glob_r));
      topics[pos] = drawn;
      put_in(d, w, drawn);
    }
    end_document();
    gsl_permutation_free(order);
  }
}

size_t SparseSampler::word_index_bytes() const {
  size_t bytes = word_topics_.size() * sizeof(std::vector<int>);
  for (const std::vector<int>& topics : word_topics_) bytes += topics.capacity() * sizeof(int);
  return bytes;
}

namespace {
// The sampler of the running training run, between init and free.
SparseSampler* run_sampler = nullptr;
}  // namespace

void init_sparse_sampler(Model* model, Cts* counts, Corpus* corpus) {
  delete run_sampler;
  run_sampler = new SparseSampler(*model, counts, *corpus);
}

void sparse_gibbs(Model* /*model*/, Cts* /*counts*/, assignment* z, Corpus* corpus) {
  run_sampler->sweep(z, *corpus);
}

void free_sparse_sampler() {
  delete run_sampler;
  run_sampler = nullptr;
}

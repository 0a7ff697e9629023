#include "sampler/parallel_weight_step.h"

#include <algorithm>
#include <numeric>

namespace {

// Documents a thread takes at a time; it decides nothing but the balance.
constexpr int kDocumentsPerChunk = 64;
// Documents per block of the feature index; a block's holders are listed
// in document order after those of the blocks before it.
constexpr int kDocumentsPerBlock = 256;
// Groups of rows of about equal work a process hands on to the next one.
// Groups of rows along a chain: at least 8, and 4 per process. R processes
// and G groups take about G + R - 1 group times where all at once would take
// G, so 4R groups keep the chain within a quarter of that.
constexpr int kMinRowGroups = 8;
constexpr int kRowGroupsPerProcess = 4;

}  // namespace

void parallel_document_features(const SamplerState& state, ThreadTeam& team, LabelledFeatures& out) {
  const Cts& counts = state.counts();
  out.D = state.corpus().num_docs;
  out.dim = state.model().K + 1;
  out.x.resize(static_cast<size_t>(out.D) * static_cast<size_t>(out.dim));
  out.labels.assign(counts.y.begin(), counts.y.begin() + out.D);
  team.run(out.D, kDocumentsPerChunk, [&](int first, int end, int /*thread*/) {
    for (int d = first; d < end; ++d) {
      double* x = out.x.data() + static_cast<size_t>(d) * static_cast<size_t>(out.dim);
      std::fill(x, x + out.dim, 0.0);
      counted_feature_row(state, d, state.z().z[d].data(), x);
    }
  });
}

ParallelWeightStep::ParallelWeightStep(int dim, int L, double nu, int c, long seed, ThreadTeam& team)
    : dim_(dim), L_(L), nu_(nu), c_(c), seed_(seed), team_(team), conditional_(dim) {
  for (int t = 0; t < team.size(); ++t) rngs_.push_back(std::make_unique<PhiloxGslRng>());
  topic_counts_.resize(static_cast<size_t>(team.size()));
}

void ParallelWeightStep::rows_from_features(const LabelledFeatures& features) {
  const int D = features.D;
  const int dim = dim_;
  const auto row = [&](int d) {
    return features.x.data() + static_cast<size_t>(d) * static_cast<size_t>(dim);
  };
  nonzero_start_.assign(static_cast<size_t>(D) + 1, 0);
  team_.run(D, kDocumentsPerChunk, [&](int first, int end, int /*thread*/) {
    for (int d = first; d < end; ++d)
      nonzero_start_[d + 1] =
          static_cast<size_t>(std::count_if(row(d), row(d) + dim, [](double x) { return x != 0.0; }));
  });
  for (int d = 0; d < D; ++d) nonzero_start_[d + 1] += nonzero_start_[d];
  nonzero_.resize(nonzero_start_[D]);
  nonzero_value_.resize(nonzero_start_[D]);
  team_.run(D, kDocumentsPerChunk, [&](int first, int end, int /*thread*/) {
    for (int d = first; d < end; ++d) {
      size_t place = nonzero_start_[d];
      for (int k = 0; k < dim; ++k)
        if (row(d)[k] != 0.0) {
          nonzero_value_[place] = row(d)[k];
          nonzero_[place++] = k;
        }
    }
  });
}

void ParallelWeightStep::rows_from_topics(const SamplerState& state, DocumentTopics topics,
                                          DocumentRange docs) {
  const int D = docs.end - docs.first;
  const int K = dim_ - 1;
  const Cts& counts = state.counts();
  const std::vector<document>& corpus_docs = state.corpus().docs;
  // Document d's topic counts into `count` (K entries, zeros before); the
  // number of its nonzero features.
  const auto count_topics = [&](int d, int* count) {
    const int* z = topics.of(d);
    int held = 1;  // the constant
    for (int i = 0; i < corpus_docs[d].length; ++i) held += count[z[i]]++ == 0 ? 1 : 0;
    return held;
  };
  for (std::vector<int>& count : topic_counts_) count.assign(static_cast<size_t>(K), 0);
  nonzero_start_.assign(static_cast<size_t>(D) + 1, 0);
  team_.run(D, kDocumentsPerChunk, [&](int first, int end, int thread) {
    int* count = topic_counts_[thread].data();
    for (int r = first; r < end; ++r) {
      const int d = docs.first + r;
      nonzero_start_[r + 1] = static_cast<size_t>(count_topics(d, count));
      const int* z = topics.of(d);
      for (int i = 0; i < corpus_docs[d].length; ++i) count[z[i]] = 0;
    }
  });
  for (int r = 0; r < D; ++r) nonzero_start_[r + 1] += nonzero_start_[r];
  nonzero_.resize(nonzero_start_[D]);
  nonzero_value_.resize(nonzero_start_[D]);
  // n_dk / N_d for the topics held, ascending, then the constant: the
  // nonzero entries of feature_row's row, divided alike.
  team_.run(D, kDocumentsPerChunk, [&](int first, int end, int thread) {
    int* count = topic_counts_[thread].data();
    for (int r = first; r < end; ++r) {
      const int d = docs.first + r;
      const int N_d = counts.doc_len[d];
      count_topics(d, count);
      size_t place = nonzero_start_[r];
      for (int k = 0; k < K; ++k)
        if (count[k] > 0) {
          nonzero_value_[place] = static_cast<double>(count[k]) / N_d;
          nonzero_[place++] = k;
          count[k] = 0;
        }
      nonzero_value_[place] = 1.0;
      nonzero_[place] = K;
    }
  });
}

void ParallelWeightStep::index_features() {
  const int D = static_cast<int>(nonzero_start_.size()) - 1;
  const int dim = dim_;
  const int blocks = (D + kDocumentsPerBlock - 1) / kDocumentsPerBlock;
  block_counts_.assign(static_cast<size_t>(blocks) * static_cast<size_t>(dim), 0);
  team_.run(blocks, 1, [&](int first, int end, int /*thread*/) {
    for (int b = first; b < end; ++b) {
      size_t* count = block_counts_.data() + static_cast<size_t>(b) * dim;
      for (int d = b * kDocumentsPerBlock; d < std::min(D, (b + 1) * kDocumentsPerBlock); ++d)
        for (size_t a = nonzero_start_[d]; a < nonzero_start_[d + 1]; ++a) ++count[nonzero_[a]];
    }
  });
  // Feature by feature, the blocks in order: each block's first place.
  holder_start_.assign(static_cast<size_t>(dim) + 1, 0);
  size_t place = 0;
  for (int k = 0; k < dim; ++k) {
    holder_start_[k] = place;
    for (int b = 0; b < blocks; ++b) {
      size_t& count = block_counts_[static_cast<size_t>(b) * dim + k];
      const size_t held = count;
      count = place;
      place += held;
    }
  }
  holder_start_[dim] = place;
  holders_.resize(place);
  team_.run(blocks, 1, [&](int first, int end, int /*thread*/) {
    for (int b = first; b < end; ++b) {
      size_t* next = block_counts_.data() + static_cast<size_t>(b) * dim;
      for (int d = b * kDocumentsPerBlock; d < std::min(D, (b + 1) * kDocumentsPerBlock); ++d)
        for (size_t a = nonzero_start_[d]; a < nonzero_start_[d + 1]; ++a)
          holders_[next[nonzero_[a]]++] = {d, a};
    }
  });
  // A row's work: the features from its own on, over its documents.
  std::vector<int64_t> work(static_cast<size_t>(dim), 0);
  team_.run(dim, 1, [&](int first, int end, int /*thread*/) {
    for (int k = first; k < end; ++k)
      for (size_t h = holder_start_[k]; h < holder_start_[k + 1]; ++h)
        work[k] += static_cast<int64_t>(nonzero_start_[holders_[h].document + 1] - holders_[h].place);
  });
  lay_out_rows(work);
}

void ParallelWeightStep::lay_out_rows(std::vector<int64_t>& work) {
  const int dim = dim_;
  // Every process orders the rows alike, so that a group is the same rows
  // on each.
  if (chain_ != nullptr) chain_->add_up(work.data(), work.size());
  rows_by_work_.resize(static_cast<size_t>(dim));
  for (int k = 0; k < dim; ++k) rows_by_work_[k] = k;
  std::stable_sort(rows_by_work_.begin(), rows_by_work_.end(),
                   [&](int a, int b) { return work[a] > work[b]; });
  row_place_.resize(static_cast<size_t>(dim));
  size_t place = 0;
  for (const int i : rows_by_work_) {
    row_place_[i] = place;
    place += static_cast<size_t>(1 + dim - i);
  }
  sums_.resize(place);
  // One process sums all rows at once; along a chain the next process
  // starts on the first group while this one adds to the others.
  const int64_t total = std::accumulate(work.begin(), work.end(), int64_t{0});
  const int groups = chain_ == nullptr
                         ? 1
                         : std::min(dim, std::max(kMinRowGroups, kRowGroupsPerProcess * chain_->processes()));
  group_start_.assign(1, 0);
  int64_t done = 0;
  for (int task = 0; task < dim; ++task) {
    done += work[rows_by_work_[task]];
    const int group = static_cast<int>(group_start_.size());
    if (group < groups && done * groups >= total * group) group_start_.push_back(task + 1);
  }
  group_start_.push_back(dim);
}

void ParallelWeightStep::add_row(int i, double* sums) const {
  for (size_t h = holder_start_[i]; h < holder_start_[i + 1]; ++h) {
    const int d = holders_[h].document;
    const size_t place = holders_[h].place;
    const double x_i = nonzero_value_[place];
    const double weighted = omega_[d] * x_i;
    sums[0] += target_[d] * x_i;
    for (size_t b = place; b < nonzero_start_[d + 1]; ++b)
      sums[1 + nonzero_[b] - i] += weighted * nonzero_value_[b];
  }
}

void ParallelWeightStep::sum_documents() {
  const int groups = static_cast<int>(group_start_.size()) - 1;
  for (int g = 0; g < groups; ++g) {
    const int first_task = group_start_[g];
    const int end_task = group_start_[g + 1];
    if (first_task == end_task) continue;
    // The group's rows lie together in sums_, the next group's after them.
    const size_t start = row_place_[rows_by_work_[first_task]];
    const size_t count = (end_task < dim_ ? row_place_[rows_by_work_[end_task]] : sums_.size()) - start;
    double* group_sums = sums_.data() + start;
    if (chain_ != nullptr && !chain_->is_first())
      chain_->receive(group_sums, count);
    else
      std::fill(group_sums, group_sums + count, 0.0);
    team_.run(end_task - first_task, 1, [&](int first, int end, int /*thread*/) {
      for (int task = first_task + first; task < first_task + end; ++task) {
        const int i = rows_by_work_[task];
        add_row(i, sums_.data() + row_place_[i]);
      }
    });
    if (chain_ != nullptr && !chain_->is_last()) chain_->pass_on(group_sums, count);
  }
  if (chain_ != nullptr) chain_->share_totals(sums_.data(), sums_.size());
  // Row i from the diagonal on is column i of the lower triangle.
  gsl_matrix* precision = conditional_.precision();
  gsl_vector* linear = conditional_.linear();
  for (int i = 0; i < dim_; ++i) {
    const double* sums = sums_.data() + row_place_[i];
    linear->data[i] = sums[0];
    for (int j = i; j < dim_; ++j)
      precision->data[static_cast<size_t>(j) * precision->tda + i] += sums[1 + j - i];
  }
}

void ParallelWeightStep::sample(uint32_t iteration, const LabelledFeatures& features,
                                std::vector<std::vector<double>>& eta) {
  if (L_ > 1) {
    rows_from_features(features);
    index_features();
  }
  draw_classes(iteration, 0, features.labels.data(), eta);
}

void ParallelWeightStep::sample(uint32_t iteration, const SamplerState& state, DocumentTopics topics,
                                DocumentRange docs, std::vector<std::vector<double>>& eta) {
  if (L_ > 1) {
    rows_from_topics(state, topics, docs);
    index_features();
  }
  draw_classes(iteration, docs.first, state.counts().y.data() + docs.first, eta);
}

void ParallelWeightStep::draw_classes(uint32_t iteration, int first_document, const int* labels,
                                      std::vector<std::vector<double>>& eta) {
  const int L = L_;
  const auto normal_stream = [&](int l) {
    return PhiloxStream(seed_, StreamPurpose::weight_normals, iteration, 0, static_cast<uint32_t>(l));
  };
  // With one class its label is certain: the likelihood is 1 and the
  // conditional is the prior.
  if (L == 1) {
    conditional_.start(nu_);
    conditional_.draw(normal_rng_.restart(normal_stream(0)), eta[0]);
    return;
  }
  const int D = static_cast<int>(nonzero_start_.size()) - 1;
  // eta_m . x_d over the nonzero features: the sum of the dense product.
  const auto score = [&](int d, int m) {
    double s = 0.0;
    for (size_t a = nonzero_start_[d]; a < nonzero_start_[d + 1]; ++a)
      s += eta[m][nonzero_[a]] * nonzero_value_[a];
    return s;
  };
  scores_.resize(static_cast<size_t>(D) * static_cast<size_t>(L));
  omega_.resize(static_cast<size_t>(D));
  target_.resize(static_cast<size_t>(D));

  for (int l = 0; l < L; ++l) {
    conditional_.start(nu_);
    // Each document's scores first: all of them for the first class, else
    // the one of the class drawn before.
    team_.run(D, kDocumentsPerChunk, [&](int first, int end, int thread) {
      for (int d = first; d < end; ++d) {
        double* scores = scores_.data() + static_cast<size_t>(d) * L;
        if (l == 0)
          for (int m = 0; m < L; ++m) scores[m] = score(d, m);
        else
          scores[l - 1] = score(d, l - 1);
        gsl_rng* rng = rngs_[thread]->restart(PhiloxStream(seed_, StreamPurpose::class_weights, iteration,
                                                           static_cast<uint32_t>(first_document + d),
                                                           static_cast<uint32_t>(l)));
        const DocumentWeighting weighting = weigh_document(rng, c_, scores, l, L, labels[d]);
        omega_[d] = weighting.omega;
        target_[d] = weighting.target;
      }
    });
    sum_documents();
    conditional_.draw(normal_rng_.restart(normal_stream(l)), eta[l]);
  }
}

#include "sampler/parallel_weight_step.h"

#include <algorithm>

namespace {

// Documents a thread takes at a time; it decides nothing but the balance.
constexpr int kDocumentsPerChunk = 64;
// Documents per block of the feature index; a block's holders are listed
// in document order after those of the blocks before it.
constexpr int kDocumentsPerBlock = 256;

}  // namespace

namespace {

// Every document's features, row d formed by fill_row(d, x) into zeros, the
// documents shared out over the team.
template <class FillRow>
void features_on_team(const SamplerState& state, ThreadTeam& team, LabelledFeatures& out,
                      const FillRow& fill_row) {
  const Cts& counts = state.counts();
  out.D = state.corpus().num_docs;
  out.dim = state.model().K + 1;
  out.x.resize(static_cast<size_t>(out.D) * static_cast<size_t>(out.dim));
  out.labels.assign(counts.y.begin(), counts.y.begin() + out.D);
  team.run(out.D, kDocumentsPerChunk, [&](int first, int end, int /*thread*/) {
    for (int d = first; d < end; ++d) {
      double* x = out.x.data() + static_cast<size_t>(d) * static_cast<size_t>(out.dim);
      std::fill(x, x + out.dim, 0.0);
      fill_row(d, x);
    }
  });
}

}  // namespace

void parallel_document_features(const SamplerState& state, ThreadTeam& team, LabelledFeatures& out) {
  features_on_team(state, team, out, [&](int d, double* x) { feature_row(state, d, x); });
}

void parallel_document_features(const SamplerState& state, DocumentTopics topics, ThreadTeam& team,
                                LabelledFeatures& out) {
  features_on_team(state, team, out,
                   [&](int d, double* x) { counted_feature_row(state, d, topics.of(d), x); });
}

ParallelWeightStep::ParallelWeightStep(int dim, int L, double nu, int c, long seed, ThreadTeam& team)
    : dim_(dim), L_(L), nu_(nu), c_(c), seed_(seed), team_(team), conditional_(dim) {
  for (int t = 0; t < team.size(); ++t) {
    rngs_.push_back(std::make_unique<PhiloxGslRng>());
    row_buffers_.emplace_back(static_cast<size_t>(dim));
  }
}

void ParallelWeightStep::index_features(const LabelledFeatures& features) {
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
  const int blocks = (D + kDocumentsPerBlock - 1) / kDocumentsPerBlock;
  block_counts_.assign(static_cast<size_t>(blocks) * static_cast<size_t>(dim), 0);
  team_.run(blocks, 1, [&](int first, int end, int /*thread*/) {
    for (int b = first; b < end; ++b) {
      size_t* count = block_counts_.data() + static_cast<size_t>(b) * dim;
      for (int d = b * kDocumentsPerBlock; d < std::min(D, (b + 1) * kDocumentsPerBlock); ++d) {
        size_t place = nonzero_start_[d];
        for (int k = 0; k < dim; ++k)
          if (row(d)[k] != 0.0) {
            nonzero_value_[place] = row(d)[k];
            nonzero_[place++] = k;
            ++count[k];
          }
      }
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
  std::vector<size_t> work(static_cast<size_t>(dim), 0);
  team_.run(dim, 1, [&](int first, int end, int /*thread*/) {
    for (int k = first; k < end; ++k)
      for (size_t h = holder_start_[k]; h < holder_start_[k + 1]; ++h)
        work[k] += nonzero_start_[holders_[h].document + 1] - holders_[h].place;
  });
  rows_by_work_.resize(static_cast<size_t>(dim));
  for (int k = 0; k < dim; ++k) rows_by_work_[k] = k;
  std::stable_sort(rows_by_work_.begin(), rows_by_work_.end(),
                   [&](int a, int b) { return work[a] > work[b]; });
}

double ParallelWeightStep::sum_row(int i, double* buffer) const {
  std::fill(buffer, buffer + dim_, 0.0);
  double linear = 0.0;
  for (size_t h = holder_start_[i]; h < holder_start_[i + 1]; ++h) {
    const int d = holders_[h].document;
    const size_t place = holders_[h].place;
    const double x_i = nonzero_value_[place];
    const double weighted = omega_[d] * x_i;
    linear += target_[d] * x_i;
    for (size_t b = place; b < nonzero_start_[d + 1]; ++b)
      buffer[nonzero_[b]] += weighted * nonzero_value_[b];
  }
  return linear;
}

void ParallelWeightStep::sample(uint32_t iteration, const LabelledFeatures& features,
                                std::vector<std::vector<double>>& eta) {
  const int dim = dim_;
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
  const int D = features.D;
  index_features(features);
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

  gsl_matrix* precision = conditional_.precision();
  gsl_vector* linear = conditional_.linear();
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
        gsl_rng* rng =
            rngs_[thread]->restart(PhiloxStream(seed_, StreamPurpose::class_weights, iteration,
                                                static_cast<uint32_t>(d), static_cast<uint32_t>(l)));
        const DocumentWeighting weighting = weigh_document(rng, c_, scores, l, L, features.labels[d]);
        omega_[d] = weighting.omega;
        target_[d] = weighting.target;
      }
    });
    // Row i from the diagonal on is column i of the lower triangle; the
    // longest rows first.
    team_.run(dim, 1, [&](int first, int end, int thread) {
      double* buffer = row_buffers_[thread].data();
      for (int task = first; task < end; ++task) {
        const int i = rows_by_work_[task];
        linear->data[i] = sum_row(i, buffer);
        for (int j = i; j < dim; ++j)
          precision->data[static_cast<size_t>(j) * precision->tda + i] += buffer[j];
      }
    });
    conditional_.draw(normal_rng_.restart(normal_stream(l)), eta[l]);
  }
}

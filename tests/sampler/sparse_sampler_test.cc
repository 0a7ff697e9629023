// The sparse sampler against the exact conditional of the training sweep, on
// real states: its probability vector topic by topic, the frequencies of its
// draws, and the tables it leaves.
#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "numeric/rng.h"
#include "sampler/scratch.h"
#include "sampler/sparse_sweep.h"
#include "sampler/train_sweep.h"
#include "support/loaded_state.h"
#include "support/topic_pages.h"

namespace {

// The full conditional of topic j as the training sweep forms it, from the
// tables with the position taken out, normalised.
std::vector<double> exact_conditional(const Model& model, const Cts& counts, int d, int w) {
  const int K = model.K;
  std::vector<double> p(static_cast<size_t>(K));
  for (int j = 0; j < K; ++j) {
    double eta_sum = 0.0;
    for (int l = 0; l < model.L; ++l) eta_sum += model.eta[l][j];
    p[j] = std::log((model.alpha + counts.doc_topic(j, d)) * (model.gamma + counts.topic_word(j, w)) /
                    (counts.topic_total[j] + model.v * model.gamma)) +
           (model.L * model.eta[counts.y[d]][j] - eta_sum) *
               (model.c + model.ell * model.c * model.c / counts.lambda[d]) / counts.doc_len[d];
  }
  const double m = *std::max_element(p.begin(), p.end());
  double s = 0.0;
  for (double& x : p) s += (x = std::exp(x - m));
  for (double& x : p) x /= s;
  return p;
}

struct ConditionalCase {
  const char* name;
  bool large;
  double share;
  int K;
  int doc_stride;  // every doc_stride-th document is compared
};

void PrintTo(const ConditionalCase& c, std::ostream* os) { *os << c.name; }

class SparseConditional : public testing::TestWithParam<ConditionalCase> {};

// Walks documents position by position as a sweep does (taking each out,
// drawing, putting it back), so the buckets are checked after many
// incremental updates, not only fresh.
TEST_P(SparseConditional, EveryTopicMatchesTheExactConditional) {
  const ConditionalCase& param = GetParam();
  if (param.large && !large_corpus_present()) GTEST_SKIP() << "the large corpus is not on this machine";
  LoadedState state(param.large ? debian_large() : debian_small(), param.K, 4711, param.share);
  for (int sweep = 0; sweep < 3; ++sweep) trel_e_gibbs(state.model, state.counts, state.z, state.corpus);
  SparseSampler sampler(state.state());

  std::vector<double> sparse(static_cast<size_t>(param.K));
  double worst = 0.0;
  long positions = 0;
  for (int d = 0; d < state.corpus->num_docs; d += param.doc_stride) {
    const document& doc = state.corpus->docs[d];
    std::vector<int>& topics = state.z->z[d];
    sampler.begin_document(d, topics);
    for (int pos = 0; pos < doc.length; ++pos) {
      const int w = doc.words[pos];
      sampler.take_out(w, topics[pos]);
      sampler.prepare(w);
      sampler.conditional(sparse.data());
      const std::vector<double> exact = exact_conditional(*state.model, *state.counts, d, w);
      for (int j = 0; j < param.K; ++j) {
        const double error = std::fabs(sparse[j] - exact[j]) / exact[j];
        worst = std::max(worst, error);
        ASSERT_LE(error, 1e-12) << "document " << d << ", position " << pos << ", topic " << j;
      }
      ++positions;
      topics[pos] = sampler.choose(gsl_rng_uniform(glob_r));
      sampler.put_in(w, topics[pos]);
    }
    sampler.end_document();
  }
  EXPECT_GT(positions, 5000);
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.3g", worst);
  RecordProperty("worst_relative_error", shown);
}

INSTANTIATE_TEST_SUITE_P(sampler, SparseConditional,
                         testing::Values(ConditionalCase{"debian_small_K10", false, 1.0, 10, 1},
                                         ConditionalCase{"debian_small_K50", false, 1.0, 50, 1},
                                         ConditionalCase{"debian_slice_K200", true, 0.1, 200, 7}),
                         [](const testing::TestParamInfo<ConditionalCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// After sparse sweeps the tables still count the assignment exactly.
TEST(SparseSweep, TablesCountTheAssignment) {
  LoadedState state(debian_small(), 20, 99);
  SparseSampler sampler(state.state());
  const std::vector<std::vector<int>> initial = test_support::topics_of(state.z->z);
  Worker worker(glob_r, vec, *state.corpus);
  for (int sweep = 0; sweep < 3; ++sweep) sampler.sweep(worker);
  EXPECT_FALSE(test_support::topics_of(state.z->z) == initial);

  const Model& model = *state.model;
  Cts expected = *state.counts;
  expected.topic_word.clear();
  std::fill(expected.topic_total.begin(), expected.topic_total.end(), 0);
  for (int d = 0; d < state.corpus->num_docs; ++d) {
    std::vector<int> per_topic(static_cast<size_t>(model.K), 0);
    const document& doc = state.corpus->docs[d];
    for (int i = 0; i < doc.length; ++i) {
      const int t = state.z->z[d][i];
      ++per_topic[t];
      ++expected.topic_word(t, doc.words[i]);
      ++expected.topic_total[t];
    }
    for (int k = 0; k < model.K; ++k) ASSERT_EQ(state.counts->doc_topic(k, d), per_topic[k]) << d << " " << k;
    ASSERT_EQ(state.counts->doc_topic(model.K, d), doc.length);
  }
  for (int w = 0; w < model.v; ++w)
    for (int k = 0; k < model.K; ++k) ASSERT_EQ(state.counts->topic_word(k, w), expected.topic_word(k, w));
  EXPECT_EQ(state.counts->topic_total, expected.topic_total);
}

struct FrequencyCase {
  const char* name;
  int K;
  bool rare_word;  // the rarest word: the smoothing and document buckets weigh most
};

void PrintTo(const FrequencyCase& c, std::ostream* os) { *os << c.name; }

class SparseFrequencies : public testing::TestWithParam<FrequencyCase> {};

// 10^6 draws of one position's topic from one fixed state with each sampler;
// the two histograms are compared with a chi-square test of homogeneity at
// the 0.1% level. The seed is fixed, so the outcome is too.
TEST_P(SparseFrequencies, HistogramsAgreeWithTheExactSampler) {
  const FrequencyCase& param = GetParam();
  LoadedState state(debian_small(), param.K, 2718);
  for (int sweep = 0; sweep < 5; ++sweep) trel_e_gibbs(state.model, state.counts, state.z, state.corpus);
  SparseSampler sampler(state.state());
  const Corpus& corpus = *state.corpus;

  // The position, among the first 300 documents: the first one of the
  // rarest word, or the one whose conditional is spread the widest.
  std::vector<int> occurrences(static_cast<size_t>(state.model->v), 0);
  for (const document& doc : corpus.docs)
    for (int w : doc.words) ++occurrences[w];
  const int documents = std::min(300, corpus.num_docs);
  int best_d = -1, best_pos = -1;
  double best_entropy = -1.0;
  int fewest = corpus.total_words + 1;
  for (int d = 0; d < documents; ++d) {
    for (int pos = 0; pos < corpus.docs[d].length; ++pos) {
      const int w = corpus.docs[d].words[pos];
      if (param.rare_word) {
        if (occurrences[w] < fewest) {
          fewest = occurrences[w];
          best_d = d;
          best_pos = pos;
        }
        continue;
      }
      const int t = state.z->z[d][pos];
      state.counts->doc_topic(t, d) -= 1.0;
      state.counts->topic_word(t, w) -= 1;
      state.counts->topic_total[t] -= 1;
      double entropy = 0.0;
      for (double p : exact_conditional(*state.model, *state.counts, d, w)) entropy -= p * std::log(p);
      state.counts->doc_topic(t, d) += 1.0;
      state.counts->topic_word(t, w) += 1;
      state.counts->topic_total[t] += 1;
      if (entropy > best_entropy) {
        best_entropy = entropy;
        best_d = d;
        best_pos = pos;
      }
    }
  }
  ASSERT_GE(best_d, 0);
  const int w = corpus.docs[best_d].words[best_pos];
  sampler.begin_document(best_d, state.z->z[best_d]);
  sampler.take_out(w, state.z->z[best_d][best_pos]);
  sampler.prepare(w);
  const std::vector<double> exact = exact_conditional(*state.model, *state.counts, best_d, w);

  const int draws = 1000000;
  std::vector<long> exact_hist(static_cast<size_t>(param.K), 0), sparse_hist(static_cast<size_t>(param.K), 0);
  for (int i = 0; i < draws; ++i) ++exact_hist[next_discrete_normalised(exact.data(), param.K)];
  for (int i = 0; i < draws; ++i) ++sparse_hist[sampler.choose(gsl_rng_uniform(glob_r))];

  // Topics drawn fewer than 20 times in all are pooled into one bin.
  double chi2 = 0.0;
  long pooled_a = 0, pooled_b = 0;
  int bins = 0;
  for (int j = 0; j < param.K; ++j) {
    const long a = exact_hist[j], b = sparse_hist[j];
    if (a + b < 20) {
      pooled_a += a;
      pooled_b += b;
      continue;
    }
    chi2 += static_cast<double>((a - b) * (a - b)) / static_cast<double>(a + b);
    ++bins;
  }
  if (pooled_a + pooled_b > 0) {
    chi2 += static_cast<double>((pooled_a - pooled_b) * (pooled_a - pooled_b)) /
            static_cast<double>(pooled_a + pooled_b);
    ++bins;
  }
  ASSERT_GE(bins, 5) << "the position's distribution is too concentrated to test";
  const double critical = gsl_cdf_chisq_Qinv(1e-3, bins - 1);
  EXPECT_LT(chi2, critical) << bins << " bins";
  RecordProperty("chi2", std::to_string(chi2) + " of " + std::to_string(critical));
}

INSTANTIATE_TEST_SUITE_P(sampler, SparseFrequencies,
                         testing::Values(FrequencyCase{"spread_K50", 50, false},
                                         FrequencyCase{"rare_word_K50", 50, true},
                                         FrequencyCase{"spread_K200", 200, false},
                                         // The smoothing bucket spans several blocks of topics.
                                         FrequencyCase{"rare_word_K200", 200, true}),
                         [](const testing::TestParamInfo<FrequencyCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace

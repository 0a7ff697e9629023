#include "sampler/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sampler/scratch.h"
#include "sampler/train_sweep.h"
#include "sampler_support.h"
#include "support/topic_pages.h"

namespace {

using Documents = std::vector<std::vector<int>>;

struct LikelihoodCase {
  std::string name;
  int K;
  Documents words;
  Documents topics;     // the topic of every position, in the layout of `words`
  std::string printed;  // the value as the driver prints it ("%lf"); "nan" for a NaN
};

void PrintTo(const LikelihoodCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<LikelihoodCase>& param) { return param.param.name; }

class LikelihoodTest : public testing::TestWithParam<LikelihoodCase> {};

// v = 3, alpha = 0.5, gamma = 0.1; the tables are filled from `topics` by hand.
TEST_P(LikelihoodTest, AveragesTheLogProbabilityOverAllPositions) {
  const LikelihoodCase& c = GetParam();
  CorpusPtr corpus(new_corpus());
  for (const std::vector<int>& words : c.words) {
    corpus->docs.push_back(document{static_cast<int>(words.size()), 0, words});
    corpus->total_words += static_cast<int>(words.size());
  }
  corpus->num_docs = static_cast<int>(c.words.size());
  TestState state(corpus.get(), c.K, 3, 1);
  state.model->alpha = 0.5;
  state.model->gamma = 0.1;
  Cts& counts = *state.counts;
  for (size_t d = 0; d < c.words.size(); ++d) {
    const int length = static_cast<int>(c.words[d].size());
    counts.doc_topic(static_cast<unsigned>(c.K), static_cast<unsigned>(d)) = length;
    counts.doc_len[d] = length;
    if (c.K == 0) continue;
    for (size_t i = 0; i < c.words[d].size(); ++i) {
      const int t = c.topics[d][i];
      counts.doc_topic(static_cast<unsigned>(t), static_cast<unsigned>(d)) += 1.0;
      counts.topic_word(t, c.words[d][i]) += 1;
      counts.topic_total[static_cast<size_t>(t)] += 1;
    }
  }

  const double result = kelvo_marg_lglihood1(corpus.get(), state.counts, state.model, 1);
  if (c.printed == "nan") {
    EXPECT_TRUE(std::isnan(result)) << result;
  } else {
    char printed[64];
    std::snprintf(printed, sizeof printed, "%lf", result);
    EXPECT_EQ(c.printed, printed);
  }
  const double other_flag = kelvo_marg_lglihood1(corpus.get(), state.counts, state.model, 0);
  EXPECT_EQ(0, std::memcmp(&result, &other_flag, sizeof(double))) << "the last argument changed the result";
}

// The worked example is ln(4/13) = -1.178655; with alpha added to the
// document-topic count it would print -0.773190.
INSTANTIATE_TEST_SUITE_P(
    sampler, LikelihoodTest,
    testing::Values(LikelihoodCase{"worked_example", 2, {{0, 1}}, {{0, 1}}, "-1.178655"},
                    LikelihoodCase{
                        "empty_documents_add_nothing", 2, {{}, {0, 1}, {}}, {{}, {0, 1}, {}}, "-1.178655"},
                    // Worked out by hand: each document reads its own column and length.
                    LikelihoodCase{"two_documents", 2, {{0, 1}, {2, 2, 0}}, {{0, 1}, {1, 1, 0}}, "-1.373527"},
                    LikelihoodCase{"no_topics", 0, {{0, 1}}, {{}}, "0.000000"},
                    LikelihoodCase{"no_word_positions", 2, {{}, {}}, {{}, {}}, "nan"}),
    case_name);

// The formula as written, every topic of every position, nothing formed ahead.
double literal_log_likelihood(const Corpus& corpus, const Cts& counts, const Model& model) {
  double S = 0.0;
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[static_cast<size_t>(d)];
    for (int i = 0; i < doc.length; ++i) {
      const int w = doc.words[static_cast<size_t>(i)];
      double p = 0.0;
      for (int k = 0; k < model.K; ++k)
        p += (model.gamma + counts.topic_word(k, w)) / (model.v * model.gamma + counts.topic_total[k]) *
             (counts.doc_topic(k, d) / (counts.doc_len[d] + model.K * model.alpha));
      if (p > 0) S += std::log(p);
    }
  }
  return S / static_cast<double>(corpus.total_words);
}

struct ExactnessCase {
  std::string name;
  int K;
  double gamma;
  int sweeps;
};

void PrintTo(const ExactnessCase& c, std::ostream* os) { *os << c.name; }

class LikelihoodExactness : public testing::TestWithParam<ExactnessCase> {};

// Absent topics are skipped only where that cannot change a bit; a topic-word
// factor that is not finite (gamma 0 with an empty topic: 0/0) takes every topic.
TEST_P(LikelihoodExactness, EqualsTheLiteralFormulaBitForBit) {
  const ExactnessCase& c = GetParam();
  CorpusPtr corpus = load_debian_small();
  TestState state(corpus.get(), c.K, kDebianSmallV, kDebianSmallL);
  state.model->gamma = c.gamma;
  quiet_init_state(state, 0, 0, 1);
  GlobRSwap glob(seeded_taus(11));
  vec.assign(static_cast<size_t>(c.K), 0.0);
  for (int s = 0; s < c.sweeps; ++s) trel_e_gibbs(state.model, state.counts, state.z, state.corpus);
  if (c.gamma == 0.0) {
    // Empty the last topic by moving its positions to topic 0.
    for (int d = 0; d < corpus->num_docs; ++d)
      for (int& t : state.z->z[static_cast<size_t>(d)])
        if (t == c.K - 1) t = 0;
    quiet_init_state(state, 0, 1, 0);
  }
  const double fast = kelvo_marg_lglihood1(corpus.get(), state.counts, state.model, 1);
  const double literal = literal_log_likelihood(*corpus, *state.counts, *state.model);
  // The counts counted from every position's topic, one document after the
  // other, instead of read from the matrix.
  std::vector<int> topics;
  std::vector<size_t> starts{0};
  for (const std::vector<int>& document_topics : test_support::topics_of(state.z->z)) {
    topics.insert(topics.end(), document_topics.begin(), document_topics.end());
    starts.push_back(topics.size());
  }
  const double counted = log_likelihood_sum(corpus.get(), DocumentTopics{topics.data(), starts.data()},
                                            state.counts, state.counts, state.model, all_documents(*corpus)) /
                         static_cast<double>(corpus->total_words);
  if (std::isnan(literal)) {
    EXPECT_TRUE(std::isnan(fast)) << fast;
    EXPECT_TRUE(std::isnan(counted)) << counted;
  } else {
    EXPECT_EQ(0, std::memcmp(&fast, &literal, sizeof(double))) << fast << " vs " << literal;
    EXPECT_EQ(0, std::memcmp(&counted, &literal, sizeof(double))) << counted << " vs " << literal;
  }
  std::vector<double>().swap(vec);
}

INSTANTIATE_TEST_SUITE_P(sampler, LikelihoodExactness,
                         testing::Values(ExactnessCase{"K10_after_sweeps", 10, 0.01, 3},
                                         ExactnessCase{"K50_after_sweeps", 50, 0.01, 3},
                                         ExactnessCase{"K50_at_initialisation", 50, 0.01, 0},
                                         ExactnessCase{"gamma_zero_with_an_empty_topic", 10, 0.0, 0}),
                         [](const testing::TestParamInfo<ExactnessCase>& param) { return param.param.name; });

}  // namespace

#include "sampler/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sampler_support.h"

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
  SamplerState state(corpus.get(), c.K, 3, 1);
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

}  // namespace

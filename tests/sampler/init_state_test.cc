#include "sampler/init_state.h"

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "numeric/rng.h"
#include "sampler_support.h"
#include "support/topic_pages.h"

namespace {

constexpr int kK = 4;
constexpr int kL = 3;
constexpr int kV = 7;
constexpr unsigned long kSeed = 20240611;

struct InitCase {
  std::string name;
  int D;
  // Documents band_first..band_last are sampled under a drawn class; an empty
  // band (first > last) means every document keeps its own label.
  int band_first;
  int band_last;
  int held_out;
  int keep_topics;
  int init_weights;
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<InitCase>& param) { return param.param.name; }

int uniform_index(int count, gsl_rng* r) {
  return static_cast<int>(std::floor(static_cast<double>(count) * gsl_rng_uniform(r)));
}

class InitStateTest : public testing::TestWithParam<InitCase> {};

// Replays the whole draw sequence with a generator of our own seeded the same
// way: the normals column by column (eta's L before eta_c's C), then the
// documents from the last to the first, each one's label draw before its topic
// draws. Any change of order, count or rounding moves every later value.
TEST_P(InitStateTest, ReplaysTheDrawSequenceAndCountsTheAssignment) {
  const InitCase& c = GetParam();
  // Lengths 3, 0, 1, 2 in turn: some documents of the band take a label draw
  // and no topic draw.
  CorpusPtr corpus = make_corpus(c.D, {3, 0, 1, 2}, kV, kL);
  TestState state(corpus.get(), kK, kV, kL);
  Model& model = *state.model;
  for (int l = 0; l < kL; ++l)
    for (int k = 0; k <= kK; ++k) model.eta[static_cast<size_t>(l)][static_cast<size_t>(k)] = 0.25 * l + k;
  for (int d = 0; d < c.D; ++d)
    for (size_t i = 0; i < state.z->z[static_cast<size_t>(d)].size(); ++i)
      state.z->z[static_cast<size_t>(d)][i] = static_cast<int>((static_cast<size_t>(d) + i) % kK);
  std::vector<std::vector<double>> eta = model.eta;
  std::vector<std::vector<double>> eta_c = model.eta_c;
  std::vector<std::vector<int>> z = test_support::topics_of(state.z->z);

  set_fixed_seed(static_cast<long>(kSeed));
  testing::internal::CaptureStdout();
  init_state_gibbs(state.model, state.counts, state.z, corpus.get(), c.held_out, c.keep_topics,
                   c.init_weights);
  EXPECT_EQ(">>>>>> Begin initialize the states ......\nThe seed for init_gibbs: " + std::to_string(kSeed) +
                "\n<<<<<< End initialization \n",
            testing::internal::GetCapturedStdout());

  gsl_rng* r = gsl_rng_alloc(gsl_rng_taus);
  gsl_rng_set(r, kSeed);
  if (c.init_weights) {
    for (int k = 0; k <= kK; ++k) {
      for (int l = 0; l < kL; ++l)
        eta[static_cast<size_t>(l)][static_cast<size_t>(k)] = gsl_ran_gaussian(r, 1.0);
      for (int cc = 0; cc < 2; ++cc)
        eta_c[static_cast<size_t>(cc)][static_cast<size_t>(k)] = gsl_ran_gaussian(r, 1.0);
    }
  }
  std::vector<int> y(static_cast<size_t>(c.D));
  for (int d = c.D - 1; d >= 0; --d) {
    const auto dd = static_cast<size_t>(d);
    y[dd] = (d >= c.band_first && d <= c.band_last) ? uniform_index(kL, r) : corpus->docs[dd].label;
    if (!c.keep_topics)
      for (int& t : z[dd]) t = uniform_index(kK, r);
  }
  gsl_rng_free(r);

  EXPECT_EQ(eta, model.eta);
  EXPECT_EQ(eta_c, model.eta_c);
  EXPECT_EQ(y, state.counts->y);
  EXPECT_EQ(z, test_support::topics_of(state.z->z));
  EXPECT_EQ("", counts_mismatch(*corpus, *state.counts, recount(*corpus, *state.z, kK, kV, c.held_out != 0)));
  EXPECT_EQ(std::vector<double>(static_cast<size_t>(c.D), 1.0), state.counts->lambda);
  std::vector<int> Cy(kL, 0);
  for (int label : y) Cy[static_cast<size_t>(label)] += 1;
  EXPECT_EQ(Cy, state.counts->Cy);
}

INSTANTIATE_TEST_SUITE_P(
    sampler, InitStateTest,
    testing::Values(
        // Fewer than 200 documents: no label is drawn.
        InitCase{"D150_own_labels", 150, 1, 0, 0, 0, 1}, InitCase{"D199_own_labels", 199, 1, 0, 0, 0, 1},
        InitCase{"D200_only_document_100_drawn", 200, 100, 100, 0, 0, 1},
        InitCase{"D250_documents_100_to_150_drawn", 250, 100, 150, 0, 0, 1},
        // Prediction flags: no normal draws, so the first draw is a topic of document D-1.
        InitCase{"without_weights", 250, 100, 150, 0, 0, 0},
        // Words stay out of topic_word and topic_total.
        InitCase{"held_out", 250, 100, 150, 1, 0, 0},
        // The stored topics are counted as they are; only normals and labels are drawn.
        InitCase{"keep_topics", 250, 100, 150, 0, 1, 1},
        // Only the label draws remain, the first one for document D-100.
        InitCase{"keep_topics_without_weights", 250, 100, 150, 0, 1, 0}),
    case_name);

class InitStateReset : public testing::TestWithParam<int> {};

// Every count is reset before the assignment is added in: tables full of
// stale values end exactly like fresh ones, for a held-out corpus too.
TEST_P(InitStateReset, TablesThatHeldCountsEndLikeFreshOnes) {
  const int held_out = GetParam();
  CorpusPtr corpus = load_debian_small();
  const int K = 10;
  TestState used(corpus.get(), K, kDebianSmallV, kDebianSmallL);
  set_fixed_seed(5);
  quiet_init_state(used, 0, 0, 1);

  Cts& stale = *used.counts;
  for (unsigned d = 0; d < stale.doc_topic.cols(); ++d)
    for (unsigned k = 0; k < stale.doc_topic.rows(); ++k) stale.doc_topic(k, d) = 7.5;
  for (int k = 0; k < K; ++k)
    for (int w = 0; w < kDebianSmallV; ++w) stale.topic_word(k, w) = 3;
  stale.topic_total.assign(stale.topic_total.size(), 11);
  stale.doc_len.assign(stale.doc_len.size(), 9);
  stale.lambda.assign(stale.lambda.size(), 0.25);
  stale.y.assign(stale.y.size(), 1);
  stale.Cy.assign(3, 40);
  quiet_init_state(used, held_out, 1, 0);

  TestState fresh(corpus.get(), K, kDebianSmallV, kDebianSmallL);
  fresh.z->z = test_support::topic_pages(test_support::topics_of(used.z->z));
  quiet_init_state(fresh, held_out, 1, 0);

  EXPECT_EQ("", cts_mismatch(*fresh.counts, *used.counts));
  EXPECT_EQ(
      "", counts_mismatch(*corpus, *used.counts, recount(*corpus, *used.z, K, kDebianSmallV, held_out != 0)));
}

INSTANTIATE_TEST_SUITE_P(sampler, InitStateReset, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::string(param.param ? "held_out" : "training");
                         });

}  // namespace

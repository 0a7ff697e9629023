// The held-out sweep and the held-out log-likelihood, in process.
#include <gsl/gsl_permutation.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_sf_log.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "model/counts.h"
#include "model/model.h"
#include "numeric/rng.h"
#include "sampler/held_out_sweep.h"
#include "sampler/likelihood.h"
#include "sampler/scratch.h"
#include "sampler/train_sweep.h"
#include "sampler_support.h"
#include "support/topic_pages.h"

namespace {

using test_support::make_corpus;

// Word ids run from 0 to kWords - 1. The training documents use 0 to 4, so the last id is free for
// the unseen word.
constexpr int kTopics = 3;
constexpr int kWords = 6;
constexpr int kUnseenWord = 5;  // no training document uses it

// A trained state (one training sweep) and a held-out corpus initialised
// against it, both under one model.
class HeldOutSweep : public ::testing::Test {
 protected:
  // The order matters: the seed is fixed before initialisation draws topics and weights, and vec
  // needs one slot per topic before a sweep runs.
  void SetUp() override {
    set_fixed_seed(11);
    quiet_init_state(trained, 0, 0, 1);
    vec.resize(kTopics);
    trel_e_gibbs(trained.model, trained.counts, trained.z, trained.corpus);
  }

  void hold_out(const std::vector<std::pair<int, std::vector<int>>>& docs) {
    held = std::make_unique<TestState>(make_corpus(docs), trained, TestState::CorpusOwner::state);
    // The flags mean held-out, draw fresh topics, and draw no weights. Drawing weights here would
    // overwrite those of the model shared with the trained state.
    quiet_init_state(*held, 1, 0, 0);
  }

  GlobRSwap glob{seeded_taus(11)};
  TestState trained{
      make_corpus({{0, {0, 1, 1, 2, 0}}, {1, {3, 4, 4, 3}}, {0, {2, 2, 0, 1, 1, 4}}, {1, {3, 0}}}),
      random_init(kTopics, kWords, 1.0, 1, 1.0, 2.0, 1.0, 0.5, 0.1), TestState::CorpusOwner::state};
  // Declared last, so it is destroyed before the trained state whose model it uses.
  std::unique_ptr<TestState> held;  // under the model of `trained`
};

TEST_F(HeldOutSweep, LeavesTrainingCountsAloneAndKeepsItsDocumentCounts) {
  hold_out({{0, {0, 5, 1, 1, 3}}, {1, {}}, {1, {4, 4, 2, 5, 0, 3, 3}}});
  const Cts& trained_counts = *trained.counts;
  // trained_counts refers to the live counts, so the values to compare with are taken by value
  // before the sweeps.
  const TopicWordTable words_before = trained_counts.topic_word;
  const std::vector<int> totals_before = trained_counts.topic_total;
  const scythe::Matrix<double> doc_topic_before = trained_counts.doc_topic;
  const std::vector<std::vector<int>> train_topics_before = test_support::topics_of(trained.z->z);
  const std::vector<std::vector<int>> test_topics_before = test_support::topics_of(held->z->z);

  for (int sweep = 0; sweep < 5; ++sweep)
    held_out_gibbs(held->model, held->counts, held->z, held->corpus, trained.counts);

  for (int w = 0; w < kWords; ++w)
    for (int k = 0; k < kTopics; ++k) {
      EXPECT_EQ(trained_counts.topic_word(k, w), words_before(k, w)) << "topic " << k << ", word " << w;
      // The held-out state's own word table stays at zero, because its words are left out at
      // initialisation and the sweep must not add them.
      EXPECT_EQ(held->counts->topic_word(k, w), 0) << "topic " << k << ", word " << w;
    }
  EXPECT_EQ(trained_counts.topic_total, totals_before);
  EXPECT_EQ(held->counts->topic_total, std::vector<int>(kTopics, 0));
  EXPECT_TRUE(trained_counts.doc_topic.equals(doc_topic_before));
  EXPECT_EQ(test_support::topics_of(trained.z->z), train_topics_before);

  // Without this check, a sweep that did nothing would pass all the comparisons with the earlier
  // state.
  EXPECT_NE(test_support::topics_of(held->z->z), test_topics_before) << "five sweeps moved no held-out topic";
  for (int d = 0; d < held->corpus->num_docs; ++d) {
    std::vector<double> tally(kTopics, 0.0);
    for (const int topic : held->z->z[d]) tally[static_cast<size_t>(topic)] += 1.0;
    for (int k = 0; k < kTopics; ++k) EXPECT_EQ(held->counts->doc_topic(k, d), tally[k]) << "document " << d;
    // doc_topic has one row more than there are topics, and row kTopics holds the document length.
    // The first document has five words, so its entry is 5; the empty one has 0 in every row.
    EXPECT_EQ(held->counts->doc_topic(kTopics, d), held->corpus->docs[d].length) << "document " << d;
  }
}

struct WeightCase {
  const char* name;
  int word;
};

class HeldOutWeights : public HeldOutSweep, public ::testing::WithParamInterface<WeightCase> {};

// A one-word document has no other position, so the weights left in vec are
// alpha * (T[j][w] + gamma) / (S[j] + v * gamma), normalised.
TEST_P(HeldOutWeights, OneWordDocumentGetsTheSmoothedTrainedWeights) {
  const int w = GetParam().word;
  const Cts& trained_counts = *trained.counts;
  // For the unseen word the count term is 0, so the weights differ between topics only through the
  // topic totals.
  if (w == kUnseenWord) {
    for (int k = 0; k < kTopics; ++k) ASSERT_EQ(trained_counts.topic_word(k, w), 0);
  }
  // With equal totals, topics 0 and 1 would get the same unseen-word weight, and a mix-up between
  // them could go unnoticed.
  ASSERT_NE(trained_counts.topic_total[0], trained_counts.topic_total[1])
      << "totals too alike to show the weights";
  hold_out({{0, {w}}});
  held_out_gibbs(held->model, held->counts, held->z, held->corpus, trained.counts);

  const Model& model = *trained.model;
  std::vector<double> expected(kTopics);
  double sum = 0.0;
  for (int j = 0; j < kTopics; ++j) {
    // The 0.0 is the count of the document's other positions on topic j. With v = 6 and gamma =
    // 0.1, a topic total of 4 gives an unseen-word weight of 0.5 * 0.1 / 4.6 before normalising.
    expected[j] = (model.alpha + 0.0) * (trained_counts.topic_word(j, w) + model.gamma) /
                  (trained_counts.topic_total[j] + model.v * model.gamma);
    sum += expected[j];
  }
  for (int j = 0; j < kTopics; ++j) EXPECT_DOUBLE_EQ(vec[j], expected[j] / sum) << "topic " << j;
}

void PrintTo(const WeightCase& c, std::ostream* out) { *out << c.name; }

// Word 4 occurs three times in the training documents, so at least one topic has a nonzero count
// for it.
INSTANTIATE_TEST_SUITE_P(Words, HeldOutWeights,
                         ::testing::Values(WeightCase{"UnseenWord", kUnseenWord}, WeightCase{"SeenWord", 4}),
                         [](const ::testing::TestParamInfo<WeightCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// With one topic every draw is forced, yet each position still takes its
// uniform draw after the document's shuffle; an empty document takes none.
TEST(HeldOutSweepOneTopic, KeepsTopicZeroAndStillDraws) {
  set_fixed_seed(5);
  GlobRSwap glob(seeded_taus(5));
  TestState trained(make_corpus({{0, {0, 1, 2}}}), random_init(1, 4, 1.0, 0, 1.0, 1.0, 1.0, 0.5, 0.1),
                    TestState::CorpusOwner::state);
  quiet_init_state(trained, 0, 0, 1);
  TestState held(make_corpus({{0, {3, 1, 1}}, {0, {}}, {0, {2, 0}}}), trained, TestState::CorpusOwner::state);
  quiet_init_state(held, 1, 0, 0);
  vec.resize(1);

  // The copy is taken after both initialisations and just before the sweep, so the twin starts
  // from the state the sweep starts from.
  const test_support::Rng twin = copy_of(glob_r);
  held_out_gibbs(held.model, held.counts, held.z, held.corpus, trained.counts);
  // These are the lengths of the non-empty documents, in corpus order; the empty one between them
  // must use no draws.
  for (const size_t n : {3u, 2u}) {
    gsl_permutation* order = gsl_permutation_alloc(n);
    gsl_permutation_init(order);
    // The real shuffle is replayed because it uses the generator itself, n - 1 bounded integers
    // for n items. Guessing a number of raw draws could leave the twin out of step.
    gsl_ran_shuffle(twin.get(), order->data, n, sizeof(size_t));
    gsl_permutation_free(order);
    for (size_t i = 0; i < n; ++i) gsl_rng_uniform(twin.get());
  }
  // Reading advances both generators, so a single extra or missing draw in the sweep would shift
  // the sequences apart.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(gsl_rng_get(glob_r), gsl_rng_get(twin.get())) << "draw " << i << " after the sweep";
  EXPECT_EQ(test_support::topics_of(held.z->z), (std::vector<std::vector<int>>{{0, 0, 0}, {}, {0, 0}}));
}

// Passing the training counts in both roles must reproduce the training value. The comparison is
// exact, so even a rounding difference fails.
TEST_F(HeldOutSweep, LikelihoodAgainstItsOwnCountsIsTheTrainingOne) {
  EXPECT_EQ(kelvo_held_out_lglihood(trained.corpus, trained.counts, trained.counts, trained.model),
            kelvo_marg_lglihood1(trained.corpus, trained.counts, trained.model, 1));
}

// Training: words 0 and 1 on topics 0 and 1 (K = 2, v = 3, alpha 0.5,
// gamma 0.1). Held out: word 2, never trained, on topic 0, so
// p = (0.1 / 1.3) * (1 / (1 + 2 * 0.5)) = 1/26.
TEST(HeldOutLikelihood, UsesTrainedWordCountsAndHeldOutDocumentCounts) {
  TestState trained(make_corpus({{0, {0, 1}}}), random_init(2, 3, 1.0, 0, 1.0, 1.0, 1.0, 0.5, 0.1),
                    TestState::CorpusOwner::state);
  // The counts are set by hand without any initialisation, so the topic totals must agree with the
  // word table: one word on each topic.
  trained.counts->topic_word(0, 0) = 1;
  trained.counts->topic_word(1, 1) = 1;
  trained.counts->topic_total = {1, 1};
  TestState held(make_corpus({{0, {2}}}), trained, TestState::CorpusOwner::state);
  held.counts->doc_topic(0, 0) = 1.0;
  // Row 2 is the length row, since K = 2. It and doc_len must both say one word.
  held.counts->doc_topic(2, 0) = 1.0;
  held.counts->doc_len[0] = 1;

  // This is ln(1/26). The trained total gives the denominator 1 + 3 * 0.1 = 1.3; a total of 0
  // would give 0.3 and a clearly different result.
  EXPECT_NEAR(kelvo_held_out_lglihood(held.corpus, held.counts, trained.counts, trained.model), -3.258097,
              5e-7);
}

}  // namespace

// Restoring a trained model and its counts, and the class a prediction gives.
#include "model/model_reader.h"

#include <gtest/gtest.h>

#include "corpus/vocabulary.h"
#include "model/assignment_file.h"
#include "model/model_files.h"
#include "model/prediction.h"
#include "numeric/rng.h"
#include "sampler/init_state.h"
#include "sampler/scratch.h"
#include "sampler/train_sweep.h"
#include "support/generators.h"
#include "support/test_state.h"
#include "support/test_support.h"

namespace {

using test_support::CorpusPtr;
using test_support::GlobRSwap;
using test_support::make_corpus;
using test_support::seeded_taus;
using test_support::TempDir;
using test_support::TestState;

// Values with at most six decimals come back exactly.
TEST(ReadModel, RestoresWhatSaveModelWrote) {
  // Labels 0 and 3 leave classes 1 and 2 without a document, yet four classes are expected back.
  // Word id 6 is the largest that a vocabulary of 7 allows.
  const TestState state(make_corpus({{0, {1, 2}}, {3, {6}}}),
                        random_init(3, 7, 0.25, 2, 1.5, 4.0, 0.75, 0.5, 0.125),
                        TestState::CorpusOwner::state);
  Model* saved = state.model;
  saved->omega = 2.5;
  // The loop runs to K inclusive because the last column is the constant's weight. Each value has
  // three decimals, so text with six loses nothing: class 1, column 3 gives 1.5 - 0.25 - 0.001 =
  // 1.249.
  for (int l = 0; l < saved->L; ++l)
    for (int k = 0; k <= saved->K; ++k) saved->eta[l][k] = 0.5 * k - 0.25 * l - 0.001;
  // Cy gets one entry for each of the L classes before saving; its values do not matter to the
  // checks below, which read only the model.
  state.counts->Cy.assign(static_cast<size_t>(saved->L), 0);
  const TempDir scratch;
  const std::string dir = scratch.path().string();
  save_model(saved, state.counts, state.corpus->num_docs, dir.c_str());

  Model* model = read_model(dir.c_str());
  EXPECT_EQ(model->v, 7);
  EXPECT_EQ(model->K, 3);
  EXPECT_EQ(model->alpha, 0.5);
  EXPECT_EQ(model->gamma, 0.125);
  EXPECT_EQ(model->c, 0.25);
  EXPECT_EQ(model->C, 2);
  EXPECT_EQ(model->L, 4);
  EXPECT_EQ(model->num_classes, 4);
  EXPECT_EQ(model->ell, 1.5);
  EXPECT_EQ(model->nu, 0.75);
  EXPECT_EQ(model->omega, 2.5);
  EXPECT_EQ(model->eta, saved->eta);
  // The six saved files hold no eta_c, so it comes back as C = 2 rows of K + 1 = 4 zeros. The
  // score tables come back with their outer size alone: L = 4 and C = 2 empty rows.
  EXPECT_EQ(model->eta_c, std::vector<std::vector<double>>(2, std::vector<double>(4, 0.0)));
  EXPECT_EQ(model->eta_score, std::vector<std::vector<double>>(4));
  EXPECT_EQ(model->eta_c_score, std::vector<std::vector<double>>(2));
  free_model(model);
}

// The leading share of the documents of the example corpus.
Corpus* example_corpus(double share) {
  // The caller owns the returned corpus; the test below hands one to its TestState and the other
  // to a CorpusPtr.
  Corpus* corpus = new_corpus();
  read_data(KELVO_EXAMPLES "/debian-small/data", "train.txt", nullptr, corpus, nullptr, share);
  return corpus;
}

// A training run on the first 80% of the example corpus, its "z.txt" saved;
// the counts rebuilt from the whole file must be the ones it ended with.
TEST(ReadTrainedCounts, EqualTheCountsTheTrainingRunEndedWith) {
  // The vocabulary is read for its size alone and freed at once.
  vocabulary* vocab = read_vocabulary(KELVO_EXAMPLES "/debian-small/vocab.txt");
  const int v = vocab->size;
  free_vocabulary(vocab);
  TestState trained(example_corpus(0.8), random_init(10, v, 1.0, 2, 1.0, 10.0, 1.0, 0.5, 0.01),
                    TestState::CorpusOwner::state);
  const CorpusPtr whole(example_corpus(1.0));
  // Without documents beyond the trained ones, the test could not tell whether the rebuild stops
  // at the right document.
  ASSERT_LT(trained.corpus->num_docs, whole->num_docs);

  set_fixed_seed(3);
  const GlobRSwap glob(seeded_taus(3));
  Model* model = trained.model;
  init_state_gibbs(model, trained.counts, trained.z, trained.corpus, 0, 0, 1);
  // vec is shared state from outside this test, so it is sized to K entries before the first sweep
  // rather than trusting what an earlier test left.
  vec.resize(static_cast<size_t>(model->K));
  for (int sweep = 0; sweep < 3; ++sweep) trel_e_gibbs(model, trained.counts, trained.z, trained.corpus);
  const TempDir scratch;
  const std::string run_dir = scratch.path().string();
  // Saved after the last sweep, so that the file and trained.counts describe the same assignment.
  write_assignment(trained.corpus, trained.z, run_dir + "/z.txt");

  // The corpus passed is the whole one, while the file holds topics for the training documents
  // only; the count of trained documents tells the reader where to stop.
  Cts* restored = read_trained_counts(model, whole.get(), trained.corpus->num_docs, run_dir);
  for (int w = 0; w < model->v; ++w)
    for (int k = 0; k < model->K; ++k)
      ASSERT_EQ(restored->topic_word(k, w), trained.counts->topic_word(k, w))
          << "topic " << k << ", word " << w;
  EXPECT_EQ(restored->topic_total, trained.counts->topic_total);
  // Only the topic-word side is restored: the document table has no columns.
  EXPECT_EQ(restored->doc_topic.cols(), 0u);
  free_cts(restored, whole.get(), model->K);
}

struct ClassCase {
  const char* name;
  std::vector<std::vector<double>> eta;  // three classes, weights for two topics and the constant
  // Their sum is the document length, so both must be whole numbers; 0 and 0 make an empty
  // document.
  double topic0, topic1;                 // the document's topic counts
  int expected;
};

void PrintTo(const ClassCase& c, std::ostream* out) { *out << c.name; }

class PredictedClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(PredictedClass, TakesTheLargestScore) {
  const ClassCase& c = GetParam();
  const int length = static_cast<int>(c.topic0 + c.topic1);
  // Every word is id 0 of a one-word vocabulary: only the number of words matters, since the topic
  // counts are set by hand below.
  const TestState state(make_corpus({{0, std::vector<int>(static_cast<size_t>(length), 0)}}),
                        random_init(2, 1, 1.0, 0, 1.0, 3.0, 1.0, 0.5, 0.1), TestState::CorpusOwner::state);
  state.model->eta = c.eta;
  Cts& counts = *state.counts;
  counts.doc_topic(0, 0) = c.topic0;
  counts.doc_topic(1, 0) = c.topic1;
  // Row K of doc_topic holds the length and must agree with doc_len and with the sum of the topic
  // rows.
  counts.doc_topic(2, 0) = length;
  counts.doc_len[0] = length;

  // With counts 1 and 3 the shares are 0.25 and 0.75, so the first case scores 0.25, 0.75, 0.4 and
  // gives class 1, while a constant of 0.9 makes class 2 win. In the tie, classes 1 and 2 both
  // score 0.5 and the smaller id is taken. The empty document must not divide by its length 0: the
  // constants -1, 0.5, 0.2 alone give class 1.
  EXPECT_EQ(predicted_class(state.model, state.counts, 0), c.expected);
}

// Scores are sum_k eta[l][k] * count_k / length + eta[l][2].
INSTANTIATE_TEST_SUITE_P(
    Cases, PredictedClass,
    ::testing::Values(
        ClassCase{"TopicWeightsDecide", {{1, 0, 0}, {0, 1, 0}, {0, 0, 0.4}}, 1, 3, 1},
        ClassCase{"ConstantWeightCounts", {{1, 0, 0}, {0, 1, 0}, {0, 0, 0.9}}, 1, 3, 2},
        ClassCase{"TieGoesToTheFirstClass", {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}}, 2, 2, 1},
        ClassCase{"EmptyDocumentScoresTheConstantOnly", {{5, 5, -1}, {-5, -5, 0.5}, {0, 0, 0.2}}, 0, 0, 1}),
    [](const ::testing::TestParamInfo<ClassCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace

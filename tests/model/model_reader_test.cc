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
#include "support/test_support.h"

namespace {

using test_support::make_corpus;
using test_support::TempDir;

// Values with at most six decimals come back exactly.
TEST(ReadModel, RestoresWhatSaveModelWrote) {
  Model* saved = random_init(3, 7, 0.25, 2, 1.5, 4.0, 0.75, 0.5, 0.125);
  saved->omega = 2.5;
  for (int l = 0; l < saved->L; ++l)
    for (int k = 0; k <= saved->K; ++k) saved->eta[l][k] = 0.5 * k - 0.25 * l - 0.001;
  Corpus* corpus = make_corpus({{0, {1, 2}}, {3, {6}}});
  Cts* counts = new_cts(saved->K, saved->v, corpus);
  counts->Cy.assign(static_cast<size_t>(saved->L), 0);
  const TempDir scratch;
  const std::string dir = scratch.path().string();
  save_model(saved, counts, corpus->num_docs, dir.c_str());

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
  EXPECT_EQ(model->eta_c, std::vector<std::vector<double>>(2, std::vector<double>(4, 0.0)));
  EXPECT_EQ(model->eta_score, std::vector<std::vector<double>>(4));
  EXPECT_EQ(model->eta_c_score, std::vector<std::vector<double>>(2));

  free_model(model);
  free_cts(counts, corpus, saved->K);
  free_corpus(corpus);
  free_model(saved);
}

// A training run on the first 80% of the example corpus, its "z.txt" saved;
// the counts rebuilt from the whole file must be the ones it ended with.
TEST(ReadTrainedCounts, EqualTheCountsTheTrainingRunEndedWith) {
  const std::string data = std::string(KELVO_EXAMPLES) + "/debian-small/data";
  Corpus* train = new_corpus();
  read_data(data.c_str(), "train.txt", nullptr, train, nullptr, 0.8);
  Corpus* whole = new_corpus();
  read_data(data.c_str(), "train.txt", nullptr, whole, nullptr, 1.0);
  vocabulary* vocab = read_vocabulary((std::string(KELVO_EXAMPLES) + "/debian-small/vocab.txt").c_str());
  ASSERT_LT(train->num_docs, whole->num_docs);

  set_fixed_seed(3);
  initial_rng();
  Model* model = random_init(10, vocab->size, 1.0, 2, 1.0, 10.0, 1.0, 0.5, 0.01);
  Cts* counts = new_cts(model->K, model->v, train);
  assignment* z = new_assignment(train);
  init_state_gibbs(model, counts, z, train, 0, 0, 1);
  vec.resize(static_cast<size_t>(model->K));
  for (int sweep = 0; sweep < 3; ++sweep) trel_e_gibbs(model, counts, z, train);
  const TempDir scratch;
  const std::string run_dir = scratch.path().string();
  save_topic_assignmnet(train, z, run_dir.c_str());

  Cts* restored = read_trained_counts(model, whole, train->num_docs, run_dir);
  for (int w = 0; w < model->v; ++w)
    for (int k = 0; k < model->K; ++k)
      ASSERT_EQ(restored->topic_word(k, w), counts->topic_word(k, w)) << "topic " << k << ", word " << w;
  EXPECT_EQ(restored->topic_total, counts->topic_total);
  EXPECT_EQ(restored->doc_topic.cols(), 0u);

  free_cts(restored, whole, model->K);
  free_corpus(whole);
  free_assignment(z, train);
  free_cts(counts, train, model->K);
  free_corpus(train);
  free_model(model);
  free_vocabulary(vocab);
  free_rng();
}

struct ClassCase {
  const char* name;
  std::vector<std::vector<double>> eta;  // three classes, weights for two topics and the constant
  double topic0, topic1;                 // the document's topic counts
  int expected;
};

void PrintTo(const ClassCase& c, std::ostream* out) { *out << c.name; }

class PredictedClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(PredictedClass, TakesTheLargestScore) {
  const ClassCase& c = GetParam();
  Model* model = random_init(2, 1, 1.0, 0, 1.0, 3.0, 1.0, 0.5, 0.1);
  model->eta = c.eta;
  const int length = static_cast<int>(c.topic0 + c.topic1);
  Corpus* corpus = make_corpus({{0, std::vector<int>(static_cast<size_t>(length), 0)}});
  Cts* counts = new_cts(2, 1, corpus);
  counts->doc_topic(0, 0) = c.topic0;
  counts->doc_topic(1, 0) = c.topic1;
  counts->doc_topic(2, 0) = length;
  counts->doc_len[0] = length;

  EXPECT_EQ(predicted_class(model, counts, 0), c.expected);

  free_cts(counts, corpus, 2);
  free_corpus(corpus);
  free_model(model);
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

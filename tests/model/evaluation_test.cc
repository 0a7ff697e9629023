// The evaluation of predicted classes: a hand-worked example with an unknown
// label, a class never predicted and a class without support, and the exact
// text of "predict_eval.txt".
#include "model/evaluation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Labels of seven documents (one unknown) and their predicted classes, L = 4:
// class 2 is never predicted, class 3 has no support.
//   label:     0 0 1 1 2 -1 0
//   predicted: 0 1 1 3 0  2 0
Evaluation worked_example() {
  return evaluate({0, 0, 1, 1, 2, -1, 0}, {0, 1, 1, 3, 0, 2, 0}, 4, {1, 0, 1, 2, 1, 0});
}

TEST(Evaluation, CountsOnlyKnownLabels) {
  const Evaluation e = worked_example();
  EXPECT_EQ(e.scored, 6);
  EXPECT_EQ(e.correct, 3);
  EXPECT_DOUBLE_EQ(e.accuracy, 0.5);
  EXPECT_DOUBLE_EQ(e.chance, 0.25);
  // training labels 1 0 1 2 1 0: class 1 three times out of six
  EXPECT_EQ(e.commonest, 1);
  EXPECT_DOUBLE_EQ(e.commonest_share, 0.5);
  const std::vector<std::vector<int>> confusion = {{2, 1, 0, 0}, {0, 1, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  EXPECT_EQ(e.confusion, confusion);
}

TEST(Evaluation, PerClassRatesAreZeroWithoutPredictionsOrSupport) {
  const Evaluation e = worked_example();
  // class 0: predicted 3 times, 2 right, support 3
  EXPECT_DOUBLE_EQ(e.precision[0], 2.0 / 3);
  EXPECT_DOUBLE_EQ(e.recall[0], 2.0 / 3);
  EXPECT_DOUBLE_EQ(e.f1[0], 2.0 / 3);
  // class 1: predicted twice, 1 right, support 2
  EXPECT_DOUBLE_EQ(e.f1[1], 0.5);
  // class 2 is never predicted; class 3 is predicted once but has no support
  EXPECT_EQ(e.precision[2], 0.0);
  EXPECT_EQ(e.recall[2], 0.0);
  EXPECT_EQ(e.f1[2], 0.0);
  EXPECT_EQ(e.precision[3], 0.0);
  EXPECT_EQ(e.recall[3], 0.0);
  EXPECT_EQ(e.support, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_DOUBLE_EQ(e.macro_f1, (2.0 / 3 + 0.5) / 4);
}

TEST(Evaluation, TiesOfTheCommonestClassGoToTheSmallestId) {
  EXPECT_EQ(evaluate({0}, {0}, 3, {2, 1, 2, 1}).commonest, 1);
}

TEST(Evaluation, NothingScoredGivesZeroRates) {
  const Evaluation e = evaluate({-1, -1}, {1, 0}, 2, {0, 1});
  EXPECT_EQ(e.scored, 0);
  EXPECT_EQ(e.accuracy, 0.0);
  EXPECT_EQ(e.macro_f1, 0.0);
}

TEST(Evaluation, AccuracyOfARangeSkipsUnknownLabels) {
  const std::vector<int> labels = {0, 1, -1, 1};
  const std::vector<int> predicted = {0, 0, 1, 1};
  EXPECT_DOUBLE_EQ(accuracy_of(labels, predicted, 1, 4), 0.5);
  EXPECT_EQ(accuracy_of(labels, predicted, 2, 3), 0.0);
}

TEST(Evaluation, FileHoldsTheFixedLayout) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "predict_eval.txt").string();
  write_evaluation(worked_example(), path);
  EXPECT_EQ(test_support::read_file(path),
            "scored documents: 6\n"
            "accuracy: 0.500000\n"
            "chance: 0.250000\n"
            "commonest class: 1 0.500000\n"
            "macro F1: 0.291667\n"
            "class precision recall F1 support\n"
            "0 0.666667 0.666667 0.666667 3\n"
            "1 0.500000 0.500000 0.500000 2\n"
            "2 0.000000 0.000000 0.000000 1\n"
            "3 0.000000 0.000000 0.000000 0\n"
            "confusion matrix (rows: label, columns: predicted class)\n"
            "2 1 0 0 \n"
            "0 1 0 1 \n"
            "1 0 0 0 \n"
            "0 0 0 0 \n");
}

TEST(Evaluation, PredictedClassOfFeaturesTakesTheFirstBestOnTies) {
  Model* model = random_init(2, 3, 1.0, 0, 1.0, 3.0, 1.0, 0.5, 0.01);
  model->eta = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.5}, {0.0, 1.0, 0.5}};
  const double mostly_first[] = {0.9, 0.1, 1.0};
  const double mostly_second[] = {0.2, 0.8, 1.0};
  EXPECT_EQ(predicted_class_of(*model, mostly_first), 0);
  EXPECT_EQ(predicted_class_of(*model, mostly_second), 1);
  free_model(model);
}

}  // namespace

/*
 * Carries a prediction from its input corpus to its result files. take_labels runs before the
 * sampler state is built, then one after_sweep overload follows each sweep and feeds a running sum
 * of feature rows. classes turns the resulting mean into one class per row, and
 * write_evaluated_predictions scores those classes against the labels set aside at the start.
 */
#include "run/evaluated_prediction.h"

#include <sys/stat.h>

#include <cstdio>

#include "files/fail.h"
#include "model/evaluation.h"
#include "model/prediction.h"
#include "run/learned_training.h"

Corpus* read_predicted_corpus(const RunPlan& plan, const WordsToKeep* words) {
  const std::string path = plan.corpus_file(plan.predict_file);
  struct stat info;
  // stat follows symbolic links, so a link to a regular file passes, while a directory stops the
  // run as a missing file does.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    fail(path, "cannot open the corpus named by --predict-file");
  Corpus* corpus = new_corpus();
  read_data(plan.data_dir, plan.predict_file, nullptr, corpus, nullptr, 1.0, words);
  return corpus;
}

// Call it once per corpus: labels 2, -1, 0 are returned as such but left as 2, 0, 0, so a second
// call would lose the unknown one.
std::vector<int> take_labels(Corpus& corpus) {
  std::vector<int> labels;
  for (document& doc : corpus.docs) {
    labels.push_back(doc.label);
    if (doc.label < 0) doc.label = 0;
  }
  return labels;
}

void ProportionAverage::after_sweep(int i, const SamplerState& state) {
  document_features(state, last_);
  keep(i);
}

// Rows are numbered from mine.first: with mine 10 to 14 (end excluded) and K = 4, document 12
// starts at x[10].
void ProportionAverage::after_sweep(int i, const SamplerState& state, DocumentRange mine) {
  last_.D = mine.end - mine.first;
  last_.dim = state.model().K + 1;
  last_.x.assign(static_cast<size_t>(last_.D) * static_cast<size_t>(last_.dim), 0.0);
  for (int d = mine.first; d < mine.end; ++d)
    counted_feature_row(
        state, d, state.z().z[d].data(),
        last_.x.data() + static_cast<size_t>(d - mine.first) * static_cast<size_t>(last_.dim));
  keep(i);
}

// A sweep that is not kept still leaves its rows in last_, the fallback of features(). The first
// kept one is copied to give sum_ its shape. sum_ stays undivided, so the mean is right after
// every kept sweep: values 1 and 2 give 3 / 2 = 1.5.
void ProportionAverage::keep(int i) {
  if (!kept_iteration(i, plan_.settings.burn_in, plan_.settings.sampling_lag)) return;
  if (kept_ == 0)
    sum_ = last_;
  else
    for (size_t n = 0; n < sum_.x.size(); ++n) sum_.x[n] += last_.x[n];
  ++kept_;
  mean_ = sum_;
  for (double& x : mean_.x) x /= kept_;
}

std::vector<int> ProportionAverage::classes(const Model& model) const {
  const LabelledFeatures& averaged = features();
  std::vector<int> classes;
  for (int d = 0; d < averaged.D; ++d)
    classes.push_back(predicted_class_of(model, averaged.x.data() + static_cast<size_t>(d) * averaged.dim));
  return classes;
}

void write_evaluated_predictions(const RunPlan& plan, const SamplerState& state, DocumentFiles& files,
                                 const std::vector<int>& classes, const PredictionLabels& known) {
  const RunDirectory& dir = plan.run_dir;
  const Corpus& corpus = state.corpus();
  const Model& model = state.model();
  files.write_topics(dir.predicted_topics());
  files.write_counts(dir.predicted_counts());
  write_predicted_classes(classes, dir.predicted_classes());

  // Scoring takes known.labels because in the corpus an unknown label already reads as class 0.
  const Evaluation evaluation = evaluate(known.labels, classes, model.L, known.training_labels);
  std::printf("prediction accuracy: %lf\n", evaluation.accuracy);
  // With 100 documents and a share of 80 this scores 80..99; a full share would leave an empty
  // range.
  if (known.training_file && known.training_share < corpus.num_docs)
    std::printf("prediction accuracy outside the training share: %lf (documents %d..%d)\n",
                accuracy_of(known.labels, classes, known.training_share, corpus.num_docs),
                known.training_share, corpus.num_docs - 1);
  print_evaluation(evaluation);
  write_evaluation(evaluation, dir.prediction_evaluation());
}

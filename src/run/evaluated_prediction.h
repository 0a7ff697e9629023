#pragma once
// The prediction of --predict-file and of -p --learn-weights: topic
// proportions averaged over the kept sweeps, the classes the model's weights
// give them, and their evaluation against the known labels.
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "model/model.h"
#include "run/document_files.h"
#include "run/plan.h"
#include "sampler/state.h"
#include "sampler/weight_step.h"

// The corpus --predict-file names, from the data directory, with the words
// of the documents `words` chooses (null: of all); a file that cannot be
// opened stops the run naming it.
Corpus* read_predicted_corpus(const RunPlan& plan, const WordsToKeep* words);

// The labels of the corpus as read (-1: unknown); every unknown label is then
// set to 0 in the corpus, because the state initialisation counts documents
// per class (the prediction sweep never reads a label).
std::vector<int> take_labels(Corpus& corpus);

// The mean of every document's features x_d over the kept sweeps.
class ProportionAverage {
 public:
  explicit ProportionAverage(const RunPlan& plan) : plan_(plan) {}
  // After sweep i (from 1) of the prediction.
  void after_sweep(int i, const SamplerState& state);
  // The same over ranks, where the state keeps only the documents `mine`
  // and no document-topic matrix: the rows of those documents alone, their
  // counts counted from their topics.
  void after_sweep(int i, const SamplerState& state, DocumentRange mine);
  // The mean over the kept sweeps; those of the last sweep when none was kept.
  const LabelledFeatures& features() const { return kept_ > 0 ? mean_ : last_; }
  // The class the model's weights give each averaged document (over ranks,
  // each of this rank's documents).
  std::vector<int> classes(const Model& model) const;

 private:
  const RunPlan& plan_;
  LabelledFeatures last_;
  LabelledFeatures sum_;
  LabelledFeatures mean_;
  int kept_ = 0;

  void keep(int i);
};

// What a prediction knows of the documents it predicts.
struct PredictionLabels {
  std::vector<int> labels;           // of the predicted documents, -1 unknown
  std::vector<int> training_labels;  // of the documents the training run sampled
  // The predicted documents are those of the training file, whose first
  // `training_share` documents the training run sampled.
  bool training_file = false;
  int training_share = 0;
};

// "predict_z.txt", "predict_n.txt" (the last sweep, through `files`),
// "predict_y.txt" (`classes`, those of the averaged features of every
// document), "prediction accuracy: %lf" over the scored documents (and, for
// the training file with a training share below all, over the documents
// outside it), the evaluation block and "predict_eval.txt". On rank 0; the
// other ranks have formatted their parts of the first two.
void write_evaluated_predictions(const RunPlan& plan, const SamplerState& state, DocumentFiles& files,
                                 const std::vector<int>& classes, const PredictionLabels& known);

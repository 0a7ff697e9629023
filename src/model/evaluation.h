#pragma once
// How well predicted classes match the labels of the documents predicted, and
// the file "predict_eval.txt". A label of -1 means unknown: such documents
// are predicted but not scored.
#include <string>
#include <vector>

#include "model/model.h"

struct Evaluation {
  int L = 0;
  int scored = 0;  // documents with a known label
  int correct = 0;
  double accuracy = 0.0;  // correct / scored; 0 when nothing is scored
  double chance = 0.0;    // 1 / L
  // The commonest label of the training documents (ties: the smallest id)
  // and its share among them.
  int commonest = 0;
  double commonest_share = 0.0;
  // Per class; a precision without predictions, a recall without support and
  // an F1 whose precision and recall are both 0 are 0.
  std::vector<double> precision, recall, f1;
  std::vector<int> support;
  double macro_f1 = 0.0;                    // the mean of f1 over all L classes
  std::vector<std::vector<int>> confusion;  // [label][predicted class]
};

// labels[d] in -1..L-1, predicted[d] in 0..L-1, training_labels in 0..L-1.
Evaluation evaluate(const std::vector<int>& labels, const std::vector<int>& predicted, int L,
                    const std::vector<int>& training_labels);

// The share of documents first..end-1 with a known label whose predicted class
// is that label; 0 when none has one.
double accuracy_of(const std::vector<int>& labels, const std::vector<int>& predicted, int first, int end);

// "predict_eval.txt": the counts and rates line by line, a table of the
// classes, then the confusion matrix, one row per label.
void write_evaluation(const Evaluation& evaluation, const std::string& path);
// The same figures as a readable block on standard output.
void print_evaluation(const Evaluation& evaluation);

// The class whose weights give the features x (K topic proportions, then the
// constant 1) the largest score eta[l] . x; the first such class on ties.
int predicted_class_of(const Model& model, const double* x);

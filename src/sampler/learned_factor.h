#pragma once
// The label softmax of the learned-weights model (sampler/label_softmax.h) as
// the factor F_d of the fast kernel: for the steps of a position in topic s,
//   F_d(j) = p(y_d | the position moved to j)^c,
// the document's class scores with the position taken out plus its step to
// j. The scores follow the document's counts: the sampler tells the factor
// of every move it applies (O(L)).
#include "model/model.h"
#include "sampler/label_softmax.h"

class LearnedFactor {
 public:
  explicit LearnedFactor(const Model& model) : softmax_(model) {}

  // A document's topic counts (K entries), full length and label.
  void begin_document(const double* topic_counts, int N_d, int label) {
    softmax_.begin_document(topic_counts, N_d, label);
  }

  // The factor of the steps of one position, whose topic in the counts is s.
  // The exponentials of its scores are formed once, when a step first needs
  // a ratio.
  class Position {
   public:
    double ratio(int t, int cur) const { return factor_->ratio(s_, t, cur); }

   private:
    friend class LearnedFactor;
    Position(LearnedFactor* factor, int s) : factor_(factor), s_(s) {}
    LearnedFactor* factor_;
    int s_;
  };
  Position at(int s) {
    scaled_ = false;
    return Position(this, s);
  }

  // A position of the document moved from one topic to another.
  void moved(int from, int to) {
    softmax_.take_out(from);
    softmax_.put_in(to);
  }

 private:
  double ratio(int s, int t, int cur) {
    if (!scaled_) softmax_.scale_without(s);
    scaled_ = true;
    return softmax_.factor_ratio(t, cur);
  }

  LabelSoftmax softmax_;
  bool scaled_ = false;
};

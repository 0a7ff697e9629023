#pragma once
// The label term of the learned-weights model (see sampler/label_softmax.h)
// as the factor F_d of the fast kernel: for the steps of a position in topic
// s,
//   F_d(j) = p(y_d | the position moved to j)^c,
// from the document's class scores with the position taken out plus its step
// a_lj = eta[l][j] / N_d to j. The scores follow the document's counts: the
// sampler tells the factor of every move it applies (O(L)).
#include <vector>

#include "corpus/corpus.h"
#include "model/model.h"
#include "sampler/thread_team.h"

// The steps a_lj, their exponentials E_lj = exp(a_lj - max over classes of
// a_lj) and 1 / E_lj for every document length of a corpus, formed once per
// sweep from the class weights and read by every thread: distinct lengths x
// K x L x 3 numbers.
class LabelSteps {
 public:
  LabelSteps(const Corpus& corpus, int K, int L);
  // From the model's class weights as they are.
  void update(const Model& model, ThreadTeam& team);
  // K x L each, class l of topic j at [j L + l], for the corpus's documents
  // of length N >= 1.
  const double* steps(int N) const { return steps_.data() + table_of(N); }
  const double* exp_steps(int N) const { return exp_steps_.data() + table_of(N); }
  const double* inverse_exp_steps(int N) const { return inverse_exp_steps_.data() + table_of(N); }

 private:
  size_t table_of(int N) const { return static_cast<size_t>(slot_of_length_[N]) * K_ * L_; }

  int K_;
  int L_;
  std::vector<int> lengths_;         // the distinct lengths above 0
  std::vector<int> slot_of_length_;  // length -> its place in lengths_
  std::vector<double> steps_;
  std::vector<double> exp_steps_;
  std::vector<double> inverse_exp_steps_;
};

class LearnedFactor {
 public:
  // One per thread; `steps` (not owned) kept up to date with the weights.
  LearnedFactor(const Model& model, const LabelSteps& steps);

  // A document's topic counts (K entries), full length (at least 1) and label.
  void begin_document(const int* topic_counts, int N_d, int label);

  // The factor of the steps of one position, whose topic in the counts is s.
  // Its scores with the position taken out are formed once, when a step
  // first needs a ratio.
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
  void moved(int from, int to);

 private:
  double ratio(int s, int t, int cur);
  void scale_scores();

  const Model& model_;
  const LabelSteps& label_steps_;
  int K_;
  int L_;
  double c_;
  int label_ = 0;
  const double* step_ = nullptr;              // the document length's a_lj,
  const double* exp_step_ = nullptr;          // E_lj
  const double* inverse_exp_step_ = nullptr;  // and 1 / E_lj
  std::vector<double> scores_;                // s_l, every position in its topic
  std::vector<double> exp_scores_;            // exp(s_l - max_l s_l)
  // exp(s_l - a_ls) over a common factor: the position in s taken out.
  std::vector<double> taken_out_;
  double own_probability_ = 0.0;  // p(y | the position in s), from taken_out_
  bool scaled_ = false;
};

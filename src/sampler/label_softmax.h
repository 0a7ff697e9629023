#pragma once
// The label term of the learned-weights model at one position. A document d
// of label y, full length N_d and topic counts n_dk has the class scores
//   s_l = sum_k eta[l][k] n_dk / N_d + eta[l][K]
// and p(y | scores) = exp(s_y) / sum_l exp(s_l), raised to the power c. With
// the position taken out of n_d (N_d stays the full length), putting it in
// topic j adds a_lj = eta[l][j] / N_d to every s_l, so its log factor is
//   c * (s_y + a_yj - log sum_l exp(s_l + a_lj)).
// A sweep keeps the scores in step with the counts it moves: O(L) per move,
// O(K L) for the factors of all topics. The factors themselves,
// p(y | position in j)^c, are probabilities in (0, 1] formed with the
// maxima taken out, so a sweep multiplies them into the collapsed weights
// without a log or exp per topic.
#include <vector>

#include "model/model.h"

class LabelSoftmax {
 public:
  explicit LabelSoftmax(const Model& model);

  // The scores of a document from its topic counts (K entries), its full
  // length and its label; precomputes the per-document steps a_lj (their
  // exponentials follow topic by topic when first needed).
  void begin_document(const double* topic_counts, int N_d, int label);
  // The position leaves topic t / enters topic j.
  void take_out(int t);
  void put_in(int j);
  // factor[j] = exp(log factor of j), j = 0..K-1, for the position taken out.
  void factors(double* factor);
  // The same for one topic, O(L).
  double log_factor(int j) const;
  // log factor of `to` minus that of `from`, with one set of exponentials
  // of the scores for both: the ratio a Metropolis-Hastings step needs.
  double log_factor_change(int from, int to);
  const std::vector<double>& scores() const { return scores_; }

 private:
  const Model& model_;
  int K_;
  int L_;
  double c_;
  int label_ = 0;
  std::vector<double> scores_;  // s_l, L entries
  // Per document: a_lj for class l, topic j, at [j * L + l], and for every
  // topic the largest a_lj over the classes with exp(a_lj - that maximum).
  std::vector<double> step_;
  std::vector<double> step_max_;
  std::vector<double> exp_step_;
  std::vector<char> exp_step_ready_;  // per topic, for this document
  std::vector<double> exp_score_;     // exp(s_l - max_l s_l)

  const double* exp_steps_of(int j);
  // exp_score_ from the current scores; returns their maximum.
  double scale_scores();
};

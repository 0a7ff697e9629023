#include "sampler/label_softmax.h"

#include <algorithm>
#include <cmath>

LabelSoftmax::LabelSoftmax(const Model& model)
    : model_(model),
      K_(model.K),
      L_(model.L),
      c_(model.c),
      scores_(static_cast<size_t>(model.L)),
      step_(static_cast<size_t>(model.K) * static_cast<size_t>(model.L)),
      step_max_(static_cast<size_t>(model.K)),
      exp_step_(static_cast<size_t>(model.K) * static_cast<size_t>(model.L)),
      exp_step_ready_(static_cast<size_t>(model.K)),
      exp_score_(static_cast<size_t>(model.L)) {}

void LabelSoftmax::begin_document(const double* topic_counts, int N_d, int label) {
  label_ = label;
  for (int l = 0; l < L_; ++l) {
    const std::vector<double>& eta = model_.eta[l];
    double s = 0.0;
    for (int k = 0; k < K_; ++k) s += eta[k] * topic_counts[k] / N_d;
    scores_[l] = s + eta[K_];
  }
  for (int j = 0; j < K_; ++j) {
    double* a = step_.data() + static_cast<size_t>(j) * L_;
    double top = -HUGE_VAL;
    for (int l = 0; l < L_; ++l) {
      a[l] = model_.eta[l][j] / N_d;
      top = std::max(top, a[l]);
    }
    step_max_[j] = top;
  }
  exp_step_ready_.assign(exp_step_ready_.size(), 0);
}

const double* LabelSoftmax::exp_steps_of(int j) {
  double* e = exp_step_.data() + static_cast<size_t>(j) * L_;
  if (!exp_step_ready_[j]) {
    const double* a = step_.data() + static_cast<size_t>(j) * L_;
    for (int l = 0; l < L_; ++l) e[l] = std::exp(a[l] - step_max_[j]);
    exp_step_ready_[j] = 1;
  }
  return e;
}

double LabelSoftmax::scale_scores() {
  const double s_max = *std::max_element(scores_.begin(), scores_.end());
  for (int l = 0; l < L_; ++l) exp_score_[l] = std::exp(scores_[l] - s_max);
  return s_max;
}

void LabelSoftmax::take_out(int t) {
  const double* a = step_.data() + static_cast<size_t>(t) * L_;
  for (int l = 0; l < L_; ++l) scores_[l] -= a[l];
}

void LabelSoftmax::put_in(int j) {
  const double* a = step_.data() + static_cast<size_t>(j) * L_;
  for (int l = 0; l < L_; ++l) scores_[l] += a[l];
}

// With e_l = exp(s_l - s_max) and E_lj = exp(a_lj - a_max_j), both at most 1,
//   p(y | position in j) = e_y E_yj / sum_l e_l E_lj:
// L exponentials per position, then a product sum and a division per topic.
void LabelSoftmax::factors(double* factor) {
  scale_scores();
  const double e_y = exp_score_[label_];
  for (int j = 0; j < K_; ++j) {
    const double* e = exp_steps_of(j);
    double sum = 0.0;
    for (int l = 0; l < L_; ++l) sum += exp_score_[l] * e[l];
    factor[j] = e_y * e[label_] / sum;
  }
  if (c_ != 1.0)
    for (int j = 0; j < K_; ++j) factor[j] = std::pow(factor[j], c_);
}

double LabelSoftmax::log_factor(int j) const {
  const double* a = step_.data() + static_cast<size_t>(j) * L_;
  double top = -HUGE_VAL;
  for (int l = 0; l < L_; ++l) top = std::max(top, scores_[l] + a[l]);
  double sum = 0.0;
  for (int l = 0; l < L_; ++l) sum += std::exp(scores_[l] + a[l] - top);
  return c_ * (scores_[label_] + a[label_] - (top + std::log(sum)));
}

// The scores' own terms cancel: with the maxima taken out, the log factor of
// j is c * (a_yj - a_max_j - log sum_l e_l E_lj) plus terms that do not depend on j.
double LabelSoftmax::log_factor_change(int from, int to) {
  scale_scores();
  const auto term = [this](int j) {
    const double* e = exp_steps_of(j);
    double sum = 0.0;
    for (int l = 0; l < L_; ++l) sum += exp_score_[l] * e[l];
    return step_[static_cast<size_t>(j) * L_ + label_] - (step_max_[j] + std::log(sum));
  };
  const double to_term = term(to);
  return c_ * (to_term - term(from));
}

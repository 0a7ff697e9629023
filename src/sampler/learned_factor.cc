#include "sampler/learned_factor.h"

#include <algorithm>
#include <cmath>

LabelSteps::LabelSteps(const Corpus& corpus, int K, int L) : K_(K), L_(L) {
  int longest = 0;
  for (const document& doc : corpus.docs) longest = std::max(longest, doc.length);
  slot_of_length_.assign(static_cast<size_t>(longest) + 1, -1);
  for (const document& doc : corpus.docs) {
    if (doc.length == 0 || slot_of_length_[doc.length] >= 0) continue;
    slot_of_length_[doc.length] = static_cast<int>(lengths_.size());
    lengths_.push_back(doc.length);
  }
  const size_t size = lengths_.size() * static_cast<size_t>(K) * static_cast<size_t>(L);
  steps_.resize(size);
  exp_steps_.resize(size);
  inverse_exp_steps_.resize(size);
}

void LabelSteps::update(const Model& model, ThreadTeam& team) {
  team.run(static_cast<int>(lengths_.size()), 1, [&](int first, int end, int /*thread*/) {
    for (int slot = first; slot < end; ++slot) {
      const int N = lengths_[slot];
      double* a = steps_.data() + table_of(N);
      double* e = exp_steps_.data() + table_of(N);
      double* inverse = inverse_exp_steps_.data() + table_of(N);
      for (int j = 0; j < K_; ++j, a += L_, e += L_, inverse += L_) {
        double top = -HUGE_VAL;
        for (int l = 0; l < L_; ++l) {
          a[l] = model.eta[l][j] / N;
          top = std::max(top, a[l]);
        }
        for (int l = 0; l < L_; ++l) {
          e[l] = std::exp(a[l] - top);
          inverse[l] = 1.0 / e[l];
        }
      }
    }
  });
}

LearnedFactor::LearnedFactor(const Model& model, const LabelSteps& steps)
    : model_(model),
      label_steps_(steps),
      K_(model.K),
      L_(model.L),
      c_(model.c),
      scores_(static_cast<size_t>(model.L)),
      exp_scores_(static_cast<size_t>(model.L)),
      taken_out_(static_cast<size_t>(model.L)) {}

void LearnedFactor::begin_document(const int* topic_counts, int N_d, int label) {
  label_ = label;
  step_ = label_steps_.steps(N_d);
  exp_step_ = label_steps_.exp_steps(N_d);
  inverse_exp_step_ = label_steps_.inverse_exp_steps(N_d);
  for (int l = 0; l < L_; ++l) scores_[l] = model_.eta[l][K_];
  for (int k = 0; k < K_; ++k) {
    if (topic_counts[k] == 0) continue;
    const double* a = step_ + static_cast<size_t>(k) * L_;
    for (int l = 0; l < L_; ++l) scores_[l] += a[l] * topic_counts[k];
  }
  scale_scores();
}

void LearnedFactor::scale_scores() {
  const double top = *std::max_element(scores_.begin(), scores_.end());
  for (int l = 0; l < L_; ++l) exp_scores_[l] = std::exp(scores_[l] - top);
}

void LearnedFactor::moved(int from, int to) {
  const double* out = step_ + static_cast<size_t>(from) * L_;
  const double* in = step_ + static_cast<size_t>(to) * L_;
  for (int l = 0; l < L_; ++l) scores_[l] += in[l] - out[l];
  scale_scores();
}

// With e_l = exp(s_l - a_ls) over a factor common to the classes, here
// exp(s_l - max s) / E_ls (at least 1 for the largest score), and
// E_lj = exp(a_lj - max_l a_lj),
//   p(y | position in j) = e_y E_yj / sum_l e_l E_lj,
// so the ratio of two topics needs no exponential or logarithm, and e_y
// and the common factors cancel.
// The position's own topic is the current one of every word step and of
// most document steps: its probability is formed once per position.
double LearnedFactor::ratio(int s, int t, int cur) {
  const auto probability = [this](int j) {
    const double* e = exp_step_ + static_cast<size_t>(j) * L_;
    double sum = 0.0;
    for (int l = 0; l < L_; ++l) sum += taken_out_[l] * e[l];
    return e[label_] / sum;
  };
  if (!scaled_) {
    const double* inverse = inverse_exp_step_ + static_cast<size_t>(s) * L_;
    for (int l = 0; l < L_; ++l) taken_out_[l] = exp_scores_[l] * inverse[l];
    own_probability_ = probability(s);
    scaled_ = true;
  }
  const double ratio = probability(t) / (cur == s ? own_probability_ : probability(cur));
  return c_ == 1.0 ? ratio : std::pow(ratio, c_);
}

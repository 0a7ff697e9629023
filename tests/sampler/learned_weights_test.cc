// The learned-weights model's pieces against the model itself: the label
// factor of a position against the joint evaluated for every topic, both
// training sweeps against the exact posterior of a corpus small enough to
// enumerate, and the class-weight step against a separable problem and
// against importance sampling of its exact posterior.
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "sampler/fast_sampler.h"
#include "sampler/init_state.h"
#include "sampler/label_softmax.h"
#include "sampler/learned_sweep.h"
#include "sampler/parallel_weight_step.h"
#include "sampler/weight_step.h"
#include "support/test_state.h"
#include "support/test_support.h"
#include "support/topic_pages.h"

namespace {

using test_support::make_corpus;
using test_support::TestState;

struct RngFree {
  void operator()(gsl_rng* r) const { gsl_rng_free(r); }
};
using RngPtr = std::unique_ptr<gsl_rng, RngFree>;
// Every test passes a constant seed, so its random weights, data and draws repeat from run to run
// and a failure can be reproduced. The returned pointer owns the generator.
RngPtr taus(unsigned long seed) {
  RngPtr r(gsl_rng_alloc(gsl_rng_taus));
  gsl_rng_set(r.get(), seed);
  return r;
}

struct CorpusFree {
  void operator()(Corpus* corpus) const { free_corpus(corpus); }
};

// log p(labels | topics, eta)^c of the whole corpus plus the collapsed topic
// model's log joint of the assignment, from the model's definition alone.
double log_joint(const Model& model, const Corpus& corpus, const std::vector<std::vector<int>>& z) {
  const int K = model.K;
  const int V = model.v;
  // All counts are rebuilt from z on every call, so the value depends on no count that a sampler
  // or softmax updates as it goes.
  std::vector<std::vector<int>> topic_word(static_cast<size_t>(K), std::vector<int>(static_cast<size_t>(V)));
  std::vector<int> topic_total(static_cast<size_t>(K));
  double log_p = 0.0;
  for (size_t d = 0; d < corpus.docs.size(); ++d) {
    const document& doc = corpus.docs[d];
    std::vector<int> n(static_cast<size_t>(K));
    for (int i = 0; i < doc.length; ++i) {
      ++n[z[d][i]];
      ++topic_word[z[d][i]][doc.words[i]];
      ++topic_total[z[d][i]];
    }
    // Terms that depend only on the document's length, alpha and K are left out because they don't
    // change with z. The result is therefore a log joint up to a constant, and callers must
    // normalise over assignments before comparing.
    for (int k = 0; k < K; ++k) log_p += std::lgamma(n[k] + model.alpha);
    std::vector<double> score(static_cast<size_t>(model.L));
    double top = -HUGE_VAL;
    for (int l = 0; l < model.L; ++l) {
      // Each row of eta holds K + 1 weights: one per topic, then the intercept at index K. The
      // topic weights act on shares n[k] / length, so a document needs at least one position;
      // length 0 would make the score NaN.
      score[l] = model.eta[l][K];
      for (int k = 0; k < K; ++k) score[l] += model.eta[l][k] * n[k] / doc.length;
      top = std::max(top, score[l]);
    }
    // Subtracting the largest score first keeps the largest exponent at 0, so the sum can't
    // overflow and is at least 1. The shift cancels in the next line.
    double sum = 0.0;
    for (const double s : score) sum += std::exp(s - top);
    // Multiplying by c raises the label's probability to the power c: c = 2 counts each label
    // twice, c = 0 removes the label term.
    log_p += model.c * (score[doc.label] - top - std::log(sum));
  }
  for (int k = 0; k < K; ++k) {
    for (int w = 0; w < V; ++w) log_p += std::lgamma(topic_word[k][w] + model.gamma);
    log_p -= std::lgamma(topic_total[k] + V * model.gamma);
  }
  return log_p;
}

// One model shape for the comparison: c is the power on the label likelihood, K the number of
// topics and L the number of classes.
struct FactorCase {
  const char* name;
  double c;
  int K;
  int L;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the bytes of the struct.
void PrintTo(const FactorCase& c, std::ostream* os) { *os << c.name; }

class LabelFactor : public testing::TestWithParam<FactorCase> {};

// Position by position through every document, as a sweep moves them: the
// collapsed weights times the label factors, normalised, against the joint
// with the position in each topic in turn, normalised.
TEST_P(LabelFactor, ConditionalOfEveryPositionMatchesTheJoint) {
  const FactorCase& param = GetParam();
  // The labels are 0, L - 1 and L / 2, which stay in range for every L: 0, 2, 1 for three classes,
  // 0, 3, 2 for four, and 0 throughout for one. Words run from 0 to 4, hence V = 5.
  const std::unique_ptr<Corpus, CorpusFree> corpus(
      make_corpus({{0, {0, 1, 2, 1}}, {param.L - 1, {3, 3, 4, 0, 2}}, {param.L / 2, {4, 1, 0, 3, 3, 2}}}));
  const int V = 5;
  const int K = param.K;
  TestState bundle(corpus.get(), K, V, param.L, param.c);
  Model& model = *bundle.model;
  model.gamma = 0.3;
  const RngPtr r = taus(11);
  for (auto& eta : model.eta)
    for (double& weight : eta) weight = gsl_ran_gaussian(r.get(), 2.0);
  std::vector<std::vector<int>> z;
  for (const document& doc : corpus->docs) {
    z.emplace_back();
    for (int i = 0; i < doc.length; ++i)
      z.back().push_back(static_cast<int>(gsl_rng_uniform_int(r.get(), K)));
  }

  LabelSoftmax softmax(model);
  std::vector<double> factor(static_cast<size_t>(K));
  for (size_t d = 0; d < corpus->docs.size(); ++d) {
    const document& doc = corpus->docs[d];
    std::vector<double> counts(static_cast<size_t>(K));
    for (const int t : z[d]) counts[t] += 1.0;
    // The softmax starts from the counts of the whole document, current position included. Each
    // position then goes through take_out, factors and put_in in that order, with `counts` changed
    // in step so that both describe the same document.
    softmax.begin_document(counts.data(), doc.length, doc.label);
    for (int i = 0; i < doc.length; ++i) {
      const int t = z[d][i];
      counts[t] -= 1.0;
      softmax.take_out(t);
      softmax.factors(factor.data());

      // The collapsed counts without the position.
      std::vector<int> word_in(static_cast<size_t>(K)), total(static_cast<size_t>(K));
      for (size_t e = 0; e < corpus->docs.size(); ++e)
        for (int n = 0; n < corpus->docs[e].length; ++n) {
          if (e == d && n == i) continue;
          ++total[z[e][n]];
          if (corpus->docs[e].words[n] == doc.words[i]) ++word_in[z[e][n]];
        }
      std::vector<double> from_factor(static_cast<size_t>(K)), from_joint(static_cast<size_t>(K));
      double factor_sum = 0.0, joint_top = -HUGE_VAL;
      for (int j = 0; j < K; ++j) {
        // Proportional to the probability of topic j given all other positions: the document part,
        // the smoothed word share of the topic and the label factor. Only the normalised values
        // are compared with the joint, so a scale common to all topics drops out.
        from_factor[j] =
            (model.alpha + counts[j]) * (model.gamma + word_in[j]) / (total[j] + V * model.gamma) * factor[j];
        factor_sum += from_factor[j];
        EXPECT_NEAR(softmax.log_factor(j), std::log(factor[j]), 1e-12);
        // The change is measured from the topic just taken out, so at j == t both sides are 0.
        EXPECT_NEAR(softmax.log_factor_change(t, j), std::log(factor[j] / factor[t]), 1e-12);
        // The joint needs a complete assignment, so the position is really written into z for each
        // topic. After the loop it holds K - 1, and it must be set again before the next position
        // is counted.
        z[d][i] = j;
        from_joint[j] = log_joint(model, *corpus, z);
        joint_top = std::max(joint_top, from_joint[j]);
      }
      double joint_sum = 0.0;
      // Replaces each log value by its probability relative to the largest while adding it up, so
      // very negative log joints don't all underflow to 0.
      for (double& p : from_joint) joint_sum += (p = std::exp(p - joint_top));
      for (int j = 0; j < K; ++j)
        EXPECT_NEAR(from_factor[j] / factor_sum, from_joint[j] / joint_sum, 1e-12)
            << "document " << d << ", position " << i << ", topic " << j;

      // Another topic than before, so that the next position sees moved scores.
      const int next = (t + 1) % K;
      z[d][i] = next;
      counts[next] += 1.0;
      softmax.put_in(next);
    }
  }
}

// Besides the plain case, these cover a squared label likelihood, a single class whose probability
// is 1 whatever the topics, and more classes than topics.
INSTANTIATE_TEST_SUITE_P(sampler, LabelFactor,
                         testing::Values(FactorCase{"plain_posterior", 1.0, 3, 3},
                                         FactorCase{"supervision_strength_two", 2.0, 3, 3},
                                         FactorCase{"one_class_is_certain", 1.0, 4, 1},
                                         FactorCase{"more_classes_than_topics", 1.0, 2, 4}),
                         [](const testing::TestParamInfo<FactorCase>& p) { return p.param.name; });

// With one class the softmax is 1 for any score, so moving a position can't change the label's
// probability. The large, unequal weights would show up if a raw score leaked into the factor.
TEST(LabelFactorIdentity, OneClassGivesAFactorOfOne) {
  const std::unique_ptr<Corpus, CorpusFree> corpus(make_corpus({{0, {0, 1, 1}}}));
  TestState bundle(corpus.get(), 3, 2, 1);
  bundle.model->eta[0] = {4.0, -2.0, 7.0, 0.5};
  LabelSoftmax softmax(*bundle.model);
  const double counts[] = {1.0, 2.0, 0.0};
  softmax.begin_document(counts, 3, 0);
  softmax.take_out(1);
  std::vector<double> factor(3);
  softmax.factors(factor.data());
  for (const double f : factor) EXPECT_DOUBLE_EQ(f, 1.0);
}

// Two documents of five positions in all, K = 2: 32 assignments, so the
// posterior marginal of every position's topic is a finite sum.
std::vector<double> enumerated_marginals(const Model& model, const Corpus& corpus) {
  std::vector<std::vector<int>> z;
  std::vector<std::pair<size_t, int>> positions;
  for (size_t d = 0; d < corpus.docs.size(); ++d) {
    // Positions are flattened document by document, and the returned marginals keep that order.
    z.emplace_back(static_cast<size_t>(corpus.docs[d].length), 0);
    for (int i = 0; i < corpus.docs[d].length; ++i) positions.emplace_back(d, i);
  }
  const int n = static_cast<int>(positions.size());
  // Bit b of `state` is the topic of position b, which limits this to two topics and few
  // positions. With documents of lengths 3 and 2, state 5 (binary 00101) sets positions 0 and 2 to
  // topic 1: z = {{1, 0, 1}, {0, 0}}.
  std::vector<double> log_p(static_cast<size_t>(1) << n);
  double top = -HUGE_VAL;
  for (size_t state = 0; state < log_p.size(); ++state) {
    for (int b = 0; b < n; ++b)
      z[positions[b].first][positions[b].second] = static_cast<int>((state >> b) & 1);
    log_p[state] = log_joint(model, corpus, z);
    top = std::max(top, log_p[state]);
  }
  std::vector<double> in_topic_one(static_cast<size_t>(n));
  double total = 0.0;
  for (size_t state = 0; state < log_p.size(); ++state) {
    // Weights are relative to the likeliest assignment; dividing by `total` at the end cancels
    // both this shift and the constant that log_joint leaves out.
    const double p = std::exp(log_p[state] - top);
    total += p;
    for (int b = 0; b < n; ++b)
      if ((state >> b) & 1) in_topic_one[b] += p;
  }
  for (double& p : in_topic_one) p /= total;
  return in_topic_one;
}

// Selects what one sweep of the chain runs: learned_train_sweep, LearnedSparseSampler, or
// FastSampler with its label softmax switched on.
enum class LearnedSampler { exact, sparse, fast };

struct TargetCase {
  const char* name;
  LearnedSampler sampler;
  double c;
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class LearnedSweepTarget : public testing::TestWithParam<TargetCase> {};

// Fixed class weights: the sweep alone must leave the exact posterior of the
// topics invariant, the sparse one through its Metropolis-Hastings step.
TEST_P(LearnedSweepTarget, VisitsTopicsWithTheirPosteriorFrequencies) {
  const TargetCase& param = GetParam();
  const std::unique_ptr<Corpus, CorpusFree> corpus(make_corpus({{0, {0, 1, 0}}, {1, {1, 2}}}));
  TestState bundle(corpus.get(), 2, 3, 2, param.c);
  Model& model = *bundle.model;
  model.gamma = 0.5;
  // Class 0 pulls its document towards topic 0 and class 1 towards topic 1. Without that pull the
  // two topics are interchangeable and every marginal is exactly 1/2.
  model.eta[0] = {3.0, -3.0, 0.2};
  model.eta[1] = {-3.0, 3.0, -0.2};
  const std::vector<double> exact = enumerated_marginals(model, *corpus);
  // The label term must matter here, or the test could not tell.
  {
    // Setting c to 0 switches the label term off for one enumeration; it has to be restored before
    // the samplers run, since they must target the supervised posterior.
    const double c = model.c;
    model.c = 0.0;
    const std::vector<double> unsupervised = enumerated_marginals(model, *corpus);
    model.c = c;
    double largest = 0.0;
    for (size_t b = 0; b < exact.size(); ++b)
      largest = std::max(largest, std::fabs(exact[b] - unsupervised[b]));
    ASSERT_GT(largest, 0.1);
  }

  init_state(bundle.state(), {false, false, false}, 5);
  const RngPtr r = taus(2024);
  Worker worker(r.get(), model.K, *corpus);
  std::unique_ptr<LearnedSparseSampler> sparse;
  if (param.sampler == LearnedSampler::sparse)
    sparse = std::make_unique<LearnedSparseSampler>(bundle.state());
  // The fast sampler with one document per phase: every document sees the
  // live counts, so its sweeps are a chain on the whole assignment.
  ThreadTeam team(2);
  // Declared after `team`, so it is destroyed first and the team outlives the sampler that was
  // given it.
  std::unique_ptr<FastSampler> fast;
  if (param.sampler == LearnedSampler::fast) {
    fast = std::make_unique<FastSampler>(bundle.state(), team, 5, 1);
    fast->use_label_softmax();
  }
  // The Monte Carlo error from the spread of 50 batch means, which accounts
  // for the chain's autocorrelation.
  const int batches = 50, per_batch = 1000;
  // Indexed by position, then batch. Topics are 0 or 1, so the average of t is the frequency of
  // topic 1, the quantity in `exact`. No early sweeps are discarded.
  std::vector<std::vector<double>> batch_mean(exact.size(), std::vector<double>(batches, 0.0));
  for (int batch = 0; batch < batches; ++batch)
    for (int s = 0; s < per_batch; ++s) {
      if (sparse != nullptr)
        sparse->sweep(worker);
      else if (fast != nullptr)
        fast->sweep();
      else
        learned_train_sweep(bundle.state(), worker, all_documents(*corpus));
      // Runs through the positions of all documents in order, matching the flattening in
      // enumerated_marginals; a different order would compare unrelated positions.
      size_t b = 0;
      for (const std::vector<int>& topics : test_support::topics_of(bundle.z->z))
        for (const int t : topics) batch_mean[b++][batch] += static_cast<double>(t) / per_batch;
    }
  for (size_t b = 0; b < exact.size(); ++b) {
    double mean = 0.0, spread = 0.0;
    for (const double m : batch_mean[b]) mean += m / batches;
    for (const double m : batch_mean[b]) spread += (m - mean) * (m - mean) / (batches - 1);
    // Batch means are treated as nearly independent, so their variance over 50 gives the error of
    // the overall mean. If they scatter with a deviation of 0.05, the standard error is about
    // 0.007 and the tolerance below about 0.036.
    const double standard_error = std::sqrt(spread / batches);
    EXPECT_NEAR(mean, exact[b], 5 * standard_error + 1e-3)
        << "position " << b << ", standard error " << standard_error;
  }
  if (sparse != nullptr) {
    EXPECT_GT(sparse->moves_accepted(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(sampler, LearnedSweepTarget,
                         testing::Values(TargetCase{"exact", LearnedSampler::exact, 1.0},
                                         TargetCase{"sparse", LearnedSampler::sparse, 1.0},
                                         TargetCase{"fast", LearnedSampler::fast, 1.0},
                                         TargetCase{"exact_strength_two", LearnedSampler::exact, 2.0},
                                         TargetCase{"sparse_strength_two", LearnedSampler::sparse, 2.0},
                                         TargetCase{"fast_strength_two", LearnedSampler::fast, 2.0}),
                         [](const testing::TestParamInfo<TargetCase>& p) { return p.param.name; });

// Packs the rows one after another, so document d starts at x[d * dim]. Needs at least one row,
// and all rows as long as the first.
LabelledFeatures features_of(const std::vector<std::vector<double>>& rows, const std::vector<int>& labels) {
  LabelledFeatures f;
  f.D = static_cast<int>(rows.size());
  f.dim = static_cast<int>(rows[0].size());
  for (const auto& row : rows) f.x.insert(f.x.end(), row.begin(), row.end());
  f.labels = labels;
  return f;
}

// Returns the class with the highest linear score; the strict comparison gives a tie to the lowest
// index.
int best_class(const std::vector<std::vector<double>>& eta, const double* x, int dim) {
  int best = 0;
  double best_score = -HUGE_VAL;
  for (size_t l = 0; l < eta.size(); ++l) {
    double score = 0.0;
    for (int k = 0; k < dim; ++k) score += eta[l][k] * x[k];
    if (score > best_score) {
      best_score = score;
      best = static_cast<int>(l);
    }
  }
  return best;
}

// Three classes in order along the share p of topic 0: a chain started at
// zero weights ends with weights whose mean separates them.
TEST(WeightStep, LearnsWeightsThatSeparateTheClasses) {
  const RngPtr r = taus(7);
  std::vector<std::vector<double>> rows;
  std::vector<int> labels;
  for (int d = 0; d < 300; ++d) {
    const double p = gsl_rng_uniform(r.get());
    rows.push_back({p, 1.0 - p, 1.0});
    // The share alone decides the label: 0.2 gives class 0, 0.5 class 1, 0.9 class 2. Linear
    // scores can do the same, for example 1/3 - p, 0 and p - 2/3, which cross at the two
    // thresholds.
    labels.push_back(p < 1.0 / 3 ? 0 : p < 2.0 / 3 ? 1 : 2);
  }
  const LabelledFeatures features = features_of(rows, labels);
  WeightStep step(3, 3, 10.0, 1);
  std::vector<std::vector<double>> eta(3, std::vector<double>(3, 0.0));
  std::vector<std::vector<double>> mean(3, std::vector<double>(3, 0.0));
  for (int i = 0; i < 400; ++i) {
    step.sample(r.get(), features, eta);
    // The first 200 steps let the chain leave its zero start; the other 200 are averaged, as a
    // single draw still carries the posterior's spread.
    if (i < 200) continue;
    for (int l = 0; l < 3; ++l)
      for (int k = 0; k < 3; ++k) mean[l][k] += eta[l][k] / 200;
  }
  int correct = 0;
  for (int d = 0; d < features.D; ++d) correct += best_class(mean, features.x.data() + d * 3, 3) == labels[d];
  // Allows 5 percent errors, since documents with p close to 1/3 or 2/3 can fall on the wrong side
  // of the learned boundary.
  EXPECT_GE(correct, 285) << "of 300";
}

struct PosteriorCase {
  const char* name;
  int c;
  int threads;  // 0: the serial step; else the parallel one on this many threads
};
void PrintTo(const PosteriorCase& c, std::ostream* os) { *os << c.name; }

class WeightPosterior : public testing::TestWithParam<PosteriorCase> {};

// Six documents, two classes, two weights each: the posterior mean of the
// four weights by importance sampling from the prior N(0, I), against the
// mean of a long chain of weight steps.
TEST_P(WeightPosterior, ChainMeanMatchesImportanceSampling) {
  const int c = GetParam().c;
  const LabelledFeatures features = features_of(
      {{0.0, 1.0}, {0.25, 1.0}, {0.5, 1.0}, {0.75, 1.0}, {1.0, 1.0}, {0.6, 1.0}}, {0, 0, 1, 0, 1, 1});
  const RngPtr r = taus(99);

  // Draws come from the prior, so the prior cancels and each draw's weight is just the label
  // likelihood to the power c. Dividing by weight_total later supplies the unknown normalising
  // constant.
  std::vector<double> weighted_sum(4, 0.0);
  double weight_total = 0.0;
  for (int n = 0; n < 400000; ++n) {
    double eta[4];
    for (double& e : eta) e = gsl_ran_gaussian(r.get(), 1.0);
    double log_w = 0.0;
    for (int d = 0; d < features.D; ++d) {
      const double* x = features.x.data() + d * 2;
      const double s0 = eta[0] * x[0] + eta[1] * x[1];
      const double s1 = eta[2] * x[0] + eta[3] * x[1];
      const double top = std::max(s0, s1);
      const double log_sum = top + std::log(std::exp(s0 - top) + std::exp(s1 - top));
      log_w += c * ((features.labels[d] == 0 ? s0 : s1) - log_sum);
    }
    // No shift is needed: log_w is at most 0, and six documents keep it moderate. At zero weights,
    // w is 2^-6 for c = 1 and 2^-18 for c = 3.
    const double w = std::exp(log_w);
    weight_total += w;
    for (int k = 0; k < 4; ++k) weighted_sum[k] += w * eta[k];
  }

  // The third argument is 1.0 to agree with the N(0, I) prior sampled above; changing one without
  // the other makes the two means differ.
  WeightStep step(2, 2, 1.0, c);
  // The parallel step is constructed even in the serial cases, where threads is 0, so the team
  // gets at least one thread.
  ThreadTeam team(std::max(1, GetParam().threads));
  ParallelWeightStep parallel_step(2, 2, 1.0, c, 99, team);
  std::vector<std::vector<double>> eta(2, std::vector<double>(2, 0.0));
  std::vector<double> chain_sum(4, 0.0);
  const int burn_in = 1000, draws = 60000;
  // The serial step draws from r, while the parallel one is given an iteration number instead.
  // That number must differ between calls, or the chain would reuse its random streams.
  for (int i = 0; i < burn_in + draws; ++i) {
    if (GetParam().threads == 0)
      step.sample(r.get(), features, eta);
    else
      parallel_step.sample(static_cast<uint32_t>(i + 1), features, eta);
    if (i < burn_in) continue;
    // Flattens class by class like the importance sampler's eta: k = 3 is class 1, weight 1.
    for (int k = 0; k < 4; ++k) chain_sum[k] += eta[k / 2][k % 2];
  }
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(chain_sum[k] / draws, weighted_sum[k] / weight_total, 0.03)
        << "class " << k / 2 << ", weight " << k % 2;
}

INSTANTIATE_TEST_SUITE_P(sampler, WeightPosterior,
                         testing::Values(PosteriorCase{"plain_posterior", 1, 0},
                                         PosteriorCase{"strength_three", 3, 0},
                                         PosteriorCase{"parallel_plain_posterior", 1, 3},
                                         PosteriorCase{"parallel_strength_three", 3, 2}),
                         [](const testing::TestParamInfo<PosteriorCase>& p) { return p.param.name; });

// Documents of a few topics each (sparse features, a few without words),
// four classes: three passes of the parallel step.
std::vector<std::vector<double>> parallel_weights(int threads) {
  // The data depend only on this fixed seed, so calls with different thread counts differ in
  // nothing but the team.
  const RngPtr r = taus(31);
  const int K = 7;
  std::vector<std::vector<double>> rows;
  std::vector<int> labels;
  for (int d = 0; d < 900; ++d) {
    std::vector<double> row(K + 1, 0.0);
    // Documents 0, 50, ..., 850, 18 of the 900, keep only the constant 1 in the last column. The
    // others spread six draws of 1/6 over seven topics, leaving at least one share at zero.
    if (d % 50 != 0)
      for (int n = 0; n < 6; ++n) row[gsl_rng_uniform_int(r.get(), K)] += 1.0 / 6;
    row[K] = 1.0;
    rows.push_back(row);
    labels.push_back(static_cast<int>(gsl_rng_uniform_int(r.get(), 4)));
  }
  const LabelledFeatures features = features_of(rows, labels);
  ThreadTeam team(threads);
  ParallelWeightStep step(K + 1, 4, 2.0, 2, 17, team);
  std::vector<std::vector<double>> eta(4, std::vector<double>(K + 1, 0.0));
  // Each pass starts from the weights of the one before, so a discrepancy in an early pass can
  // carry into the weights compared at the end.
  for (uint32_t i = 1; i <= 3; ++i) step.sample(i, features, eta);
  return eta;
}

// The comparison is exact, without a tolerance: neither the random numbers used nor the rounding
// of sums may depend on how work is split among threads.
TEST(ParallelWeightStep, SameWeightsAtAnyThreadCount) {
  const std::vector<std::vector<double>> one = parallel_weights(1);
  for (const int threads : {2, 7, 15}) EXPECT_EQ(one, parallel_weights(threads)) << threads << " threads";
  // The streams move on with the iteration: the passes did draw.
  EXPECT_NE(one[0][0], 0.0);
}

}  // namespace

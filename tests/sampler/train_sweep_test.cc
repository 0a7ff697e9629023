#include "sampler/train_sweep.h"

#include <gsl/gsl_permutation.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "numeric/rng.h"
#include "sampler/scratch.h"
#include "sampler_support.h"
#include "support/literal_sweeps.h"
#include "support/topic_pages.h"

namespace {

constexpr unsigned long kGlobSeed = 77;

struct LastVisit {
  size_t pos;  // the position visited last, in the last non-empty document
  double u;    // its uniform draw, the last draw of the sweep
};

// Takes from `r` exactly the draws one sweep over `corpus` should take.
LastVisit advance_like_a_sweep(gsl_rng* r, const Corpus& corpus) {
  LastVisit last{0, -1.0};
  for (const document& doc : corpus.docs) {
    if (doc.length == 0) continue;
    gsl_permutation* order = gsl_permutation_alloc(static_cast<size_t>(doc.length));
    gsl_permutation_init(order);
    gsl_ran_shuffle(r, order->data, order->size, sizeof(size_t));
    last.pos = gsl_permutation_get(order, order->size - 1);
    gsl_permutation_free(order);
    for (int i = 0; i < doc.length; ++i) last.u = gsl_rng_uniform(r);
  }
  return last;
}

// A generator that hands every draw on to a taus generator and, at each
// uniform draw, appends the K doubles at `watched` to `log`. A sweep takes a
// position's uniform draw right after normalising its weights, so the log
// holds the exact probabilities of every position: a change in the last bit
// of one weight shows even where it does not change a draw.
struct Recorder {
  gsl_rng* inner;
  const double* watched;
  size_t K;
  std::vector<double> log;
};

Recorder* recorder_of(void* state) { return *static_cast<Recorder**>(state); }
void recorder_set(void* /*state*/, unsigned long /*seed*/) {}
unsigned long recorder_get(void* state) { return gsl_rng_get(recorder_of(state)->inner); }
double recorder_get_double(void* state) {
  Recorder* recorder = recorder_of(state);
  recorder->log.insert(recorder->log.end(), recorder->watched, recorder->watched + recorder->K);
  return gsl_rng_uniform(recorder->inner);
}

const gsl_rng_type recording_type = {"recording",   0xffffffffUL,        0, sizeof(Recorder*), &recorder_set,
                                     &recorder_get, &recorder_get_double};

// A recording generator over a copy of `source`.
class RecordingRng {
 public:
  RecordingRng(const gsl_rng* source, const double* watched, size_t K)
      : recorder_{gsl_rng_clone(source), watched, K, {}}, rng_(gsl_rng_alloc(&recording_type)) {
    *static_cast<Recorder**>(rng_->state) = &recorder_;
  }
  ~RecordingRng() {
    gsl_rng_free(rng_);
    gsl_rng_free(recorder_.inner);
  }
  RecordingRng(const RecordingRng&) = delete;
  RecordingRng& operator=(const RecordingRng&) = delete;
  gsl_rng* get() { return rng_; }
  Recorder& recorder() { return recorder_; }

 private:
  Recorder recorder_;
  gsl_rng* rng_;
};

// The index of the first position whose probabilities differ in any bit, or -1.
long first_difference(const std::vector<double>& a, const std::vector<double>& b, size_t K) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return static_cast<long>(i / K);
  return a.size() == b.size() ? -1 : static_cast<long>(n / K);
}

struct ExactCase {
  std::string name;
  int K;
  double c;
  double ell;
  bool varied_lambda;  // lambda away from 1, so that its term counts
  int sweeps;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

std::string exact_case_name(const testing::TestParamInfo<ExactCase>& param) { return param.param.name; }

class SweepMatchesReference : public testing::TestWithParam<ExactCase> {};

// Same corpus, same state, same generator state: the sweep and the literal
// reference must give every position the same probabilities to the last bit
// and leave identical topics, counts and generator, sweep after sweep.
TEST_P(SweepMatchesReference, BitForBitOnTheExampleCorpus) {
  const ExactCase& c = GetParam();
  const auto K = static_cast<size_t>(c.K);
  CorpusPtr corpus = load_debian_small();
  TestState state(corpus.get(), c.K, kDebianSmallV, kDebianSmallL, c.c, c.ell);
  set_fixed_seed(3);
  quiet_init_state(state, 0, 0, 1);
  if (c.varied_lambda)
    for (size_t d = 0; d < state.counts->lambda.size(); ++d)
      state.counts->lambda[d] = 0.3 + 0.7 * static_cast<double>(d % 5);
  Cts reference_counts = *state.counts;
  assignment reference_z = test_support::copy_of_topics(*state.z);

  vec.assign(K, 0.0);
  std::vector<double> reference_weights(K);
  const test_support::Rng seeded = seeded_taus(kGlobSeed);
  RecordingRng sweep_rng(seeded.get(), vec.data(), K);
  RecordingRng reference_rng(seeded.get(), reference_weights.data(), K);

  for (int sweep = 1; sweep <= c.sweeps; ++sweep) {
    {
      GlobRSwap use(sweep_rng.get());
      trel_e_gibbs(state.model, state.counts, state.z, corpus.get());
    }
    {
      GlobRSwap use(reference_rng.get());
      literal_train_sweep(state.model, &reference_counts, &reference_z, corpus.get(),
                          reference_weights.data());
    }

    const std::vector<double>& got = sweep_rng.recorder().log;
    const std::vector<double>& expected = reference_rng.recorder().log;
    ASSERT_EQ(static_cast<size_t>(corpus->total_words) * K, expected.size());
    ASSERT_EQ(-1, first_difference(expected, got, K))
        << "probabilities of that position differ in sweep " << sweep;
    ASSERT_EQ(test_support::topics_of(reference_z.z), test_support::topics_of(state.z->z))
        << "topics differ after sweep " << sweep;
    ASSERT_EQ("", cts_mismatch(reference_counts, *state.counts)) << "after sweep " << sweep;
    ASSERT_TRUE(same_generator_state(reference_rng.recorder().inner, sweep_rng.recorder().inner))
        << "draws differ in sweep " << sweep;
    sweep_rng.recorder().log.clear();
    reference_rng.recorder().log.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(sampler, SweepMatchesReference,
                         testing::Values(ExactCase{"K10", 10, 1.0, 1.0, false, 6},
                                         ExactCase{"K50", 50, 1.0, 1.0, false, 6},
                                         // (ell * c) * c and ell * (c * c) differ for these values.
                                         ExactCase{"K10_general_class_factor", 10, 1.3, 0.7, true, 6}),
                         exact_case_name);

class SweepInvariants : public testing::TestWithParam<int> {};

// The sweep keeps every count in agreement with the topics it moves and never
// touches the labels, the class weights, lambda or the lengths.
TEST_P(SweepInvariants, CountsFollowTheTopicsAndTheRestStaysFixed) {
  const int K = GetParam();
  CorpusPtr corpus = load_debian_small();
  TestState state(corpus.get(), K, kDebianSmallV, kDebianSmallL);
  set_fixed_seed(11);
  quiet_init_state(state, 0, 0, 1);
  const Cts before = *state.counts;
  const std::vector<std::vector<int>> z_before = test_support::topics_of(state.z->z);
  const std::vector<std::vector<double>> eta = state.model->eta;
  const std::vector<std::vector<double>> eta_c = state.model->eta_c;

  GlobRSwap glob(seeded_taus(kGlobSeed));
  vec.assign(static_cast<size_t>(K), 0.0);
  for (int sweep = 0; sweep < 5; ++sweep) trel_e_gibbs(state.model, state.counts, state.z, corpus.get());
  const Cts& after = *state.counts;

  ASSERT_NE(z_before, test_support::topics_of(state.z->z)) << "the sweeps moved no topic";
  EXPECT_EQ("", counts_mismatch(*corpus, after, recount(*corpus, *state.z, K, kDebianSmallV, false)));
  for (int d = 0; d < corpus->num_docs; ++d) {
    double sum = 0.0;
    for (int k = 0; k < K; ++k) sum += after.doc_topic(static_cast<unsigned>(k), static_cast<unsigned>(d));
    EXPECT_EQ(corpus->docs[static_cast<size_t>(d)].length, sum) << "document " << d;
    EXPECT_EQ(before.doc_topic(static_cast<unsigned>(K), static_cast<unsigned>(d)),
              after.doc_topic(static_cast<unsigned>(K), static_cast<unsigned>(d)));
  }
  for (int k = 0; k < K; ++k) {
    int row = 0;
    for (int w = 0; w < kDebianSmallV; ++w) row += after.topic_word(k, w);
    EXPECT_EQ(after.topic_total[static_cast<size_t>(k)], row) << "topic " << k;
  }
  for (int w = 0; w < kDebianSmallV; ++w) {
    int was = 0;
    int is = 0;
    for (int k = 0; k < K; ++k) {
      was += before.topic_word(k, w);
      is += after.topic_word(k, w);
    }
    EXPECT_EQ(was, is) << "word " << w;
  }
  EXPECT_EQ(before.y, after.y);
  EXPECT_EQ(before.Cy, after.Cy);
  EXPECT_EQ(before.lambda, after.lambda);
  EXPECT_EQ(before.doc_len, after.doc_len);
  EXPECT_EQ(eta, state.model->eta);
  EXPECT_EQ(eta_c, state.model->eta_c);
}

std::string k_name(const testing::TestParamInfo<int>& param) { return "K" + std::to_string(param.param); }

INSTANTIATE_TEST_SUITE_P(sampler, SweepInvariants, testing::Values(10, 50), k_name);

class SweepDraws : public testing::TestWithParam<int> {};

// Per non-empty document the shuffle's draws (none for one word), then one
// uniform draw per position whatever K is; an empty document takes no draw
// and keeps its zero column.
TEST_P(SweepDraws, ShuffleThenOneUniformPerPosition) {
  const int K = GetParam();
  CorpusPtr corpus = load_debian_small();
  insert_document(corpus.get(), 0, {});
  insert_document(corpus.get(), 150, {});
  insert_document(corpus.get(), 200, {42});
  insert_document(corpus.get(), corpus->num_docs, {});
  TestState state(corpus.get(), K, kDebianSmallV, kDebianSmallL);
  set_fixed_seed(2);
  quiet_init_state(state, 0, 0, 1);
  const Cts before = *state.counts;

  GlobRSwap glob(seeded_taus(kGlobSeed));
  const test_support::Rng expected = copy_of(glob_r);
  advance_like_a_sweep(expected.get(), *corpus);
  vec.assign(static_cast<size_t>(K), 0.0);
  trel_e_gibbs(state.model, state.counts, state.z, corpus.get());
  EXPECT_TRUE(same_generator_state(expected.get(), glob_r));

  for (int d : {0, 150, corpus->num_docs - 1})
    for (int k = 0; k <= K; ++k)
      EXPECT_EQ(0.0, state.counts->doc_topic(static_cast<unsigned>(k), static_cast<unsigned>(d)))
          << "document " << d;
  if (K == 1) {
    for (const std::vector<int>& topics : test_support::topics_of(state.z->z))
      for (int t : topics) ASSERT_EQ(0, t);
    EXPECT_EQ("", cts_mismatch(before, *state.counts));
  }
}

INSTANTIATE_TEST_SUITE_P(sampler, SweepDraws, testing::Values(1, 10), k_name);

struct WeightCase {
  std::string name;
  double c;
  // Sets the class weights, given the class of the document checked.
  std::function<void(Model&, int checked_class)> set_eta;
  bool plain;                // the class term must vanish: the plain collapsed conditional
  double log_weights_below;  // every log weight of the position lies below this
};

void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.name; }

std::string weight_case_name(const testing::TestParamInfo<WeightCase>& param) { return param.param.name; }

class LastPositionWeights : public testing::TestWithParam<WeightCase> {};

// After a sweep vec holds the probabilities of the last position visited (the
// last entry of the last document's shuffle). Rebuilding that position's
// counts from the final state gives the distribution computed directly,
// without the log-space path, to compare with.
TEST_P(LastPositionWeights, AreTheNormalisedConditional) {
  const WeightCase& c = GetParam();
  CorpusPtr corpus = load_debian_small();
  const int K = 10;
  TestState state(corpus.get(), K, kDebianSmallV, kDebianSmallL, c.c);
  set_fixed_seed(4);
  quiet_init_state(state, 0, 0, 1);
  Model& model = *state.model;
  const int d = corpus->num_docs - 1;
  const auto dd = static_cast<size_t>(d);
  const int y = state.counts->y[dd];
  c.set_eta(model, y);

  GlobRSwap glob(seeded_taus(kGlobSeed));
  const LastVisit last = advance_like_a_sweep(copy_of(glob_r).get(), *corpus);
  vec.assign(static_cast<size_t>(K), 0.0);
  trel_e_gibbs(state.model, state.counts, state.z, corpus.get());

  const Cts& counts = *state.counts;
  const int drawn = state.z->z[dd][last.pos];
  const int w = corpus->docs[dd].words[last.pos];
  std::vector<double> expected(static_cast<size_t>(K));
  std::vector<double> class_term(static_cast<size_t>(K), 0.0);
  double largest_class_term = -HUGE_VAL;
  for (int j = 0; j < K; ++j) {
    const auto jj = static_cast<size_t>(j);
    // The counts as they were while the position was out.
    const int removed = j == drawn ? 1 : 0;
    expected[jj] =
        (model.alpha + counts.doc_topic(static_cast<unsigned>(j), static_cast<unsigned>(d)) - removed) *
        (model.gamma + counts.topic_word(j, w) - removed) /
        (counts.topic_total[jj] - removed + model.v * model.gamma);
    double eta_sum = 0.0;
    for (int l = 0; l < model.L; ++l) eta_sum += model.eta[static_cast<size_t>(l)][jj];
    class_term[jj] = (model.L * model.eta[static_cast<size_t>(y)][jj] - eta_sum) *
                     (model.c + model.ell * model.c * model.c / counts.lambda[dd]) / counts.doc_len[dd];
    EXPECT_LT(std::log(expected[jj]) + class_term[jj], c.log_weights_below) << "topic " << j;
    if (class_term[jj] > largest_class_term) largest_class_term = class_term[jj];
  }
  if (!c.plain)
    for (int j = 0; j < K; ++j)
      expected[static_cast<size_t>(j)] *= std::exp(class_term[static_cast<size_t>(j)] - largest_class_term);
  double total = 0.0;
  for (double p : expected) total += p;
  double vec_total = 0.0;
  for (int j = 0; j < K; ++j) {
    const auto jj = static_cast<size_t>(j);
    expected[jj] /= total;
    vec_total += vec[jj];
    EXPECT_NEAR(expected[jj], vec[jj], 1e-9 * expected[jj]) << "topic " << j;
  }
  EXPECT_NEAR(1.0, vec_total, 1e-12);

  // The drawn topic is the first whose running sum exceeds the position's draw.
  int first_above = K - 1;
  double running = 0.0;
  for (int j = 0; j < K; ++j) {
    running += expected[static_cast<size_t>(j)];
    if (last.u < running) {
      first_above = j;
      break;
    }
  }
  EXPECT_EQ(first_above, drawn) << "u = " << last.u;
}

INSTANTIATE_TEST_SUITE_P(sampler, LastPositionWeights,
                         testing::Values(WeightCase{"c_zero", 0.0, [](Model&, int) {}, true, HUGE_VAL},
                                         WeightCase{"eta_zero", 1.0,
                                                    [](Model& m, int) {
                                                      for (std::vector<double>& row : m.eta)
                                                        row.assign(row.size(), 0.0);
                                                    },
                                                    true, HUGE_VAL},
                                         // Every class has the same weight for a topic: no class stands out.
                                         WeightCase{"equal_class_weights", 1.0,
                                                    [](Model& m, int) {
                                                      for (std::vector<double>& row : m.eta) row = m.eta[0];
                                                    },
                                                    true, HUGE_VAL},
                                         // The checked class weighs every topic the same, far below the
                                         // others: every log weight of the position is below -1000, yet the
                                         // shift by the largest keeps a proper distribution, the plain one.
                                         WeightCase{"log_weights_far_below_zero", 1.0,
                                                    [](Model& m, int checked) {
                                                      for (size_t l = 0; l < m.eta.size(); ++l)
                                                        m.eta[l].assign(
                                                            m.eta[l].size(),
                                                            static_cast<int>(l) == checked ? -1e4 : 0.0);
                                                    },
                                                    true, -1000.0},
                                         WeightCase{"with_class_term", 1.0, [](Model&, int) {}, false,
                                                    HUGE_VAL}),
                         weight_case_name);

}  // namespace

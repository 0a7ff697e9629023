// The fast sweeps beside their literal twins on real corpora: from the same
// state and the same generator, every topic, every count and the generator
// itself must come out identical, sweep after sweep. A draw changes only when
// a weight moves across the uniform, so a change in the last bit of the
// weights would rarely show in the topics: the probabilities left in vec by
// the last position of each sweep are compared bit for bit as well.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "numeric/rng.h"
#include "sampler/held_out_sweep.h"
#include "sampler/init_state.h"
#include "sampler/scratch.h"
#include "sampler/train_sweep.h"
#include "support/generators.h"
#include "support/literal_sweeps.h"
#include "support/loaded_state.h"
#include "support/topic_pages.h"

namespace {

using test_support::copy_of;
using test_support::Rng;
using test_support::same_generator_state;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Empty when the tables are identical bit for bit, else the first difference.
std::string table_difference(const Cts& a, const Cts& b) {
  const scythe::Matrix<double>& da = a.doc_topic;
  const scythe::Matrix<double>& db = b.doc_topic;
  for (unsigned d = 0; d < da.cols(); ++d)
    for (unsigned k = 0; k < da.rows(); ++k)
      if (!same_bits(da(k, d), db(k, d)))
        return "doc_topic(" + std::to_string(k) + ", " + std::to_string(d) +
               "): " + std::to_string(da(k, d)) + " vs " + std::to_string(db(k, d));
  for (int w = 0; w < a.topic_word.words(); ++w)
    for (int k = 0; k < a.topic_word.topics(); ++k)
      if (a.topic_word(k, w) != b.topic_word(k, w))
        return "topic_word(" + std::to_string(k) + ", " + std::to_string(w) + ")";
  if (a.topic_total != b.topic_total) return "topic_total";
  return "";
}

struct ExactCase {
  const char* name;
  bool large;    // the large corpus instead of examples/debian-small
  double share;  // leading share of its documents
  int K;
  int sweeps;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ExactSweeps : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactSweeps, FastSweepsGiveTheLiteralBits) {
  const ExactCase& param = GetParam();
  if (param.large && !large_corpus_present()) GTEST_SKIP() << "the large corpus is not on this machine";
  LoadedState state(param.large ? debian_large() : debian_small(), param.K, 20240611, param.share);
  Model* model = state.model;
  Corpus* corpus = state.corpus;
  // The same documents, sampled as a held-out corpus against the live counts.
  Cts* held = new_cts(model->K, model->v, corpus);
  assignment* held_z = new_assignment(corpus);
  init_state_gibbs(model, held, held_z, corpus, 1, 0, 0);

  Cts fast_counts = *state.counts;
  assignment fast_z = test_support::copy_of_topics(*state.z);
  Cts fast_held = *held;
  assignment fast_held_z = test_support::copy_of_topics(*held_z);
  const std::vector<std::vector<int>> initial_z = test_support::topics_of(state.z->z);

  for (int sweep = 1; sweep <= param.sweeps; ++sweep) {
    SCOPED_TRACE("sweep " + std::to_string(sweep));
    const Rng start = copy_of(glob_r);
    literal_train_sweep(model, state.counts, state.z, corpus);
    const Rng after_train = copy_of(glob_r);
    const std::vector<double> train_weights = vec;
    literal_held_out_sweep(model, held, held_z, corpus, state.counts);
    const Rng after_held_out = copy_of(glob_r);
    const std::vector<double> held_out_weights = vec;

    gsl_rng_memcpy(glob_r, start.get());
    trel_e_gibbs(model, &fast_counts, &fast_z, corpus);
    ASSERT_TRUE(same_generator_state(glob_r, after_train.get()));
    ASSERT_EQ(std::memcmp(vec.data(), train_weights.data(), vec.size() * sizeof(double)), 0);
    ASSERT_TRUE(test_support::topics_of(fast_z.z) == test_support::topics_of(state.z->z));
    ASSERT_EQ(table_difference(fast_counts, *state.counts), "");

    held_out_gibbs(model, &fast_held, &fast_held_z, corpus, &fast_counts);
    ASSERT_TRUE(same_generator_state(glob_r, after_held_out.get()));
    ASSERT_EQ(std::memcmp(vec.data(), held_out_weights.data(), vec.size() * sizeof(double)), 0);
    ASSERT_TRUE(test_support::topics_of(fast_held_z.z) == test_support::topics_of(held_z->z));
    ASSERT_EQ(table_difference(fast_held, *held), "");
  }
  // The comparison means something only if the chain moved.
  EXPECT_FALSE(test_support::topics_of(state.z->z) == initial_z);
  free_assignment(held_z, corpus);
  free_cts(held, corpus, model->K);
}

INSTANTIATE_TEST_SUITE_P(sampler, ExactSweeps,
                         testing::Values(ExactCase{"debian_small_K7", false, 1.0, 7, 5},
                                         ExactCase{"debian_small_K10", false, 1.0, 10, 5},
                                         ExactCase{"debian_small_K50", false, 1.0, 50, 5},
                                         ExactCase{"debian_slice_K50", true, 0.05, 50, 3}),
                         [](const testing::TestParamInfo<ExactCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace

// The held-out position's arithmetic against its literal form: the weights
// one loop, the sum another, the normalisation a third, then
// next_discrete_normalised. Every quotient, the sum, the drawn topic and the
// generator must come out the same, for even and odd K.
#include "sampler/plain_weights.h"

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "numeric/rng.h"
#include "support/generators.h"

namespace {

using test_support::copy_of;
using test_support::GlobRSwap;
using test_support::Rng;
using test_support::same_generator_state;
using test_support::seeded_taus;

struct Position {
  std::vector<double> doc_part, denominator;
  std::vector<int> word_counts;
  double gamma;
};

double literal_weights(const Position& p, std::vector<double>& w) {
  const int K = static_cast<int>(w.size());
  for (int j = 0; j < K; ++j) w[j] = p.doc_part[j] * (p.word_counts[j] + p.gamma) / p.denominator[j];
  double s = 0.0;
  for (int j = 0; j < K; ++j) s += w[j];
  return s;
}

int literal_draw(std::vector<double>& w, double s) {
  for (double& x : w) x /= s;
  return next_discrete_normalised(w.data(), static_cast<int>(w.size()));
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A position with counts and document parts of a real sweep's sizes; some
// topics absent from the document (weight 0).
Position random_position(gsl_rng* r, int K) {
  Position p;
  p.gamma = 0.01 + gsl_rng_uniform(r);
  for (int j = 0; j < K; ++j) {
    p.doc_part.push_back(gsl_rng_uniform(r) < 0.3 ? 0.0 : 0.1 + gsl_rng_uniform_int(r, 40));
    p.word_counts.push_back(static_cast<int>(gsl_rng_uniform_int(r, 200)));
    p.denominator.push_back(1 + 1e4 * gsl_rng_uniform(r));
  }
  return p;
}

TEST(PlainWeights, MatchTheLiteralLoopsBitForBit) {
  const Rng maker = seeded_taus(7);
  const Rng fast = seeded_taus(8);
  const Rng twin = copy_of(fast.get());
  for (int K : {1, 2, 3, 4, 5, 7, 10, 33, 50}) {
    for (int trial = 0; trial < 2000; ++trial) {
      Position p = random_position(maker.get(), K);
      if (trial == 0) p.doc_part.assign(K, 0.0), p.doc_part[K - 1] = 1.0;  // only the last topic
      std::vector<double> expected(K), got(K);
      const double expected_sum = literal_weights(p, expected);
      const double sum = plain_weights(p.doc_part.data(), p.word_counts.data(), p.gamma, p.denominator.data(),
                                       K, got.data());
      ASSERT_TRUE(same_bits(got, expected)) << "K " << K << ", trial " << trial;
      ASSERT_EQ(std::memcmp(&sum, &expected_sum, sizeof sum), 0) << "K " << K << ", trial " << trial;
      if (sum == 0) continue;  // every topic absent: nothing to draw from

      int expected_topic, topic;
      {
        GlobRSwap use(twin.get());
        expected_topic = literal_draw(expected, expected_sum);
      }
      topic = normalise_and_draw(fast.get(), got.data(), K, sum);
      ASSERT_EQ(topic, expected_topic) << "K " << K << ", trial " << trial;
      ASSERT_TRUE(same_bits(got, expected)) << "K " << K << ", trial " << trial;
      ASSERT_TRUE(same_generator_state(fast.get(), twin.get()));
    }
  }
}

// A generator whose every uniform is one chosen value.
struct FixedUniform {
  double u;
};
void fixed_set(void*, unsigned long) {}
unsigned long fixed_get(void*) { return 0; }
double fixed_get_double(void* state) { return static_cast<FixedUniform*>(state)->u; }
const gsl_rng_type fixed_uniform_type = {
    "fixed uniform", 0xffffffffUL, 0, sizeof(FixedUniform), &fixed_set, &fixed_get, &fixed_get_double};

// The edges of the scan: a uniform of 0 passes over leading zero weights, and
// a uniform above the rounded cumulative sum falls back to the last topic.
TEST(PlainWeights, DrawAtTheEdgesOfTheScan) {
  gsl_rng* fixed = gsl_rng_alloc(&fixed_uniform_type);
  auto draw_with = [&](std::vector<double> w, double u, std::vector<double>* normalised) {
    static_cast<FixedUniform*>(fixed->state)->u = u;
    double s = 0.0;
    for (double x : w) s += x;
    const int topic = normalise_and_draw(fixed, w.data(), static_cast<int>(w.size()), s);
    if (normalised != nullptr) *normalised = w;
    return topic;
  };
  for (int K : {3, 4, 5, 6}) {
    std::vector<double> w(K, 0.0);
    w[K - 2] = 2.0;
    w[K - 1] = 1.0;
    EXPECT_EQ(draw_with(w, 0.0, nullptr), K - 2) << "K " << K;
  }
  // Weights whose normalised cumulative sum rounds below the largest uniform.
  const double u = 1 - 0x1p-53;
  gsl_rng* maker = gsl_rng_alloc(gsl_rng_taus);
  int short_sums = 0;
  for (int trial = 0; trial < 20000 && short_sums < 20; ++trial) {
    const int K = 2 + trial % 9;
    std::vector<double> w(K);
    for (double& x : w) x = gsl_rng_uniform_pos(maker);
    std::vector<double> literal = w;
    double s = 0.0;
    for (double x : w) s += x;
    for (double& x : literal) x /= s;
    double cumulative = 0.0;
    for (double x : literal) cumulative += x;
    if (!(cumulative < u)) continue;
    ++short_sums;
    std::vector<double> normalised;
    EXPECT_EQ(draw_with(w, u, &normalised), K - 1) << "K " << K;
    EXPECT_TRUE(same_bits(normalised, literal)) << "K " << K;
  }
  EXPECT_EQ(short_sums, 20);
  gsl_rng_free(maker);
  gsl_rng_free(fixed);
}

}  // namespace

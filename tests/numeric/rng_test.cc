/*
 * Checks the discrete draws, the maximum search and the set-up of the shared generator glob_r.
 * Each table entry pairs a range for the first uniform draw with a call, its expected result and
 * the number of draws it may consume. The parameterised test searches for a seed whose first draw
 * lies in that range, rewinds glob_r to that seed, and hands the known draw to the call so that
 * weights can be built around it. Comparing glob_r afterwards with a separately advanced copy
 * shows a missing or extra draw even when the result is right. The last test instead goes through
 * the real start-up and release of glob_r, where the seed must be set before the generator is
 * created.
 */
#include "numeric/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/generators.h"

namespace {

using test_support::copy_of;
using test_support::GlobRSwap;
using test_support::Rng;
using test_support::same_generator_state;
using test_support::seeded_taus;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN equals nothing, itself included, so a plain comparison would fail the case that expects NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

int normalised(std::vector<double> p) {
  return next_discrete_normalised(p.data(), static_cast<int>(p.size()));
}

// The length is rounded up so that a last element without a trailing gap still counts: 5 doubles
// at stride 2 give (5 + 1) / 2 = 3 elements. An empty buffer at stride 1 gives 0.
int unnormalised(std::vector<double> buffer, size_t stride, double total) {
  gsl_vector w{(buffer.size() + stride - 1) / stride, stride, buffer.data(), nullptr, 0};
  return next_discrete_unnormalised(&w, total);
}

// The uniform draw u cannot be chosen, so each case names a range for it (the
// test seeds glob_r until its first draw falls there) and builds its weights
// from the actual u when a case needs u to sit exactly on a running sum.
struct DrawCase {
  std::string name;
  double u_low;
  double u_high;
  std::function<double(double u)> call;
  // Indices are held as doubles too, so that one table serves both the draws and max_val; small
  // integers convert exactly.
  double expected;
  int draws;  // uniform draws the call must take
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class DrawTest : public testing::TestWithParam<DrawCase> {
 protected:
  GlobRSwap glob_{seeded_taus(1)};  // seeded again by each case
};

TEST_P(DrawTest, ResultAndDrawsTaken) {
  const DrawCase& c = GetParam();
  double u = -1;
  // Starting u at -1, below every range in the table, forces at least one seeding. The narrowest
  // ranges are a tenth wide, so a matching seed normally turns up after a few tries.
  for (unsigned long seed = 1; seed < 10000 && !(u >= c.u_low && u < c.u_high); ++seed) {
    gsl_rng_set(glob_r, seed);
    u = gsl_rng_uniform(glob_r);
    // Looking at the draw used it up; seeding again makes the call under test receive this same u.
    gsl_rng_set(glob_r, seed);
  }
  ASSERT_TRUE(u >= c.u_low && u < c.u_high) << "no seed gives a first draw in range";

  // The copy has to be taken before the call, while glob_r still stands at the seed, and is then
  // moved on by the permitted number of draws.
  const Rng expected_state = copy_of(glob_r);
  for (int d = 0; d < c.draws; ++d) gsl_rng_uniform(expected_state.get());
  const double got = c.call(u);
  EXPECT_TRUE(same(got, c.expected)) << "got " << got << " with u = " << u;
  EXPECT_TRUE(same_generator_state(glob_r, expected_state.get()))
      << "the call did not take exactly " << c.draws << " uniform draw(s)";
}

INSTANTIATE_TEST_SUITE_P(
    numeric, DrawTest,
    testing::Values(
        DrawCase{"below_first_sum", 0.1, 0.2,
                 [](double) {
                   return normalised({0.2, 0.3, 0.5});
                 },
                 0, 1},
        DrawCase{"inside_second_band", 0.2, 0.5,
                 [](double) {
                   return normalised({0.2, 0.3, 0.5});
                 },
                 1, 1},
        DrawCase{"inside_last_band", 0.5, 1,
                 [](double) {
                   return normalised({0.2, 0.3, 0.5});
                 },
                 2, 1},
        // u < s is strict: a draw equal to the running sum moves on.
        DrawCase{"on_first_sum_moves_on", 0.1, 0.6,
                 [](double u) {
                   // The range keeps 0.7 - u above zero. The first sum is exactly u, so u < u
                   // fails, and the second, u + 0.3, exceeds u and gives index 1.
                   return normalised({u, 0.3, 0.7 - u});
                 },
                 1, 1},
        // ... and so does a zero weight whose running sum still equals u.
        DrawCase{"zero_weight_on_the_sum_skipped", 0, 1,
                 [](double u) {
                   return normalised({u, 0, 1});
                 },
                 2, 1},
        DrawCase{"leading_zero_weight_skipped", 0, 1,
                 [](double) {
                   return normalised({0, 1});
                 },
                 1, 1},
        DrawCase{"short_total_falls_back_to_last", 0.9, 1,
                 [](double) {
                   return normalised({0.3, 0.3, 0.3});
                 },
                 2, 1},
        DrawCase{"single_weight_always_first", 0.5, 1, [](double) { return normalised({0.1}); }, 0, 1},
        DrawCase{"no_weights", 0, 1, [](double) { return normalised({}); }, -1, 1},
        DrawCase{"negative_count", 0, 1,
                 [](double) {
                   double p[1] = {1};
                   // With no weight to look at, the result is still the count less one: -3 gives
                   // -4, just as the empty list gives -1. The uniform draw is taken all the same.
                   return next_discrete_normalised(p, -3);
                 },
                 -4, 1},
        DrawCase{"nan_weight_falls_back_to_last", 0.1, 1,
                 [](double) {
                   // Once NaN enters the running sum, every later u < s is false, so the 0.5 and
                   // 0.4 cannot be chosen by comparison and the last index, 3, is returned.
                   return normalised({0.1, kNaN, 0.5, 0.4});
                 },
                 3, 1},
        DrawCase{"nan_after_the_chosen_index", 0, 0.5,
                 [](double) {
                   return normalised({0.5, kNaN});
                 },
                 0, 1},
        DrawCase{"unnormalised_below_first", 0.1, 0.25,
                 [](double) {
                   return unnormalised({1, 3}, 1, 4);
                 },
                 0, 1},
        DrawCase{"unnormalised_above_first", 0.25, 1,
                 [](double) {
                   return unnormalised({1, 3}, 1, 4);
                 },
                 1, 1},
        // target = 4u lands exactly on the first element.
        DrawCase{"unnormalised_on_first_element", 0, 1,
                 [](double u) {
                   // Multiplying by 4 only changes the exponent of a double, so the weight and the
                   // target agree to the bit and the tie is real.
                   return unnormalised({4 * u, 3}, 1, 4);
                 },
                 1, 1},
        // Elements (1, 1, 2) in every other slot; reading the gaps would fall back to 2.
        DrawCase{"unnormalised_reads_through_stride", 0.25, 0.5,
                 [](double) {
                   return unnormalised({1, -100, 1, -100, 2}, 2, 4);
                 },
                 1, 1},
        DrawCase{"unnormalised_empty", 0, 1, [](double) { return unnormalised({}, 1, 1); }, -1, 1},
        DrawCase{"max_of_negatives", 0, 1,
                 [](double) {
                   // All values are below zero, so a maximum that started from 0 instead of the
                   // first element would show up here.
                   const double p[] = {-1, -5, -0.5};
                   return max_val(p, 3);
                 },
                 -0.5, 0},
        DrawCase{"max_of_a_tie", 0, 1,
                 [](double) {
                   const double p[] = {2, 2};
                   return max_val(p, 2);
                 },
                 2, 0},
        DrawCase{"max_of_one", 0, 1,
                 [](double) {
                   const double p[] = {3};
                   return max_val(p, 1);
                 },
                 3, 0},
        DrawCase{"max_nan_first_stays", 0, 1,
                 [](double) {
                   // A comparison with NaN is false, so neither 1 nor 2 can replace a NaN taken as
                   // the starting value; in the next case the same rule keeps a later NaN out.
                   const double p[] = {kNaN, 1, 2};
                   return max_val(p, 3);
                 },
                 kNaN, 0},
        DrawCase{"max_nan_later_ignored", 0, 1,
                 [](double) {
                   const double p[] = {1, kNaN, 0.5};
                   return max_val(p, 3);
                 },
                 1, 0}),
    [](const testing::TestParamInfo<DrawCase>& param) { return param.param.name; });

// The tests' seeded_taus stands for glob_r under a fixed seed: the same state.
TEST(numeric_RandomSource, InitialRngSeedsAndPrintsTheSeed) {
  set_fixed_seed(12345);
  testing::internal::CaptureStdout();
  initial_rng();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "The seed for glob_r: 12345\n");
  const Rng reference = seeded_taus(12345);
  EXPECT_STREQ(gsl_rng_name(glob_r), "taus");
  EXPECT_TRUE(same_generator_state(glob_r, reference.get()));
  // The two generators advance in step from equal states, so exact equality of the doubles is the
  // right check.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(next_uniform(), gsl_rng_uniform(reference.get()));
  free_rng();
  EXPECT_EQ(glob_r, nullptr);
}

}  // namespace

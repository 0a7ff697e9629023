/*
 * Checks the numeric helpers through three tables of cases: returned or stored values, printed or
 * saved text, and calls that must end the process. Each case is a closure that builds its own
 * buffers, wraps them in GSL views, calls the helper and hands back something a shared test body
 * can compare. Many buffers have gaps or row padding filled with marker values, so code that
 * ignores a stride or row stride gives a wrong result. A separate test at the end of the text
 * cases covers overwriting an existing file.
 */
#include "numeric/helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TempDir;

// NaN compares unequal even to itself, so expected NaNs are recognized with isnan rather than by
// equality.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
using Values = std::vector<double>;

// Views over test-owned buffers, so a case can give a stride or a row stride.
gsl_vector vec(Values& buffer, size_t stride = 1) {
  // The element count is the buffer length divided by the stride, rounded up: 5 values at stride 2
  // give (5 + 1) / 2 = 3 elements, at 0, 2 and 4. An empty buffer gives 0. The view has no block
  // and does not own its data, so the buffer must outlive it and must not be reallocated
  // meanwhile.
  return gsl_vector{(buffer.size() + stride - 1) / stride, stride, buffer.data(), nullptr, 0};
}
// Element (i, j) lies at i * tda + j in the buffer. A tda of 0 means rows without padding; a tda
// larger than cols leaves unused values at the end of each row. As with vec, the caller keeps the
// buffer alive.
gsl_matrix mat(Values& buffer, size_t rows, size_t cols, size_t tda = 0) {
  return gsl_matrix{rows, cols, tda == 0 ? cols : tda, buffer.data(), nullptr, 0};
}

// 1e16 + 1 rounds back to 1e16 in double, so only an accumulator wider than
// double gets 2 for this sum.
const Values kNeedsExtended{1e16, 1, 1, -1e16};

// The closure flattens whatever it wants checked into one list of doubles, with yes/no answers as
// 1 and 0, so one test body serves functions of different shapes.
struct ValueCase {
  std::string name;
  std::function<Values()> run;
  Values want;
  double tolerance;  // 0: exact; NaN matches NaN
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueTest, Gives) {
  const ValueCase& c = GetParam();
  const Values got = c.run();
  // This has to stop the test on a mismatch, since the loop indexes the expected list by the size
  // of the result.
  ASSERT_EQ(got.size(), c.want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // NaN is handled first because both the equality and the tolerance check would fail on it.
    // Exact equality still lets -0.0 match 0.
    if (std::isnan(c.want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
    else if (c.tolerance == 0)
      EXPECT_EQ(got[i], c.want[i]) << "at " << i;
    else
      EXPECT_NEAR(got[i], c.want[i], c.tolerance) << "at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    numeric, ValueTest,
    testing::Values(
        ValueCase{"safe_log",
                  [] {
                    // Zero of either sign gives the floor -1000 instead of minus infinity, while a
                    // negative or NaN argument gives NaN.
                    return Values{safe_log(0), safe_log(-0.0), safe_log(1), safe_log(-1), safe_log(kNaN)};
                  },
                  {-1000, -1000, 0, kNaN, kNaN},
                  0},
        ValueCase{"log_sum_equal", [] { return Values{log_sum(0, 0)}; }, {std::log(2.0)}, 0},
        ValueCase{"log_sum_negligible_term",
                  [] {
                    // exp(-1000) underflows to 0 in double, so the sum must be exactly the larger
                    // term, whichever side it is on.
                    return Values{log_sum(-1000, 0), log_sum(0, -1000)};
                  },
                  {0, 0},
                  0},
        ValueCase{"log_sum_no_overflow",
                  [] {
                    // exp(1000) overflows double, so exponentiating the arguments directly would
                    // give infinity. The expected values factor the larger argument out: for 999
                    // and 1000 that is 1000 + log(exp(-1) + 1).
                    return Values{log_sum(1000, 1000), log_sum(999, 1000)};
                  },
                  {1000 + std::log(2.0), 1000 + std::log(std::exp(-1.0) + 1)},
                  0},
        ValueCase{"maxx",
                  [] {
                    // With a NaN on either side the second argument comes back, so the order
                    // matters: (NaN, 1) gives 1 and (1, NaN) gives NaN.
                    return Values{maxx(1, 2), maxx(2, 1), maxx(kNaN, 1), maxx(1, kNaN)};
                  },
                  {2, 2, 1, kNaN},
                  0},
        ValueCase{"poch_sym",
                  [] {
                    // The product starts at the first argument and grows by the second: 2 * 3 * 4
                    // = 24. A step of 0 gives a plain power, 5 * 5 * 5 = 125, and a count of zero
                    // or below gives the empty product, 1.
                    return Values{poch_sym(2, 1, 3), poch_sym(5, 0, 3), poch_sym(2.5, 1.5, 0),
                                  poch_sym(2.5, 1.5, -2)};
                  },
                  {24, 125, 1, 1},
                  0},
        ValueCase{"log_poch_sym_both_ways",
                  [] {
                    // Both functions must reach log(2 * 3 * 4). The tolerance allows for rounding
                    // along their separate ways there.
                    return Values{log_poch_sym(2, 1, 3), log_poch_sym_1(2, 1, 3)};
                  },
                  {std::log(24.0), std::log(24.0)},
                  1e-12},
        ValueCase{"log_poch_sym_zero_step",
                  [] { return Values{log_poch_sym(5, 0, 3)}; },
                  {3 * std::log(5.0)},
                  1e-12},
        // a / b = 2 here; a swapped ratio would give a different value.
        ValueCase{"log_poch_sym_fractional",
                  [] {
                    // The four factors multiply to 0.46875, so this also covers a negative
                    // logarithm.
                    return Values{log_poch_sym(0.5, 0.25, 4), log_poch_sym_1(0.5, 0.25, 4)};
                  },
                  {std::log(0.5 * 0.75 * 1.0 * 1.25), std::log(0.5 * 0.75 * 1.0 * 1.25)},
                  1e-12},
        ValueCase{"log_poch_sym_empty",
                  [] {
                    // No factors means a product of 1, whose logarithm is 0.
                    return Values{log_poch_sym(2, 1, 0), log_poch_sym_1(2, 1, 0)};
                  },
                  {0, 0},
                  1e-15},
        ValueCase{"vsum",
                  [] {
                    // The shared constant is copied because a view needs a buffer it can write to.
                    // The empty vector must sum to 0, and the last one gives 2 only if the running
                    // sum stays wider than double.
                    Values a{1, 2, 3.5}, empty, wide = kNeedsExtended;
                    gsl_vector va = vec(a), ve = vec(empty), vw = vec(wide);
                    return Values{vsum(&va), vsum(&ve), vsum(&vw)};
                  },
                  {6.5, 0, 2},
                  0},
        ValueCase{"normalize",
                  [] {
                    // The elements are divided in place by their sum, 4, so the test returns the
                    // buffer itself.
                    Values a{1, 1, 2};
                    gsl_vector v = vec(a);
                    normalize(&v);
                    return a;
                  },
                  {0.25, 0.25, 0.5},
                  0},
        ValueCase{"normalize_through_stride",
                  [] {
                    // The vector is 1, 1, 2 at positions 0, 2 and 4. The 9s lie in the gaps and
                    // must neither enter the sum nor be changed.
                    Values buffer{1, 9, 1, 9, 2};
                    gsl_vector v = vec(buffer, 2);
                    normalize(&v);
                    return buffer;
                  },
                  {0.25, 9, 0.25, 9, 0.5},
                  0},
        ValueCase{"veq",
                  [] {
                    // Equality is by value, not by bits: a vector holding NaN differs even from
                    // itself, 0 equals -0.0, and two empty vectors are equal.
                    Values a{1, 2, 3}, b{1, 2, 4}, with_nan{1, kNaN}, zero{0}, minus_zero{-0.0}, e1, e2;
                    gsl_vector va = vec(a), vb = vec(b), vn = vec(with_nan), vz = vec(zero),
                               vm = vec(minus_zero), ve1 = vec(e1), ve2 = vec(e2);
                    return Values{static_cast<double>(veq(&va, &va)), static_cast<double>(veq(&va, &vb)),
                                  static_cast<double>(veq(&vn, &vn)), static_cast<double>(veq(&vz, &vm)),
                                  static_cast<double>(veq(&ve1, &ve2))};
                  },
                  {1, 0, 0, 1, 1},
                  0},
        ValueCase{"v_contain",
                  [] {
                    // The search uses the same value equality, so 0 is found in a vector of -0.0
                    // but NaN is not found in a vector of NaN. At stride 2 the last vector holds 1
                    // and 2, and the 7 between them must not be found.
                    Values a{1, 2, 3}, minus_zero{-0.0}, with_nan{kNaN}, strided{1, 7, 2};
                    gsl_vector va = vec(a), vm = vec(minus_zero), vn = vec(with_nan), vs = vec(strided, 2);
                    return Values{
                        static_cast<double>(v_contain(&va, 2)), static_cast<double>(v_contain(&va, 4)),
                        static_cast<double>(v_contain(&vm, 0)), static_cast<double>(v_contain(&vn, kNaN)),
                        static_cast<double>(v_contain(&vs, 7))};
                  },
                  {1, 0, 1, 0, 0},
                  0},
        ValueCase{"v_non_zero",
                  [] {
                    // The result is a count, not a flag: NaN and 3 count as non-zero, and zeros of
                    // both signs do not, giving 2.
                    Values a{0, -0.0, kNaN, 3};
                    gsl_vector v = vec(a);
                    return Values{static_cast<double>(v_non_zero(&v))};
                  },
                  {2},
                  0},
        ValueCase{"element_access_through_strides",
                  [] {
                    // At stride 2, vector elements 1 and 2 land at positions 2 and 4. With rows of
                    // 3, matrix element (1, 1) lands at 1 * 3 + 1 = 4 and (0, 1) at 1.
                    Values vbuf{0, 0, 0, 0, 0}, mbuf(6, 0);
                    gsl_vector v = vec(vbuf, 2);
                    gsl_matrix m = mat(mbuf, 2, 2, 3);  // 2 x 2 inside rows of 3
                    vset(&v, 1, 5);
                    vinc(&v, 2, 1.5);
                    mset(&m, 1, 1, 7);
                    minc(&m, 0, 1, 2);
                    // Both whole buffers are returned, gaps included, so a write to a wrong
                    // position shows up. The last two values check that the getters read where the
                    // setters wrote.
                    Values got = vbuf;
                    got.insert(got.end(), mbuf.begin(), mbuf.end());
                    got.push_back(vget(&v, 1));
                    got.push_back(mget(&m, 1, 1));
                    return got;
                  },
                  {0, 0, 5, 0, 1.5, 0, 2, 0, 0, 7, 0, 5, 7},
                  0},
        ValueCase{"col_sum_overwrites_v",
                  [] {
                    // The -1 at the end of each row is padding outside the 2 x 3 matrix. The
                    // output starts at 9 so that adding to old content would show: the first
                    // column must give 1 + 4 = 5, not 14.
                    Values mbuf{1, 2, 3, -1, 4, 5, 6, -1}, out{9, 9, 9};
                    gsl_matrix m = mat(mbuf, 2, 3, 4);
                    gsl_vector v = vec(out);
                    col_sum(&m, &v);
                    return out;
                  },
                  {5, 7, 9},
                  0},
        ValueCase{"row_sum_overwrites_v",
                  [] {
                    // Including the padding would give 5 and 14 instead of 6 and 15, and keeping
                    // the old 9s would add 9 to each.
                    Values mbuf{1, 2, 3, -1, 4, 5, 6, -1}, out{9, 9};
                    gsl_matrix m = mat(mbuf, 2, 3, 4);
                    gsl_vector v = vec(out);
                    row_sum(&m, &v);
                    return out;
                  },
                  {6, 15},
                  0},
        ValueCase{"col_sum1",
                  [] {
                    // Column 1 gives 2 + 5 = 7. The 4 x 1 matrix puts the precision-sensitive
                    // values in one column, and a matrix without rows must give 0.
                    Values mbuf{1, 2, 3, 4, 5, 6}, wide = kNeedsExtended;
                    gsl_matrix m = mat(mbuf, 2, 3), w = mat(wide, 4, 1), none = mat(mbuf, 0, 3);
                    return Values{col_sum1(&m, 1), col_sum1(&w, 0), col_sum1(&none, 0)};
                  },
                  {7, 2, 0},
                  0},
        ValueCase{"msum",
                  [] {
                    // As a 2 x 2 matrix the sensitive values span two rows, so the extra precision
                    // must survive the step from one row to the next. The padded matrix sums to 21
                    // without its -1s.
                    Values mbuf{1, 2, 3, -1, 4, 5, 6, -1}, wide = kNeedsExtended;
                    gsl_matrix m = mat(mbuf, 2, 3, 4), w = mat(wide, 2, 2), none = mat(mbuf, 0, 3);
                    return Values{msum(&m), msum(&w), msum(&none)};
                  },
                  {21, 2, 0},
                  0},
        ValueCase{"minverse",
                  [] {
                    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is (6, -7; -2, 4) /
                    // 10. Those fractions are not exact in double, hence the tolerance.
                    Values a{4, 7, 2, 6}, inv(4);
                    gsl_matrix m = mat(a, 2, 2), i = mat(inv, 2, 2);
                    minverse(&m, &i);
                    return inv;
                  },
                  {0.6, -0.7, -0.2, 0.4},
                  1e-12},
        ValueCase{"mm_mult",
                  [] {
                    // The operands are not symmetric, so swapping them would change the result.
                    // The first entry is 1 * 5 + 2 * 7 = 19, and small integers make exact
                    // comparison possible.
                    Values a{1, 2, 3, 4}, b{5, 6, 7, 8}, c(4);
                    gsl_matrix ma = mat(a, 2, 2), mb = mat(b, 2, 2), mc = mat(c, 2, 2);
                    mm_mult(&ma, &mb, &mc);
                    return c;
                  },
                  {19, 22, 43, 50},
                  0},
        ValueCase{"mm_mult_extended",
                  [] {
                    // A row times a column of ones reduces to the plain sum of the row, which is 2
                    // only when each entry is accumulated in more than double precision.
                    Values a = kNeedsExtended, b{1, 1, 1, 1}, c(1);
                    gsl_matrix ma = mat(a, 1, 4), mb = mat(b, 4, 1), mc = mat(c, 1, 1);
                    mm_mult(&ma, &mb, &mc);
                    return c;
                  },
                  {2},
                  0},
        ValueCase{"mv_mult",
                  [] {
                    // The first product gives 1 * 1 + 2 * 10 = 21 and 3 * 1 + 4 * 10 = 43; using
                    // the matrix transposed would give 31 and 42. The second is again the sum that
                    // needs extended precision.
                    Values a{1, 2, 3, 4}, x{1, 10}, y(2), wide = kNeedsExtended, ones{1, 1, 1, 1}, z(1);
                    gsl_matrix ma = mat(a, 2, 2), mw = mat(wide, 1, 4);
                    gsl_vector vx = vec(x), vy = vec(y), vo = vec(ones), vz = vec(z);
                    mv_mult(&ma, &vx, &vy);
                    mv_mult(&mw, &vo, &vz);
                    return Values{y[0], y[1], z[0]};
                  },
                  {21, 43, 2},
                  0},
        ValueCase{"scanf_vector",
                  [] {
                    const TempDir dir;
                    Values out(3);
                    gsl_vector v = vec(out);
                    // Spaces and line breaks both separate values, and exponents are accepted. The
                    // vector must already have its size. The path is used within the same
                    // expression, so its characters stay valid for the whole call.
                    scanf_vector(dir.file("in_vector.txt", "1.5 2\n-3e-2\n").c_str(), &v);
                    return out;
                  },
                  {1.5, 2, -3e-2},
                  0},
        ValueCase{"scanf_matrix",
                  [] {
                    const TempDir dir;
                    Values out(4);
                    gsl_matrix m = mat(out, 2, 2);
                    // Values fill the matrix row by row regardless of where the lines break: 3 and
                    // 4.25 form the second row although they stand on separate lines.
                    scanf_matrix(dir.file("in_matrix.txt", "1 2\n3\n4.25\n").c_str(), &m);
                    return out;
                  },
                  {1, 2, 3, 4.25},
                  0}),
    [](const testing::TestParamInfo<ValueCase>& param) { return param.param.name; });

// Text written by the printing helpers, byte for byte.
struct LayoutCase {
  // The closure returns the text itself, whether captured from standard output or read back from a
  // file, so one comparison serves both kinds of helper.
  std::string name;
  std::function<std::string()> output;
  std::string want;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, Writes) { EXPECT_EQ(GetParam().output(), GetParam().want); }

// GoogleTest allows one capture of standard output at a time, so the callback must not start its
// own, and it must return normally for the capture to be ended.
std::string captured(const std::function<void()>& print) {
  testing::internal::CaptureStdout();
  print();
  return testing::internal::GetCapturedStdout();
}

INSTANTIATE_TEST_SUITE_P(numeric, LayoutTest,
                         testing::Values(LayoutCase{"vprint",
                                                    [] {
                                                      // Each element has nine decimals and a trailing
                                                      // space, and the semicolon closes the line.
                                                      Values a{0.5, 0.25};
                                                      gsl_vector v = vec(a);
                                                      return captured([&] { vprint(&v); });
                                                    },
                                                    "0.500000000 0.250000000 ;\n"},
                                         LayoutCase{"vprint_empty",
                                                    [] {
                                                      // Without elements the closing semicolon and line
                                                      // break are still printed.
                                                      Values a;
                                                      gsl_vector v = vec(a);
                                                      return captured([&] { vprint(&v); });
                                                    },
                                                    ";\n"},
                                         LayoutCase{"mprint",
                                                    [] {
                                                      // The 9s are row padding and must not appear in the
                                                      // output. Each row keeps a space before its line
                                                      // break.
                                                      Values a{1, -2, 9, 3, 0.5, 9};
                                                      gsl_matrix m = mat(a, 2, 2, 3);
                                                      return captured([&] { mprint(&m); });
                                                    },
                                                    "1.000000000 -2.000000000 \n3.000000000 0.500000000 \n"},
                                         LayoutCase{"printf_matrix",
                                                    [] {
                                                      // Unlike the printed matrix above, the file has an
                                                      // empty line after each row, the last one included.
                                                      Values a{1, 2};
                                                      gsl_matrix m = mat(a, 2, 1);
                                                      const TempDir dir;
                                                      const std::string path =
                                                          (dir.path() / "printf_matrix.txt").string();
                                                      printf_matrix(path.c_str(), &m);
                                                      return read_file(path);
                                                    },
                                                    "1.000000000 \n\n2.000000000 \n\n"},
                                         LayoutCase{"save_vector",
                                                    [] {
                                                      // Stride 2 skips the 9s. Values are written one per
                                                      // line without trailing zeros, and a small one takes
                                                      // exponent form: 1e-7 becomes 1e-07.
                                                      Values a{0.5, 9, 3, 9, 1e-7, 9, -2};
                                                      gsl_vector v = vec(a, 2);
                                                      const TempDir dir;
                                                      const std::string path =
                                                          (dir.path() / "save_vector.txt").string();
                                                      save_vector(path.c_str(), &v);
                                                      return read_file(path);
                                                    },
                                                    "0.5\n3\n1e-07\n-2\n"},
                                         LayoutCase{"save_matrix",
                                                    [] {
                                                      // Elements go out row by row, one per line, and
                                                      // nothing marks where a row ends, so whoever reads
                                                      // the file must know the shape. The padding 9s are
                                                      // left out.
                                                      Values a{1, 2.5, 9, 3, 4, 9};
                                                      gsl_matrix m = mat(a, 2, 2, 3);
                                                      const TempDir dir;
                                                      const std::string path =
                                                          (dir.path() / "save_matrix.txt").string();
                                                      save_matrix(path.c_str(), &m);
                                                      return read_file(path);
                                                    },
                                                    "1\n2.5\n3\n4\n"}),
                         [](const testing::TestParamInfo<LayoutCase>& param) { return param.param.name; });

// The old content is longer than the new, so writing over it without truncating would leave a tail
// that the comparison catches.
TEST(numeric_Helpers, SavedFileReplacesAnOlderOneWhole) {
  const TempDir dir;
  const std::string path = dir.file("replaced.txt", "an older and much longer file\n\n\n").string();
  Values a{1, 2};
  gsl_vector v = vec(a);
  save_vector(path.c_str(), &v);
  EXPECT_EQ(read_file(path), "1\n2\n");
  // No file may be left under the target's name with .tmp added once the save has returned.
  EXPECT_FALSE(std::ifstream(path + ".tmp").good());
}

// Calls that stop the run: exit status 1 and one line on standard error.
struct StopCase {
  std::string name;
  // Must end the process itself; a call that returns makes the test fail.
  std::function<void()> call;
  std::string message;  // a regular expression
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps their child
// processes away from threads that other tests may start.
class StopDeathTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopDeathTest, ExitsWithStatus1) {
  // The call runs in a child process, so its exit does not end the test program. The pattern is
  // searched for in the child's standard error, and the ^ and $ in the messages rule out extra
  // output around the line.
  EXPECT_EXIT(GetParam().call(), testing::ExitedWithCode(1), GetParam().message);
}

// The directory is missing, not just the file, so creating the file fails as well as opening it.
// Reading and writing cases can share the path and differ only in "open" or "create".
const char* const kMissingDir = "/nonexistent-kelvo-dir/file.txt";

INSTANTIATE_TEST_SUITE_P(
    numeric, StopDeathTest,
    testing::Values(
        StopCase{"veq_sizes",
                 [] {
                   Values a{1, 2}, b{1, 2, 3};
                   gsl_vector va = vec(a), vb = vec(b);
                   veq(&va, &vb);
                 },
                 "^V_EQUAL: v1->size != v2->size !!!\n$"},
        StopCase{"col_sum_sizes",
                 [] {
                   Values a{1, 2, 3, 4, 5, 6}, out(2);
                   gsl_matrix m = mat(a, 3, 2);
                   gsl_vector v = vec(out);
                   // The wrong size is 3, the matrix's row count, so a check against the wrong
                   // dimension would let it pass.
                   Values unused(3);
                   gsl_vector wrong = vec(unused);
                   col_sum(&m, &v);  // 2 columns: fine
                   col_sum(&m, &wrong);
                 },
                 "^COL_SUM: v->size != m->size2 !!!\n$"},
        StopCase{"row_sum_sizes",
                 [] {
                   // Here the vector has 2 elements, matching the columns instead of the 3 rows,
                   // so mixing up the dimensions would again go unnoticed without this case.
                   Values a{1, 2, 3, 4, 5, 6}, out(2);
                   gsl_matrix m = mat(a, 3, 2);
                   gsl_vector v = vec(out);
                   row_sum(&m, &v);
                 },
                 "^ROW_SUM: v->size != m->size1 !!!\n$"},
        StopCase{"scanf_vector_missing_file",
                 [] {
                   Values out(2);
                   gsl_vector v = vec(out);
                   scanf_vector(kMissingDir, &v);
                 },
                 "^error: /nonexistent-kelvo-dir/file.txt: cannot open file: No such file or directory\n$"},
        StopCase{"scanf_matrix_missing_file",
                 [] {
                   Values out(4);
                   gsl_matrix m = mat(out, 2, 2);
                   scanf_matrix(kMissingDir, &m);
                 },
                 "^error: /nonexistent-kelvo-dir/file.txt: cannot open file: No such file or directory\n$"},
        StopCase{"save_vector_missing_dir",
                 [] {
                   // The data is valid, so the only thing that can stop the call is creating the
                   // file.
                   Values a{1};
                   gsl_vector v = vec(a);
                   save_vector(kMissingDir, &v);
                 },
                 "^error: /nonexistent-kelvo-dir/file.txt: cannot create file: No such file or directory\n$"},
        StopCase{"save_matrix_missing_dir",
                 [] {
                   Values a{1};
                   gsl_matrix m = mat(a, 1, 1);
                   save_matrix(kMissingDir, &m);
                 },
                 "^error: /nonexistent-kelvo-dir/file.txt: cannot create file: No such file or directory\n$"},
        StopCase{
            "printf_matrix_missing_dir",
            [] {
              Values a{1};
              gsl_matrix m = mat(a, 1, 1);
              printf_matrix(kMissingDir, &m);
            },
            "^error: /nonexistent-kelvo-dir/file.txt: cannot create file: No such file or directory\n$"}),
    [](const testing::TestParamInfo<StopCase>& param) { return param.param.name; });

}  // namespace

/*
 * Tests the settings code through the global PARAMS record, which each reading test first fills
 * with recognisable stale values. Accepted texts come from one conforming file with single lines
 * swapped, and the expected record is the conforming one with the same small change. After the
 * call the numbers are compared field by field and the two names separately. Refused texts run in
 * a child process, because the reader exits there, and the exit status and the whole error text
 * are compared. PARAMS outlives each test, so a test that reads or sets values must reset it
 * before the call.
 */
#include "settings/params.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

// Every number -1, so that a field the file leaves alone shows up.
mivo_params preset_values() {
  // The empty braces also zero the two name pointers, so a preset record has no names until a test
  // sets them.
  mivo_params p{};
  p.K = p.L = p.C = p.gibbs_max_iter = p.burn_in = p.sampling_lag = p.top_words = -1;
  p.alpha = p.gamma = p.c = p.ell = p.nu = p.omega = p.train_percent = -1.0;
  return p;
}

// The state a reader starts from in these tests: the preset numbers, no
// training name and a stale held-out name.
void preset_params() {
  // Has to precede the assignment, which overwrites the name pointers; memory they still owned
  // could not be reached afterwards.
  free_params(&PARAMS);
  PARAMS = preset_values();
  // A heap copy, because the name is later released with free, which a string literal would not
  // survive.
  PARAMS.test_files = strdup("stale.txt");
}

// Building a std::string from a null pointer is undefined, so an absent name becomes visible text
// that can be compared and printed.
std::string name_or_null(const char* name) { return name != nullptr ? name : "(null)"; }

// The order of the lines matters: the refused cases quote line numbers counted from 1 in this
// text, such as 12 for K and 15 for the train files. A line added or moved here shifts those
// numbers.
const char* const conforming_text =
    "c: 0.500000\n"
    "C: 3\n"
    "L: 4\n"
    "ell: 1.250000\n"
    "nu: 2.000000\n"
    "omega: 0.750000\n"
    "gamma: 0.010000\n"
    "train percent: 0.800000\n"
    "gibbs max iter: 30\n"
    "burn in: 5\n"
    "sampling lag: 2\n"
    "K: 7\n"
    "alpha: 0.100000\n"
    "top words: 12\n"
    "train files: train.txt\n"
    "test files: test.txt\n";

// The values of conforming_text read with the test-files switch off.
mivo_params conforming_values() {
  // The name pointers stay null here; the tests compare names apart from this record.
  mivo_params p{};
  p.c = 0.5;
  p.C = 3;
  p.L = 4;
  p.ell = 1.25;
  p.nu = 2.0;
  p.omega = 0.75;
  p.gamma = 0.01;
  p.train_percent = 0.8;
  p.gibbs_max_iter = 30;
  p.burn_in = 5;
  p.sampling_lag = 2;
  p.K = 7;
  p.alpha = 0.1;
  p.top_words = 12;
  return p;
}

// The conforming file with the line of `key` replaced by `line` (dropped when empty).
std::string with_line(const std::string& key, const std::string& line) {
  // The match is a case-sensitive prefix test that includes the colon, so the key "c" replaces "c:
  // 0.500000" but leaves "C: 3" alone. A replacement may itself contain line breaks, and a key
  // that matches nothing returns the text unchanged.
  std::istringstream in(conforming_text);
  std::string out;
  for (std::string current; std::getline(in, current);) {
    if (current.rfind(key + ":", 0) == 0) {
      if (!line.empty()) out += line + "\n";
    } else {
      out += current + "\n";
    }
  }
  return out;
}

// Doubles are compared exactly: a decimal text and the same decimal literal are expected to give
// the same double. Each check is non-fatal, so one run reports every field that differs.
void expect_numbers(const mivo_params& want) {
  EXPECT_EQ(PARAMS.c, want.c);
  EXPECT_EQ(PARAMS.C, want.C);
  EXPECT_EQ(PARAMS.L, want.L);
  EXPECT_EQ(PARAMS.ell, want.ell);
  EXPECT_EQ(PARAMS.nu, want.nu);
  EXPECT_EQ(PARAMS.omega, want.omega);
  EXPECT_EQ(PARAMS.gamma, want.gamma);
  EXPECT_EQ(PARAMS.train_percent, want.train_percent);
  EXPECT_EQ(PARAMS.gibbs_max_iter, want.gibbs_max_iter);
  EXPECT_EQ(PARAMS.burn_in, want.burn_in);
  EXPECT_EQ(PARAMS.sampling_lag, want.sampling_lag);
  EXPECT_EQ(PARAMS.K, want.K);
  EXPECT_EQ(PARAMS.alpha, want.alpha);
  EXPECT_EQ(PARAMS.top_words, want.top_words);
}

TEST(WriteParams, CopyReadsBackRoundedToSixDecimals) {
  TempDir dir;
  preset_params();
  // Four values have more digits than six decimals can hold: alpha 0.1234567 is written as
  // 0.123457, gamma 1e-7 as 0.000000, c 2.0000004 as 2.000000 and omega 0.0000016 as 0.000002.
  set_paras(7, 0.1234567, 1e-7, 2.0000004, 3, 4.0, 1.5, 0.25, 0.0000016, 0.35, 30, 5, 2, 12);
  PARAMS.train_files = strdup("train.txt");
  // Drops the stale name, so that the written copy has to show how an absent name looks.
  std::free(PARAMS.test_files);
  PARAMS.test_files = nullptr;
  const std::string copy = (dir.path() / "README").string();
  write_params(copy.c_str());

  const std::string expected_text =
      "c: 2.000000\n"
      "C: 3\n"
      "L: 4\n"
      "ell: 1.500000\n"
      "nu: 0.250000\n"
      "omega: 0.000002\n"
      "gamma: 0.000000\n"
      "train percent: 0.350000\n"
      "gibbs max iter: 30\n"
      "burn in: 5\n"
      "sampling lag: 2\n"
      "K: 7\n"
      "alpha: 0.123457\n"
      "top words: 12\n"
      "train files: train.txt\n"
      "test files: (null)\n";
  EXPECT_EQ(read_file(copy), expected_text);
  // Nothing may remain under the copy's name with ".tmp" added once the write has returned.
  EXPECT_FALSE(fs::exists(copy + ".tmp"));

  // The printed record must be the file's text exactly, framed by the same line above and below.
  testing::internal::CaptureStdout();
  print_params();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            ">>>>>> parameters <<<<<<\n" + expected_text + ">>>>>> parameters <<<<<<\n");

  // Wipes the values given to set_paras, so that a match below can only come from the file.
  preset_params();
  read_params(copy.c_str(), 0);
  mivo_params want{};
  want.c = 2.0;
  want.C = 3;
  want.L = 4;
  want.ell = 1.5;
  want.nu = 0.25;
  // The rounded value and not the 0.0000016 that was set: reading back cannot restore digits the
  // copy never held.
  want.omega = 0.000002;
  want.gamma = 0.0;
  want.train_percent = 0.35;
  want.gibbs_max_iter = 30;
  want.burn_in = 5;
  want.sampling_lag = 2;
  want.K = 7;
  want.alpha = 0.123457;
  want.top_words = 12;
  expect_numbers(want);
  EXPECT_STREQ(PARAMS.train_files, "train.txt");
  // With the switch at 0 the stale name must go, and the "(null)" in the file must not be taken
  // for a name.
  EXPECT_EQ(PARAMS.test_files, nullptr);
}

// One settings file read with the formatted-input rules: the text, the
// test-files switch, and how the expected record differs from the values of
// the conforming file.
struct ReadCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string text;
  int with_test_files;
  // Edits the expected record, never PARAMS. A plain function pointer is enough because the
  // lambdas capture nothing.
  void (*adjust)(mivo_params& want);
  std::string train_files;
  const char* test_files;  // nullptr: none
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const std::string long_name(5000, 'n');

// The cases together fix the matching rules: a key that is absent keeps the preset value as long
// as a later key matches, white space inside a key may be a line break, and a space before the
// colon prevents a match. For the held-out name, switch 0 expects none at all, whereas switch 1
// with an unmatched key expects "stale.txt" to stay.
std::vector<ReadCase> read_cases() {
  const auto same = [](mivo_params&) {};
  return {
      {"conforming_switch_off", conforming_text, 0, same, "train.txt", nullptr},
      {"conforming_switch_on", conforming_text, 1, same, "train.txt", "test.txt"},
      {"missing_omega_keeps_its_value", with_line("omega", ""), 0, [](mivo_params& want) { want.omega = -1; },
       "train.txt", nullptr},
      {"no_space_after_colon", with_line("c", "c:0.25"), 0, [](mivo_params& want) { want.c = 0.25; },
       "train.txt", nullptr},
      {"key_split_over_lines", with_line("train percent", "train\n  percent:\n\t0.25"), 0,
       [](mivo_params& want) { want.train_percent = 0.25; }, "train.txt", nullptr},
      {"exponent_notation", with_line("gamma", "gamma: 1e-7"), 0,
       [](mivo_params& want) { want.gamma = 1e-7; }, "train.txt", nullptr},
      {"crlf_line_ends",
       [] {
         std::string text;
         // Each line feed gains a carriage return, which must not end up in the names: "train.txt"
         // is still expected.
         for (const char* ch = conforming_text; *ch != '\0'; ++ch)
           text += *ch == '\n' ? std::string("\r\n") : std::string(1, *ch);
         return text;
       }(),
       1, same, "train.txt", "test.txt"},
      {"space_before_colon_not_matched", with_line("test files", "test files : test.txt"), 1, same,
       "train.txt", "stale.txt"},
      {"leading_keys_absent", "K: 7\nalpha: 0.100000\ntop words: 12\ntrain files: train.txt\n", 0,
       [](mivo_params& want) {
         // Saves the conforming values before the record is reset to -1, then restores the three
         // numbers the short text does hold; the other eleven must keep their preset.
         const mivo_params read = want;
         want = preset_values();
         want.K = read.K;
         want.alpha = read.alpha;
         want.top_words = read.top_words;
       },
       "train.txt", nullptr},
      {"byte_order_mark_skipped", "\xEF\xBB\xBF" + std::string(conforming_text), 1, same, "train.txt",
       "test.txt"},
      {"integers_at_the_limits_of_int",
       [] {
         std::string text = with_line("K", "K: 2147483647");
         // 13 is the length of "top words: 12", so exactly that entry is replaced and its line
         // break stays.
         text.replace(text.find("top words: 12"), 13, "top words: -2147483648");
         return text;
       }(),
       0,
       [](mivo_params& want) {
         want.K = 2147483647;
         // Written as a subtraction because 2147483648 does not fit an int, so its negation would
         // have a wider type.
         want.top_words = -2147483647 - 1;
       },
       "train.txt", nullptr},
      {"name_of_30_characters", with_line("train files", "train files: " + std::string(30, 'a')), 0, same,
       std::string(30, 'a'), nullptr},
      {"name_of_5000_characters", with_line("train files", "train files: " + long_name), 1, same, long_name,
       "test.txt"},
  };
}

class ReadParamsTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadParamsTest, Reads) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("settings.txt", c.text);
  mivo_params want = conforming_values();
  // Must come before the read: it supplies the -1 values and the stale name that some cases expect
  // to find again.
  preset_params();
  c.adjust(want);
  read_params(path.c_str(), c.with_test_files);
  expect_numbers(want);
  EXPECT_EQ(name_or_null(PARAMS.train_files), c.train_files);
  // Both sides pass through name_or_null, so an expected null compares as text and a mismatch
  // prints readably.
  EXPECT_EQ(name_or_null(PARAMS.test_files), name_or_null(c.test_files));
}

// Naming each test after its case instead of its index lets a single case be chosen with a test
// filter.
INSTANTIATE_TEST_SUITE_P(settings, ReadParamsTest, testing::ValuesIn(read_cases()),
                         [](const testing::TestParamInfo<ReadCase>& param) { return param.param.name; });

// Settings the reader must refuse: exit status 1 and one line on standard error.
enum class Source { text, absent_file, no_path };

struct RefusedCase {
  const char* name;
  Source source;
  std::string text;
  std::string message;  // "{path}" stands for the settings path
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// "train files" is never reached: the message names the line where matching
// stopped, the key expected there and what stands there instead.
const RefusedCase refused_cases[] = {
    {"train_files_key_missing", Source::text, with_line("train files", ""),
     "error: {path}, line 15: expected the \"train files\" key, found \"test files: test.txt\"\n"},
    // C takes the 2; ".5" then matches no later key.
    {"fraction_in_integer_key", Source::text, with_line("C", "C: 2.5"),
     "error: {path}, line 2: expected the \"L\" key, found \".5\"\n"},
    {"space_before_colon", Source::text, with_line("K", "K : 7"),
     "error: {path}, line 12: expected the \"K\" key, found \"K : 7\"\n"},
    {"value_not_a_number", Source::text, with_line("alpha", "alpha: small"),
     "error: {path}, line 13: expected the \"alpha\" key, found \"alpha: small\"\n"},
    {"file_ends_before_train_files", Source::text, "c: 0.5\nC: 3\n",
     "error: {path}, line 3: expected the \"L\" key, found the end of the file\n"},
    // "%d" would wrap 4294967306 around to 10
    {"integer_beyond_int", Source::text, with_line("K", "K: 4294967306"),
     "error: {path}, line 12: the \"K\" value is beyond the range of an int\n"},
    {"integer_beyond_long", Source::text, with_line("top words", "top words: -99999999999999999999"),
     "error: {path}, line 14: the \"top words\" value is beyond the range of an int\n"},
    {"file_absent", Source::absent_file, "", "Cannot open settings file {path}\n"},
    {"no_path", Source::no_path, "", "Cannot open settings file (null)\n"},
};

// GoogleTest runs suites whose names end in DeathTest ahead of the others, before other tests can
// start threads that make forking risky.
class RefusedSettingsDeathTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSettingsDeathTest, ExitsWithStatus1) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  std::string path;
  if (c.source == Source::text) path = dir.file("settings.txt", c.text);
  // A name inside the fresh temporary directory, where nothing was created, so opening it has to
  // fail.
  if (c.source == Source::absent_file) path = (dir.path() / "absent.txt").string();
  std::string message = c.message;
  // 6 is the length of "{path}". The case without a path has no placeholder, and its message stays
  // as it is.
  if (const size_t at = message.find("{path}"); at != std::string::npos) message.replace(at, 6, path);
  // The call runs in a child process, so whatever it does to PARAMS is lost with that process.
  // StrEq compares all of standard error, so an extra line fails the case too.
  EXPECT_EXIT(read_params(c.source == Source::no_path ? nullptr : path.c_str(), 0),
              testing::ExitedWithCode(1), testing::StrEq(message));
}

INSTANTIATE_TEST_SUITE_P(settings, RefusedSettingsDeathTest, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

TEST(ReadTestParams, FillsOnlyIterationsAndNames) {
  TempDir dir;
  // The training name stands on the line after its key and is longer than thirty characters, and
  // the last line has no line break; both names must still arrive whole.
  const std::string path = dir.file("test_settings.txt",
                                    "gibbs max iter: 40\n"
                                    "burn in: 6\n"
                                    "sampling lag: 3\n"
                                    "train files:\n"
                                    "a_train_file_name_longer_than_thirty.txt\n"
                                    "test files: held_out.txt");
  preset_params();
  read_test_params(path.c_str());
  mivo_params want = PARAMS;
  want.gibbs_max_iter = 40;
  want.burn_in = 6;
  want.sampling_lag = 3;
  expect_numbers(want);
  EXPECT_STREQ(PARAMS.train_files, "a_train_file_name_longer_than_thirty.txt");
  EXPECT_STREQ(PARAMS.test_files, "held_out.txt");
}

TEST(SetParas, StoresEachArgumentInItsFieldAndTruncatesL) {
  preset_params();
  // The preset left this pointer null, so nothing is lost by assigning over it.
  PARAMS.train_files = strdup("kept.txt");
  // No two arguments are equal, so swapped fields would show. L arrives as 2.9 and must be stored
  // as 2, where rounding would give 3.
  set_paras(7, 0.1, 0.2, 0.3, 4, 2.9, 0.5, 0.6, 0.7, 0.8, 9, 10, 11, 12);
  mivo_params want{};
  want.K = 7;
  want.alpha = 0.1;
  want.gamma = 0.2;
  want.c = 0.3;
  want.C = 4;
  want.L = 2;
  want.ell = 0.5;
  want.nu = 0.6;
  want.omega = 0.7;
  want.train_percent = 0.8;
  want.gibbs_max_iter = 9;
  want.burn_in = 10;
  want.sampling_lag = 11;
  want.top_words = 12;
  expect_numbers(want);
  EXPECT_STREQ(PARAMS.train_files, "kept.txt");
  EXPECT_STREQ(PARAMS.test_files, "stale.txt");
}

}  // namespace

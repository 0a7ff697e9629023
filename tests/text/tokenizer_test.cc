/*
 * Checks the WordTokenizer, which cuts text into case-folded, composed words and counts what it
 * keeps and drops, and invalid_utf8_at, which finds the first byte that breaks UTF-8. split
 * appends to the caller's vector and fills a TokenCounts, while fold applies the same folding to a
 * single word.
 */
#include "text/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> words;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// Full case folding may lengthen a word, "ß" becoming "ss", and ignores position, so a final
// capital sigma becomes "σ" and not "ς". Numbers such as 3.14 and 1,000 are dropped whole, leaving
// no digits behind, but digits joined to letters stay in the word.
const SplitCase split_cases[] = {
    {"accented_words_whole", "Naïve MÜLLER", {"naïve", "müller"}},
    {"numbers_dropped", "42 apples, 3.14 pears and 1,000 plums", {"apples", "pears", "and", "plums"}},
    {"punctuation_dropped", "\"Hello\" -- (world)! ... ¿qué?", {"hello", "world", "qué"}},
    {"letters_with_digits_are_one_word", "x86 and mp3, 2nd", {"x86", "and", "mp3", "2nd"}},
    {"apostrophe_inside_a_word", "don't stop", {"don't", "stop"}},
    {"hyphen_splits", "state-of-the-art", {"state", "of", "the", "art"}},
    {"full_case_folding", "STRASSE Straße", {"strasse", "strasse"}},
    {"decomposed_input_composed", "nai\u0308ve", {"naïve"}},
    {"greek_and_cyrillic", "ΛΌΓΟΣ Слово", {"λόγοσ", "слово"}},
    {"ideographs_kept", "東京", {"東京"}},
    {"tabs_and_line_breaks_separate", "one\ttwo\r\nthree", {"one", "two", "three"}},
    {"empty_text", "", {}},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Words) {
  WordTokenizer tokenizer;
  std::vector<std::string> words;
  TokenCounts counts;
  tokenizer.split(GetParam().text, words, counts);
  EXPECT_EQ(words, GetParam().words);
  EXPECT_EQ(counts.words, static_cast<long long>(words.size()));
}

INSTANTIATE_TEST_SUITE_P(Tokenizer, SplitTest, ::testing::ValuesIn(split_cases),
                         [](const ::testing::TestParamInfo<SplitCase>& param) { return param.param.name; });

TEST(Tokenizer, CountsWhatItDrops) {
  WordTokenizer tokenizer;
  // An entry already in the vector must survive, and counts.words must not include it: the result
  // has five entries but four counted words.
  std::vector<std::string> words{"kept from before"};
  TokenCounts counts;
  tokenizer.split("Pay 42 now, or 3.5 later!", words, counts);
  EXPECT_EQ(words, (std::vector<std::string>{"kept from before", "pay", "now", "or", "later"}));
  EXPECT_EQ(counts.words, 4);
  EXPECT_EQ(counts.numbers, 2);
  EXPECT_EQ(counts.punctuation, 2);  // "," and "!"; spaces are not counted
}

TEST(Tokenizer, FoldsOneWordAsSplitDoes) {
  WordTokenizer tokenizer;
  EXPECT_EQ(tokenizer.fold("MÜLLER"), "müller");
  EXPECT_EQ(tokenizer.fold("Nai\u0308ve"), "naïve");
}

struct Utf8Case {
  const char* name;
  std::string text;
  // Counted from 0, unlike the byte numbers in the readers' error messages, which start at 1.
  size_t invalid_at;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

// npos stands for text without an invalid byte, since no offset can have that value.
const size_t valid = std::string::npos;

// The offset is that of the first byte of the bad sequence, not of the byte where decoding fails:
// in "a\xC3(b" it is 1, the lead byte, although "(" is what breaks it. In the last row the valid
// "ï" takes two bytes, which puts the stray \xEF at 9.
const Utf8Case utf8_cases[] = {
    {"ascii", "plain text", valid},
    {"two_three_and_four_bytes", "é € 𝄞", valid},
    {"lone_continuation_byte", "ab\x80", 2},
    {"truncated_sequence", "caf\xC3", 3},
    {"lead_byte_then_ascii", "a\xC3(b", 1},
    {"overlong_slash", "x\xC0\xAF", 1},
    {"surrogate", "\xED\xA0\x80", 0},
    {"beyond_unicode", "ok \xF4\x90\x80\x80", 3},
    {"latin1_after_valid_utf8", "naïve na\xEFve", 9},
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, FirstInvalidByte) { EXPECT_EQ(invalid_utf8_at(GetParam().text), GetParam().invalid_at); }

INSTANTIATE_TEST_SUITE_P(Tokenizer, Utf8Test, ::testing::ValuesIn(utf8_cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& param) { return param.param.name; });

}  // namespace

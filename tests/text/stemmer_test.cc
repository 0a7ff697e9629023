/*
 * Checks that a Stemmer built for a language, given by its English name or its ISO code, reduces
 * UTF-8 words to the expected stems, and that an unknown language ends the program with a message.
 */
#include "text/stemmer.h"

#include <gtest/gtest.h>

namespace {

struct StemCase {
  const char* name;
  const char* language;
  const char* word;
  const char* stem;
};

void PrintTo(const StemCase& c, std::ostream* os) { *os << c.name; }

// A stem need not be a word itself: "libraries" becomes "librari". The non-ASCII rows check that
// multi-byte letters pass through correctly, whether the stem keeps them, as in Russian, or
// changes them, as "häuser" to "haus".
const StemCase stem_cases[] = {
    {"english_ing", "english", "running", "run"},
    {"english_plural", "english", "libraries", "librari"},
    {"iso_code", "en", "games", "game"},
    {"german_umlaut_bytes", "german", "häuser", "haus"},
    {"french_accents", "french", "continuellement", "continuel"},
    {"russian_cyrillic", "russian", "книгами", "книг"},
};

class StemTest : public ::testing::TestWithParam<StemCase> {};

TEST_P(StemTest, Stem) {
  Stemmer stemmer(GetParam().language);
  EXPECT_EQ(stemmer.stem(GetParam().word), GetParam().stem);
}

INSTANTIATE_TEST_SUITE_P(Stemmer, StemTest, ::testing::ValuesIn(stem_cases),
                         [](const ::testing::TestParamInfo<StemCase>& param) { return param.param.name; });

TEST(StemmerDeathTest, UnknownLanguageListsTheKnownOnes) {
  // The constructor itself exits, so no call to stem is needed. The pattern requires only
  // "english" from the list, which lets other languages be added.
  EXPECT_EXIT(Stemmer("klingon"), ::testing::ExitedWithCode(1),
              "^error: --stem: no stemmer for \"klingon\"; the languages are: .*english.*\n$");
}

}  // namespace

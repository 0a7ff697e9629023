/*
 * Checks the three sources a StopWords object accepts as its first argument: the built-in
 * "english" list, "none" for an empty one, or the path of a file. The WordTokenizer passed along
 * brings file words into the folded form that contains is asked for.
 */
#include "text/stop_words.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using test_support::TempDir;

TEST(StopWords, EnglishListHoldsFunctionWordsOnly) {
  const WordTokenizer tokenizer;
  const StopWords english("english", tokenizer);
  // Both the ASCII apostrophe and the typographic one, U+2019, have to match.
  for (const char* word : {"the", "a", "and", "of", "is", "don't", "don\u2019t", "yourselves"})
    EXPECT_TRUE(english.contains(word)) << word;
  for (const char* word : {"apple", "music", "game", "#", "comments", ""})
    EXPECT_FALSE(english.contains(word)) << word;
}

TEST(StopWords, NoneIsEmpty) {
  const WordTokenizer tokenizer;
  EXPECT_EQ(StopWords("none", tokenizer).size(), 0u);
}

TEST(StopWords, FileWordsFoldedAndCommentsSkipped) {
  const WordTokenizer tokenizer;
  const TempDir dir;
  const auto path = dir.file("stop.txt", "# my list\nThe MÜLLER  # a name\r\nnai\u0308ve\tand\n");
  const StopWords words(path.string(), tokenizer);
  EXPECT_EQ(words.size(), 4u);
  for (const char* word : {"the", "müller", "naïve", "and"}) EXPECT_TRUE(words.contains(word)) << word;
  EXPECT_FALSE(words.contains("name"));
}

TEST(StopWordsDeathTest, BadFileStopsWithItsPlace) {
  const WordTokenizer tokenizer;
  const TempDir dir;
  const auto bad = dir.file("bad.txt", "fine\nbad \xFF byte\n");
  EXPECT_EXIT(StopWords(bad.string(), tokenizer), ::testing::ExitedWithCode(1),
              "^error: .*bad.txt, line 2: invalid UTF-8 at byte 5\n$");
  const std::string missing = (dir.path() / "missing.txt").string();
  EXPECT_EXIT(StopWords(missing, tokenizer), ::testing::ExitedWithCode(1),
              "^error: .*missing.txt: cannot read the stop-word file: No such file or directory\n$");
  // A directory exists but cannot be read as a file, so it must give an error too instead of an
  // empty list. This pattern is not anchored and may match within the line.
  EXPECT_EXIT(StopWords(dir.path().string(), tokenizer), ::testing::ExitedWithCode(1),
              "cannot read the stop-word file: Is a directory");
}

}  // namespace

/*
 * Writes small vocabulary files into a temporary directory, reads them with read_vocabulary and
 * compares the entries, the ids and the lines printed on standard output with what each case
 * expects. A second test passes a vocabulary through write_vocabulary and compares the listing
 * file byte for byte. Each vocabulary read is released with free_vocabulary, and standard output
 * is captured around each read.
 */
#include "corpus/vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TempDir;

struct VocabularyCase {
  const char* name;
  std::string text;
  std::vector<std::string> words;
};

// GoogleTest calls this to show a parameter; without it the struct would be printed as raw bytes.
void PrintTo(const VocabularyCase& c, std::ostream* os) { *os << c.name; }

class VocabularyTest : public testing::TestWithParam<VocabularyCase> {};

// Every run of non-white characters is a word; ids follow file order.
TEST_P(VocabularyTest, ReadsEveryWordInOrder) {
  const VocabularyCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("vocab.txt", c.text);
  testing::internal::CaptureStdout();
  vocabulary* vocab = read_vocabulary(path.c_str());
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "Reading vocabulary ...\nthe size of the sift vocabulary: " + std::to_string(c.words.size()) + "\n");
  // Both sizes are asserted before the loop, since a shorter entries vector would be indexed past
  // its end.
  ASSERT_EQ(vocab->size, static_cast<int>(c.words.size()));
  ASSERT_EQ(vocab->entries.size(), c.words.size());
  for (size_t i = 0; i < c.words.size(); ++i) {
    EXPECT_EQ(vocab->entries[i].id, static_cast<int>(i));
    EXPECT_EQ(vocab->entries[i].word, c.words[i]);
  }
  free_vocabulary(vocab);
}

const std::string word_of_99(99, 'w');

// The repeated word keeps both entries: "apple" gets ids 0 and 2. Empty and blank files give a
// vocabulary of size 0.
INSTANTIATE_TEST_SUITE_P(
    corpus, VocabularyTest,
    testing::Values(
        VocabularyCase{"two_words_then_one", "apple banana\ncherry\n", {"apple", "banana", "cherry"}},
        VocabularyCase{"repeated_word_gets_two_ids", "apple\nbanana\napple\n", {"apple", "banana", "apple"}},
        VocabularyCase{"word_of_99_characters_whole", "a\n" + word_of_99 + "\nb", {"a", word_of_99, "b"}},
        VocabularyCase{"any_white_space_separates", "\n\n a\r\nb\tc   d", {"a", "b", "c", "d"}},
        VocabularyCase{"empty_file", "", {}}, VocabularyCase{"white_space_only", " \n\t\n ", {}}),
    [](const testing::TestParamInfo<VocabularyCase>& param) { return param.param.name; });

TEST(WriteVocabulary, ListsIdAndWord) {
  TempDir dir;
  const std::string source = dir.file("vocab.txt", "apple banana\ncherry\n");
  testing::internal::CaptureStdout();
  vocabulary* vocab = read_vocabulary(source.c_str());
  testing::internal::GetCapturedStdout();
  const std::string listing = (dir.path() / "listing.txt").string();
  write_vocabulary(vocab, listing.c_str());
  free_vocabulary(vocab);
  EXPECT_EQ(read_file(listing), "0:apple\n1:banana\n2:cherry\n");
}

}  // namespace

/*
 * Checks how build_vocabulary picks words by document frequency and size limit, and how it reports
 * those it drops. Each test turns words into ids through a WordIndex, passes pointers to the
 * documents' id lists, and then checks the two mappings between vocabulary ids and index ids
 * against each other.
 */
#include "text/vocabulary_builder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct FilterCase {
  const char* name;
  std::vector<std::string> documents;  // space-separated words
  VocabularyFilter filter;
  std::vector<std::string> vocabulary;  // in id order
  int below_min_df;
  int above_max_df;
  int beyond_max_vocab;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Has to stay above filter_cases, which copies it during initialization; within one source file,
// objects are initialized in order of definition.
const std::vector<std::string> four_docs = {"pie apple pie", "apple tart", "apple pear", "plum pie"};

// The filter holds the smallest document count, the largest share of documents, and the size
// limit, where 0 means none. With four documents a share of 0.5 allows 2, which drops apple with 3
// and keeps pie, while 0.75 allows 3 and keeps apple. A word is counted under one reason only: {2,
// 0.5, 1} drops three rare words and apple, so pie alone remains and nothing exceeds the limit.
const FilterCase filter_cases[] = {
    // df: apple 3, pie 2 (three occurrences), tart 1, pear 1, plum 1
    {"everything_kept", four_docs, {1, 1.0, 0}, {"apple", "pie", "pear", "plum", "tart"}, 0, 0, 0},
    {"min_df_counts_documents_not_occurrences", four_docs, {2, 1.0, 0}, {"apple", "pie"}, 3, 0, 0},
    {"max_df_share_of_documents", four_docs, {1, 0.5, 0}, {"pie", "pear", "plum", "tart"}, 0, 1, 0},
    {"max_df_at_the_share_kept", four_docs, {1, 0.75, 0}, {"apple", "pie", "pear", "plum", "tart"}, 0, 0, 0},
    {"max_vocab_keeps_the_most_frequent", four_docs, {1, 1.0, 3}, {"apple", "pie", "pear"}, 0, 0, 2},
    {"max_vocab_after_the_df_filters", four_docs, {2, 0.5, 1}, {"pie"}, 3, 1, 0},
    {"ties_by_bytes", {"zeta alpha müller beta"}, {1, 1.0, 0}, {"alpha", "beta", "müller", "zeta"}, 0, 0, 0},
    {"nothing_left", four_docs, {4, 1.0, 0}, {}, 5, 0, 0},
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, Vocabulary) {
  const FilterCase& c = GetParam();
  WordIndex index;
  std::vector<std::vector<int>> docs;
  for (const std::string& text : c.documents) {
    std::istringstream in(text);
    docs.emplace_back();
    for (std::string word; in >> word;) docs.back().push_back(index.id_of(word));
  }
  // The pointers are taken only after docs is complete, because growing docs could move its
  // elements and leave earlier pointers dangling.
  std::vector<const std::vector<int>*> training;
  for (const auto& doc : docs) training.push_back(&doc);
  const Vocabulary vocab = build_vocabulary(training, index, c.filter);
  std::vector<std::string> words;
  for (const int w : vocab.words) words.push_back(index.word(w));
  EXPECT_EQ(words, c.vocabulary);
  EXPECT_EQ(vocab.seen, index.size());
  EXPECT_EQ(vocab.below_min_df, c.below_min_df);
  EXPECT_EQ(vocab.above_max_df, c.above_max_df);
  EXPECT_EQ(vocab.beyond_max_vocab, c.beyond_max_vocab);
  // id_of_index is the inverse of vocab.words: it leads from an index id back to the position in
  // the vocabulary.
  for (size_t v = 0; v < vocab.words.size(); ++v)
    EXPECT_EQ(vocab.id_of_index[static_cast<size_t>(vocab.words[v])], static_cast<int>(v));
  // Counting the non-negative entries shows that dropped words are marked negative; the loop above
  // looks only at words that were kept.
  int mapped = 0;
  for (const int id : vocab.id_of_index) mapped += id >= 0 ? 1 : 0;
  EXPECT_EQ(mapped, static_cast<int>(vocab.words.size()));
}

INSTANTIATE_TEST_SUITE_P(VocabularyBuilder, FilterTest, ::testing::ValuesIn(filter_cases),
                         [](const ::testing::TestParamInfo<FilterCase>& param) { return param.param.name; });

// Words the index holds but no training document uses (they came from test
// documents) are neither seen nor dropped.
TEST(VocabularyBuilder, WordsOutsideTrainingNotSeen) {
  WordIndex index;
  const std::vector<int> train{index.id_of("apple"), index.id_of("apple")};
  // Registers a second word, id 1, that no training document uses. It must still have an entry in
  // id_of_index, namely -1, since that vector spans the whole index.
  index.id_of("only_in_test");
  const Vocabulary vocab = build_vocabulary({&train}, index, VocabularyFilter{1, 1.0, 0});
  EXPECT_EQ(vocab.seen, 1);
  EXPECT_EQ(vocab.words, std::vector<int>{0});
  EXPECT_EQ(vocab.id_of_index, (std::vector<int>{0, -1}));
}

}  // namespace

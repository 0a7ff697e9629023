/*
 * Numbers words in order of first sight, then chooses the vocabulary by how many training
 * documents hold each word. Two numberings meet here: index ids from WordIndex and vocabulary ids
 * by rank, linked by vocab.words and its reverse, id_of_index.
 */
#include "text/vocabulary_builder.h"

#include <algorithm>

int WordIndex::id_of(const std::string& word) {
  // The next id is the current length of words_, so an id is also the word's position there.
  const auto [at, inserted] = ids_.try_emplace(word, static_cast<int>(words_.size()));
  if (inserted) words_.push_back(word);
  return at->second;
}

Vocabulary build_vocabulary(const std::vector<const std::vector<int>*>& training, const WordIndex& index,
                            const VocabularyFilter& filter) {
  const size_t n_words = static_cast<size_t>(index.size());
  std::vector<long long> df(n_words, 0);
  // last_doc marks a word already counted for the current document.
  std::vector<size_t> last_doc(n_words, static_cast<size_t>(-1));
  for (size_t d = 0; d < training.size(); ++d)
    for (const int id : *training[d]) {
      const size_t w = static_cast<size_t>(id);
      if (last_doc[w] != d) {
        last_doc[w] = d;
        ++df[w];
      }
    }

  Vocabulary vocab;
  vocab.id_of_index.assign(n_words, -1);
  // max_df is a share while min_df is a count: 0.5 of 10 documents gives 5, so a word in 5 stays
  // and one in 6 goes.
  const double max_count = filter.max_df * static_cast<double>(training.size());
  for (size_t w = 0; w < n_words; ++w) {
    if (df[w] == 0) continue;  // a word seen only in test documents
    ++vocab.seen;
    if (df[w] < filter.min_df)
      ++vocab.below_min_df;
    else if (static_cast<double>(df[w]) > max_count)
      ++vocab.above_max_df;
    else
      vocab.words.push_back(static_cast<int>(w));
  }
  // Ties fall back to the word itself, so the order does not depend on index ids.
  std::sort(vocab.words.begin(), vocab.words.end(), [&](int a, int b) {
    const long long df_a = df[static_cast<size_t>(a)];
    const long long df_b = df[static_cast<size_t>(b)];
    return df_a != df_b ? df_a > df_b : index.word(a) < index.word(b);
  });
  if (filter.max_vocab > 0 && vocab.words.size() > static_cast<size_t>(filter.max_vocab)) {
    vocab.beyond_max_vocab = static_cast<int>(vocab.words.size()) - filter.max_vocab;
    vocab.words.resize(static_cast<size_t>(filter.max_vocab));
  }
  // Filled after the cut, so dropped words keep -1.
  for (size_t v = 0; v < vocab.words.size(); ++v)
    vocab.id_of_index[static_cast<size_t>(vocab.words[v])] = static_cast<int>(v);
  return vocab;
}

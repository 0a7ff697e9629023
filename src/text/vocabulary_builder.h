#pragma once
// Word ids while reading, and the vocabulary kept from the training documents.
#include <string>
#include <unordered_map>
#include <vector>

// Gives every distinct word an id in the order first seen.
class WordIndex {
 public:
  int id_of(const std::string& word);
  const std::string& word(int id) const { return words_[static_cast<size_t>(id)]; }
  int size() const { return static_cast<int>(words_.size()); }

 private:
  std::unordered_map<std::string, int> ids_;
  std::vector<std::string> words_;
};

struct VocabularyFilter {
  int min_df = 2;       // a word must occur in at least this many training documents
  double max_df = 0.5;  // and in at most this share of them
  int max_vocab = 0;    // then only the this many most frequent words; 0 keeps all
};

struct Vocabulary {
  std::vector<int> words;        // vocabulary id -> WordIndex id
  std::vector<int> id_of_index;  // WordIndex id -> vocabulary id, -1 when dropped
  int seen = 0;                  // distinct words in the training documents
  int below_min_df = 0;          // distinct words dropped by each filter, in the order applied
  int above_max_df = 0;
  int beyond_max_vocab = 0;
};

// Document frequencies over `training` (each a list of WordIndex ids), then the
// filters. Vocabulary ids run by falling document frequency, ties broken by
// the words' bytes, so the ids do not hang on hash order.
Vocabulary build_vocabulary(const std::vector<const std::vector<int>*>& training, const WordIndex& index,
                            const VocabularyFilter& filter);

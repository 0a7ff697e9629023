#pragma once
// Words left out of the vocabulary before stemming.
#include <string>
#include <unordered_set>

#include "text/tokenizer.h"

class StopWords {
 public:
  // "english" (the list in english_stop_words.txt), "none", or the path of a
  // file in that list's form: white-space separated words, "#" starts a comment
  // to the end of its line. Words are folded as the tokeniser folds them, so
  // "The" in a list matches "the" in a text. Stops the run on an unreadable
  // file or invalid UTF-8 (naming the line).
  StopWords(const std::string& choice, const WordTokenizer& tokenizer);

  // `word` as the tokeniser hands it out (folded). An apostrophe matches both
  // as "'" and as "’", so "don’t" is a stop word when "don't" is.
  bool contains(const std::string& word) const { return words_.count(word) != 0; }
  size_t size() const { return words_.size(); }

 private:
  void add_list(const std::string& text, const std::string& source, const WordTokenizer& tokenizer);

  std::unordered_set<std::string> words_;
};

// The built-in English list, as written in english_stop_words.txt.
extern const char* const english_stop_words;

#pragma once
// Words of UTF-8 text: Unicode word boundaries, case folding and NFC from ICU.
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the tokeniser saw and dropped, summed over every text it split.
struct TokenCounts {
  long long words = 0;        // words handed out
  long long numbers = 0;      // number segments without a letter ("42", "3.14")
  long long punctuation = 0;  // other segments that are not white space
};

// ICU indexes text with int32_t: a reader refuses longer texts before they get here.
constexpr size_t max_text_bytes = size_t{1} << 30;

// Byte offset of the first ill-formed UTF-8 sequence of `text` (at most
// max_text_bytes long), or npos.
size_t invalid_utf8_at(std::string_view text);

class WordTokenizer {
 public:
  // Locale-independent (root) word rules; stops the run when ICU cannot build them.
  WordTokenizer();

  // Appends the words of `text` (valid UTF-8), case-folded and in NFC, to `words`.
  // A word is a segment whose rule status is letter, kana or ideographic, or a
  // number segment holding a letter ("mp3"), so numbers and punctuation go and
  // "naïve" stays whole.
  void split(std::string_view text, std::vector<std::string>& words, TokenCounts& counts);

  // The case-folded NFC form of one word (valid UTF-8), as split hands it out.
  std::string fold(std::string_view word) const;

 private:
  std::string fold_units(const icu::UnicodeString& word) const;

  std::unique_ptr<icu::BreakIterator> breaker_;
  const icu::Normalizer2* nfc_;
};

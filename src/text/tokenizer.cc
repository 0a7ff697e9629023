/*
 * Cuts UTF-8 text into words with ICU and brings each to one comparable form. split converts the
 * text to UTF-16, walks the word boundaries and sends accepted segments through fold_units, which
 * fold shares, so a word folded alone equals the same word found in a text. The break iterator
 * keeps its position and text between calls, so one tokeniser must not run split from two threads
 * at once.
 */
#include "text/tokenizer.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "files/fail.h"

size_t invalid_utf8_at(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    const int32_t start = at;
    UChar32 c;
    // U8_NEXT moves at past the sequence and makes c negative when it is ill-formed, so start is
    // kept to report where it began.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return static_cast<size_t>(start);
  }
  return std::string_view::npos;
}

namespace {

// The word rules give "mp3" and "x86" the status of a number: a segment with a
// letter in it is a word all the same; "42", "3.14" and "1,000" stay numbers.
bool has_letter(const icu::UnicodeString& units, int32_t start, int32_t end) {
  // Steps by code point, so a surrogate pair is tested as one character.
  for (int32_t at = start; at < end; at = units.moveIndex32(at, 1))
    if (u_isalpha(units.char32At(at))) return true;
  return false;
}

}  // namespace

WordTokenizer::WordTokenizer() {
  UErrorCode status = U_ZERO_ERROR;
  breaker_.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  // ICU owns this shared instance, so it is held as a plain pointer and not deleted. ICU calls do
  // nothing once status holds a failure, so one test covers both.
  nfc_ = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || breaker_ == nullptr || nfc_ == nullptr)
    fail("ICU", std::string("cannot build the word rules: ") + u_errorName(status));
}

void WordTokenizer::split(std::string_view text, std::vector<std::string>& words, TokenCounts& counts) {
  const icu::UnicodeString units =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The iterator works on units, which must stay alive and unchanged through the loop.
  breaker_->setText(units);
  int32_t start = breaker_->first();
  for (int32_t end = breaker_->next(); end != icu::BreakIterator::DONE; start = end, end = breaker_->next()) {
    // The status belongs to the segment that ends at the current boundary, here start to end. "mp3
    // costs 42." counts two words, one number and one punctuation segment.
    const int32_t status = breaker_->getRuleStatus();
    const bool letters = status >= UBRK_WORD_LETTER && status < UBRK_WORD_IDEO_LIMIT;
    const bool number = status >= UBRK_WORD_NUMBER && status < UBRK_WORD_NUMBER_LIMIT;
    if (letters || (number && has_letter(units, start, end))) {
      words.push_back(fold_units(units.tempSubStringBetween(start, end)));
      ++counts.words;
    } else if (number) {
      ++counts.numbers;
    } else if (!u_isUWhiteSpace(units.char32At(start))) {
      ++counts.punctuation;
    }
  }
}

std::string WordTokenizer::fold(std::string_view word) const {
  return fold_units(
      icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size()))));
}

std::string WordTokenizer::fold_units(const icu::UnicodeString& word) const {
  icu::UnicodeString folded(word);
  // Folding comes before normalising because it can leave text that is no longer in NFC.
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString composed = nfc_->normalize(folded, status);
  if (U_FAILURE(status)) fail("ICU", std::string("cannot normalise a word: ") + u_errorName(status));
  std::string utf8;
  composed.toUTF8String(utf8);
  return utf8;
}

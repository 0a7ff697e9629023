/*
 * Builds the set of stop words from the built-in list or a file, passing each word through the
 * tokeniser's own fold so that lookups compare equal forms.
 */
#include "text/stop_words.h"

#include <sstream>

#include "files/fail.h"
#include "text/labelled_input.h"

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement is not scanned again; from must
  // not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

StopWords::StopWords(const std::string& choice, const WordTokenizer& tokenizer) {
  if (choice == "none") return;
  if (choice == "english") {
    add_list(english_stop_words, "the English stop words", tokenizer);
    return;
  }
  std::string text;
  std::string error;
  if (!read_text_file(choice, text, error)) fail(choice, "cannot read the stop-word file: " + error);
  add_list(text, choice, tokenizer);
}

void StopWords::add_list(const std::string& text, const std::string& source, const WordTokenizer& tokenizer) {
  std::istringstream lines(text);
  int line_number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    // Checked before folding, which needs valid UTF-8, and over the whole line, comments included.
    const size_t bad = invalid_utf8_at(line);
    if (bad != std::string::npos)
      fail(source + ", line " + std::to_string(line_number),
           "invalid UTF-8 at byte " + std::to_string(bad + 1));
    std::istringstream words(line.substr(0, line.find('#')));
    for (std::string word; words >> word;) {
      const std::string folded = tokenizer.fold(word);
      words_.insert(folded);
      // Folding leaves the two apostrophes distinct, so both spellings are stored and size()
      // counts both.
      if (folded.find('\'') != std::string::npos) words_.insert(replaced(folded, "'", "\u2019"));
    }
  }
}

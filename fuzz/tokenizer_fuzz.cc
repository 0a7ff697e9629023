// The words of a text, as kelvo-import takes them from a document: split on
// word boundaries, case-folded, in NFC, then stemmed. The text is the input
// when it is valid UTF-8 (the input reader refuses the rest before any text
// gets here). Every word handed out must be non-empty valid UTF-8.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/stemmer.h"
#include "text/tokenizer.h"

namespace {

void check_word(const std::string& word, const char* step) {
  if (word.empty() || invalid_utf8_at(word) != std::string_view::npos) {
    std::fprintf(stderr, "%s handed out an empty word or invalid UTF-8\n", step);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (invalid_utf8_at(text) != std::string_view::npos) return 0;
  // The tokeniser's rules and ICU's caches are built once, as kelvo-import does.
  fuzz::work_dir();
  static WordTokenizer tokenizer;
  static Stemmer stemmer("english");
  fuzz::accepted([&] {
    std::vector<std::string> words;
    TokenCounts counts;
    tokenizer.split(text, words, counts);
    for (const std::string& word : words) {
      check_word(word, "the tokeniser");
      check_word(tokenizer.fold(word), "folding");
      stemmer.stem(word);
    }
  });
  return 0;
}

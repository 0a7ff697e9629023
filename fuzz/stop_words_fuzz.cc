// A stop-word file given to kelvo-import's --stop-words, then looked up as
// the import looks up each word.
#include "fuzz_support.h"
#include "text/stop_words.h"
#include "text/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("stop_words.txt", {reinterpret_cast<const char*>(data), size});
  static WordTokenizer tokenizer;
  fuzz::accepted([&] {
    const StopWords stop_words(path, tokenizer);
    stop_words.contains("the");
    stop_words.contains("don\u2019t");
  });
  return 0;
}

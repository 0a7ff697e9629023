#include "corpus/vocabulary.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "files/fail.h"
#include "files/output_file.h"
#include "files/text_scan.h"

namespace {
constexpr size_t max_word_length = 99;
}

vocabulary* read_vocabulary(const char* path) {
  std::printf("Reading vocabulary ...\n");
  if (path == nullptr) fail_with_fixed_message(stdout, "vocabulary file null...");
  TextScanner scanner;
  if (!scanner.open(path))
    fail_with_fixed_message(stdout, std::string("Cannot open vocabulary file ") + path);
  // Owned here until complete, so that a harness whose fail handler throws
  // loses nothing when a word is rejected.
  auto vocab = std::make_unique<vocabulary>(vocabulary{0, {}});
  std::string_view word;
  while (scanner.next_word(word)) {
    const int id = static_cast<int>(vocab->entries.size());
    if (word.size() > max_word_length)
      fail(std::string(path) + ", word " + std::to_string(id),
           "a word of " + std::to_string(word.size()) + " characters is longer than 99");
    vocab->entries.push_back(vocab_entry{id, std::string(word)});
  }
  vocab->size = static_cast<int>(vocab->entries.size());
  std::printf("the size of the sift vocabulary: %d\n", vocab->size);
  return vocab.release();
}

void write_vocabulary(const vocabulary* vocab, const char* path) {
  OutputFile out(path);
  for (const vocab_entry& entry : vocab->entries)
    std::fprintf(out.get(), "%d:%s\n", entry.id, entry.word.c_str());
  out.commit();
}

void free_vocabulary(vocabulary* vocab) { delete vocab; }

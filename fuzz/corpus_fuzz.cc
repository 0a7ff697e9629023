// The corpus file, loaded whole as a training file and again as the held-out
// file beside a half share of it; an accepted corpus is then checked against
// two classes and a vocabulary of 16 words, as a run checks it. It is also
// read as a rank reads its share, keeping the words of every other document
// (and of those with a word outside the vocabulary), read again by their
// offsets: that read must accept what a whole read accepts and hold the same
// documents; a difference aborts.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "corpus/corpus.h"
#include "fuzz_support.h"

namespace {
constexpr int classes = 2;
constexpr int vocabulary_size = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("corpus.txt", {reinterpret_cast<const char*>(data), size});
  const std::string& dir = fuzz::work_dir();
  fuzz::accepted([&] {
    Corpus train{0, 0, 0, {}};
    read_data(dir.c_str(), "corpus.txt", nullptr, &train, nullptr, 1.0);
    check_corpus_ranges(train, classes, vocabulary_size, path);
  });
  fuzz::accepted([&] {
    Corpus train{0, 0, 0, {}};
    Corpus test{0, 0, 0, {}};
    read_data(dir.c_str(), "corpus.txt", "corpus.txt", &train, &test, 0.5);
  });
  fuzz::accepted([&] {
    Corpus whole{0, 0, 0, {}};
    read_data(dir.c_str(), "corpus.txt", nullptr, &whole, nullptr, 1.0);
    const WordsToKeep every_other{[](const Corpus& corpus) {
                                    std::vector<char> kept(corpus.docs.size());
                                    for (size_t d = 0; d < kept.size(); ++d) kept[d] = d % 2 == 0 ? 1 : 0;
                                    return kept;
                                  },
                                  vocabulary_size};
    Corpus part{0, 0, 0, {}};
    try {
      read_data(dir.c_str(), "corpus.txt", nullptr, &part, nullptr, 1.0, &every_other);
    } catch (const fuzz::Rejected&) {
      std::fprintf(stderr, "a read of every other document rejects what a whole read accepts\n");
      std::abort();
    }
    bool same = part.docs.size() == whole.docs.size() && part.total_words == whole.total_words &&
                part.max_length == whole.max_length && part.lines.first == whole.lines.first &&
                part.lines.unaligned == whole.lines.unaligned;
    for (size_t d = 0; same && d < whole.docs.size(); ++d) {
      const document& full = whole.docs[d];
      const document& doc = part.docs[d];
      bool outside = false;
      for (const int w : full.words) outside = outside || w < 0 || w >= vocabulary_size;
      same = doc.label == full.label && doc.length == full.length &&
             doc.words == (d % 2 == 0 || outside ? full.words : std::vector<int>{});
    }
    if (!same) {
      std::fprintf(stderr, "a read of every other document differs from a whole read\n");
      std::abort();
    }
  });
  return 0;
}

// The corpus file, loaded whole as a training file and again as the held-out
// file beside a half share of it; an accepted corpus is then checked against
// two classes and a vocabulary of 16 words, as a run checks it.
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
  return 0;
}

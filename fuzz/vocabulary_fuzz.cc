// The vocabulary file, then its listing written as a run could write it.
#include "corpus/vocabulary.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("vocab.txt", {reinterpret_cast<const char*>(data), size});
  const std::string listing = fuzz::work_dir() + "/vocab_listing.txt";
  fuzz::accepted([&] {
    vocabulary* vocab = read_vocabulary(path.c_str());
    write_vocabulary(vocab, listing.c_str());
    free_vocabulary(vocab);
  });
  return 0;
}

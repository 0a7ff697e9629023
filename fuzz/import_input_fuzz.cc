// kelvo-import's labelled input, read both ways: the input as a file of
// "label<TAB>text" lines, and the input as the one text file of a directory
// input's label. Every document handed out must be valid UTF-8 under a
// non-empty label of one line, as the tokeniser and the labels file (one name
// a line) rely on.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "text/labelled_input.h"
#include "text/tokenizer.h"

namespace {

void check_document(const InputDocument& doc) {
  if (doc.label.empty() || doc.label.find_first_of("\r\n") != std::string::npos ||
      invalid_utf8_at(doc.text) != std::string_view::npos) {
    std::fprintf(stderr,
                 "document %s handed out with an empty label, a label of two lines or invalid UTF-8\n",
                 doc.source.c_str());
    std::abort();
  }
}

// <work_dir>/input_dir/label/, made once.
const std::string& input_dir() {
  static const std::string dir = [] {
    const std::string made = fuzz::work_dir() + "/input_dir";
    if (mkdir(made.c_str(), 0700) != 0 || mkdir((made + "/label").c_str(), 0700) != 0) std::abort();
    return made;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string file = fuzz::write_file("input.tsv", bytes);
  const std::string& dir = input_dir();
  fuzz::write_file("input_dir/label/doc.txt", bytes);
  for (const std::string& input : {file, dir}) {
    fuzz::accepted([&] {
      InputCounts counts;
      read_labelled_input(input, check_document, counts);
    });
  }
  return 0;
}

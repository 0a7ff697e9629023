// kelvo-report's name lists: the --labels file and the --vocab file, two parts
// of the input separated by a NUL byte. Each is read for as many entries as it
// has line breaks and for one more, so that files with and without a final
// line break are both taken in full.
#include <algorithm>

#include "fuzz_support.h"
#include "report/run_data.h"

namespace {

template <typename Read>
void read_both_ways(std::string_view bytes, Read read) {
  const int breaks = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
  for (const int expected : {breaks, breaks + 1}) fuzz::accepted([&] { read(expected); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts = fuzz::split_input(data, size, 2);
  const std::string labels = fuzz::write_file("labels.txt", parts[0]);
  const std::string vocabulary = fuzz::write_file("vocab.txt", parts[1]);
  read_both_ways(parts[0], [&](int expected) { read_class_names(labels, expected); });
  read_both_ways(parts[1], [&](int expected) { read_vocabulary_words(vocabulary, expected); });
  return 0;
}

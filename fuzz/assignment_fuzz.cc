// "z.txt" read against the corpus it belongs to: the input is a corpus file
// and a "z.txt", separated by a NUL byte. When both are accepted the topics
// are checked against K = 4, as a run started from a saved assignment does.
#include "corpus/corpus.h"
#include "fuzz_support.h"
#include "model/assignment_file.h"

namespace {
constexpr int topics = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts = fuzz::split_input(data, size, 2);
  fuzz::write_file("corpus.txt", parts[0]);
  const std::string z_file = fuzz::write_file("z.txt", parts[1]);
  const std::string& dir = fuzz::work_dir();
  // The corpus reader has a target of its own; here it only shapes the assignment.
  Corpus corpus{0, 0, 0, {}};
  try {
    read_data(dir.c_str(), "corpus.txt", nullptr, &corpus, nullptr, 1.0);
  } catch (const fuzz::Rejected&) {
    return 0;
  }
  fuzz::accepted([&] {
    assignment* z = read_topic_assignmnet(&corpus, dir.c_str());
    try {
      check_assignment_topics(z, topics, z_file);
    } catch (const fuzz::Rejected&) {
      free_assignment(z, &corpus);
      throw;
    }
    free_assignment(z, &corpus);
  });
  return 0;
}

// The resident memory the count matrix writer adds while it writes
// "model_n.txt" of the large corpus (the counts of a random initial
// assignment at K topics): per thread count, the peak resident set during
// save_count_matrix less the resident set before it, in KiB, for each of
// three writes. The peak is reset before each write (/proc/self/clear_refs);
// all threads share one allocator arena, as in kelvo.
//
//   writer_memory [K] [thread counts...]     (default: K = 50, threads 1 2 4 8 15)
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/model_files.h"
#include "support/loaded_state.h"

namespace {

// The field `name` of /proc/self/status, in KiB.
long status_kib(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(status, line))
    if (line.compare(0, length, name) == 0 && line[length] == ':') return std::stol(line.substr(length + 1));
  return -1;
}

bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

}  // namespace

int main(int argc, char** argv) {
  if (!large_corpus_present()) {
    std::fprintf(stderr, "writer_memory: the large corpus (%s) is missing\n",
                 debian_large().data_dir.c_str());
    return 1;
  }
  const int K = argc > 1 ? std::atoi(argv[1]) : 50;
  std::vector<int> thread_counts;
  for (int i = 2; i < argc; ++i) thread_counts.push_back(std::atoi(argv[i]));
  if (thread_counts.empty()) thread_counts = {1, 2, 4, 8, 15};
  if (K < 1) {
    std::fprintf(stderr, "writer_memory: K must be a positive number\n");
    return 1;
  }
  for (const int threads : thread_counts) {
    if (threads < 1) {
      std::fprintf(stderr, "writer_memory: thread counts must be positive numbers\n");
      return 1;
    }
  }
  mallopt(M_ARENA_MAX, 1);
  LoadedState state(debian_large(), K, 12345);
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-writer-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "writer_memory: cannot create %s\n", pattern.c_str());
    return 1;
  }
  const std::string path = pattern + "/model_n.txt";
  const scythe::Matrix<double>& m = state.counts->doc_topic;
  std::printf("K = %d: %u x %u table; KiB resident beyond the state while writing, three writes each\n", K,
              m.rows(), m.cols());
  int status = 0;
  for (const int threads : thread_counts) {
    std::printf("%2d threads:", threads);
    for (int round = 0; round < 3; ++round) {
      malloc_trim(0);
      const long before = status_kib("VmRSS");
      if (!reset_peak()) {
        std::fprintf(stderr, "writer_memory: cannot reset the peak (/proc/self/clear_refs)\n");
        status = 1;
        break;
      }
      save_count_matrix(m, path, threads);
      std::printf(" %6ld", status_kib("VmHWM") - before);
    }
    std::printf("\n");
  }
  std::printf("file: %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(path)));
  std::filesystem::remove_all(pattern);
  return status;
}

// Reading the large corpus (../shared/data/debian): the whole file, and the
// file read for the words of one rank's third of the documents (contiguous,
// as a WordsToKeep chooses them), which reads every document's length and
// label first and then the words kept. Before the timing each case runs
// once in a child process of its own, whose peak resident size (the reading
// and the process's own few MB) is printed.
//
//   read_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "corpus/corpus.h"
#include "support/loaded_state.h"

namespace {

// Reads the corpus keeping the words of the third `part` of 3 (0..2), or of
// every document when `part` < 0; returns the words kept.
long read_part(int part) {
  const WordsToKeep third{[part](const Corpus& corpus) {
                            std::vector<char> kept(corpus.docs.size());
                            for (size_t d = 0; d < kept.size(); ++d)
                              kept[d] = static_cast<int>(d * 3 / kept.size()) == part ? 1 : 0;
                            return kept;
                          },
                          1 << 30};
  Corpus corpus{0, 0, 0, {}};
  std::FILE* shown = stdout;
  stdout = std::fopen("/dev/null", "w");
  read_data(debian_large().data_dir.c_str(), "train.txt", nullptr, &corpus, nullptr, 1.0,
            part < 0 ? nullptr : &third);
  std::fclose(stdout);
  stdout = shown;
  long kept = 0;
  for (const document& doc : corpus.docs) kept += static_cast<long>(doc.words.size());
  return kept;
}

void print_peak_of_a_read(int part) {
  const pid_t child = fork();
  if (child == 0) {
    read_part(part);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("peak resident of one read (%s): %ld kB\n", part < 0 ? "whole" : "a third", usage.ru_maxrss);
}

void BM_ReadCorpus(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  long kept = 0;
  for (auto _ : state) kept = read_part(part);
  state.counters["words_kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_ReadCorpus)->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!large_corpus_present()) {
    std::fprintf(stderr, "the large corpus is not there: %s\n", debian_large().data_dir.c_str());
    return 1;
  }
  print_peak_of_a_read(1);
  print_peak_of_a_read(-1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

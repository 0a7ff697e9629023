// The fast sampler's training sweep on the large corpus (L = 10): tokens per
// second at K = 200 (both kernels: the exact draw a run takes there, and the
// two Metropolis-Hastings steps) and 1000 (the steps), on one thread and on
// every core, each after the same warm-up sweeps from the same
// initialisation. Wall time: the
// threads' processor times would add up. A table at the end gives the
// fastest repetition of each and the speed-up of all threads over one.
//
//   fast_bench [--benchmark_repetitions=3] [--benchmark_filter=fast_sweep/200/]
//   (arguments K / threads / kernel, kernel 0 the two steps, 1 the exact draw)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sampler/fast_sampler.h"
#include "support/best_repetitions.h"
#include "support/loaded_state.h"
#include "support/quiet_stdout.h"

namespace {

constexpr int kWarmSweeps = 10;  // sweeps before any measurement: the early ones move most positions
constexpr long kSeed = 12345;
struct KernelAt {
  int K;
  FastKernel kernel;
};
const KernelAt kRuns[] = {{200, FastKernel::exact_draw},
                          {200, FastKernel::metropolis_hastings},
                          {1000, FastKernel::metropolis_hastings}};

int kernel_argument(FastKernel kernel) { return kernel == FastKernel::exact_draw ? 1 : 0; }
const char* kernel_name(FastKernel kernel) {
  return kernel == FastKernel::exact_draw ? "exact draw" : "two steps";
}

int all_threads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return cores > 1 ? cores : 1;
}

// A state of one K and thread count, initialised and warmed up alike for
// every thread count (the chain is the same at any thread count).
struct Bench {
  Bench(int K, int threads, FastKernel kernel) : team(threads) {
    with_stdout_silenced([&] {
      loaded = std::make_unique<LoadedState>(debian_large(), K, kSeed);
      fast_init_state(loaded->state(), {false, false, true}, kSeed, team);
    });
    sampler = std::make_unique<FastSampler>(loaded->state(), team, kSeed, kTokensPerPhase, kernel);
    for (int i = 0; i < kWarmSweeps; ++i) sampler->sweep();
  }
  std::unique_ptr<LoadedState> loaded;
  ThreadTeam team;
  std::unique_ptr<FastSampler> sampler;
};

// One state at a time, so that the K = 1000 tables are not held twice.
Bench& bench_for(int K, int threads, FastKernel kernel) {
  static std::unique_ptr<Bench> current;
  static int current_K = 0;
  static int current_threads = 0;
  static FastKernel current_kernel = FastKernel::exact_draw;
  if (!current || current_K != K || current_threads != threads || current_kernel != kernel) {
    current.reset();
    current = std::make_unique<Bench>(K, threads, kernel);
    current_K = K;
    current_threads = threads;
    current_kernel = kernel;
  }
  return *current;
}

void fast_sweep(benchmark::State& st) {
  Bench& b = bench_for(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)),
                       st.range(2) == 1 ? FastKernel::exact_draw : FastKernel::metropolis_hastings);
  for (auto _ : st) b.sampler->sweep();
  st.counters["tokens/s"] = benchmark::Counter(static_cast<double>(b.loaded->corpus->total_words),
                                               benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<int> thread_counts() {
  std::vector<int> counts{1};
  if (all_threads() > 1) counts.push_back(all_threads());
  return counts;
}

// After the table, the tokens per second of the fastest repetitions.
void print_table(const BestRepetitionsReporter& best) {
  auto rate = [&](const KernelAt& run, int threads) {
    const double* found = best.best("fast_sweep/" + std::to_string(run.K) + "/" + std::to_string(threads) +
                                    "/" + std::to_string(kernel_argument(run.kernel)));
    return found == nullptr ? 0.0 : *found;
  };
  std::printf("\nM tokens/s of the fastest repetition\n%6s %-11s", "K", "kernel");
  for (const int threads : thread_counts()) std::printf(" %9s %-2d", "threads", threads);
  std::printf(" %9s\n", "speed-up");
  for (const KernelAt& run : kRuns) {
    std::printf("%6d %-11s", run.K, kernel_name(run.kernel));
    for (const int threads : thread_counts()) std::printf(" %12.2f", rate(run, threads) / 1e6);
    const double one = rate(run, 1);
    if (one > 0 && thread_counts().size() > 1) std::printf(" %8.1fx", rate(run, all_threads()) / one);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!large_corpus_present()) {
    std::fprintf(stderr, "fast_bench: the large corpus (%s) is missing\n", debian_large().data_dir.c_str());
    return 1;
  }
  for (const KernelAt& run : kRuns)
    for (const int threads : thread_counts())
      benchmark::RegisterBenchmark("fast_sweep", fast_sweep)
          ->Args({run.K, threads, kernel_argument(run.kernel)})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BestRepetitionsReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& run) { return run.counters.at("tokens/s").value; }, false);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  benchmark::Shutdown();
  return 0;
}

// The fast sampler on one thread against the sparse sampler on the large
// corpus: whether the fast sampler could take the sparse sampler's place.
// For each K, each from its own initialisation with the same seed: the
// median wall time of a sweep and the sweeps and seconds of sweeping to reach
// the log-likelihood the sparse sampler (an exact chain) has at sweep 30.
// Slow (minutes): a benchmark, not a test.
//
//   fast_vs_sparse [SWEEPS [K ...]]   (default: 120 fast sweeps, K = 50 200 1000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "numeric/rng.h"
#include "sampler/fast_kernel_choice.h"
#include "sampler/fast_sampler.h"
#include "sampler/likelihood.h"
#include "sampler/sparse_sweep.h"
#include "support/loaded_state.h"
#include "support/quiet_stdout.h"
#include "support/sweep_trajectory.h"

namespace {

constexpr int kTargetSweep = 30;
constexpr long kSeed = 4;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Trajectory run_sparse(int K) {
  std::unique_ptr<LoadedState> loaded;
  with_stdout_silenced([&] {
    loaded = std::make_unique<LoadedState>(debian_large(), K, kSeed);
    init_state(loaded->state(), {false, false, true}, kSeed);
  });
  SamplerState& state = loaded->state();
  SparseSampler sampler(state);
  Worker worker(glob_r, K, state.corpus());
  Trajectory trajectory;
  for (int sweep = 1; sweep <= kTargetSweep; ++sweep) {
    const auto start = std::chrono::steady_clock::now();
    sampler.sweep(worker);
    trajectory.seconds.push_back(seconds_since(start));
    if (sweep % 3 == 0) trajectory.log_likelihood.push_back(training_log_likelihood(state));
  }
  return trajectory;
}

// Sweeps until the log-likelihood reaches `target` or `sweeps` are done.
Trajectory run_fast(int K, int sweeps, double target) {
  ThreadTeam team(1);
  std::unique_ptr<LoadedState> loaded;
  with_stdout_silenced([&] {
    loaded = std::make_unique<LoadedState>(debian_large(), K, kSeed);
    fast_init_state(loaded->state(), {false, false, true}, kSeed, team);
  });
  FastSampler sampler(loaded->state(), team, kSeed);
  Trajectory trajectory;
  for (int sweep = 1; sweep <= sweeps; ++sweep) {
    const auto start = std::chrono::steady_clock::now();
    sampler.sweep();
    trajectory.seconds.push_back(seconds_since(start));
    if (sweep % 3 != 0) continue;
    trajectory.log_likelihood.push_back(fast_training_log_likelihood(loaded->state(), team));
    if (trajectory.log_likelihood.back() >= target) break;
  }
  return trajectory;
}

}  // namespace

int main(int argc, char** argv) {
  if (!large_corpus_present()) {
    std::fprintf(stderr, "fast_vs_sparse: the large corpus (%s) is missing\n",
                 debian_large().data_dir.c_str());
    return 1;
  }
  const int sweeps = argc > 1 ? std::atoi(argv[1]) : 120;
  if (sweeps < kTargetSweep) {
    std::fprintf(stderr, "fast_vs_sparse: SWEEPS must be at least %d\n", kTargetSweep);
    return 1;
  }
  std::vector<int> Ks;
  for (int i = 2; i < argc; ++i) Ks.push_back(std::atoi(argv[i]));
  if (Ks.empty()) Ks = {50, 200, 1000};
  std::printf(
      "1 thread, at most %d fast sweeps, seed %ld, target: the sparse sampler's log-likelihood at sweep %d\n",
      sweeps, kSeed, kTargetSweep);
  std::printf("%5s %-26s %10s %12s %12s %14s\n", "K", "sampler", "s/sweep", "sweeps to", "s to",
              "fast sooner by");
  for (const int K : Ks) {
    const Trajectory sparse = run_sparse(K);
    const double target = sparse.log_likelihood.back();
    const double sparse_seconds = seconds_to(sparse, kTargetSweep);
    std::printf("%5d %-26s %10.4f %12d %12.3f %14s\n", K, "sparse", median_after_first(sparse.seconds),
                kTargetSweep, sparse_seconds, "");
    const Trajectory fast = run_fast(K, sweeps, target);
    const int fast_sweeps = sweep_reaching(fast, target);
    const char* kernel =
        fast_kernel_for(K) == FastKernel::exact_draw ? "fast (exact draw)" : "fast (metropolis-hastings)";
    if (fast_sweeps == 0)
      std::printf("%5d %-26s %10.4f %12s %12s %14s\n", K, kernel, median_after_first(fast.seconds), "never",
                  "-", "no");
    else
      std::printf("%5d %-26s %10.4f %12d %12.3f %13.2fx\n", K, kernel, median_after_first(fast.seconds),
                  fast_sweeps, seconds_to(fast, fast_sweeps), sparse_seconds / seconds_to(fast, fast_sweeps));
    std::fflush(stdout);
  }
  return 0;
}

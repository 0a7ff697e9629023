// The fast sampler's two kernels side by side on the large corpus: the exact
// draw of each position (O(K)) and the two Metropolis-Hastings steps (O(1)).
// For each K, from the same initialisation: the median wall time of a
// sweep, the training log-likelihood every third sweep, and the sweeps and
// seconds of sweeping each kernel takes to reach the log-likelihood the
// exact draw has at sweep 30. That is what decides up to which K the fast
// sampler draws exactly. Slow (minutes): a benchmark, not a test.
//
//   fast_kernels [THREADS [SWEEPS [K ...]]]   (default: 1 thread, 90 sweeps, K = 25 50 100 150 200)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sampler/fast_sampler.h"
#include "support/loaded_state.h"
#include "support/quiet_stdout.h"
#include "support/sweep_trajectory.h"

namespace {

constexpr int kTargetSweep = 30;
constexpr long kSeed = 4;

Trajectory run(int K, int threads, int sweeps, FastKernel kernel) {
  ThreadTeam team(threads);
  std::unique_ptr<LoadedState> loaded;
  with_stdout_silenced([&] {
    loaded = std::make_unique<LoadedState>(debian_large(), K, kSeed);
    fast_init_state(loaded->state(), {false, false, true}, kSeed, team);
  });
  FastSampler sampler(loaded->state(), team, kSeed, kTokensPerPhase, kernel);
  Trajectory trajectory;
  for (int sweep = 1; sweep <= sweeps; ++sweep) {
    const auto start = std::chrono::steady_clock::now();
    sampler.sweep();
    trajectory.seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (sweep % 3 == 0)
      trajectory.log_likelihood.push_back(fast_training_log_likelihood(loaded->state(), team));
  }
  return trajectory;
}

}  // namespace

int main(int argc, char** argv) {
  if (!large_corpus_present()) {
    std::fprintf(stderr, "fast_kernels: the large corpus (%s) is missing\n", debian_large().data_dir.c_str());
    return 1;
  }
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  const int sweeps = argc > 2 ? std::atoi(argv[2]) : 90;
  if (threads < 1 || sweeps < kTargetSweep) {
    std::fprintf(stderr, "fast_kernels: THREADS must be at least 1 and SWEEPS at least %d\n", kTargetSweep);
    return 1;
  }
  std::vector<int> Ks;
  for (int i = 3; i < argc; ++i) Ks.push_back(std::atoi(argv[i]));
  if (Ks.empty()) Ks = {25, 50, 100, 150, 200};
  std::printf("%d thread(s), %d sweeps, seed %ld, target: the exact draw's log-likelihood at sweep %d\n",
              threads, sweeps, kSeed, kTargetSweep);
  std::printf("%5s %-20s %10s %10s %12s %12s %14s\n", "K", "kernel", "s/sweep", "LL@30", "sweeps to", "s to",
              "exact faster");
  for (const int K : Ks) {
    const Trajectory exact = run(K, threads, sweeps, FastKernel::exact_draw);
    const Trajectory steps = run(K, threads, sweeps, FastKernel::metropolis_hastings);
    const double target = exact.log_likelihood[kTargetSweep / 3 - 1];
    const int exact_sweeps = sweep_reaching(exact, target);
    const int steps_sweeps = sweep_reaching(steps, target);
    const double exact_seconds = seconds_to(exact, exact_sweeps);
    std::printf("%5d %-20s %10.4f %10.5f %12d %12.3f %14s\n", K, "exact draw",
                median_after_first(exact.seconds), target, exact_sweeps, exact_seconds, "");
    if (steps_sweeps == 0) {
      std::printf("%5d %-20s %10.4f %10.5f %12s %12s %14s\n", K, "metropolis-hastings",
                  median_after_first(steps.seconds), steps.log_likelihood[kTargetSweep / 3 - 1], "never", "-",
                  "yes");
      continue;
    }
    const double steps_seconds = seconds_to(steps, steps_sweeps);
    std::printf("%5d %-20s %10.4f %10.5f %12d %12.3f %13.2fx\n", K, "metropolis-hastings",
                median_after_first(steps.seconds), steps.log_likelihood[kTargetSweep / 3 - 1], steps_sweeps,
                steps_seconds, steps_seconds / exact_seconds);
    std::fflush(stdout);
  }
  return 0;
}

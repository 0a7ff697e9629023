// The training log-likelihood of the exact and the sparse sampler over 50
// iterations on the large corpus, 5 seeds each (K = 50 unless given): at
// every third iteration, as a run prints it, the range over the seeds of
// each sampler and whether the mean of each lies within the other's range.
// Slow (minutes): a benchmark-side check, not a test.
//
//   sampler_trajectory [K]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "numeric/rng.h"
#include "sampler/likelihood.h"
#include "sampler/scratch.h"
#include "sampler/sparse_sweep.h"
#include "sampler/train_sweep.h"
#include "support/loaded_state.h"

namespace {

constexpr int kIterations = 50;
constexpr int kSeeds = 5;

// Log-likelihood at iterations 3, 6, ..., 48 of one run.
std::vector<double> trajectory(int K, long seed, bool sparse) {
  LoadedState state(debian_large(), K, seed);
  SparseSampler sampler(state.state());
  Worker worker(glob_r, vec, *state.corpus);
  std::vector<double> values;
  for (int i = 1; i <= kIterations; ++i) {
    if (sparse)
      sampler.sweep(worker);
    else
      trel_e_gibbs(state.model, state.counts, state.z, state.corpus);
    if (i % 3 == 0) values.push_back(kelvo_marg_lglihood1(state.corpus, state.counts, state.model, 1));
  }
  return values;
}

struct Range {
  double low, mean, high;
};

Range range_at(const std::vector<std::vector<double>>& runs, size_t point) {
  Range r{runs[0][point], 0.0, runs[0][point]};
  for (const std::vector<double>& run : runs) {
    r.low = std::min(r.low, run[point]);
    r.high = std::max(r.high, run[point]);
    r.mean += run[point] / static_cast<double>(runs.size());
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int K = argc > 1 ? std::atoi(argv[1]) : 50;
  if (!large_corpus_present() || K < 1) {
    std::fprintf(stderr, "usage: sampler_trajectory [K], with the large corpus present\n");
    return 1;
  }
  std::vector<std::vector<double>> exact, sparse;
  for (long seed = 1; seed <= kSeeds; ++seed) {
    exact.push_back(trajectory(K, seed, false));
    sparse.push_back(trajectory(K, seed, true));
  }
  std::printf("\nK = %d, %d seeds: training log-likelihood, min / mean / max over the seeds\n", K, kSeeds);
  std::printf("%5s %12s %12s %12s   %12s %12s %12s   %s\n", "iter", "exact min", "mean", "max", "sparse min",
              "mean", "max", "means within the other's range");
  int matched = 0, points = 0;
  for (size_t p = 0; p < exact[0].size(); ++p) {
    const Range e = range_at(exact, p);
    const Range s = range_at(sparse, p);
    const bool match = s.mean >= e.low && s.mean <= e.high && e.mean >= s.low && e.mean <= s.high;
    matched += match;
    ++points;
    std::printf("%5zu %12.6f %12.6f %12.6f   %12.6f %12.6f %12.6f   %s\n", 3 * (p + 1), e.low, e.mean, e.high,
                s.low, s.mean, s.high, match ? "yes" : "NO");
  }
  std::printf("%d of %d points match\n", matched, points);
  return matched == points ? 0 : 2;
}

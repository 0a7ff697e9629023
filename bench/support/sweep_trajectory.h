#pragma once
// A chain's sweep times and log-likelihoods, and what the convergence
// benchmarks read off them.
#include <algorithm>
#include <vector>

struct Trajectory {
  std::vector<double> seconds;         // sweep by sweep
  std::vector<double> log_likelihood;  // after sweeps 3, 6, ...
};

// The median of the sweeps after the first, which holds the sampler's setup.
inline double median_after_first(std::vector<double> seconds) {
  seconds.erase(seconds.begin());
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// The first sweep (3, 6, ...) at or above `target`, 0 if none.
inline int sweep_reaching(const Trajectory& trajectory, double target) {
  for (size_t i = 0; i < trajectory.log_likelihood.size(); ++i)
    if (trajectory.log_likelihood[i] >= target) return static_cast<int>(3 * (i + 1));
  return 0;
}

// The time of the first `sweeps` sweeps.
inline double seconds_to(const Trajectory& trajectory, int sweeps) {
  double sum = 0.0;
  for (int i = 0; i < sweeps; ++i) sum += trajectory.seconds[static_cast<size_t>(i)];
  return sum;
}

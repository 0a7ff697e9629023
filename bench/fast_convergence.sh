#!/usr/bin/env bash
# Convergence per second of the fast sampler on the large corpus at K = 50:
# 5 seeds each of the exact sampler (30 iterations) and of the fast sampler on
# 1 thread and on every core (FAST_ITERATIONS, default 150), run seed by seed
# so that the three share the machine's load. Prints in Markdown, per seed and
# as means, when each run first prints a log-likelihood at or above the exact
# sampler's mean at iteration 30, the times up to it and their ratios to the
# exact sampler's, and what each stage costs; writes the trajectories as
# OUT_DIR/fast_convergence.csv and their plot (per iteration and per second)
# as OUT_DIR/fast_convergence.svg.
#
#   bench/fast_convergence.sh [build dir] [out dir]     (default: build, docs/fast-sampler)
#   environment: SEEDS (default "1 2 3 4 5"), FAST_ITERATIONS (150), THREADS (every core)
#
# Times: "sweeps, wall" sums each sweep's wall time, taken from the stamps of
# the output lines (from the line before the sweep to its "running time"
# line), for both samplers alike; it leaves out the reading, the
# initialisation and the log-likelihoods' own evaluations. "sweeps, printed"
# sums the run's own "running time" figures (the exact sampler's processor
# time, the fast sampler's wall time). "launch to line" is the wall time from
# starting kelvo to the log-likelihood's line: everything included.
set -euo pipefail
cd "$(dirname "$0")/.."
script=bench/fast_convergence.sh
build=${1:-build}
out_dir=${2:-docs/fast-sampler}
source bench/fast_common.sh
seeds=${SEEDS:-1 2 3 4 5}
fast_iterations=${FAST_ITERATIONS:-150}
threads_all=${THREADS:-$cores}
K=50
exact_iterations=30
[ "$threads_all" -gt 1 ] 2>/dev/null || fail "THREADS must be a number above 1 (got '$threads_all')"
[ "$fast_iterations" -ge "$exact_iterations" ] 2>/dev/null ||
  fail "FAST_ITERATIONS must be a number of at least $exact_iterations (got '$fast_iterations')"

echo "load before: $(uptime)"
echo
for seed in $seeds; do
  stamped_run $K $exact_iterations "exact_s$seed" --seed "$seed"
  stamped_run $K "$fast_iterations" "fast_t1_s$seed" --seed "$seed" --sampler fast --threads 1
  stamped_run $K "$fast_iterations" "fast_t${threads_all}_s$seed" --seed "$seed" --sampler fast --threads "$threads_all"
done
echo "K = $K on $data, seeds $seeds; exact $exact_iterations iterations, fast $fast_iterations; $(nproc) cores"
echo
python3 bench/fast_runs.py convergence "$work" "$out_dir" "$threads_all" "$seeds" $exact_iterations
echo
echo "load after: $(uptime)"

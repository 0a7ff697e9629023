#!/usr/bin/env bash
# The write phase of a fast training run at K = 1000 on the large corpus: the
# result files (model files, top-words report, z.txt) from the stamp of the
# last line before them (the log-likelihood's closing line) to that of
# "Finished!!!" after z.txt. RUNS runs (default 5) per thread count
# (THREAD_COUNTS, default "1 <every core>"), 3 iterations each; prints every
# run's seconds and the median.
#
#   bench/write_phase.sh [build dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
script=bench/write_phase.sh
build=${1:-build}
source bench/fast_common.sh
runs=${RUNS:-5}
thread_counts=${THREAD_COUNTS:-1 $cores}

echo "load before: $(uptime)"
for threads in $thread_counts; do
  seconds=()
  for run in $(seq "$runs"); do
    stamped_run 1000 3 "write_t${threads}_$run" --seed 1 --sampler fast --threads "$threads"
    seconds+=("$(awk '/ Saving topic assignment/ { start = previous }
                      / Finished!!!$/ && start != "" { printf "%.3f", $1 - start; exit }
                      { previous = $1 }' "$work/write_t${threads}_$run.log")")
  done
  median=$(printf '%s\n' "${seconds[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$threads threads: write phase ${seconds[*]} s, median $median s"
done
echo "load after: $(uptime)"

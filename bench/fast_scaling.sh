#!/usr/bin/env bash
# Scaling of the fast sampler over threads on the large corpus: for each K,
# one exact run (EXACT_ITERATIONS, default 4) and one fast run per thread
# count (THREAD_COUNTS, default "1 2 4 8 <every core>"; FAST_ITERATIONS,
# default 20), each under /usr/bin/time -v. Prints in Markdown the seconds per
# sweep (the median of the sweeps after the first, wall time from the stamps
# of the output lines, for both samplers alike; the exact sampler's own
# processor-time figure beside it), tokens per second, the speed-up over 1
# thread and the ratio to the exact sweep, then the peak resident memory of
# every run against the count tables and the fast sampler's buffers.
#
#   bench/fast_scaling.sh [build dir] [K ...]     (default: build, K = 200 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
script=bench/fast_scaling.sh
build=${1:-build}
shift || true
source bench/fast_common.sh
[ -x /usr/bin/time ] || fail "needs /usr/bin/time: install the Debian package 'time' (make deps-test)"
Ks=${*:-200 1000}
thread_counts=${THREAD_COUNTS:-1 2 4 8 $cores}
exact_iterations=${EXACT_ITERATIONS:-4}
fast_iterations=${FAST_ITERATIONS:-20}
for n in $Ks $thread_counts $exact_iterations $fast_iterations; do
  [ "$n" -ge 1 ] 2>/dev/null || fail "K, THREAD_COUNTS and the iterations must be positive numbers (got '$n')"
done
if [ "$exact_iterations" -lt 2 ] || [ "$fast_iterations" -lt 2 ]; then
  fail "EXACT_ITERATIONS and FAST_ITERATIONS must be at least 2: the first sweep is left out"
fi
case " $thread_counts " in *" 1 "*) ;; *) fail "THREAD_COUNTS must hold 1 (the speed-up is over 1 thread)" ;; esac

echo "load before: $(uptime)"
echo
/usr/bin/time -v -o "$work/version.time" "$build/kelvo" --version >/dev/null
export MEASURE_MEMORY=1
for K in $Ks; do
  stamped_run "$K" "$exact_iterations" "exact_K$K" --seed 1
  for threads in $thread_counts; do
    stamped_run "$K" "$fast_iterations" "fast_K${K}_t$threads" --seed 1 --sampler fast --threads "$threads"
  done
  echo "K = $K done: $(uptime)"
done
echo
echo "$data, seed 1; exact $exact_iterations iterations, fast $fast_iterations; $(nproc) cores"
echo
python3 bench/fast_runs.py scaling "$work" "$thread_counts" "$Ks"
echo "load after: $(uptime)"

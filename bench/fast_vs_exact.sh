#!/usr/bin/env bash
# Whole training runs on the large corpus: seconds per sweep of the exact
# sweep and of the fast sampler on 1 and on all threads, in one go, and their
# ratios. The exact sweep's figure is its processor time, the fast one's the
# sweep's wall time (both from the run's own timing lines; the median of the
# sweeps after the first).
#
#   bench/fast_vs_exact.sh [build dir] [K ...]     (default: build, K = 200 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
Ks=${*:-200 1000}
data=../shared/data/debian
[ -x "$build/kelvo" ] || { echo "bench/fast_vs_exact.sh: $build/kelvo is missing; build first" >&2; exit 1; }
[ -f "$data/data/train.txt" ] || { echo "bench/fast_vs_exact.sh: the corpus $data is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
tokens=$(awk 'NR > 1 {t += $2} END {print t}' "$data/data/train.txt")

# median seconds per sweep over the sweeps after the first
per_sweep() {
  awk '/^>>> running time for/ {n++; if (n > 1) print $(NF-1)}' "$1" | sort -g |
    awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}
run() {  # K iterations name options...
  local K=$1 iterations=$2 name=$3
  shift 3
  sed -e "s/^K: .*/K: $K/" -e "s/^gibbs max iter: .*/gibbs max iter: $iterations/" "$data/settings.txt" >"$work/s.txt"
  "$build/kelvo" -e -s "$work/s.txt" -t "$data/data" -v "$data/vocab.txt" -o "$work/out" -n "$name" --seed 1 "$@" \
    >"$work/$name.txt"
  per_sweep "$work/$name.txt"
}
echo "load before: $(uptime)"
for K in $Ks; do
  exact=$(run "$K" 3 exact)
  one=$(run "$K" 10 fast1 --sampler fast --threads 1)
  all=$(run "$K" 10 fastall --sampler fast --threads "$cores")
  awk -v K="$K" -v e="$exact" -v o="$one" -v a="$all" -v n="$tokens" -v c="$cores" 'BEGIN {
    printf "K = %d: exact %.3f s/sweep (%.2f M tokens/s); fast 1 thread %.3f s (%.1f M/s, %.1fx); fast %d threads %.3f s (%.1f M/s, %.1fx)\n",
      K, e, n / e / 1e6, o, n / o / 1e6, e / o, c, a, n / a / 1e6, e / a }'
done
echo "load after: $(uptime)"

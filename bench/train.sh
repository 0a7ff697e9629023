#!/usr/bin/env bash
# Times one whole training run on the large corpus (K = 50, 20 iterations)
# with /usr/bin/time -v and prints the wall time, the seconds per sweep and
# the peak memory beside the size of the run's tables.
#
#   bench/train.sh [build dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
data=../shared/data/debian
K=50
iterations=20

if [ ! -x /usr/bin/time ]; then
  echo "bench/train.sh needs /usr/bin/time: install the Debian package 'time' (apt-get install time)" >&2
  exit 1
fi
if [ ! -x "$build/kelvo" ]; then
  echo "bench/train.sh: $build/kelvo is missing; build first (make build, or pass the build dir)" >&2
  exit 1
fi
if [ ! -f "$data/data/train.txt" ]; then
  echo "bench/train.sh: the corpus $data is missing" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e "s/^K: .*/K: $K/" -e "s/^gibbs max iter: .*/gibbs max iter: $iterations/" "$data/settings.txt" >"$work/settings.txt"

/usr/bin/time -v -o "$work/time.txt" "$build/kelvo" -e -s "$work/settings.txt" -t "$data/data" \
  -v "$data/vocab.txt" -o "$work/out" -n bench --seed 1 >"$work/run.txt"

wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
per_sweep=$(awk '/^>>> running time for/ {sum += $(NF-1); n++} END {printf "%.3f", sum / n}' "$work/run.txt")

# The tables: word ids of the corpus and their topics (4 bytes each), the
# document-topic matrix ((K+1) x D doubles) and the topic-word table (K x v ints).
read -r docs tokens < <(awk 'NR > 1 {d++; t += $2} END {print d, t}' "$data/data/train.txt")
words=$(wc -w <"$data/vocab.txt")
tables=$(( tokens * 4 * 2 + (K + 1) * docs * 8 + K * words * 4 ))

echo "training run: $docs documents, $tokens tokens, v = $words, K = $K, $iterations iterations"
echo "wall time: $wall"
echo "seconds per sweep: $per_sweep (the run's own timing lines)"
awk -v peak="$peak_kb" -v tables="$tables" 'BEGIN {
  printf "peak memory: %.1f MiB; tables: %.1f MiB; peak / tables: %.2f\n", peak / 1024, tables / 1048576, peak * 1024 / tables
}'

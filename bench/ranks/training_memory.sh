#!/usr/bin/env bash
# Memory per rank of training over ranks on the large corpus: RANKS (default
# 3) x THREADS (default 5), K (default 1000), SWEEPS (default 10) sweeps,
# seed 7, with --learn-weights when LEARNED=1. Each rank's peak resident
# size as /usr/bin/time reports it (-f %M), and its /proc entries sampled
# every 20 ms (measure_memory.sh): the medians of its proportional set size
# (shared pages split between the processes that map them) and of its
# private memory, and the highest private memory sampled (the
# initialisation's, where that is the top); and each run's wall time. With a second build dir, RUNS
# (default 2) rounds of one run of each build, alternating (the second build
# first in every other round), their run directories and output compared.
#
#   bench/ranks/training_memory.sh [build dir] [build dir to compare]
set -euo pipefail
cd "$(dirname "$0")/../.."
measure=$PWD/bench/ranks/measure_memory.sh
builds=("${1:-build}")
[ $# -ge 2 ] && builds+=("$2")
# shellcheck source=bench/ranks/setup.sh
. bench/ranks/setup.sh
K=${K:-1000}
sweeps=${SWEEPS:-10}
ranks=${RANKS:-3}
threads=${THREADS:-5}
runs=${RUNS:-2}
ranks_setup time "${builds[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e "s/^K: .*/K: $K/" -e "s/^gibbs max iter: .*/gibbs max iter: $sweeps/" "$data/settings.txt" >"$work/settings.txt"
args=(-e -s "$work/settings.txt" -t "$data/data" -v "$data/vocab.txt" -n run --seed 7 --sampler fast
  --threads "$threads")
[ "${LEARNED:-}" = 1 ] && args+=(--learn-weights)
mpirun_args=(-q --oversubscribe --mca btl "self,vader" -np "$ranks")
# shellcheck disable=SC2016 # expanded by the shell of each rank
rank_file='$OMPI_COMM_WORLD_RANK'

# measured RUN BUILD_INDEX: one run over ranks, each rank measured.
measured() {
  local run=$1 b=$2 start=$EPOCHREALTIME
  rm -rf "$work/out.$b"
  mkdir -p "$work/out.$b"
  mpirun "${mpirun_args[@]}" sh -c \
    "exec /usr/bin/time -f %M -o $work/$run.$b.$rank_file.peak $measure $work/$run.$b.$rank_file \"\$0\" \"\$@\"" \
    "${builds[$b]}/kelvo" "${args[@]}" -o "$work/out.$b" >"$work/$run.$b.log" ||
    fail "the run of ${builds[$b]} failed"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }' >"$work/$run.$b.wall"
}

echo "load before: $(uptime)"
echo "K = $K, $sweeps sweeps, seed 7, $ranks x $threads${LEARNED:+, --learn-weights}"
for run in $(seq 1 "$runs"); do
  order=("${!builds[@]}")
  [ ${#builds[@]} -eq 2 ] && [ $((run % 2)) -eq 0 ] && order=(1 0)
  for b in "${order[@]}"; do measured "$run" "$b"; done
  if [ ${#builds[@]} -eq 2 ]; then
    identical=no
    diff -r "$work/out.0/r_run" "$work/out.1/r_run" >/dev/null &&
      diff <(grep -v '^>>> running time' "$work/$run.0.log") <(grep -v '^>>> running time' "$work/$run.1.log" |
        sed "s|$work/out.1|$work/out.0|g") >/dev/null && identical=yes
    echo "round $run (first ${builds[${order[0]}]}): run directories and output identical: $identical"
  fi
done
echo
echo "| round | build | rank | peak resident (time -f %M) | median Pss | median private | top private | wall |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
for run in $(seq 1 "$runs"); do
  for b in "${!builds[@]}"; do
    for r in $(seq 0 $((ranks - 1))); do
      read -r _ pss private <"$work/$run.$b.$r"
      top=$(awk '$2 > top { top = $2 } END { print top + 0 }' "$work/$run.$b.$r.samples")
      echo "| $run | ${builds[$b]} | $r | $(tail -n 1 "$work/$run.$b.$r.peak") kB | $pss kB | $private kB |" \
        "$top kB | $(cat "$work/$run.$b.wall") s |"
    done
  done
done
echo
echo "load after: $(uptime)"

#!/usr/bin/env bash
# Memory per rank of the runs over ranks that sample documents against fixed
# counts, on the large corpus: training with --held-out, then the prediction
# of the training file (-p) and that of the test file (--predict-file, with
# the averaged proportions), RANKS (default 3) x THREADS (default 5), K
# (default 200), SWEEPS (default 100) sweeps, seed 7. The test file holds the
# corpus's last HELD_OUT (default 10000) documents, which train too (the
# memory, not the model, is measured). Each rank's /proc entries are sampled
# every 20 ms: its peak resident (VmHWM), and the medians of its
# proportional set size (shared pages split between the processes that map
# them) and of its private memory; and each run's wall time. With a second
# build dir, each run is made by both builds one after the other and their
# run directories compared.
#
#   bench/ranks/held_out_memory.sh [build dir] [build dir to compare]
set -euo pipefail
cd "$(dirname "$0")/../.."
measure=$PWD/bench/ranks/measure_memory.sh
builds=("${1:-build}")
[ $# -ge 2 ] && builds+=("$2")
# shellcheck source=bench/ranks/setup.sh
. bench/ranks/setup.sh
K=${K:-200}
sweeps=${SWEEPS:-100}
ranks=${RANKS:-3}
threads=${THREADS:-5}
held_out=${HELD_OUT:-10000}
ranks_setup no "${builds[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
cp "$data/data/train.txt" "$work/data/train.txt"
documents=$(head -n 1 "$data/data/train.txt")
{
  echo "$held_out"
  tail -n "$held_out" "$data/data/train.txt"
} >"$work/data/test.txt"
sed -e "s/^K: .*/K: $K/" -e "s/^gibbs max iter: .*/gibbs max iter: $sweeps/" \
  -e "s/^test files: .*/test files: test.txt/" "$data/settings.txt" >"$work/settings.txt"
common=(-s "$work/settings.txt" -t "$work/data" -n run --seed 7 --sampler fast --threads "$threads")
mpirun_args=(-q --oversubscribe --mca btl "self,vader" -np "$ranks")
# shellcheck disable=SC2016 # expanded by the shell of each rank
rank_file='$OMPI_COMM_WORLD_RANK'

# measured NAME BUILD_INDEX ARGS...: one run over ranks, each rank measured.
measured() {
  local name=$1 b=$2 start=$EPOCHREALTIME
  shift 2
  mpirun "${mpirun_args[@]}" sh -c "exec $measure $work/$name.$b.$rank_file \"\$0\" \"\$@\"" \
    "${builds[$b]}/kelvo" "$@" -o "$work/out.$b" >"$work/$name.$b.log" || fail "the run $name of ${builds[$b]} failed"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }' >"$work/$name.$b.wall"
}

echo "load before: $(uptime)"
echo "K = $K, $sweeps sweeps, seed 7, $ranks x $threads; $documents training documents, $held_out held-out"
for b in "${!builds[@]}"; do mkdir -p "$work/out.$b"; done
runs=(training prediction predict_file)
for name in "${runs[@]}"; do
  for b in "${!builds[@]}"; do
    case $name in
      training) measured "$name" "$b" -e "${common[@]}" -v "$data/vocab.txt" --held-out ;;
      prediction) measured "$name" "$b" -p "${common[@]}" ;;
      predict_file) measured "$name" "$b" -p "${common[@]}" --predict-file test.txt ;;
    esac
  done
  if [ ${#builds[@]} -eq 2 ]; then
    identical=no
    diff -r "$work/out.0/r_run" "$work/out.1/r_run" >/dev/null &&
      diff <(grep -v '^>>> running time' "$work/$name.0.log") <(grep -v '^>>> running time' "$work/$name.1.log" |
        sed "s|$work/out.1|$work/out.0|g") >/dev/null && identical=yes
    echo "$name: run directories and output identical: $identical"
  fi
done
echo
echo "| run | build | rank | peak resident | median Pss | median private | wall |"
echo "| --- | --- | --- | --- | --- | --- | --- |"
for name in "${runs[@]}"; do
  for b in "${!builds[@]}"; do
    for r in $(seq 0 $((ranks - 1))); do
      read -r peak pss private <"$work/$name.$b.$r"
      echo "| $name | ${builds[$b]} | $r | $peak kB | $pss kB | $private kB | $(cat "$work/$name.$b.wall") s |"
    done
  done
done
echo
echo "load after: $(uptime)"

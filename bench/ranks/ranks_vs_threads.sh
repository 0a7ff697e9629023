#!/usr/bin/env bash
# The fast sampler over ranks against one process of as many threads, on the
# large corpus: RUNS (default 3) pairs of runs alternating 1 x (RANKS·THREADS)
# and RANKS x THREADS (defaults 3 and 5), K (default 200), SWEEPS (default
# 30) sweeps, seed 7. For each pair it prints the sum of the sweep times
# (kelvo's ">>> running time" lines), the whole run's wall time, their
# ratios, the end (from the stamp of the last line before "Saving topic
# assignment", that after the last sweep, to that of "Finished!!!" after
# z.txt: the result files) and whether the two run directories are
# byte-identical; then the memory of every process (below). With
# KELVO_SHARED_RANKS set, the ranks form machines of that many; with
# LEARNED=1 the runs learn the class weights (--learn-weights).
#
#   bench/ranks/ranks_vs_threads.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
measure=$PWD/bench/ranks/measure_memory.sh
build=${1:-build}
# shellcheck source=bench/ranks/setup.sh
. bench/ranks/setup.sh
K=${K:-200}
sweeps=${SWEEPS:-30}
runs=${RUNS:-3}
ranks=${RANKS:-3}
threads=${THREADS:-5}
all_threads=$((ranks * threads))
ranks_setup time "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e "s/^K: .*/K: $K/" -e "s/^gibbs max iter: .*/gibbs max iter: $sweeps/" "$data/settings.txt" >"$work/settings.txt"
mkdir -p "$work/one" "$work/ranked"
kelvo_args=(-e -s "$work/settings.txt" -t "$data/data" -v "$data/vocab.txt" -n run --seed 7 --sampler fast)
[ -n "${LEARNED:-}" ] && kelvo_args+=(--learn-weights)
mpirun_args=(-q --oversubscribe --mca btl "self,vader" -np "$ranks")

# Each line of standard input prefixed with the wall clock when it arrived.
stamp_lines() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}
sweep_sum() { awk '$2 == ">>>" && $3 == "running" { s += $7 } END { printf "%.3f", s }' "$1"; }
end_of() {
  awk '/ Saving topic assignment/ { start = previous }
       / Finished!!!$/ && start != "" { printf "%.3f", $1 - start; exit }
       { previous = $1 }' "$1"
}
wall_of() { awk '{ printf "%.2f", $1 }' "$1"; }

echo "load before: $(uptime)"
echo "K = $K, $sweeps sweeps, seed 7; $(nproc) cores; KELVO_SHARED_RANKS=${KELVO_SHARED_RANKS:-unset}" \
  "${LEARNED:+; --learn-weights}"
echo
echo "| run | 1 x $all_threads sweeps (wall) | $ranks x $threads sweeps (wall) | ratio of sweeps (of wall) | end, 1 x $all_threads / $ranks x $threads | identical |"
echo "| --- | --- | --- | --- | --- | --- |"
for run in $(seq 1 "$runs"); do
  rm -rf "$work/one/r_run" "$work/ranked/r_run"
  /usr/bin/time -f %e -o "$work/one.wall" "$build/kelvo" "${kelvo_args[@]}" -o "$work/one" \
    --threads "$all_threads" | stamp_lines >"$work/one.log" || fail "the run of one process failed"
  /usr/bin/time -f %e -o "$work/ranked.wall" mpirun "${mpirun_args[@]}" "$build/kelvo" "${kelvo_args[@]}" \
    -o "$work/ranked" --threads "$threads" | stamp_lines >"$work/ranked.log" || fail "the run over ranks failed"
  one=$(sweep_sum "$work/one.log")
  ranked=$(sweep_sum "$work/ranked.log")
  one_wall=$(wall_of "$work/one.wall")
  ranked_wall=$(wall_of "$work/ranked.wall")
  identical=no
  diff -r "$work/one/r_run" "$work/ranked/r_run" >/dev/null && identical=yes
  echo "| $run | $one s ($one_wall s) | $ranked s ($ranked_wall s) |" \
    "$(awk -v a="$one" -v b="$ranked" -v c="$one_wall" -v d="$ranked_wall" \
      'BEGIN { printf "%.2f (%.2f)", a / b, c / d }') | $(end_of "$work/one.log") s / $(end_of "$work/ranked.log") s |" \
    "$identical |"
done
echo
echo "load after the runs: $(uptime)"

# Memory: /usr/bin/time -v around each process for the peak; then, in runs
# of MEMORY_SWEEPS sweeps (default 300, so that sweeping fills most of the
# run), /proc's smaps_rollup of each process every 20 ms, for the median
# proportional set size (shared pages split between the processes that map
# them) and the median private memory.
memory_sweeps=${MEMORY_SWEEPS:-300}
sed -e "s/^K: .*/K: $K/" -e "s/^gibbs max iter: .*/gibbs max iter: $memory_sweeps/" "$data/settings.txt" \
  >"$work/memory_settings.txt"
# shellcheck disable=SC2016 # expanded by the shell of each rank
rank_file='$OMPI_COMM_WORLD_RANK'
rm -rf "$work/one/r_run" "$work/ranked/r_run"
/usr/bin/time -v -o "$work/one.time" "$build/kelvo" "${kelvo_args[@]}" -o "$work/one" \
  --threads "$all_threads" >/dev/null || fail "the memory run of one process failed"
mpirun "${mpirun_args[@]}" sh -c "exec /usr/bin/time -v -o $work/rank.$rank_file.time \"\$0\" \"\$@\"" \
  "$build/kelvo" "${kelvo_args[@]}" -o "$work/ranked" --threads "$threads" >/dev/null ||
  fail "the memory run over ranks failed"
rm -rf "$work/one/r_run" "$work/ranked/r_run"
memory_args=("${kelvo_args[@]}")
memory_args[2]=$work/memory_settings.txt
"$measure" "$work/one.pss" "$build/kelvo" "${memory_args[@]}" -o "$work/one" \
  --threads "$all_threads" >/dev/null || fail "the Pss run of one process failed"
mpirun "${mpirun_args[@]}" sh -c "exec $measure $work/rank.$rank_file.pss \"\$0\" \"\$@\"" \
  "$build/kelvo" "${memory_args[@]}" -o "$work/ranked" --threads "$threads" >/dev/null ||
  fail "the Pss run over ranks failed"
peak() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
echo
echo "| process | peak resident ($sweeps sweeps, time -v) | median Pss ($memory_sweeps sweeps) | median private |"
echo "| --- | --- | --- | --- |"
read -r _ pss private <"$work/one.pss"
echo "| 1 x $all_threads | $(peak "$work/one.time") kB | $pss kB | $private kB |"
for r in $(seq 0 $((ranks - 1))); do
  read -r _ pss private <"$work/rank.$r.pss"
  echo "| rank $r of $ranks | $(peak "$work/rank.$r.time") kB | $pss kB | $private kB |"
done
echo
echo "load after: $(uptime)"

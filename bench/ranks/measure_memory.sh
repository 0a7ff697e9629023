#!/usr/bin/env bash
# measure_memory.sh OUT COMMAND...: runs COMMAND and writes to OUT one line,
# "peak median_pss median_private" in kB: its peak resident size (VmHWM)
# and the medians of its proportional set size (shared pages split between
# the processes that map them) and of its private memory, sampled from /proc
# every 20 ms. Exits with COMMAND's status. Run once per rank under mpirun.
out=$1
shift
"$@" &
pid=$!
: >"$out.samples"
peak=0
while kill -0 "$pid" 2>/dev/null; do
  awk '/^Pss:/ { p = $2 } /^Private_Dirty:/ { d = $2 } END { if (p > 0) print p, d }' \
    "/proc/$pid/smaps_rollup" 2>/dev/null >>"$out.samples" || true
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$hwm" ] && peak=$hwm
  sleep 0.02
done
wait "$pid"
status=$?
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "$peak $(cut -d' ' -f1 "$out.samples" | median) $(cut -d' ' -f2 "$out.samples" | median)" >"$out"
exit "$status"

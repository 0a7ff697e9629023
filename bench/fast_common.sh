# shellcheck shell=bash disable=SC2034,SC2154  # sets cores and work for the caller, reads its script and build
# Sourced by bench/fast_convergence.sh and bench/fast_scaling.sh: the input
# checks, the temporary directory and whole training runs on the large corpus
# whose output lines are stamped with the wall clock as they arrive (kelvo's
# standard output is line-buffered), so that every stage of a run -- reading,
# initialisation, each sweep, each log-likelihood -- is timed the same way for
# every sampler. bench/fast_runs.py reads the stamped logs.
#
# The caller sets `script` (its name for messages) and `build`.
export LC_ALL=C  # a decimal point in $EPOCHREALTIME
data=../shared/data/debian

fail() {
  echo "$script: $*" >&2
  exit 1
}
[ -x "$build/kelvo" ] || fail "$build/kelvo is missing; build first (make build, or pass the build dir)"
for file in data/train.txt settings.txt vocab.txt; do
  [ -f "$data/$file" ] || fail "the corpus file $data/$file is missing"
done
command -v python3 >/dev/null || fail "needs python3 (Debian package python3)"
for key in 'K' 'gibbs max iter'; do
  grep -q "^$key: " "$data/settings.txt" || fail "$data/settings.txt has no \"$key:\" line to change"
done

# BENCH_WORK keeps the stamped logs in a directory of one's own (made if needed).
work=${BENCH_WORK:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
cores=$(nproc)

# Each line of standard input prefixed with the wall clock when it arrived.
stamp_lines() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

# stamped_run K iterations name [kelvo options...]: one training run into
# $work/name.log (first line: the launch time), its run directory removed
# afterwards. With MEASURE_MEMORY=1 it runs under /usr/bin/time -v, whose
# report goes to $work/name.time.
stamped_run() {
  local K=$1 iterations=$2 name=$3
  shift 3
  local settings="$work/$name.settings.txt" timer=()
  sed -e "s/^K: .*/K: $K/" -e "s/^gibbs max iter: .*/gibbs max iter: $iterations/" "$data/settings.txt" >"$settings"
  [ "${MEASURE_MEMORY:-0}" = 1 ] && timer=(/usr/bin/time -v -o "$work/$name.time")
  printf '%s #launch\n' "$EPOCHREALTIME" >"$work/$name.log"
  "${timer[@]}" "$build/kelvo" -e -s "$settings" -t "$data/data" -v "$data/vocab.txt" -o "$work/out" -n "$name" "$@" |
    stamp_lines >>"$work/$name.log" || fail "the run $name failed (kelvo $*)"
  rm -rf "$work/out" "$settings"
}

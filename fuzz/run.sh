#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one in turn for a bounded
# time, starting from its seed corpus in fuzz/seeds/<target>/.
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
# New inputs the fuzzer finds go to a scratch corpus, never into the repo.
# A crash, leak, timeout (that repeats on its input), out-of-memory or bad
# error message makes the script end with a nonzero status; the input is kept
# under $FUZZ_OUT/<target>/ (default build-fuzz/findings) to be added to the
# seeds once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings test_settings text_scan corpus corpus_index vocabulary assignment model_dir import_input tokenizer stop_words
  report_run_dir report_log report_labels)
build=${FUZZ_BUILD:-build-fuzz}
out=${FUZZ_OUT:-$build/findings}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_FUZZ=ON -DKELVO_TESTS=OFF
fi
cmake --build "$build" -j"${JOBS:-2}" --target "${targets[@]/%/_fuzz}"

# Leaks are checked by the targets themselves, on accepted inputs only (a
# rejected input ends the real program); LeakSanitizer's own check at exit
# would count the readers' state at the moment they stopped.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# libFuzzer measures an input's time on the wall clock, so a pause of the
# machine or a jump of its clock can end a run with a "timeout" on an input
# that takes no time. Such a finding counts only if its input hangs again.
timeouts_do_not_repeat() {
  local target=$1 artifact found=0
  for artifact in "$out/$target"/*; do
    case $(basename "$artifact") in
      fuzz-0.log) ;;
      timeout-*)
        found=1
        "$root/$build/fuzz/${target}_fuzz" -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 "$artifact" \
          >> "$out/$target/rerun.log" 2>&1 || return 1
        ;;
      *) return 1 ;;
    esac
  done
  [ $found = 1 ]
}

root=$(pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
findings=()
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  rm -rf "${out:?}/$target"
  mkdir -p "$out/$target"
  echo "=== $target: ${seconds}s"
  # One job in one worker process, whose log libFuzzer names fuzz-0.log in
  # the working directory.
  if ! (cd "$out/$target" && "$root/$build/fuzz/${target}_fuzz" "$scratch" "$root/fuzz/seeds/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -detect_leaks=0 -jobs=1 -workers=1 -print_final_stats=1 \
      -artifact_prefix="$out/$target/" > /dev/null 2>&1); then
    if timeouts_do_not_repeat "$target"; then
      echo "=== $target: a timeout that did not repeat when its input ran again (log under $out/$target/)"
      rm -rf "$scratch"
      continue
    fi
    tail -n 40 "$out/$target/fuzz-0.log"
    echo "=== $target: FINDING (input and log under $out/$target/)"
    findings+=("$target")
  else
    grep -E '^(Done|stat::peak_rss_mb)' "$out/$target/fuzz-0.log" || true
  fi
  rm -rf "$scratch"
done
# Repeated at the end, where a log cut to its last lines still shows it.
for target in "${findings[@]}"; do
  echo "=== FINDING in $target; the end of its log:"
  tail -n 15 "$out/$target/fuzz-0.log"
done
[ ${#findings[@]} -eq 0 ]

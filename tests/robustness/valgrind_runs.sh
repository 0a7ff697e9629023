#!/usr/bin/env bash
# A training run and then a prediction run on the example corpus under
# valgrind's memcheck: any memory error or definitely lost block fails, and
# both runs must leave their complete result files and no temporary file.
#   valgrind_runs.sh KELVO_BINARY EXAMPLE_DIR      (exit 77: valgrind missing)
set -euo pipefail
kelvo=$1
example=$2
if ! command -v valgrind > /dev/null; then
  echo "valgrind is not installed (make deps installs it); skipping"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Three iterations reach every step of a run, the log-likelihood included.
sed 's/^gibbs max iter: .*/gibbs max iter: 3/' "$example/settings.txt" > "$work/settings.txt"
memcheck=(valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=99)
run() {
  local log=$1
  shift
  local status=0
  "${memcheck[@]}" "$kelvo" "$@" > "$work/$log.out" 2> "$work/$log.err" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/$log.err"
    echo "FAIL: the $log run ended with status $status (99: valgrind found an error or a leak)"
    exit 1
  fi
}
run training -e -s "$work/settings.txt" -t "$example/data" -v "$example/vocab.txt" -o "$work/out" -n leaks --seed 1
run prediction -p -s "$work/settings.txt" -t "$example/data" -o "$work/out" -n leaks --seed 1

run_dir=$work/out/r_leaks
for result in README KELVO_final/model_other.txt KELVO_final/model_n.txt KELVO_final/model_eta.txt \
    KELVO_final/model_lambda.txt KELVO_final/model_y.txt KELVO_final/model_Cy.txt top_10_words_final.txt \
    z.txt predict_z.txt predict_n.txt predict_y.txt; do
  [ -s "$run_dir/$result" ] || { echo "FAIL: $result is missing or empty"; exit 1; }
done
if find "$run_dir" -name '*.tmp' | grep -q .; then
  echo "FAIL: temporary files left behind:"
  find "$run_dir" -name '*.tmp'
  exit 1
fi
echo "training and prediction ran clean under valgrind"

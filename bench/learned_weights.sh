#!/usr/bin/env bash
# Held-out accuracy of --learn-weights + --predict-file against the default
# mode and multinomial naive Bayes on one stratified random 80/20 split of a
# corpus (fixed seed), K = 50, 100 iterations by default. Prints the held-out
# accuracy and macro F1 of the three, the training log-likelihood per token of
# both modes (the last one printed), and the mean seconds per sweep of both.
#
#   bench/learned_weights.sh [build dir] [corpus dir] [K] [iterations] [extra training options...]
#   (defaults: build, ../shared/data/debian, 50, 100)
# Settings other than K, the iterations, "train percent" (1) and "burn in"
# (half the iterations, so that the weights and the topic proportions are
# averaged over the second half) come from the corpus's settings.txt;
# SETTINGS_SED may add sed expressions (for example 's/^nu: .*/nu: 5/').
# Both training runs and both predictions run side by side: two cores;
# BENCH_SERIAL=1 runs them one after the other (for many-thread options such
# as --sampler fast --threads 15, whose times two runs at once would share).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-../shared/data/debian}
K=${3:-50}
iterations=${4:-100}
shift $(( $# < 4 ? $# : 4 ))
extra=("$@")
seed=1

if [ ! -x "$build/kelvo" ]; then
  echo "bench/learned_weights.sh: $build/kelvo is missing; build first (make build, or pass the build dir)" >&2
  exit 1
fi
if [ ! -f "$corpus/data/train.txt" ]; then
  echo "bench/learned_weights.sh: the corpus $corpus is missing" >&2
  exit 1
fi

work=${BENCH_WORK:-$(mktemp -d)}
mkdir -p "$work/data"
[ -n "${BENCH_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
python3 bench/learned_weights.py split "$corpus/data/train.txt" "$work/data" 0.8 "$seed"
sed -e "s/^K: .*/K: $K/" -e "s/^gibbs max iter: .*/gibbs max iter: $iterations/" \
  -e "s/^train percent: .*/train percent: 1.000000/" -e "s/^burn in: .*/burn in: $(( iterations / 2 ))/" \
  -e "${SETTINGS_SED:-}" "$corpus/settings.txt" >"$work/settings.txt"
v=$(wc -w <"$corpus/vocab.txt")

run_mode() {  # name, training options...
  local name=$1
  shift
  "$build/kelvo" -e -s "$work/settings.txt" -t "$work/data" -v "$corpus/vocab.txt" -o "$work/out" -n "$name" \
    --seed "$seed" "$@" >"$work/train_$name.txt"
  "$build/kelvo" -p -s "$work/settings.txt" -t "$work/data" -o "$work/out" -n "$name" --seed "$seed" \
    --predict-file test.txt >"$work/predict_$name.txt"
}
run_mode default "${extra[@]}" &
default_pid=$!
if [ -n "${BENCH_SERIAL:-}" ]; then
  wait "$default_pid"
  default_pid=
fi
run_mode learned --learn-weights "${extra[@]}" &
learned_pid=$!
python3 bench/learned_weights.py nb "$work/data/train.txt" "$work/data/test.txt" "$v" >"$work/nb.txt"
[ -z "$default_pid" ] || wait "$default_pid"
wait "$learned_pid"

figure() {  # file, key: the value after "key: " in a predict_eval.txt
  sed -n "s/^$2: //p" "$1"
}
per_sweep() {
  awk '/^>>> running time for/ {sum += $(NF-1); n++} END {printf "%.4f", sum / n}' "$1"
}
likelihood() {
  awk '/===>/ {value = $2} END {print value}' "$1"
}
read -r train_docs < <(head -1 "$work/data/train.txt")
read -r test_docs < <(head -1 "$work/data/test.txt")
echo "split: $train_docs training and $test_docs held-out documents (stratified, seed $seed); K = $K, $iterations iterations"
printf '%-28s %10s %10s\n' "" accuracy "macro F1"
printf '%-28s %10s %10s\n' "naive Bayes (add-0.1, prior)" "$(sed -n 's/^accuracy //p' "$work/nb.txt")" \
  "$(sed -n 's/^macro_f1 //p' "$work/nb.txt")"
for name in learned default; do
  printf '%-28s %10s %10s\n' "$name" "$(figure "$work/out/r_$name/predict_eval.txt" accuracy)" \
    "$(figure "$work/out/r_$name/predict_eval.txt" "macro F1")"
done
echo "chance $(figure "$work/out/r_learned/predict_eval.txt" chance), commonest class $(figure "$work/out/r_learned/predict_eval.txt" "commonest class")"
for name in learned default; do
  echo "$name: training log-likelihood per token $(likelihood "$work/train_$name.txt"), seconds per sweep $(per_sweep "$work/train_$name.txt")"
done
awk -v a="$(per_sweep "$work/train_learned.txt")" -v b="$(per_sweep "$work/train_default.txt")" \
  'BEGIN {printf "cost per sweep, learned / default: %.2f\n", a / b}'

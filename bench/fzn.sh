#!/usr/bin/env bash
# Side-by-side table of MiniZinc models solved by fzn-tarn and by
# fzn-gecode: the median solve time of five runs as each solver reports it,
# nodes and the answer (solution count or optimum). Two sets: the test
# corpus (tests/fzn/models), every solution or the optimum; then the
# front-end's mapping models (bench/fzn, and the job shop example), the
# first solution or the optimum within 20 s, which show what posting
# propagates and costs: two-term disequalities on 200 queens, two-term
# equations on Langford's L(3, 17), a division with a fixed dividend, the
# default search on a round robin without annotation. Last, the harder
# corpus (bench/fzn/corpus), one run each with the model's annotation and
# with -f, for both solvers, within a limit: the time to finish, or the best
# objective at the limit.
#
#   bash bench/fzn.sh [build folder, default build] [corpus]
# "corpus" runs the harder corpus alone; TARN_BENCH_LIMIT sets its limit in
# ms (default 20000).
# Needs minizinc and fzn-gecode (Debian minizinc); Gecode decomposes every
# global constraint here (its shipped library does not load globals.mzn).
# fzn-tarn counts no propagations (that would run a profiler).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
only=${2:-}
limit=${TARN_BENCH_LIMIT:-20000}
tarn=$build/fzn/tarn-build.msc
[[ -f $tarn ]] || { echo "fzn.sh: build fzn-tarn first ($tarn missing)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty-mznlib"
cat >"$work/gecode.msc" <<'MSC'
{"id": "org.bench.gecode", "name": "GecodeRef", "version": "6.2.0",
 "executable": "fzn-gecode", "mznlib": "empty-mznlib",
 "stdFlags": ["-a", "-f", "-n", "-p", "-r", "-s", "-t"], "supportsFzn": true}
MSC

# run SOLVER MODEL FLAGS...: prints "time nodes answer" (time in ms,
# median of 5).
run() {
  local msc=$1 model=$2 times=() nodes="" answer="" out
  shift 2
  local flags=("$@")
  for _ in 1 2 3 4 5; do
    # shellcheck disable=SC2086  # the model may come with its data file
    out=$(minizinc --solver "$msc" $model "${flags[@]}" -s --output-objective 2>&1 || true)
    times+=("$(grep -m1 -E '^%%%mzn-stat: solveTime=' <<<"$out" | sed 's/.*=//')")
    nodes=$(grep -E '^%%%mzn-stat: nodes=' <<<"$out" | tail -1 | sed 's/.*=//')
    if grep -q '^_objective' <<<"$out"; then
      answer="opt $(grep '^_objective' <<<"$out" | tail -1 | sed -E 's/_objective = (-?[0-9]+);/\1/')"
    elif grep -q '=====UNSATISFIABLE=====' <<<"$out"; then
      answer="unsat"
    elif ! grep -q -- '^----------$' <<<"$out"; then
      answer="unknown"
    else
      answer="$(grep -c -- '^----------$' <<<"$out") sol"
    fi
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 3p)
  printf '%s %s %s' "$(awk -v t="$median" 'BEGIN { printf "%.3f", t * 1000 }')" "${nodes:-?}" "$answer"
}

# corpus_cell SOLVER MODEL DATA FLAGS...: "12.34s 55" when the run finished
# (the optimum, "sat" or "unsat"), "[55]" for the best objective at the
# limit, "sat"/"-" for a satisfaction problem solved or not.
corpus_cell() {
  local msc=$1 model=$2 data=$3 out status time objective
  shift 3
  out=$(minizinc --solver "$msc" "$model" "$data" -t "$limit" -s --output-mode dzn --output-objective "$@" 2>&1 || true)
  time=$(grep -E '^%%%mzn-stat: solveTime=' <<<"$out" | tail -1 | sed 's/.*=//')
  objective=$(grep '^_objective' <<<"$out" | tail -1 | sed -E 's/_objective = (-?[0-9]+);/\1/')
  if grep -q '^==========$' <<<"$out"; then
    printf '%.2fs %s' "${time:-0}" "${objective:-sat}"
  elif grep -q '=====UNSATISFIABLE=====' <<<"$out"; then
    printf '%.2fs unsat' "${time:-0}"
  elif [[ -n $objective ]]; then
    printf '[%s]' "$objective"
  elif grep -q -- '^----------$' <<<"$out"; then
    printf '%.2fs sat' "${time:-0}"
  else
    printf -- '-'
  fi
}

corpus() {
  echo "harder corpus: time to finish, or [best objective] at the ${limit} ms limit"
  printf '%-14s %16s %16s %16s %16s\n' instance tarn "tarn -f" gecode "gecode -f"
  local data model name
  for data in bench/fzn/corpus/*.dzn; do
    name=$(basename "$data" .dzn)
    model=bench/fzn/corpus/${name%%[0-9]*}.mzn
    printf '%-14s %16s %16s %16s %16s\n' "$name" \
      "$(corpus_cell "$tarn" "$model" "$data")" "$(corpus_cell "$tarn" "$model" "$data" -f)" \
      "$(corpus_cell "$work/gecode.msc" "$model" "$data")" "$(corpus_cell "$work/gecode.msc" "$model" "$data" -f)"
  done
}

if [[ $only == corpus ]]; then
  corpus
  exit 0
fi

printf '%-16s %10s %10s %10s %10s %6s  %s\n' model "T ms" "G ms" "T nodes" "G nodes" "T/G" answer
logsum=0 count=0
# row NAME MODEL FLAGS...
row() {
  local name=$1 model=$2
  shift 2
  read -r tt tn ta_rest <<<"$(run "$tarn" "$model" "$@")"
  read -r gt gn ga_rest <<<"$(run "$work/gecode.msc" "$model" "$@")"
  ratio=$(awk -v a="$tt" -v b="$gt" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  same=""
  [[ $ta_rest == "$ga_rest" ]] || same="  (gecode: $ga_rest)"
  printf '%-16s %10s %10s %10s %10s %6s  %s%s\n' "$name" "$tt" "$gt" "$tn" "$gn" "$ratio" "$ta_rest" "$same"
  if [[ $ratio != "-" ]] && awk -v r="$ratio" 'BEGIN { exit !(r > 0) }'; then
    logsum=$(awk -v s="$logsum" -v r="$ratio" 'BEGIN { printf "%.6f", s + log(r) }')
    count=$((count + 1))
  fi
}
for model in tests/fzn/models/*.mzn; do
  row "$(basename "$model" .mzn)" "$model" -a
done
awk -v s="$logsum" -v n="$count" 'BEGIN { if (n) printf "geometric mean of T/G over %d models: %.2f\n", n, exp(s / n) }'
echo
logsum=0 count=0
for model in bench/fzn/*.mzn; do
  row "$(basename "$model" .mzn)" "$model" -t 20000
done
row jobshop-ft06 "examples/minizinc/jobshop.mzn examples/minizinc/ft06.dzn" -t 20000
awk -v s="$logsum" -v n="$count" 'BEGIN { if (n) printf "geometric mean of T/G over %d models: %.2f\n", n, exp(s / n) }'
echo
corpus

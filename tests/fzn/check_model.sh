#!/usr/bin/env bash
# Solves one MiniZinc model through a solver configuration and checks the
# answer: the number of solutions, the optimum, or unsatisfiability. Every
# solution reported is passed back to MiniZinc as data, which must accept it.
#
#   check_model.sh SOLVER.msc MODEL.mzn count N | optimum V | unsat
#
# TARN_FZN_FLAGS holds more flags for minizinc (for example -p 4).
set -euo pipefail
msc=$1 model=$2 kind=$3 expected=${4:-}
read -r -a flags <<<"${TARN_FZN_FLAGS:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check_model: $(basename "$model"): $*" >&2; exit 1; }

minizinc --solver "$msc" "$model" -a --output-mode dzn --output-objective -s ${flags[@]+"${flags[@]}"} \
  >"$work/out" 2>"$work/err" || fail "minizinc failed: $(cat "$work/err")"
status=$(grep -E '^=====' "$work/out" | tail -1 || true)
solutions=$(grep -c -- '^----------$' "$work/out" || true)

case $kind in
  unsat)
    [[ $status == "=====UNSATISFIABLE=====" ]] || fail "expected unsatisfiable, got '${status}'"
    ;;
  count)
    [[ $status == "==========" ]] || fail "search not complete: '${status}'"
    ((solutions == expected)) || fail "expected ${expected} solutions, got ${solutions}"
    ;;
  optimum)
    [[ $status == "==========" ]] || fail "optimality not proven: '${status}'"
    best=$(grep -E '^_objective = ' "$work/out" | tail -1 | sed -E 's/_objective = (-?[0-9]+);/\1/')
    [[ $best == "$expected" ]] || fail "expected optimum ${expected}, got '${best}'"
    ;;
  *) fail "unknown check ${kind}" ;;
esac

# One data file a solution, without the objective and the statistics.
awk -v dir="$work" '
  /^----------$/ { n++; next }
  /^(_objective|%|=====)/ { next }
  { print > (dir "/solution" n ".dzn") }' "$work/out"
for solution in "$work"/solution*.dzn; do
  [[ -e $solution ]] || continue
  minizinc --solver "$msc" "$model" "$solution" >"$work/check" 2>&1 ||
    fail "rechecking $(basename "$solution") failed: $(cat "$work/check")"
  grep -q -- '^----------$' "$work/check" ||
    fail "MiniZinc rejects a reported solution: $(cat "$solution")"
done
echo "$(basename "$model"): ${kind} ${expected} (${solutions} solutions checked)"

#!/usr/bin/env bash
# Runs fzn-tarn on small FlatZinc models and compares its whole output with
# the expected text: output variables and arrays, Booleans, the solution
# separators and end markers, the solution count flags and the time limit.
#
#   check_protocol.sh FZN-TARN
set -euo pipefail
solver=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# compare NAME EXPECTED FLAGS... (the model is in $work/m.fzn)
compare() {
  local name=$1 expected=$2
  shift 2
  local actual
  actual=$("$solver" "$@" "$work/m.fzn" | grep -v '^%%%mzn-stat' || true)
  if [[ $actual != "$expected" ]]; then
    echo "FAIL ${name}: expected"
    echo "$expected"
    echo "got"
    echo "$actual"
    failures=$((failures + 1))
  fi
}

cat >"$work/m.fzn" <<'FZN'
var 1..3: x :: output_var;
var bool: b :: output_var;
array [1..4] of var 0..1: g :: output_array([1..2, 1..2]);
constraint int_lin_eq([1, 1, 1, 1], g, 1);
constraint int_le(2, x);
constraint bool2int(b, g[4]);
solve satisfy;
FZN
# Without annotation the search is the adaptive one: the order below is
# that of its weighted degrees, the same on every run.
compare first $'x = 2;\nb = false;\ng = array2d(1..2, 1..2, [1, 0, 0, 0]);\n----------'
compare count "$(printf 'x = %s;\nb = %s;\ng = array2d(1..2, 1..2, [%s]);\n----------\n' \
  2 false '1, 0, 0, 0' 3 false '1, 0, 0, 0' 2 false '0, 0, 1, 0' 3 false '0, 0, 1, 0' \
  2 false '0, 1, 0, 0' 3 false '0, 1, 0, 0' 2 true '0, 0, 0, 1' 3 true '0, 0, 0, 1')
==========" -a
compare two $'x = 2;\nb = false;\ng = array2d(1..2, 1..2, [1, 0, 0, 0]);\n----------\nx = 3;\nb = false;\ng = array2d(1..2, 1..2, [1, 0, 0, 0]);\n----------' -n 2

cat >"$work/m.fzn" <<'FZN'
array [1..3] of var 1..5: a :: output_array([1..3]);
constraint int_lt(a[1], a[2]);
constraint int_lt(a[2], a[3]);
var 3..15: s :: output_var;
constraint int_lin_eq([1, 1, 1, -1], [a[1], a[2], a[3], s], 0);
solve :: int_search(a, input_order, indomain_max, complete) maximize s;
FZN
compare maximize $'a = array1d(1..3, [3, 4, 5]);\ns = 12;\n----------\n=========='
compare free $'a = array1d(1..3, [3, 4, 5]);\ns = 12;\n----------\n==========' -f
compare improving "$(for v in '1, 2, 3' '1, 2, 4' '1, 2, 5' '1, 3, 5' '2, 3, 5' '2, 4, 5' '3, 4, 5'; do
  s=$(( $(tr -d ' ' <<<"${v//,/+}") )); printf 'a = array1d(1..3, [%s]);\ns = %d;\n----------\n' "$v" "$s"; done)
==========" -f -i

cat >"$work/m.fzn" <<'FZN'
var 1..2: x :: output_var;
constraint int_ne(x, 1);
constraint int_ne(x, 2);
solve satisfy;
FZN
compare unsat "=====UNSATISFIABLE====="

# A search far too long for the limit stops cleanly at it: 12 variables
# with 11 values, pairwise different, input order. The pair v1, v2 is
# stated as a weighted sum, so that the two all-different the others form
# (11 variables each) do not see that no value is left.
{
  for i in $(seq 1 12); do echo "var 1..11: v$i :: output_var;"; done
  for i in $(seq 1 12); do for j in $(seq $((i + 1)) 12); do
    ((i == 1 && j == 2)) || echo "constraint int_ne(v$i, v$j);"
  done; done
  echo "constraint int_lin_ne([2, -2], [v1, v2], 0);"
  echo "solve satisfy;"
} >"$work/m.fzn"
start=$(date +%s%N)
compare timeout "=====UNKNOWN=====" -t 300
elapsed=$((($(date +%s%N) - start) / 1000000))
if ((elapsed > 3000)); then
  echo "FAIL timeout: took ${elapsed} ms for a 300 ms limit"
  failures=$((failures + 1))
fi
stats=$("$solver" -s -t 100 "$work/m.fzn" | grep -c '^%%%mzn-stat' || true)
if ((stats < 8)); then
  echo "FAIL statistics: ${stats} statistics lines"
  failures=$((failures + 1))
fi

# A finished run gives every statistic MiniZinc names, propagations only
# under --count-propagations.
printf 'var 1..3: x :: output_var;\nvar 1..3: y;\nconstraint int_lt(x, y);\nsolve satisfy;\n' >"$work/m.fzn"
stats=$("$solver" -s -a --count-propagations "$work/m.fzn")
for name in initTime solveTime solutions nodes failures propagations restarts peakDepth; do
  if ! grep -qE "^%%%mzn-stat: ${name}=[0-9.]+$" <<<"$stats"; then
    echo "FAIL statistics: no ${name} in"; echo "$stats"
    failures=$((failures + 1))
  fi
done
grep -q '^%%%mzn-stat: solutions=3$' <<<"$stats" || { echo "FAIL statistics: solutions"; failures=$((failures + 1)); }
if "$solver" -s "$work/m.fzn" | grep -q 'propagations='; then
  echo "FAIL statistics: propagations counted without --count-propagations"
  failures=$((failures + 1))
fi

# An empty declared domain and an absolute value that does not exist make
# an unsatisfiable model, not an error.
printf 'var 3..1: x :: output_var;\nsolve satisfy;\n' >"$work/m.fzn"
compare empty-range "=====UNSATISFIABLE====="
printf 'var {}: x :: output_var;\nsolve satisfy;\n' >"$work/m.fzn"
compare empty-set "=====UNSATISFIABLE====="
printf 'var int: x;\nvar int: y :: output_var;\nconstraint int_eq(x, -2147483648);\nconstraint int_abs(x, y);\nsolve satisfy;\n' \
  >"$work/m.fzn"
compare abs-min "=====UNSATISFIABLE====="

# `var int` takes the whole 32-bit range.
printf 'var int: x :: output_var;\nconstraint int_le(x, 2000000000);\nsolve maximize x;\n' >"$work/m.fzn"
compare unbounded-max $'x = 2000000000;\n----------\n=========='
printf 'var int: x :: output_var;\nvar int: y :: output_var;\nconstraint int_lin_eq([1, -1], [x, y], 1500000000);\nconstraint int_le(0, y);\nsolve satisfy;\n' \
  >"$work/m.fzn"
compare unbounded-difference $'x = 1500000000;\ny = 0;\n----------'

# within NAME LIMIT_MS STATUS FLAGS...: the run ends within 600 ms of the
# limit (inside the second after it at which MiniZinc kills a solver, with
# room for the sanitizers on a loaded machine) and prints a line matching
# STATUS and the statistics.
within() {
  local name=$1 limit=$2 status=$3
  shift 3
  local start elapsed out
  start=$(date +%s%N)
  out=$(timeout 20 "$solver" "$@" "$work/m.fzn" || true)
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if ((elapsed > limit + 600)) || ! grep -Eq "$status" <<<"$out" || ! grep -q '^%%%mzn-stat-end$' <<<"$out"; then
    echo "FAIL ${name}: ${elapsed} ms for a ${limit} ms limit, output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}
# 200 queens: the time goes into the search.
awk 'BEGIN {
  n = 200
  printf "array [1..%d] of var 1..%d: q :: output_array([1..%d]);\n", n, n, n
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) {
    printf "constraint int_ne(q[%d], q[%d]);\n", i, j
    printf "constraint int_lin_ne([1, -1], [q[%d], q[%d]], %d);\n", i, j, j - i
    printf "constraint int_lin_ne([1, -1], [q[%d], q[%d]], %d);\n", i, j, i - j
  }
  print "solve :: int_search(q, input_order, indomain_min, complete) satisfy;"
}' >"$work/m.fzn"
within queens-200 2000 '^=====UNKNOWN=====$' -s -t 2000
# Division over unbounded variables, which once took its time in posting:
# stopped at the limit, or solved before it.
printf 'var int: x :: output_var;\nvar int: y :: output_var;\nconstraint int_div(x, y, 3);\nsolve satisfy;\n' >"$work/m.fzn"
within division 1000 '^(=====UNKNOWN=====|----------)$' -s -t 1000

# SIGINT and SIGTERM end the search with the best solution kept so far and
# the statistics, without the end-of-search marker: a permutation whose
# weighted sum is minimised, far too long to prove optimal.
{
  echo "array [1..14] of var 1..14: a :: output_array([1..14]);"
  echo "var 0..10000: s :: output_var;"
  for i in $(seq 1 14); do for j in $(seq $((i + 1)) 14); do echo "constraint int_ne(a[$i], a[$j]);"; done; done
  echo "constraint int_lin_eq([$(seq -s, 1 14),-1], [$(for i in $(seq 1 14); do printf 'a[%d],' "$i"; done)s], 0);"
  echo "solve :: int_search(a, input_order, indomain_min, complete) minimize s;"
} >"$work/m.fzn"
for signal in INT TERM; do
  "$solver" -s "$work/m.fzn" >"$work/out" &
  pid=$!
  sleep 0.5
  kill -s "$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  if ((status != 0)) || [[ $(grep -c -- '^----------$' "$work/out") != 1 ]] || grep -q '^=====' "$work/out" ||
    ! grep -q '^s = ' "$work/out" || ! grep -q '^%%%mzn-stat: objective=' "$work/out"; then
    echo "FAIL SIG${signal} (exit ${status}):"
    cat "$work/out"
    failures=$((failures + 1))
  fi
done

if ((failures > 0)); then
  echo "check_protocol: ${failures} case(s) failed"
  exit 1
fi
echo "check_protocol: every output matched"

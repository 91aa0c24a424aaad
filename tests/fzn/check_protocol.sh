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
compare first $'x = 2;\nb = false;\ng = array2d(1..2, 1..2, [0, 0, 1, 0]);\n----------'
compare count "$(printf 'x = %s;\nb = %s;\ng = array2d(1..2, 1..2, [%s]);\n----------\n' \
  2 false '0, 0, 1, 0' 2 false '0, 1, 0, 0' 2 false '1, 0, 0, 0' 2 true '0, 0, 0, 1' \
  3 false '0, 0, 1, 0' 3 false '0, 1, 0, 0' 3 false '1, 0, 0, 0' 3 true '0, 0, 0, 1')
==========" -a
compare two $'x = 2;\nb = false;\ng = array2d(1..2, 1..2, [0, 0, 1, 0]);\n----------\nx = 2;\nb = false;\ng = array2d(1..2, 1..2, [0, 1, 0, 0]);\n----------' -n 2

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
compare improving "$(for v in '1, 2, 3' '1, 2, 4' '1, 2, 5' '1, 3, 5' '1, 4, 5' '2, 4, 5' '3, 4, 5'; do
  s=$(( $(tr -d ' ' <<<"${v//,/+}") )); printf 'a = array1d(1..3, [%s]);\ns = %d;\n----------\n' "$v" "$s"; done)
==========" -f -i

cat >"$work/m.fzn" <<'FZN'
var 1..2: x :: output_var;
constraint int_ne(x, 1);
constraint int_ne(x, 2);
solve satisfy;
FZN
compare unsat "=====UNSATISFIABLE====="

# A search far too long for the limit stops cleanly at it: all-different
# over 12 variables with 11 values, input order.
{
  for i in $(seq 1 12); do echo "var 1..11: v$i :: output_var;"; done
  for i in $(seq 1 12); do for j in $(seq $((i + 1)) 12); do echo "constraint int_ne(v$i, v$j);"; done; done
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

if ((failures > 0)); then
  echo "check_protocol: ${failures} case(s) failed"
  exit 1
fi
echo "check_protocol: every output matched"

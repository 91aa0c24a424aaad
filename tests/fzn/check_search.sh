#!/usr/bin/env bash
# The search fzn-tarn runs for the solve item's annotations and under -f:
# the restart annotations reach it (its restarts statistic), warm starts
# are tried first, the adaptive search gives the same answers and counts
# for the same seed, and the neighbourhoods of -f keep the time limit and
# never claim an optimum they did not prove.
#
#   check_search.sh FZN-TARN
set -euo pipefail
solver=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# stat NAME OUTPUT: the value of a statistic.
stat() { grep -E "^%%%mzn-stat: $1=" <<<"$2" | tail -1 | sed 's/.*=//'; }

# Nine pigeons in eight holes, in input order: unsatisfiable, proved after
# thousands of failures. One pair is stated as a weighted sum, so that the
# others' all-different does not see it at once.
pigeons() {
  echo "array [1..9] of var 1..8: p :: output_array([1..9]);"
  for i in $(seq 1 9); do for j in $(seq $((i + 1)) 9); do
    if ((i == 1 && j == 2)); then echo "constraint int_lin_ne([2, -2], [p[1], p[2]], 0);"
    else echo "constraint int_ne(p[$i], p[$j]);"; fi
  done; done
  echo "solve :: int_search(p, input_order, indomain_min, complete) $1 satisfy;"
}

# restart ANNOTATION STATUS: the run ends with STATUS, restarts at least
# once (never with restart_none) and warns about nothing.
restart() {
  pigeons "$1" >"$work/m.fzn"
  local out
  out=$("$solver" -s -t 2000 "$work/m.fzn" 2>"$work/err")
  grep -qx -- "$2" <<<"$out" || fail "$1: expected $2, got $(grep '^=====' <<<"$out")"
  [[ ! -s $work/err ]] || fail "$1: warned $(cat "$work/err")"
  local restarts
  restarts=$(stat restarts "$out")
  if [[ $1 == *restart_none* ]]; then
    ((restarts == 0)) || fail "$1: $restarts restarts"
  else
    ((restarts > 0)) || fail "$1: no restart"
  fi
  echo "$out"
}
restart ":: restart_luby(10)" "=====UNSATISFIABLE=====" >/dev/null
restart ":: restart_geometric(1.5, 10)" "=====UNSATISFIABLE=====" >/dev/null
restart ":: restart_linear(10)" "=====UNSATISFIABLE=====" >/dev/null
restart ":: restart_none" "=====UNSATISFIABLE=====" >/dev/null
# The same ten failures again and again: every run fails exactly ten times.
# The time limit may stop the last run once its ten failures are counted and
# before its restart is.
out=$(restart ":: restart_constant(10)" "=====UNKNOWN=====")
restarts=$(stat restarts "$out") fails=$(stat failures "$out")
((fails >= 10 * restarts && fails <= 10 * (restarts + 1))) ||
  fail "restart_constant(10): $fails failures over $restarts restarts"
# The geometric sequence 10, 15, 22, 33, ...: far fewer runs than Luby's.
luby=$(stat restarts "$(restart ":: restart_luby(10)" "=====UNSATISFIABLE=====")")
geometric=$(stat restarts "$(restart ":: restart_geometric(1.5, 10)" "=====UNSATISFIABLE=====")")
((geometric < luby)) || fail "geometric restarts $geometric, luby $luby"

# dom_w_deg and impact label without a warning and find every solution.
for choice in dom_w_deg impact; do
  printf '%s\n' "array [1..4] of var 1..4: q :: output_array([1..4]);" \
    "constraint int_ne(q[1], q[2]);" "constraint int_ne(q[2], q[3]);" \
    "solve :: int_search(q, $choice, indomain_min, complete) satisfy;" >"$work/m.fzn"
  count=$("$solver" -a "$work/m.fzn" 2>"$work/err" | grep -c -- '^----------$' || true)
  ((count == 4 * 3 * 3 * 4)) || fail "$choice: $count solutions"
  [[ ! -s $work/err ]] || fail "$choice: warned $(cat "$work/err")"
done

# A warm start is the first solution, with and without -f and under a
# search annotation; a value that cannot be had is left out, the others
# kept.
warm() {
  printf '%s\n' "array [1..4] of var 1..4: q :: output_array([1..4]);" \
    "constraint int_ne(q[1], q[2]);" "constraint int_ne(q[3], q[4]);" \
    "array [1..4] of int: hint = [$1];" "solve :: $2 satisfy;" >"$work/m.fzn"
  shift 2
  "$solver" "$@" "$work/m.fzn" | head -1
}
for flags in "" -f; do
  for ann in "warm_start(q, hint)" "warm_start_array([warm_start(q, hint)])" \
      "seq_search([warm_start(q, hint), int_search(q, input_order, indomain_min, complete)])"; do
    # shellcheck disable=SC2086
    first=$(warm "3, 1, 4, 2" "$ann" $flags)
    [[ $first == "q = array1d(1..4, [3, 1, 4, 2]);" ]] || fail "warm start $ann $flags: $first"
  done
  # shellcheck disable=SC2086
  first=$(warm "3, 3, 4, 2" "warm_start(q, hint)" $flags)
  [[ $first == "q = array1d(1..4, [3, 1, 4, 2]);" ]] || fail "warm start with a refused value $flags: $first"
done

# golomb N: a Golomb ruler of N marks, its length minimised.
golomb() {
  local n=$1 k=0 i j
  echo "array [1..$n] of var 0..$((n * n)): m :: output_array([1..$n]);"
  echo "array [1..$((n * (n - 1) / 2))] of var 1..$((n * n)): d;"
  for i in $(seq 1 "$n"); do for j in $(seq $((i + 1)) "$n"); do
    k=$((k + 1))
    echo "constraint int_lin_eq([1, -1, -1], [m[$j], m[$i], d[$k]], 0);"
  done; done
  echo "constraint int_eq(m[1], 0);"
  for i in $(seq 1 $((n - 1))); do echo "constraint int_lt(m[$i], m[$((i + 1))]);"; done
  echo "constraint tarn_all_different(d);"
  echo "constraint int_lt(d[1], d[$k]);"
  echo "solve minimize m[$n];"
}
# Nine marks (length 44): the free search takes several rounds of complete
# runs and neighbourhoods before it proves the optimum.
golomb 9 >"$work/golomb.fzn"

# The same seed gives the same run: the solutions and every count.
counts() { grep -v -E '^%%%mzn-stat: (initTime|solveTime)=' <<<"$1"; }
for seed in 0 7; do
  a=$("$solver" -f -s -r "$seed" "$work/golomb.fzn")
  b=$("$solver" -f -s -r "$seed" "$work/golomb.fzn")
  [[ $(counts "$a") == "$(counts "$b")" ]] || fail "-f -r $seed: two runs differ"
  grep -qx '==========' <<<"$a" || fail "-f -r $seed: optimum not proved"
  [[ $(stat objective "$a") == 44 ]] || fail "-f -r $seed: optimum $(stat objective "$a")"
  (($(stat neighbourhoods "$a") > 0)) || fail "-f -r $seed: no neighbourhood searched"
done

# Stopped by the limit amid the neighbourhoods, the free search prints its
# best solution, its objective and no optimality, well within the second
# after the limit at which MiniZinc would kill it (the margin leaves room
# for a loaded machine and the sanitizers). Eleven marks take far longer
# than the limit.
golomb 11 >"$work/golomb11.fzn"
start=$(date +%s%N)
out=$("$solver" -f -s -t 1500 "$work/golomb11.fzn")
elapsed=$((($(date +%s%N) - start) / 1000000))
((elapsed < 2200)) || fail "-f -t 1500 took ${elapsed} ms"
! grep -qx '==========' <<<"$out" || fail "-f -t 1500 claims an optimum"
best=$(grep '^m = ' <<<"$out" | tail -1 | sed -E 's/.*, ([0-9]+)\]\);/\1/')
[[ -n $best && $best == "$(stat objective "$out")" ]] ||
  fail "-f -t 1500: printed ${best:-nothing}, objective $(stat objective "$out")"
(($(stat neighbourhoods "$out") > 0)) || fail "-f -t 1500: no neighbourhood searched"
(($(grep -c -- '^----------$' <<<"$out") == 1)) || fail "-f -t 1500: not one solution printed"

if ((failures)); then
  echo "check_search: $failures failures"
  exit 1
fi
echo "check_search: every search behaved"

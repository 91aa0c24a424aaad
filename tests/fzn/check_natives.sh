#!/usr/bin/env bash
# Compiles one small model a global through the solver configuration and
# checks that the FlatZinc posts the native constraint and none of the
# builtins MiniZinc's decomposition of that global would give.
#
#   check_natives.sh SOLVER.msc
set -euo pipefail
msc=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Each case: a name, the native constraint expected, a regex of builtins
# that must not appear, then the model's items (common declarations below;
# the optional starts o are declared by the cases that use them, as their
# encoding brings reified builtins of its own).
expect() {
  local name=$1 native=$2 forbidden=$3 body=$4
  cat >"$work/m.mzn" <<EOF
include "globals.mzn";
array [1..3] of var 0..6: s;
array [1..3] of var 0..3: d;
array [1..3] of var -1..3: x;
var 0..3: c;
$body
solve satisfy;
EOF
  if ! minizinc --solver "$msc" -c "$work/m.mzn" --fzn "$work/m.fzn" --ozn "$work/m.ozn" 2>"$work/err"; then
    echo "FAIL $name: does not compile: $(cat "$work/err")"
    failures=$((failures + 1))
    return
  fi
  local constraints
  constraints=$(grep '^constraint' "$work/m.fzn" || true)
  if ! grep -q "^constraint ${native}(" <<<"$constraints"; then
    echo "FAIL $name: no ${native} in:"; echo "$constraints"
    failures=$((failures + 1))
  elif grep -qE "^constraint (${forbidden})\(" <<<"$constraints"; then
    echo "FAIL $name: decomposed into /${forbidden}/:"; echo "$constraints"
    failures=$((failures + 1))
  fi
}

opt='array [1..3] of var opt 0..6: o;'
pairs='int_lin_le_reif|int_le_reif|bool_clause|array_bool_or'
optpairs='int_lin_le_reif|int_le_reif|bool_clause'
counts='int_eq_reif|int_ne_reif|bool2int|bool_lin_eq'
expect all_different tarn_all_different 'int_ne' 'constraint all_different(s);'
expect disjunctive tarn_disjunctive "$pairs" 'constraint disjunctive(s, d);'
expect disjunctive_positive tarn_disjunctive "$pairs" 'constraint disjunctive(s, [2, 3, 4]);'
expect disjunctive_strict tarn_disjunctive "$pairs" 'constraint disjunctive_strict(s, [1, d[2] + 1, 4]);'
expect disjunctive_opt tarn_disjunctive "$optpairs" "$opt constraint disjunctive(o, d);"
expect disjunctive_opt_positive tarn_disjunctive "$optpairs" "$opt constraint disjunctive(o, [2, 3, 4]);"
expect cumulative tarn_cumulative "$pairs" 'constraint cumulative(s, d, [1, 2, 1], 2);'
expect cumulative_as_disjunctive tarn_disjunctive "$pairs" 'constraint cumulative(s, [2, 3, 1], [2, 2, 3], 3);'
expect cumulative_unit tarn_all_different 'int_ne' 'constraint cumulative(s, [1, 1, 1], [2, 2, 3], 3);'
expect cumulative_opt tarn_cumulative "$optpairs" "$opt constraint cumulative(o, d, [1, 2, 1], 2);"
expect count_eq tarn_count_eq "$counts" 'constraint count_eq(x, 2, c);'
expect count_eq_par tarn_count_eq "$counts" 'constraint count_eq(x, 2, 1);'
for op in leq lt geq gt neq; do
  expect "count_$op" tarn_count_eq "$counts" "constraint count_$op(x, 2, c);"
  expect "count_${op}_par" tarn_count_eq "$counts" "constraint count_$op(x, 2, 1);"
done
# A reified count compares the native count's result.
expect count_eq_reif tarn_count_eq 'bool2int|bool_lin_eq' 'var bool: b; constraint b <-> count_eq(x, 2, c);'
expect count_leq_reif tarn_count_eq 'bool2int|bool_lin_eq' 'var bool: b; constraint b <-> count_leq(x, 2, c);'
expect count_fn tarn_count_eq "$counts" 'constraint count(x, 2) >= 2;'
expect at_least tarn_count_eq "$counts" 'constraint at_least(2, x, 1);'
expect at_most tarn_count_eq "$counts" 'constraint at_most(1, x, 1);'
expect exactly tarn_count_eq "$counts" 'constraint exactly(1, x, 1);'
expect global_cardinality tarn_count_eq "$counts" 'constraint global_cardinality(x, [1, 2], [c, 1]);'
expect regular tarn_regular 'array_int_element|array_var_int_element' \
  'constraint regular(x, 2, 3, [| 1, 2, 0 | 2, 1, 1 |], 1, {2});'
expect regular_set tarn_regular 'array_int_element|array_var_int_element' \
  'constraint regular(x, 2, 0..2, array2d(1..2, 0..2, [1, 2, 0, 2, 1, 1]), 1, {2});'
expect minimum array_int_minimum 'int_min' 'constraint minimum(c, x);'
expect maximum array_int_maximum 'int_max' 'constraint maximum(c, x);'

if ((failures > 0)); then
  echo "$failures global(s) not posted natively"
  exit 1
fi

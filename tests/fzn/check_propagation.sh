#!/usr/bin/env bash
# Solves small FlatZinc models with -s (and -a, or the flags given) and checks the search tree's size:
# what posting propagates shows in the nodes and failures it saves.
#
#   check_propagation.sh FZN-TARN
set -euo pipefail
solver=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Each case: a name, the solutions, nodes and failures expected, the model
# text, then the flags (-a when none is given).
expect() {
  local name=$1 solutions=$2 nodes=$3 failed=$4 text=$5
  shift 5
  printf '%s' "$text" >"$work/m.fzn"
  local out
  out=$(timeout 20 "$solver" -s "${@:--a}" "$work/m.fzn" 2>&1) || true
  local got
  got="$(grep -c -- '^----------$' <<<"$out" || true) $(grep -oE 'nodes=[0-9]+' <<<"$out" || true)"
  got+=" $(grep -oE 'failures=[0-9]+' <<<"$out" || true)"
  if [[ $got != "$solutions nodes=$nodes failures=$failed" ]]; then
    echo "FAIL $name: expected $solutions nodes=$nodes failures=$failed, got $got"
    echo "$out"
    failures=$((failures + 1))
  fi
}

# x - y = 3 with y in {3, 5} leaves x in {6, 8}: b, which tells x = 7, is
# false before the search starts.
expect linear_eq_holes 2 2 0 'var {3,5}: y:: output_var;
var 6..8: x:: output_var;
var bool: b;
constraint int_lin_eq([1,-1],[x,y],3);
constraint int_eq_reif(x,7,b);
solve :: int_search([b,x], input_order, indomain_max, complete) satisfy;
'
# x + y = 9 carries the holes through the negation: x in {4, 6}.
expect linear_eq_negated 2 2 0 'var {3,5}: y:: output_var;
var 4..6: x:: output_var;
var bool: b;
constraint int_lin_eq([1,1],[x,y],9);
constraint int_eq_reif(x,5,b);
solve :: int_search([b,x], input_order, indomain_max, complete) satisfy;
'
# A value the search removes from x leaves y as well: once b = 1 removes 4
# from x, c (y = 2) is decided without a node of its own.
expect linear_eq_removal 4 6 0 'var 1..4: y:: output_var;
var 3..6: x:: output_var;
var bool: b;
var bool: c;
constraint int_lin_eq([-1,1],[x,y],-2);
constraint int_ne_reif(x,4,b);
constraint int_eq_reif(y,2,c);
solve :: int_search([b,c,y], input_order, indomain_max, complete) satisfy;
'
# Pairwise disequalities over four variables and three values: seen as one
# all-different, the pigeonhole test refutes them before the search, stated
# directly or between images at matching offsets (x_i + i pairwise
# different, each in 4..6).
pigeons='var 1..3: a:: output_var;
var 1..3: b;
var 1..3: c;
var 1..3: d;
'
pairs=''
for p in 'a,b' 'a,c' 'a,d' 'b,c' 'b,d' 'c,d'; do pairs+="constraint int_ne($p);"$'\n'; done
expect disequalities_clique 0 0 0 "$pigeons${pairs}solve satisfy;"
shifted='var 3..5: a:: output_var;
var 2..4: b;
var 1..3: c;
var 0..2: d;
'
pairs=''
for p in 'a,b,1' 'a,c,2' 'a,d,3' 'b,c,1' 'b,d,2' 'c,d,1'; do
  IFS=, read -r x y k <<<"$p"
  pairs+="constraint int_lin_ne([1,-1],[$x,$y],$k);"$'\n'
done
expect disequalities_shifted_clique 0 0 0 "$shifted${pairs}solve satisfy;"

# A fixed dividend and quotient bound the divisor exactly: the first value
# tried from the top, -2500001, is a solution (the remainder alone would
# leave 277,778 larger values to try one by one).
expect division_bounds 1 1 0 'var -10000000..10000000: y:: output_var;
constraint int_le(y, -1);
constraint int_div(-10000000, y, 3);
solve :: int_search([y], input_order, indomain_max, complete) satisfy;
' -n 1
# A fixed divisor decides the quotient at once.
expect division_quotient 1 0 0 'var -10000000..10000000: q:: output_var;
var 7..7: y;
constraint int_div(-10000000, y, q);
solve satisfy;
'

if ((failures > 0)); then
  echo "$failures case(s) propagate less than they should"
  exit 1
fi

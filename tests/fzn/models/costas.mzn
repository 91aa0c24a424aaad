% Costas arrays of order 6: a permutation whose displacement vectors are all
% different; 116 of them.
include "globals.mzn";
int: n = 6;
array [1..n] of var 1..n: p;
constraint all_different(p);
constraint forall (d in 1..n - 1) (all_different([p[i + d] - p[i] | i in 1..n - d]));
solve :: int_search(p, input_order, indomain_min, complete) satisfy;

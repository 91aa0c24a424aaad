% Golomb ruler: n marks, all differences between two marks distinct.
% Minimise the length.
include "globals.mzn";
int: n;
int: limit = n * n;
array [1..n] of var 0..limit: mark;
array [1..n * (n - 1) div 2] of var 1..limit: difference =
  [mark[j] - mark[i] | i in 1..n, j in i + 1..n];
constraint mark[1] = 0;
constraint forall (i in 1..n - 1) (mark[i] < mark[i + 1]);
constraint all_different(difference);
% Mirror symmetry: the first gap is shorter than the last.
constraint difference[1] < difference[n * (n - 1) div 2];
solve :: int_search(mark, input_order, indomain_min) minimize mark[n];
output ["length = \(mark[n]);\n"];

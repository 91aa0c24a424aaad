% Langford's problem L(3, n): three copies of each of 1..n in a row of 3n,
% the copies of k k places apart. pos[k, c] is the place of the c-th copy of
% k: each later copy is a two-term linear equation on the one before.
include "globals.mzn";
int: n = 17;
array [1..n, 1..3] of var 1..3 * n: pos;
constraint forall (k in 1..n, c in 1..2) (pos[k, c + 1] = pos[k, c] + k + 1);
constraint all_different(array1d(pos));
solve :: int_search(array1d(pos), first_fail, indomain_min, complete) satisfy;

% Langford's L(3, 9): three copies of each of 1..9, the copies of k k places
% apart, each later copy a two-term linear equation on the one before.
include "globals.mzn";
int: n = 9;
array [1..n, 1..3] of var 1..3 * n: pos;
constraint forall (k in 1..n, c in 1..2) (pos[k, c + 1] = pos[k, c] + k + 1);
constraint all_different(array1d(pos));
solve :: int_search(array1d(pos), first_fail, indomain_min, complete) satisfy;

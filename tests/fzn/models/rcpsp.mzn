% A small project: six activities sharing a resource of capacity 4, with
% precedences; minimise the completion time.
include "globals.mzn";
int: n = 6;
array [1..n] of int: d = [3, 2, 4, 2, 3, 1];
array [1..n] of int: r = [2, 3, 1, 2, 2, 4];
array [int, 1..2] of int: before = [|1, 3 |2, 4 |3, 5 |4, 6|];
int: horizon = sum(d);
array [1..n] of var 0..horizon: s;
var 0..horizon: finish;
constraint forall (p in index_set_1of2(before)) (s[before[p, 1]] + d[before[p, 1]] <= s[before[p, 2]]);
constraint forall (i in 1..n) (s[i] + d[i] <= finish);
constraint cumulative(s, d, r, 4);
solve :: int_search(s, smallest, indomain_min, complete) minimize finish;

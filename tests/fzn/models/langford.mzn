% Langford pairings of 1..7: the two copies of k are k places apart; 52
% pairings (26 up to reversal).
include "globals.mzn";
int: n = 7;
array [1..n] of var 1..2 * n: first;
constraint forall (k in 1..n) (first[k] + k + 1 <= 2 * n);
constraint all_different([first[k] | k in 1..n] ++ [first[k] + k + 1 | k in 1..n]);
solve satisfy;

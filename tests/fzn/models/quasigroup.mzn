% Quasigroup completion: fill the 5 x 5 Latin square given its clues (0 is
% a blank).
include "globals.mzn";
int: n = 5;
array [1..n, 1..n] of int: clue = [|1, 0, 0, 0, 5 |0, 0, 4, 0, 0 |0, 1, 0, 0, 0 |0, 0, 0, 3, 0 |2, 0, 0, 0, 1|];
array [1..n, 1..n] of var 1..n: q;
constraint forall (i, j in 1..n where clue[i, j] > 0) (q[i, j] = clue[i, j]);
constraint forall (i in 1..n) (all_different(q[i, ..]));
constraint forall (j in 1..n) (all_different(q[.., j]));
solve satisfy;

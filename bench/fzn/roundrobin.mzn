% A round robin of 10 teams over 9 rounds, without a search annotation:
% opp[t, r] is the team t meets in round r, so that each pair meets once;
% the games of a round are told by MiniZinc's own Booleans (t meets u).
include "globals.mzn";
int: n = 10;
int: rounds = n - 1;
array [1..n, 1..rounds] of var 1..n: opp;
constraint forall (t in 1..n, r in 1..rounds) (opp[t, r] != t);
constraint forall (t, u in 1..n where t < u, r in 1..rounds) (opp[t, r] = u <-> opp[u, r] = t);
constraint forall (t in 1..n) (all_different([opp[t, r] | r in 1..rounds]));
solve satisfy;

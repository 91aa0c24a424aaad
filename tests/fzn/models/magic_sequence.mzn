% Magic sequence of length 10: s[i] is the number of times i occurs in s;
% one solution.
include "globals.mzn";
int: n = 10;
array [0..n - 1] of var 0..n: s;
constraint forall (i in 0..n - 1) (count(s, i) = s[i]);
constraint sum(s) = n;
constraint sum(i in 0..n - 1) (i * s[i]) = n;
solve satisfy;

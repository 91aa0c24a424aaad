% N queens with one constraint a pair of queens and a diagonal, as MiniZinc
% benchmark sets state it: every pair gives an int_ne and two two-term
% int_lin_ne.
int: n = 200;
array [1..n] of var 1..n: q;
constraint forall (i, j in 1..n where i < j)
  (q[i] != q[j] /\ q[i] + i != q[j] + j /\ q[i] - i != q[j] - j);
solve :: int_search(q, first_fail, indomain_min, complete) satisfy;

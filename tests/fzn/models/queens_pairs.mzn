% Eight queens stated one pair at a time, as benchmark sets do: every pair
% gives a disequality and two two-term linear disequalities, which the
% front-end gathers into three all-different over shifted images.
int: n = 8;
array [1..n] of var 1..n: q;
constraint forall (i, j in 1..n where i < j)
  (q[i] != q[j] /\ q[i] + i != q[j] + j /\ q[i] - i != q[j] - j);
solve :: int_search(q, first_fail, indomain_min, complete) satisfy;

% A 3 x 3 job shop: each job visits the machines in its order; minimise the
% makespan (12).
include "globals.mzn";
int: jobs = 3;
int: machines = 3;
array [1..jobs, 1..machines] of int: machine = [|1, 2, 3 |2, 1, 3 |2, 3, 1|];
array [1..jobs, 1..machines] of int: duration = [|3, 3, 2 |2, 4, 3 |3, 2, 3|];
int: horizon = sum(duration);
array [1..jobs, 1..machines] of var 0..horizon: start;
var 0..horizon: makespan;
constraint forall (j in 1..jobs, k in 1..machines - 1)
  (start[j, k] + duration[j, k] <= start[j, k + 1]);
constraint forall (j in 1..jobs) (start[j, machines] + duration[j, machines] <= makespan);
constraint forall (m in 1..machines)
  (disjunctive([start[j, k] | j in 1..jobs, k in 1..machines where machine[j, k] = m],
               [duration[j, k] | j in 1..jobs, k in 1..machines where machine[j, k] = m]));
solve :: int_search(array1d(start), smallest, indomain_min, complete) minimize makespan;

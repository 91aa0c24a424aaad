% Job shop scheduling: every job visits the machines in its own order, one
% operation at a time on each machine; minimise the makespan.
%
%   minizinc --solver tarn jobshop.mzn small.dzn
include "globals.mzn";
int: jobs;
int: machines;
% machine[j, k] and duration[j, k]: the k-th operation of job j.
array [1..jobs, 1..machines] of 1..machines: machine;
array [1..jobs, 1..machines] of int: duration;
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
output ["makespan: \(makespan)\n"] ++
       ["job \(j): \([start[j, k] | k in 1..machines])\n" | j in 1..jobs];

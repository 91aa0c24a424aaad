% Job shop: each job runs its tasks in order, each task on its machine;
% a machine runs one task at a time. Minimise the makespan.
include "globals.mzn";
int: jobs;
int: machines;
array [1..jobs, 1..machines] of 1..machines: machine;  % of the k-th task of a job
array [1..jobs, 1..machines] of 1..1000: duration;
int: horizon = sum (duration);
array [1..jobs, 1..machines] of var 0..horizon: start;
var 0..horizon: makespan;
constraint forall (j in 1..jobs, k in 1..machines - 1) (start[j, k] + duration[j, k] <= start[j, k + 1]);
constraint forall (j in 1..jobs) (start[j, machines] + duration[j, machines] <= makespan);
constraint forall (m in 1..machines) (
  disjunctive([start[j, k] | j in 1..jobs, k in 1..machines where machine[j, k] = m],
              [duration[j, k] | j in 1..jobs, k in 1..machines where machine[j, k] = m]));
solve :: int_search([start[j, k] | j in 1..jobs, k in 1..machines], smallest, indomain_min) minimize makespan;
output ["makespan = \(makespan);\n"];

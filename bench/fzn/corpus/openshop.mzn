% Open shop: each job needs every machine once, in any order; a job is on
% one machine at a time and a machine runs one job at a time. Minimise the
% makespan.
include "globals.mzn";
int: jobs;
int: machines;
array [1..jobs, 1..machines] of 1..1000: duration;  % of job j on machine m
int: horizon = sum (duration);
array [1..jobs, 1..machines] of var 0..horizon: start;
var 0..horizon: makespan;
constraint forall (j in 1..jobs) (disjunctive(start[j, ..], duration[j, ..]));
constraint forall (m in 1..machines) (disjunctive(start[.., m], duration[.., m]));
constraint forall (j in 1..jobs, m in 1..machines) (start[j, m] + duration[j, m] <= makespan);
solve :: int_search([start[j, m] | j in 1..jobs, m in 1..machines], smallest, indomain_min) minimize makespan;
output ["makespan = \(makespan);\n"];

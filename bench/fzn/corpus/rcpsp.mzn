% Resource-constrained project scheduling: tasks with durations and
% precedences, renewable resources of fixed capacity that the tasks running
% at a time share. Minimise the makespan.
include "globals.mzn";
int: tasks;
int: resources;
array [1..tasks] of 0..100: duration;
array [1..resources] of int: capacity;
array [1..resources, 1..tasks] of int: demand;
int: precedences;
array [1..precedences, 1..2] of 1..tasks: before;  % before[i, 1] ends before before[i, 2] starts
int: horizon = sum (duration);
array [1..tasks] of var 0..horizon: start;
var 0..horizon: makespan;
constraint forall (i in 1..precedences) (start[before[i, 1]] + duration[before[i, 1]] <= start[before[i, 2]]);
constraint forall (t in 1..tasks) (start[t] + duration[t] <= makespan);
constraint forall (r in 1..resources) (cumulative(start, duration, demand[r, ..], capacity[r]));
solve :: int_search(start, smallest, indomain_min) minimize makespan;
output ["makespan = \(makespan);\n"];

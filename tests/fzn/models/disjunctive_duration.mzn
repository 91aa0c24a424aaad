% A duration that may be negative: MiniZinc's disjunctive requires it
% non-negative; 0 lets the task overlap the other, 1 ends it in time.
include "globals.mzn";
var -1..3: d;
constraint disjunctive([5, 6], [d, 1]);

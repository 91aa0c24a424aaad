% A capacity that may be negative: MiniZinc's cumulative bounds it by 0, so
% two unit-height tasks of length 2 over starts 0..5 leave 56 solutions
% (capacity 2: 36, capacity 1 with the tasks apart: 20).
include "globals.mzn";
var 0..5: s1;
var 0..5: s2;
var -2..2: c;
constraint cumulative([s1, s2], [2, 2], [1, 1], c);

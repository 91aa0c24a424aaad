% One variable as the start and the capacity of a task whose height may be
% 0: the solutions are (0, 0), (1, 0) and (1, 1).
include "globals.mzn";
var -2..1: x1;
var 0..1: x2;
constraint cumulative([x1], [3], [x2], x1);

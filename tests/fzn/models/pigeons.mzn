% Six pigeons in five holes, one pigeon a hole: no way.
include "globals.mzn";
array [1..6] of var 1..5: hole;
constraint all_different(hole);
solve satisfy;

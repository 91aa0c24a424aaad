% A 5 x 5 nonogram whose row and column clues are regular expressions over
% the cells (1 filled, 0 empty): a heart shape, one solution.
include "globals.mzn";
array [1..5, 1..5] of var 0..1: g;
array [1..5] of string: rows = ["0* 1 0+ 1 0*", "0* 1 1 1 1 1 0*", "0* 1 1 1 1 1 0*",
                                 "0* 1 1 1 0*", "0* 1 0*"];
array [1..5] of string: cols = ["0* 1 1 0*", "0* 1 1 1 1 0*", "0* 1 1 1 1 0*",
                                 "0* 1 1 1 1 0*", "0* 1 1 0*"];
constraint forall (i in 1..5) (regular([g[i, j] | j in 1..5], rows[i]));
constraint forall (j in 1..5) (regular([g[i, j] | i in 1..5], cols[j]));
solve satisfy;

% A small kakuro: every run holds different digits 1..9 adding up to its
% clue; blank cells are numbered, runs list their cells. Four fillings.
include "globals.mzn";
array [1..8] of var 1..9: c;
% Across runs.
constraint c[1] + c[2] = 4 /\ c[1] != c[2];
constraint c[3] + c[4] + c[5] = 24 /\ all_different([c[3], c[4], c[5]]);
constraint c[6] + c[7] + c[8] = 6 /\ all_different([c[6], c[7], c[8]]);
% Down runs (cells 1, 4, 7 / 2, 5, 8 / 3, 6).
constraint c[1] + c[4] + c[7] = 12 /\ all_different([c[1], c[4], c[7]]);
constraint c[2] + c[5] + c[8] = 12 /\ all_different([c[2], c[5], c[8]]);
constraint c[3] + c[6] = 10 /\ c[3] != c[6];
solve satisfy;

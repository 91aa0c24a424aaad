% Nurse rostering: every nurse works a day (1), evening (2) or night (3)
% shift or is off (4) each day. A nurse's sequence of shifts is a word of
% an automaton: at most five work days in a row, a night is followed by a
% night or a day off, an evening is not followed by a day. Each shift of
% each day needs its number of nurses. Minimise the nurses' dislikes.
include "globals.mzn";
int: nurses;
int: days;
array [1..3, 1..days] of int: cover;
int: states;
array [1..states, 1..4] of 0..states: delta;  % 0: refused
array [1..nurses, 1..days, 1..4] of 0..9: dislike;
array [1..nurses, 1..days] of var 1..4: shift;
constraint forall (n in 1..nurses) (regular(shift[n, ..], states, 4, delta, 1, 1..states));
constraint forall (s in 1..3, d in 1..days) (count(shift[.., d], s) = cover[s, d]);
var 0..9 * nurses * days: cost = sum (n in 1..nurses, d in 1..days) (dislike[n, d, shift[n, d]]);
solve :: int_search([shift[n, d] | d in 1..days, n in 1..nurses], input_order, indomain_min) minimize cost;
output ["cost = \(cost);\n"];

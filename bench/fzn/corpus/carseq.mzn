% Car sequencing: cars of several classes on an assembly line; each option
% has a station that copes with at most atMost cars in any window of
% consecutive cars; each class needs some options.
include "globals.mzn";
int: cars;
int: options;
int: classes;
array [1..classes] of int: demand;
array [1..options, 1..classes] of 0..1: requires;
array [1..options] of int: atMost;
array [1..options] of int: window;
array [1..cars] of var 1..classes: class;
array [1..options, 1..cars] of var 0..1: uses;
constraint global_cardinality(class, [c | c in 1..classes], demand);
constraint forall (o in 1..options, k in 1..cars) (uses[o, k] = requires[o, class[k]]);
constraint forall (o in 1..options, s in 1..cars - window[o] + 1) (
  sum (k in s..s + window[o] - 1) (uses[o, k]) <= atMost[o]);
solve :: int_search(class, input_order, indomain_min) satisfy;
output ["class = \(class);\n"];

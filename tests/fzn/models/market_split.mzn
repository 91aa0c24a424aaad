% Market split: choose a subset of the items whose weights in each of the
% two markets add up to the target of that market.
int: n = 10;
array [1..2, 1..n] of int: w = [|41, 32, 90, 11, 75, 26, 53, 68, 17, 44
                                |82, 15, 27, 61, 39, 94, 13, 56, 70, 22|];
array [1..2] of int: target = [274, 204];
array [1..n] of var 0..1: x;
constraint forall (m in 1..2) (sum(i in 1..n) (w[m, i] * x[i]) = target[m]);
solve satisfy;

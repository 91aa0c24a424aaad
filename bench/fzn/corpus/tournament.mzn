% Round-robin tournament in slots: n teams, n - 1 weeks of n / 2 periods,
% every pair of teams meets once, every team plays once a week and at most
% twice in the same period over the tournament.
include "globals.mzn";
int: n;
int: weeks = n - 1;
int: periods = n div 2;
array [1..periods, 1..weeks] of var 1..n: home;
array [1..periods, 1..weeks] of var 1..n: away;
constraint forall (p in 1..periods, w in 1..weeks) (home[p, w] < away[p, w]);
constraint all_different([(home[p, w] - 1) * n + away[p, w] | p in 1..periods, w in 1..weeks]);
constraint forall (w in 1..weeks) (all_different([home[p, w] | p in 1..periods] ++ [away[p, w] | p in 1..periods]));
constraint forall (p in 1..periods, t in 1..n) (
  count([home[p, w] | w in 1..weeks] ++ [away[p, w] | w in 1..weeks], t) <= 2);
% The first week is fixed: team 2p - 1 meets team 2p in period p.
constraint forall (p in 1..periods) (home[p, 1] = 2 * p - 1 /\ away[p, 1] = 2 * p);
solve :: int_search([if i = 0 then home[p, w] else away[p, w] endif | w in 1..weeks, p in 1..periods, i in 0..1],
                    input_order, indomain_min) satisfy;
output ["home = \(home);\naway = \(away);\n"];

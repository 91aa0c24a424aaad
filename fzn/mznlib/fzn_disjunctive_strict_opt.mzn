include "fzn_disjunctive.mzn";

% An absent task takes no time and no place: it becomes a task of duration
% 0 for the ordinary disjunctive, and a pair in which a present task may
% last 0 is kept apart by its own disjunction, as in the strict form.
predicate fzn_disjunctive_strict_opt(array [int] of var opt int: s, array [int] of var int: d) =
  forall (i in index_set(d)) (d[i] >= 0) /\
  fzn_disjunctive([deopt(s[i]) | i in index_set(s)],
                  [bool2int(occurs(s[i])) * d[i] | i in index_set(s)]) /\
  forall (i, j in index_set(d) where i < j /\ (lb(d[i]) = 0 \/ lb(d[j]) = 0))
    (absent(s[i]) \/ absent(s[j]) \/
     deopt(s[i]) + d[i] <= deopt(s[j]) \/ deopt(s[j]) + d[j] <= deopt(s[i]));

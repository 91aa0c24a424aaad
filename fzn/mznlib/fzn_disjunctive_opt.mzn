include "fzn_disjunctive.mzn";

% An absent task takes no time: it becomes a task of duration 0, which may
% lie anywhere.
predicate fzn_disjunctive_opt(array [int] of var opt int: s, array [int] of var int: d) =
  fzn_disjunctive([deopt(s[i]) | i in index_set(s)],
                  [bool2int(occurs(s[i])) * d[i] | i in index_set(s)]);

include "fzn_cumulative.mzn";

% An absent task takes no resource: it becomes a task of duration 0.
predicate fzn_cumulative_opt(array [int] of var opt int: s, array [int] of var int: d,
                             array [int] of var int: r, var int: b) =
  fzn_cumulative([deopt(s[i]) | i in index_set(s)],
                 [bool2int(occurs(s[i])) * d[i] | i in index_set(s)], r, b);

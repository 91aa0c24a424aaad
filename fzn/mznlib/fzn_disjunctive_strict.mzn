include "fzn_disjunctive.mzn";

% A strict disjunctive lets no task of duration 0 lie inside another task.
% Tasks whose durations are all positive meet it exactly when they meet the
% ordinary one; a pair in which a task may last 0 is also kept apart by its
% own disjunction.
predicate fzn_disjunctive_strict(array [int] of var int: s, array [int] of var int: d) =
  forall (i in index_set(d)) (d[i] >= 0) /\
  tarn_disjunctive(s, d) /\
  forall (i, j in index_set(d) where i < j /\ (lb(d[i]) = 0 \/ lb(d[j]) = 0))
    (s[i] + d[i] <= s[j] \/ s[j] + d[j] <= s[i]);

include "fzn_count_eq.mzn";

% The count of y in x, taken by the native count, compared with c.
predicate fzn_count_lt(array [int] of var int: x, var int: y, var int: c) =
  let { var 0..length(x): n; constraint fzn_count_eq(x, y, n); } in c < n;

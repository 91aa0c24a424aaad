include "fzn_regular.mzn";

% The symbols of S are numbered from 1 as the native automaton wants: the
% variables are shifted by 1 - min(S), and a symbol of the span that is not
% in S has no transition.
predicate fzn_regular_set(array [int] of var int: x, int: Q, set of int: S,
                          array [int, int] of int: d, int: q0, set of int: F) =
  let {
    int: shift = 1 - min(S);
    int: symbols = max(S) + shift;
  } in
  tarn_regular([x[i] + shift | i in index_set(x)], Q, symbols,
               [if a - shift in S then d[q, a - shift] else 0 endif | q in 1..Q, a in 1..symbols],
               q0, F);

predicate tarn_count_eq(array [int] of var int: x, int: y, var int: c);

predicate fzn_count_eq_par(array [int] of var int: x, int: y, int: c) = tarn_count_eq(x, y, c);

% The arithmetic and reified builtins together: division, remainder, power,
% absolute value, minimum and maximum, element and set membership.
array [1..3] of int: table = [7, -3, 11];
var -6..6: x;
var -4..4: y;
var 1..3: i;
var -50..50: q;
constraint q = x div y + x mod y + abs(x) + min(x, y) - max(x, y) + table[i] + pow(y, 2);
constraint (x in {-5, 1, 4}) \/ (y > 2);
constraint bool2int(x < y) + bool2int(x = 2 * y) >= 1;
solve satisfy;

% Linear relations whose sums cannot be 32-bit variables: decided by their
% bounds, the first holds for every value and the second for none of the
% values where b holds, so the 12 pairs (x, y) stand with b false.
var -2147483646..-2147483644: x;
var -3..0: y;
var bool: b;
constraint 2 * y + 3 * x < 4;
constraint b <-> (3 * x - y = 5);

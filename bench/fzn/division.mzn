% A dividend fixed far from 0: the quotient and the divisor are decided by
% propagation, not by trying the divisor's values one by one.
var -10000000..10000000: x;
var -10000000..10000000: y;
var -3..3: q;
constraint x = -10000000;
constraint x div y = q;
constraint q = 3;
solve satisfy;

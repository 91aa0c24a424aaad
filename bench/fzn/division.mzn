% A dividend fixed far from 0 and a small quotient: once the quotient is
% chosen, the divisor's bounds must follow from it rather than be tried one
% value a node.
var -10000000..10000000: y;
var -3..3: q;
constraint -10000000 div y = q;
solve satisfy;

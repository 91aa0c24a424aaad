% An element over variables whose values spread over 2^31: 2 indices, 5
% values of x1 and 4 of x2 give 40 solutions.
var 2..6: x1;
var -2147483646..-2147483643: x2;
var 0..3: i;
var int: r;
constraint [x2, x1][i] = r;

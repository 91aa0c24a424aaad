% A quotient of 0 whose dividend and remainder have a product beyond 32
% bits: 65530..65534 divided by -65536..-65533 gives 0 but for the 4 pairs
% of equal magnitude (and 65534 / -65533), 20 solutions in all.
var 65530..65534: x;
var -65536..-65533: y;
var int: q;
constraint x div y = q;

// Designs of the prediction tests.
#pragma once

namespace prediction_test {

// A loop of three registers with 4, 1 and 1 LUTs between them, and a side output: the loop's mean
// delay per register is 2 LUTs, so skews (or retiming) lift the worst slack from R - 4 to R - 2.
// The registers power up at any value (2), so that nothing but timing holds them.
inline const char *s_unbalanced_loop = R"(.model loop
.inputs clk a
.outputs y
.names q3 a n1
11 1
.names n1 a n2
10 1
.names n2 a n3
11 1
.names n3 a n4
10 1
.latch n4 q1 re clk 2
.names q1 a m1
11 1
.latch m1 q2 re clk 2
.names q2 a k1
10 1
.latch k1 q3 re clk 2
.names q3 y
1 1
.end
)";

} // namespace prediction_test

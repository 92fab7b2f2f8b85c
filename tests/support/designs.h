// Small BLIF designs that tests of several folders fit and analyse.
#pragma once

namespace vexel_test {

// Two clocks; y combinational from pads, q1/q2 registered.
inline const char *s_two_clocks = R"(.model two
.inputs c1 c2 a b
.outputs y q2
.names a b n
11 1
.latch n q1 re c1 0
.names q1 a m
10 1
.latch m q2 re c2 0
.names n q1 y
01 1
10 1
.end
)";

// One clock: q1 -> LUT -> q2 is the only timed path (pads carry no I/O delays); a -> z is a
// pad-to-pad path.
inline const char *s_one_timed_path = R"(.model skipd
.inputs clk a b
.outputs y z
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 n2
0 1
.latch n2 q2 re clk 0
.names q2 b y
11 1
.names a z
0 1
.end
)";

// The clock of the one-clock designs: port clk, 2 ns.
inline const char *s_clk_sdc = "create_clock -name clk -period 2 [get_ports clk]\n";

// Three registers in a chain through LUTs, one clock.
inline const char *s_register_chain = R"(.model chain
.inputs clk a b c
.outputs y
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 n2
0 1
.latch n2 q2 re clk 0
.names q2 c n3
11 1
.latch n3 q3 re clk 0
.names q3 y
1 1
.end
)";

// Registers r0 .. r3 around an unbalanced chain of six LUTs (four, one, one), free to power up
// either way: a retime moves registers into the four LUTs.
inline const char *s_unbalanced_pipeline = R"(.model pipe
.inputs clk a
.outputs y
.latch a r0 re clk 2
.names r0 n1
0 1
.names n1 n2
0 1
.names n2 n3
0 1
.names n3 n4
0 1
.latch n4 r1 re clk 2
.names r1 n5
0 1
.latch n5 r2 re clk 2
.names r2 n6
0 1
.latch n6 r3 re clk 2
.names r3 y
1 1
.end
)";

// Two clocked stages with fan-out, so that routes have several elements with slots.
inline const char *s_stages = R"(.model stages
.inputs clk a b c
.outputs y z
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 c n2
10 1
.names q1 b n3
01 1
.latch n2 q2 re clk 0
.latch n3 q3 re clk 0
.names q2 q3 y
11 1
.names q3 a z
10 1
.end
)";

// A design whose nets fan out, so that routes share prefixes and sinks stitch onto them.
inline const char *s_fanout = R"(.model fan
.inputs clk a b c
.outputs y z w
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 c n2
10 1
.names q1 b n3
01 1
.names q1 a n4
11 1
.latch n2 q2 re clk 0
.latch n3 q3 re clk 0
.latch n4 q4 re clk 0
.names q2 q3 y
11 1
.names q3 q4 z
10 1
.names q2 q4 w
01 1
.end
)";

// r1 is the only sink of pad a (periphery to core); the register z drives only pad z (core to
// periphery); r1's LUT also feeds y. With periphery registers on they are a periphery-to-core and
// a core-to-periphery register.
inline const char *s_periphery = R"(.model top
.inputs clk a b
.outputs y z
.latch a r1 re clk 2
.names r1 b n
11 1
.latch n z re clk 2
.names n y
0 1
.end
)";
inline const char *s_periphery_sdc = "create_clock -name clk -period 1.0 [get_ports clk]\n"
                                     "set_input_delay -clock clk 0 [get_ports {a b}]\n"
                                     "set_output_delay -clock clk 0 [get_ports {y z}]\n";

// q is fed by a pin and drives two LUTs: the fit with depopulation moves it into routing
// elements, as two registers, one per route.
inline const char *s_pin_register_fanout = R"(.model top
.inputs clk a b c
.outputs y z
.latch a q re clk 2
.names q b y
11 1
.names q c z
01 1
.end
)";
inline const char *s_pin_register_fanout_sdc = "create_clock -name clk -period 1.0 [get_ports clk]\n"
                                               "set_input_delay -clock clk 0 [get_ports {a b c}]\n"
                                               "set_output_delay -clock clk 0 [get_ports {y z}]\n";

} // namespace vexel_test

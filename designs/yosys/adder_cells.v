// The carry-chain cell of the device, as the VTR flow names it: one bit of an adder,
// sumout = a ^ b ^ cin, cout = the carry, chained cout to the next bit's cin. Read with
// `read_verilog -lib` before mapping arithmetic with adder_map.v.
(* blackbox *)
module adder(input a, input b, input cin, output cout, output sumout);
endmodule

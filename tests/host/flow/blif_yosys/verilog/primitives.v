// The hard-block primitives of the VTR flow, as black boxes of fixed widths for the designs here.
(* blackbox *)
module single_port_ram(input clk, input we, input [3:0] addr, input [7:0] data, output [7:0] out);
endmodule

(* blackbox *)
module dual_port_ram(input clk, input we1, input we2, input [3:0] addr1, input [3:0] addr2,
                     input [3:0] data1, input [3:0] data2, output [3:0] out1, output [3:0] out2);
endmodule

(* blackbox *)
module multiply(input [3:0] a, input [3:0] b, output [7:0] out);
endmodule

(* blackbox *)
module adder(input a, input b, input cin, output cout, output sumout);
endmodule

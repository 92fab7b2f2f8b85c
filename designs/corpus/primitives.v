// The VTR flow's hard blocks that the corpus designs instantiate, as black boxes of the widths
// they use: vexel reads them as RAM and DSP blocks, ABC as black boxes.
(* blackbox *)
module single_port_ram(input clk, input we, input [5:0] addr, input [15:0] data, output [15:0] out);
endmodule

(* blackbox *)
module dual_port_ram(input clk, input we1, input we2, input [5:0] addr1, input [5:0] addr2,
                     input [7:0] data1, input [7:0] data2, output [7:0] out1, output [7:0] out2);
endmodule

(* blackbox *)
module multiply(input [7:0] a, input [7:0] b, output [15:0] out);
endmodule

// Constants, undefined and undriven bits, and registers with an enable and synchronous resets
// (qr powers up low, as a proof reads the open power-up values of the cells written back, its
// bits that reset to 1 too).
module consts(input clk, input en, input rst, input [3:0] a, output [7:0] y, output reg [3:0] q,
              output reg [3:0] qe, output reg [3:0] qr = 4'b0000, output z);
  wire [3:0] undriven;
  assign y = {4'b1010, a & undriven};
  assign z = 1'bx;
  always @(posedge clk) q <= a + 4'd3;
  always @(posedge clk) if (en) qe <= qe ^ a;
  always @(negedge clk) if (rst) qr <= 4'b0101; else if (en) qr <= qr + 1'b1;
endmodule

// Hierarchy: a cell used several times and one level deeper, constants into a cell's ports.
module half(input x, input y, output s, output c);
  assign s = x ^ y;
  assign c = x & y;
endmodule

module full(input x, input y, input ci, output s, output co);
  wire s1, c1, c2;
  half h0(.x(x), .y(y), .s(s1), .c(c1));
  half h1(.x(s1), .y(ci), .s(s), .c(c2));
  assign co = c1 | c2;
endmodule

module hier(input clk, input [1:0] a, output reg [2:0] sum, output t);
  wire c0, c1, s0, s1, unused;
  full f0(.x(a[0]), .y(sum[0]), .ci(1'b0), .s(s0), .co(c0));
  full f1(.x(a[1]), .y(sum[1]), .ci(c0), .s(s1), .co(c1));
  half h(.x(a[0]), .y(1'b1), .s(t), .c(unused));
  always @(posedge clk) sum <= {c1 ^ sum[2], s1, s0};
endmodule

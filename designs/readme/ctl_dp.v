// A controller and its datapath, the design of README's proof of a retime that moves registers
// written as Yosys register cells: a two-bit state with an asynchronous reset (to 2) and an
// enable, which the retime keeps in place, before a multiplier pipeline whose registers it moves.
// The registers have no initial values (the proof gives them 0).
module ctl_dp(input clk, input rst_n, input go, input [7:0] a, input [7:0] b, output [7:0] y, output [1:0] st);
  reg [1:0] state;
  always @(posedge clk or negedge rst_n)
    if (!rst_n) state <= 2'b10;
    else if (go) state <= state + 2'b01;
  reg [7:0] ra, rb, p1, p2, p3;
  always @(posedge clk) begin
    ra <= a; rb <= b;
    p1 <= state[0] ? ra * rb : (ra ^ rb) * rb;
    p2 <= p1; p3 <= p2;
  end
  assign y = p3;
  assign st = state;
endmodule

// A multiplier pipeline whose every register has an asynchronous reset: registers with an
// asynchronous clear stay where they are, so the retime moves nothing and says why (README,
// "Registers with resets and enables").
module apipe(input clk, input rst_n, input [7:0] a, input [7:0] b, output [7:0] y);
  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;
  always @(posedge clk or negedge rst_n)
    if (!rst_n) begin ra <= 0; rb <= 0; p1 <= 0; p2 <= 0; p3 <= 0; end
    else begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end
  assign y = p3;
endmodule

// A multiplier pipeline whose every register has one enable, e, itself a register of the input
// en: README's figures of registers with enables (kept as Yosys cells, or unmapped into LUTs).
// Every register powers up 0.
module en_pipe(input clk, input en, input [7:0] a, input [7:0] b, output [7:0] y);
  reg e = 0;
  always @(posedge clk) e <= en;
  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;
  always @(posedge clk) if (e) begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end
  assign y = p3;
endmodule

// en_pipe.v with the enable fed straight from the input pin en: a path from a pin holds every
// register it reaches, so with the enables kept nothing moves.
module en_pin_pipe(input clk, input en, input [7:0] a, input [7:0] b, output [7:0] y);
  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;
  always @(posedge clk) if (en) begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end
  assign y = p3;
endmodule

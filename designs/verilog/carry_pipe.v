// A pipelined 64-bit adder whose carry path is the critical one: two input stages, the add, two
// output stages for the retimer to spread over the carry chain. Every register has a power-up
// value, so a register moved onto the carry takes the value the adder's logic gives it.
module carry_pipe #(parameter W = 64) (
    input clk,
    input [W-1:0] a,
    input [W-1:0] b,
    output reg [W-1:0] q = 64'h0f0f0f0ff0f0f0f0
);
    reg [W-1:0] a0 = 64'h0123456789abcdef, b0 = 64'hfedcba9876543210;
    reg [W-1:0] ra = 64'hffffffff00000000, rb = 64'h00000000ffffffff;
    reg [W-1:0] q1 = 64'h5a5a5a5aa5a5a5a5, q2 = 64'h3c3c3c3cc3c3c3c3;
    always @(posedge clk) begin
        a0 <= a;
        b0 <= b;
        ra <= a0;
        rb <= b0;
        q1 <= ra + rb;
        q2 <= q1;
        q <= q2;
    end
endmodule

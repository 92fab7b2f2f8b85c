// A datapath on a clock that a register divides from the input clock (README, "Clocks from a PLL
// or from logic"); its SDC beside it states the divided clock as a generated clock.
module clk_div(input clk, input [7:0] a, input [7:0] b, output reg [7:0] y);
    reg slow;
    always @(posedge clk) slow <= ~slow;
    reg [7:0] ra, rb, p1, p2;
    always @(posedge slow) begin
        ra <= a;
        rb <= b;
        p1 <= ((ra ^ rb) + (ra & {rb[3:0], rb[7:4]})) ^ ((ra | rb) - {ra[0], ra[7:1]});
        p2 <= p1;
        y <= p2;
    end
endmodule

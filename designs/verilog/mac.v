// A multiply-accumulate: registered operands, a registered product, an accumulator with an
// enable (bench/rtl_flows.sh).
module mac(input clk, input en, input [15:0] a, input [15:0] b, output reg [39:0] acc = 0);
    reg [15:0] ra = 0, rb = 0;
    reg [31:0] p = 0;
    reg e = 0;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        e <= en;
        p <= ra * rb;
        if (e) acc <= acc + p;
    end
endmodule

// A registered multiplier followed by a chain of output registers that retiming may pull back into
// the product's logic. Every register powers up low.
module mul_pipe #(parameter W = 32, parameter STAGES = 3) (
    input clk,
    input [W-1:0] a,
    input [W-1:0] b,
    output [2*W-1:0] p
);
    reg [W-1:0] ra = 0, rb = 0;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
    end
    wire [2*W-1:0] chain [0:STAGES];
    assign chain[0] = ra * rb;
    genvar s;
    generate
        for (s = 0; s < STAGES; s = s + 1) begin : stage
            reg [2*W-1:0] q = 0;
            always @(posedge clk)
                q <= chain[s];
            assign chain[s + 1] = q;
        end
    endgenerate
    assign p = chain[STAGES];
endmodule

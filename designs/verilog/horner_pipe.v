// A deep arithmetic pipeline: a polynomial of degree N in x evaluated by Horner's rule on W-bit
// words (products cut to W bits), a register after every second multiply-add and a chain of output
// registers that retiming may spread over the steps. Every register powers up low.
module horner_pipe #(parameter W = 16, parameter N = 8, parameter STAGES = 2) (
    input clk,
    input [W-1:0] x,
    input [W*N-1:0] c,
    output [W-1:0] y
);
    reg [W-1:0] rx = 0;
    reg [W*N-1:0] rc = 0;
    always @(posedge clk) begin
        rx <= x;
        rc <= c;
    end
    wire [W-1:0] acc [0:N];
    wire [W-1:0] xs [0:N];
    assign acc[0] = 0;
    assign xs[0] = rx;
    genvar i;
    generate
        for (i = 0; i < N; i = i + 1) begin : step
            wire [W-1:0] sum = acc[i] * xs[i] + rc[W*i +: W];
            if (i % 2 == 1) begin : reg_step
                reg [W-1:0] q = 0, qx = 0;
                always @(posedge clk) begin
                    q <= sum;
                    qx <= xs[i];
                end
                assign acc[i + 1] = q;
                assign xs[i + 1] = qx;
            end else begin : comb_step
                assign acc[i + 1] = sum;
                assign xs[i + 1] = xs[i];
            end
        end
    endgenerate
    wire [W-1:0] chain [0:STAGES];
    assign chain[0] = acc[N];
    generate
        for (i = 0; i < STAGES; i = i + 1) begin : out_stage
            reg [W-1:0] q = 0;
            always @(posedge clk)
                q <= chain[i];
            assign chain[i + 1] = q;
        end
    endgenerate
    assign y = chain[STAGES];
endmodule

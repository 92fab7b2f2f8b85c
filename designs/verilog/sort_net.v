// Register-poor logic between few registers: an odd-even transposition sort of N words of W bits
// (N rounds of compare-and-swap) between an input register bank and a chain of output registers
// that retiming may pull back into the rounds. Every register powers up low.
module sort_net #(parameter W = 8, parameter N = 16, parameter STAGES = 3) (
    input clk,
    input [W*N-1:0] d,
    output [W*N-1:0] q
);
    reg [W*N-1:0] rd = 0;
    always @(posedge clk)
        rd <= d;
    wire [W*N-1:0] round [0:N];
    assign round[0] = rd;
    genvar r, k;
    generate
        for (r = 0; r < N; r = r + 1) begin : sort_round
            for (k = 0; k < N; k = k + 1) begin : word
                wire [W-1:0] self = round[r][W*k +: W];
                if (k % 2 == r % 2 && k + 1 < N) begin : low
                    wire [W-1:0] other = round[r][W*(k+1) +: W];
                    assign round[r + 1][W*k +: W] = self < other ? self : other;
                end else if (k % 2 != r % 2 && k > 0) begin : high
                    wire [W-1:0] other = round[r][W*(k-1) +: W];
                    assign round[r + 1][W*k +: W] = self < other ? other : self;
                end else begin : keep
                    assign round[r + 1][W*k +: W] = self;
                end
            end
        end
    endgenerate
    wire [W*N-1:0] chain [0:STAGES];
    assign chain[0] = round[N];
    generate
        for (r = 0; r < STAGES; r = r + 1) begin : out_stage
            reg [W*N-1:0] s = 0;
            always @(posedge clk)
                s <= chain[r];
            assign chain[r + 1] = s;
        end
    endgenerate
    assign q = chain[STAGES];
endmodule

// Registers with an enable (from a register), a two-bit state with an asynchronous reset, adders
// and a subtraction, every register powering up low (bench/rtl_flows.sh).
module en_core(input clk, input rst_n, input en, input [15:0] a, input [15:0] b,
            output reg [15:0] y = 16'd0);
    reg [15:0] ra = 16'd0, rb = 16'd0, s1 = 16'd0, s2 = 16'd0;
    reg [1:0] state = 2'd0;
    reg go = 1'b0;
    always @(posedge clk or negedge rst_n)
        if (!rst_n) state <= 2'd0;
        else state <= state + 2'd1;
    always @(posedge clk) go <= en;
    always @(posedge clk)
        if (go) begin
            ra <= a;
            rb <= b;
            s1 <= ra + rb;
            s2 <= s1 ^ {ra[7:0], rb[7:0]};
            y <= s2 - {14'd0, state};
        end
endmodule

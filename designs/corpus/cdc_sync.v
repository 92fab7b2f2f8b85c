// Two asynchronous clocks. A mixing pipeline on clk_a hands words to a checksum pipeline on clk_b:
// the word waits in a hold register while a toggle crosses through a two-register synchronizer
// (b_s1, b_s2); a ready flag comes back to clk_a through another one (a_r1, a_r2). Each domain
// has a deep stage of logic followed by register stages that retiming can pull back into it.
// Every register has a power-up value (0 or 1).
module cdc_sync (
    input clk_a,
    input clk_b,
    input [7:0] din,
    input valid,
    output [7:0] dout,
    output reg ready = 1'b1
);
    // clk_a: input registers, the mixing logic, two register stages, the hold register.
    reg [7:0] a_in = 8'h00;
    reg a_v = 1'b0;
    always @(posedge clk_a) begin
        a_in <= din;
        a_v <= valid;
    end
    wire [7:0] mix = ((a_in + 8'h3b) ^ {a_in[2:0], a_in[7:3]}) + (a_in & {a_in[0], a_in[7:1]});
    reg [7:0] a_p1 = 8'h00, a_p2 = 8'h81;
    reg a_v1 = 1'b0, a_v2 = 1'b0;
    always @(posedge clk_a) begin
        a_p1 <= mix;
        a_p2 <= a_p1;
        a_v1 <= a_v;
        a_v2 <= a_v1;
    end
    reg [7:0] a_hold = 8'h00;
    reg a_tog = 1'b0;
    always @(posedge clk_a)
        if (a_v2) begin
            a_hold <= a_p2;
            a_tog <= ~a_tog;
        end

    // clk_b: the toggle synchronized, its edge loads the held word, a checksum loop and three
    // output stages.
    reg b_s1 = 1'b0, b_s2 = 1'b0, b_s3 = 1'b0;
    always @(posedge clk_b) begin
        b_s1 <= a_tog;
        b_s2 <= b_s1;
        b_s3 <= b_s2;
    end
    wire b_new = b_s2 ^ b_s3;
    reg [7:0] b_word = 8'h00;
    always @(posedge clk_b)
        if (b_new)
            b_word <= a_hold;
    reg [7:0] b_sum = 8'h5a;
    always @(posedge clk_b)
        b_sum <= (b_sum + b_word) ^ {b_sum[6:0], b_sum[7]};
    wire [7:0] post = b_sum * 8'd5 + {b_word[3:0], b_word[7:4]};
    reg [7:0] b_o1 = 8'h00, b_o2 = 8'h00, b_o3 = 8'hff;
    always @(posedge clk_b) begin
        b_o1 <= post;
        b_o2 <= b_o1;
        b_o3 <= b_o2;
    end
    assign dout = b_o3;

    // Back to clk_a: the last toggle clk_b took, synchronized.
    reg a_r1 = 1'b0, a_r2 = 1'b0;
    always @(posedge clk_a) begin
        a_r1 <= b_s3;
        a_r2 <= a_r1;
        ready <= a_r2 == a_tog;
    end
endmodule

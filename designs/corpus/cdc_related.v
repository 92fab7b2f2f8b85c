// Two related clocks (clk2 twice as fast as clk, edges aligned) and crossings between them with no
// synchronizer, timed by their relationship: a product pipeline on clk feeds a running mix on clk2
// (a two-cycle path: set_multicycle_path), whose result comes back to clk. Every register has a
// power-up value (0 or 1).
module cdc_related (
    input clk,
    input clk2,
    input [7:0] x,
    input [7:0] y,
    output [7:0] z,
    output [7:0] w
);
    // clk: registered operands, a product and a sum in LUTs, three register stages.
    reg [7:0] rx = 8'h00, ry = 8'h01;
    always @(posedge clk) begin
        rx <= x;
        ry <= y;
    end
    wire [7:0] f = rx * ry + (rx ^ {ry[3:0], ry[7:4]});
    reg [7:0] s1 = 8'h00, s2 = 8'h00, s3 = 8'h0f;
    always @(posedge clk) begin
        s1 <= f;
        s2 <= s1;
        s3 <= s2;
    end

    // clk2 reads s3 directly: a loop and two stages after it.
    reg [7:0] t0 = 8'hff, t1 = 8'h00, t2 = 8'h00;
    always @(posedge clk2) begin
        t0 <= (t0 + s3) ^ {t0[0], t0[7:1]};
        t1 <= t0 + {t0[5:0], 2'b01};
        t2 <= t1;
    end
    assign w = t2;

    // clk reads t2 directly.
    reg [7:0] u0 = 8'h00, u1 = 8'h80;
    always @(posedge clk) begin
        u0 <= t2 ^ s1;
        u1 <= u0 + rx;
    end
    assign z = u1;
endmodule

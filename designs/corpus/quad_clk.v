// Four clocks in two unrelated groups. c0 and c1 (twice c0's period) exchange words directly;
// c1's write count crosses into c2 as a Gray code through a two-register synchronizer; c3 (three
// times c2's period) reaches only a small counter, which c2 reads directly (a three-cycle path)
// and which reads a c2 register directly (declared false). Every register has a power-up value (0
// or 1).
module quad_clk (
    input c0,
    input c1,
    input c2,
    input c3,
    input [7:0] a,
    input [7:0] b,
    output [7:0] y0,
    output [7:0] y2,
    output [3:0] y3
);
    // c0: operands, a loop and two stages.
    reg [7:0] r_a = 8'h00, r_b = 8'h00;
    reg [7:0] acc0 = 8'h01;
    reg [7:0] p1 = 8'h00, p2 = 8'h00;
    reg [7:0] back = 8'h00; // from c1, read directly
    always @(posedge c0) begin
        r_a <= a;
        r_b <= b;
        acc0 <= (acc0 ^ r_a) + {acc0[0], acc0[7:1]} + back;
        p1 <= (acc0 + r_b) ^ (r_a & {r_b[3:0], r_b[7:4]});
        p2 <= p1;
    end
    assign y0 = p2;

    // c1: reads p2 directly, counts its writes in Gray code.
    reg [7:0] w1 = 8'h00, w2 = 8'hf0;
    reg [3:0] cnt = 4'd0, gray = 4'd0;
    always @(posedge c1) begin
        w1 <= p2 + {p2[6:0], 1'b1};
        w2 <= w1 ^ {w1[3:0], w1[7:4]};
        cnt <= cnt + 4'd1;
        gray <= cnt ^ {1'b0, cnt[3:1]};
    end
    always @(posedge c0)
        back <= w2;

    // c2: the Gray count synchronized, a checksum loop and three stages.
    reg [3:0] g1 = 4'd0, g2 = 4'd0;
    reg [7:0] sum2 = 8'h00;
    reg [7:0] o1 = 8'h00, o2 = 8'h00, o3 = 8'h00;
    reg [3:0] slow_seen = 4'd0;
    always @(posedge c2) begin
        g1 <= gray;
        g2 <= g1;
        sum2 <= sum2 + {g2, g2} + {slow_seen, slow_seen};
        o1 <= sum2 * 8'd3 + {sum2[0], sum2[7:1]};
        o2 <= o1;
        o3 <= o2;
    end
    assign y2 = o3;

    // c3: a counter only, reading c2's checksum directly; c2 reads the counter directly.
    reg [3:0] slow = 4'd9;
    always @(posedge c3)
        slow <= slow + sum2[3:0] + 4'd1;
    always @(posedge c2)
        slow_seen <= slow;
    assign y3 = slow;
endmodule

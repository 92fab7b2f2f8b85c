// An 18 x 18 multiplier whose product passes two registers and then an adder, followed by three
// registers (bench/rtl_flows.sh): through the project's flow one DSP block with its input,
// pipeline and output registers, and the registers after the adder free to move into it.
module mul_stages(input clk, input [17:0] a, input [17:0] b, input [35:0] c, output reg [35:0] z = 0);
    reg [17:0] ra = 0, rb = 0;
    reg [35:0] p1 = 0, p2 = 0, rc = 0, y = 0, q = 0;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        rc <= c;
        p1 <= ra * rb;
        p2 <= p1;
        y <= p2 + rc;
        q <= y;
        z <= q;
    end
endmodule

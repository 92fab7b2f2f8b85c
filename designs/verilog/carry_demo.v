// Arithmetic as FPGA designs have it: a bank of counters with enables and clears, an accumulator
// and a registered add-and-compare datapath with two output stages for the retimer to spread.
// With designs/yosys/adder_map.v its adders land on the device's carry chains; the counters are
// wider than a LAB's chain, so their chains run on into the LAB below.
module carry_demo #(parameter W = 24, parameter CW = 30) (
    input clk,
    input clr,
    input en,
    input [W-1:0] a,
    input [W-1:0] b,
    output reg [W-1:0] acc,
    output reg [CW-1:0] cnt0,
    output reg [CW-1:0] cnt1,
    output reg [W-1:0] q,
    output reg lt
);
    reg [W-1:0] ra, rb, p1;
    wire [W-1:0] sum = ra + rb;
    wire [W-1:0] mix = sum ^ {sum[W/2-1:0], sum[W-1:W/2]};
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        if (clr) cnt0 <= 0; else if (en) cnt0 <= cnt0 + 1;
        if (clr) cnt1 <= 0; else cnt1 <= cnt1 + {ra[3:0], 1'b1};
        acc <= acc + (ra ^ rb);
        lt <= ra < rb;
        p1 <= mix - rb;
        q <= p1;
    end
endmodule

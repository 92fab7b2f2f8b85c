// The dual-clock FIFO written here in Verilog that the RAM tests synthesise onto a RAM block on
// two clocks.
#pragma once

namespace vexel_test {

// A dual-clock FIFO of 2^D words: its words (the sum of two registered inputs) written on wclk,
// read on rclk into a register with an enable and one added to them there.
inline const char *const k_dcfifo = R"(module dcfifo #(parameter D = 9) (input wclk, input rclk, input wr, input rd, input [15:0] a,
              input [15:0] b, output reg [15:0] y = 0);
    reg [15:0] mem [0:(1<<D)-1];
    reg [D-1:0] wp = 0, rp = 0;
    reg [15:0] ra = 0, rb = 0, q = 0;
    reg w = 0, r = 0;
    always @(posedge wclk) begin
        ra <= a;
        rb <= b;
        w <= wr;
        if (w) begin
            mem[wp] <= ra + rb;
            wp <= wp + 1;
        end
    end
    always @(posedge rclk) begin
        r <= rd;
        if (r) begin
            q <= mem[rp];
            rp <= rp + 1;
        end
        y <= q + 16'd1;
    end
endmodule
)";

} // namespace vexel_test

// A FIFO of 2^D words of W bits, its pointers cleared synchronously, its read word registered
// (bench/rtl_flows.sh).
module fifo #(parameter W = 8, D = 6) (input clk, input rst, input wr, input rd,
            input [W-1:0] din, output reg [W-1:0] dout = 0, output full, output empty);
    reg [W-1:0] mem [0:(1<<D)-1];
    reg [D:0] wp = 0, rp = 0;
    assign empty = wp == rp;
    assign full = wp[D] != rp[D] && wp[D-1:0] == rp[D-1:0];
    always @(posedge clk) begin
        if (rst) begin
            wp <= 0;
            rp <= 0;
        end else begin
            if (wr && !full) wp <= wp + 1;
            if (rd && !empty) rp <= rp + 1;
        end
        if (wr && !full) mem[wp[D-1:0]] <= din;
        if (rd && !empty) dout <= mem[rp[D-1:0]];
    end
endmodule

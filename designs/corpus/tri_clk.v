// Three clocks. clk_core runs a mixing loop and a deep pipeline; clk_io takes the pipeline's
// result directly (no synchronizer; the user declares the path false) and sends a start pulse
// back through a two-register synchronizer; clk_aux reaches only a small LFSR whose bit crosses
// into clk_core through another two-register synchronizer. Every register has a power-up value
// (0 or 1).
module tri_clk (
    input clk_core,
    input clk_io,
    input clk_aux,
    input [7:0] d,
    input go,
    output [7:0] q,
    output aux_bit
);
    // clk_io: input register, the start toggle, the output registers.
    reg [7:0] io_d = 8'h00;
    reg io_go = 1'b0, io_tog = 1'b0;
    always @(posedge clk_io) begin
        io_d <= d;
        io_go <= go;
        if (io_go)
            io_tog <= ~io_tog;
    end

    // clk_aux: a 5-bit LFSR, only here.
    reg [4:0] lfsr = 5'b00001;
    always @(posedge clk_aux)
        lfsr <= {lfsr[3:0], lfsr[4] ^ lfsr[2]};
    assign aux_bit = lfsr[4];

    // clk_core: the toggle and the LFSR bit synchronized, a loop, a deep stage and three stages.
    reg c_t1 = 1'b0, c_t2 = 1'b0, c_t3 = 1'b0;
    reg c_l1 = 1'b0, c_l2 = 1'b0;
    always @(posedge clk_core) begin
        c_t1 <= io_tog;
        c_t2 <= c_t1;
        c_t3 <= c_t2;
        c_l1 <= lfsr[0];
        c_l2 <= c_l1;
    end
    reg [7:0] c_acc = 8'h33;
    reg [7:0] c_in = 8'h00;
    always @(posedge clk_core) begin
        c_in <= io_d;
        if (c_t2 ^ c_t3)
            c_acc <= c_acc + c_in + c_l2;
        else
            c_acc <= {c_acc[6:0], c_acc[7] ^ c_l2};
    end
    wire [7:0] deep = (c_acc * c_in) ^ (c_acc + {c_in[1:0], c_in[7:2]});
    reg [7:0] c_p1 = 8'h00, c_p2 = 8'h00, c_p3 = 8'h00;
    always @(posedge clk_core) begin
        c_p1 <= deep;
        c_p2 <= c_p1;
        c_p3 <= c_p2;
    end

    // clk_io takes the result directly.
    reg [7:0] io_q = 8'h01, io_q2 = 8'h00;
    always @(posedge clk_io) begin
        io_q <= c_p3 + io_d;
        io_q2 <= io_q;
    end
    assign q = io_q2;
endmodule

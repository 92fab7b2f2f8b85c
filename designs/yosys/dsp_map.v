// Yosys technology map of the multipliers that mul2dsp.v cuts to the DSP block's size
// ($__VEXEL_MUL18X18, at most 18 x 18 bits) onto the block (block_cells.v's vexel_mult): each
// operand extended to 18 bits as its signedness says, the product's low Y_WIDTH bits used.
module \$__VEXEL_MUL18X18 (A, B, Y);
    parameter A_SIGNED = 0;
    parameter B_SIGNED = 0;
    parameter A_WIDTH = 1;
    parameter B_WIDTH = 1;
    parameter Y_WIDTH = 1;
    input [A_WIDTH-1:0] A;
    input [B_WIDTH-1:0] B;
    output [Y_WIDTH-1:0] Y;
    wire [17:0] AA, BB;
    wire [35:0] P;
    \$pos #(.A_SIGNED(A_SIGNED), .A_WIDTH(A_WIDTH), .Y_WIDTH(18)) a_ext (.A(A), .Y(AA));
    \$pos #(.A_SIGNED(B_SIGNED), .A_WIDTH(B_WIDTH), .Y_WIDTH(18)) b_ext (.A(B), .Y(BB));
    vexel_mult #(.a_signed(A_SIGNED ? "1" : "0"), .b_signed(B_SIGNED ? "1" : "0")) _TECHMAP_REPLACE_ (
        .a(AA), .b(BB), .out(P));
    assign Y = P[Y_WIDTH-1:0];
endmodule

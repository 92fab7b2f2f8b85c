// Yosys technology map run before adder_map.v: an $alu with an empty operand (alumacc makes
// `- x` as 0 - x with an empty A, and a comparison with a constant can leave one side empty)
// becomes the same $alu with a zero bit there, which adder_map.v extends as it extends any
// operand (an empty one would make an extension of width 0, a cell Yosys rejects). Every other
// $alu is left as it is.
(* techmap_celltype = "$alu" *)
module _90_vexel_alu_empty_operand (A, B, CI, BI, X, Y, CO);
    parameter A_SIGNED = 0;
    parameter B_SIGNED = 0;
    parameter A_WIDTH = 1;
    parameter B_WIDTH = 1;
    parameter Y_WIDTH = 1;

    (* force_downto *) input [A_WIDTH-1:0] A;
    (* force_downto *) input [B_WIDTH-1:0] B;
    input CI, BI;
    (* force_downto *) output [Y_WIDTH-1:0] X, Y, CO;

    wire _TECHMAP_FAIL_ = A_WIDTH != 0 && B_WIDTH != 0;
    localparam AW = A_WIDTH == 0 ? 1 : A_WIDTH;
    localparam BW = B_WIDTH == 0 ? 1 : B_WIDTH;
    wire [AW-1:0] AA;
    wire [BW-1:0] BB;
    generate
        if (A_WIDTH == 0)
            assign AA = 1'b0;
        else
            assign AA = A;
        if (B_WIDTH == 0)
            assign BB = 1'b0;
        else
            assign BB = B;
    endgenerate
    \$alu #(.A_SIGNED(A_WIDTH == 0 ? 0 : A_SIGNED), .B_SIGNED(B_WIDTH == 0 ? 0 : B_SIGNED), .A_WIDTH(AW), .B_WIDTH(BW),
            .Y_WIDTH(Y_WIDTH)) _TECHMAP_REPLACE_ (.A(AA), .B(BB), .CI(CI), .BI(BI), .X(X), .Y(Y), .CO(CO));
endmodule

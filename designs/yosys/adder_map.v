// Yosys technology map of the $alu cell (what `synth`'s alumacc makes of +, -, comparisons and
// counters) onto the device's carry chains: one adder cell (adder_cells.v) per bit, chained
// cout to cin. A chain's carry in is a constant; a carry in that is a signal enters through one
// more bit at the chain's start (a = b = CI, cin = 0: its carry out is CI). The carry outs the
// $alu gives logic come from the sums (CO[i] = Y[i+1] ^ X[i+1]), the last from one more bit
// at the chain's end (a = b = 0: its sum is the carry); synthesis drops the bits whose outputs
// nothing reads.
//
// Use, between synth's coarse and fine stages:
//   yosys -p 'read_verilog -lib adder_cells.v; read_verilog DESIGN.v;
//             synth -flatten -top TOP -run :fine; techmap -map adder_map.v;
//             synth -flatten -top TOP -run fine:; abc -lut 6; opt_clean; dffunmap; write_blif DESIGN.blif'
(* techmap_celltype = "$alu" *)
module _90_vexel_alu (A, B, CI, BI, X, Y, CO);
    parameter A_SIGNED = 0;
    parameter B_SIGNED = 0;
    parameter A_WIDTH = 1;
    parameter B_WIDTH = 1;
    parameter Y_WIDTH = 1;
    parameter _TECHMAP_CONSTMSK_CI_ = 0;
    parameter _TECHMAP_CONSTVAL_CI_ = 0;

    input [A_WIDTH-1:0] A;
    input [B_WIDTH-1:0] B;
    input CI, BI;
    output [Y_WIDTH-1:0] X, Y, CO;

    wire [Y_WIDTH-1:0] AA, BB;
    \$pos #(.A_SIGNED(A_SIGNED), .A_WIDTH(A_WIDTH), .Y_WIDTH(Y_WIDTH)) a_ext (.A(A), .Y(AA));
    \$pos #(.A_SIGNED(B_SIGNED), .A_WIDTH(B_WIDTH), .Y_WIDTH(Y_WIDTH)) b_ext (.A(B), .Y(BB));
    wire [Y_WIDTH-1:0] BX = BB ^ {Y_WIDTH{BI}};
    wire [Y_WIDTH:0] C;

    generate
        if (_TECHMAP_CONSTMSK_CI_ == 1)
            assign C[0] = CI;
        else
            adder carry_in (.a(CI), .b(CI), .cin(1'b0), .cout(C[0]));
    endgenerate

    genvar i;
    generate
        for (i = 0; i < Y_WIDTH; i = i + 1) begin : bits
            adder bit_i (.a(AA[i]), .b(BX[i]), .cin(C[i]), .cout(C[i+1]), .sumout(Y[i]));
        end
    endgenerate

    wire last_carry;
    adder carry_out (.a(1'b0), .b(1'b0), .cin(C[Y_WIDTH]), .sumout(last_carry));

    assign X = AA ^ BX;
    generate
        if (Y_WIDTH > 1)
            assign CO = {last_carry, Y[Y_WIDTH-1:1] ^ X[Y_WIDTH-1:1]};
        else
            assign CO = last_carry;
    endgenerate
endmodule

// Maps a 4 x 4 bit multiplication onto the multiply block, as the VTR flow maps multipliers.
(* techmap_celltype = "$mul" *)
module mul_to_multiply(A, B, Y);
  parameter A_SIGNED = 0;
  parameter B_SIGNED = 0;
  parameter A_WIDTH = 1;
  parameter B_WIDTH = 1;
  parameter Y_WIDTH = 1;
  input [A_WIDTH-1:0] A;
  input [B_WIDTH-1:0] B;
  output [Y_WIDTH-1:0] Y;
  generate
    if (A_WIDTH != 4 || B_WIDTH != 4 || Y_WIDTH != 8) begin
      wire _TECHMAP_FAIL_ = 1;
    end else begin
      multiply _TECHMAP_REPLACE_ (.a(A), .b(B), .out(Y));
    end
  endgenerate
endmodule

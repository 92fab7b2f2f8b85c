// A multiplier, RAMs and a carry chain on the VTR flow's hard blocks.
module mac(input clk, input [3:0] a, input [3:0] b, input [3:0] addr, input we, output reg [7:0] acc,
           output [7:0] rd, output [3:0] rd1, output [3:0] rd2, output [1:0] sum, output cout);
  wire [7:0] p = a * b;
  always @(posedge clk) acc <= acc + p;
  single_port_ram mem(.clk(clk), .we(we), .addr(addr), .data(acc), .out(rd));
  dual_port_ram dpr(.clk(clk), .we1(we), .we2(1'b0), .addr1(addr), .addr2(a), .data1(b), .data2(4'b0),
                    .out1(rd1), .out2(rd2));
  wire carry;
  adder add0(.a(a[0]), .b(b[0]), .cin(1'b0), .cout(carry), .sumout(sum[0]));
  adder add1(.a(a[1]), .b(b[1]), .cin(carry), .cout(cout), .sumout(sum[1]));
endmodule

// RAM and DSP blocks on two clocks. On clk a multiplier block takes registered operands, an
// accumulator sums its products into a single-port RAM, whose read word goes through logic and
// three register stages; a dual-port RAM delays the operands' mix by five writes, and clk_rd
// reads it directly (a path the user declares false): all of the second port, one bit of the
// first (the others drive nothing). Every register has a power-up value (0 or 1).
module ram_dsp (
    input clk,
    input clk_rd,
    input [7:0] a,
    input [7:0] b,
    input we,
    output [15:0] y,
    output [7:0] z
);
    reg [7:0] ra = 8'h00, rb = 8'h00;
    reg rwe = 1'b0;
    reg [5:0] addr = 6'd0;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        rwe <= we;
        addr <= addr + 6'd1;
    end
    wire [15:0] prod;
    multiply mul (.a(ra), .b(rb), .out(prod));
    reg [15:0] pr = 16'h0000, acc = 16'h0001;
    always @(posedge clk) begin
        pr <= prod;
        acc <= acc + pr;
    end
    wire [15:0] rd;
    single_port_ram mem (.clk(clk), .we(rwe), .addr(addr), .data(acc), .out(rd));
    wire [15:0] post = (rd ^ {rd[7:0], rd[15:8]}) + acc;
    reg [15:0] o1 = 16'h0000, o2 = 16'h0000, o3 = 16'hffff;
    always @(posedge clk) begin
        o1 <= post;
        o2 <= o1;
        o3 <= o2;
    end
    assign y = o3;

    wire [7:0] d1, d2;
    dual_port_ram dpr (.clk(clk), .we1(rwe), .we2(1'b0), .addr1(addr), .addr2(addr - 6'd5), .data1(ra ^ rb),
                       .data2(8'h00), .out1(d1), .out2(d2));
    reg [7:0] z1 = 8'h00, z2 = 8'h00;
    always @(posedge clk_rd) begin
        z1 <= (d2 + z1) ^ {z1[6:0], d1[0]};
        z2 <= z1;
    end
    assign z = z2;
endmodule

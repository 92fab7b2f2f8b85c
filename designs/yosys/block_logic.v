// What the device's blocks (block_cells.v) compute, as logic for simulation and for proofs: read
// with these models in place of the black boxes, a netlist the flow made (or vexel wrote) is a
// design of registers and logic that Yosys and ABC check against its RTL.
module vexel_ram(input clk, input we, input [8:0] wraddr, input [39:0] data, input [8:0] rdaddrb,
                 output [39:0] qb);
    parameter ram_mode = "3";
    parameter port_a_data_width = "40";
    parameter port_b_data_width = "40";
    parameter port_b_out_clock = "none";
    parameter port_b_out_power_up = "open"; // the output register's: "low" or "open"
    reg [39:0] words [0:511];
    reg [39:0] q, oq;
    generate
        if (port_b_out_power_up == "low")
            initial oq = 40'd0;
    endgenerate
    // Both ports at the rising edge; a read of the word being written returns the old word.
    always @(posedge clk) begin
        if (we)
            words[wraddr] <= data;
        q <= words[rdaddrb];
        oq <= q; // the output register
    end
    assign qb = port_b_out_clock == "clock0" ? oq : q;
endmodule

module vexel_ram_dc(input clk0, input clk1, input we, input [8:0] wraddr, input [39:0] data, input [8:0] rdaddrb,
                    output [39:0] qb);
    parameter ram_mode = "3";
    parameter port_a_data_width = "40";
    parameter port_b_data_width = "40";
    parameter port_b_out_clock = "none";
    reg [39:0] words [0:511];
    reg [39:0] q, oq;
    // The write at clk0's rising edge, the read at clk1's, the output register after it.
    always @(posedge clk0)
        if (we)
            words[wraddr] <= data;
    always @(posedge clk1) begin
        q <= words[rdaddrb];
        oq <= q;
    end
    assign qb = port_b_out_clock == "clock1" ? oq : q;
endmodule

module vexel_ram_tdp(input clk, input we, input [9:0] addr, input [19:0] data, input web, input [9:0] addrb,
                     input [19:0] datab, output reg [19:0] q, output reg [19:0] qb);
    parameter ram_mode = "30";
    parameter port_a_data_width = "20";
    parameter port_b_data_width = "20";
    reg [19:0] words [0:1023];
    // Both ports read the old word; when both write one word, port B's write lands.
    always @(posedge clk) begin
        q <= words[addr];
        qb <= words[addrb];
        if (we)
            words[addr] <= data;
        if (web)
            words[addrb] <= datab;
    end
endmodule

module vexel_lutram(input clk, input we, input [4:0] wraddr, input [19:0] data, input [4:0] rdaddrb, input sclr,
                    output reg [19:0] qb);
    reg [19:0] words [0:31];
    always @(posedge clk) begin
        if (we)
            words[wraddr] <= data;
        qb <= sclr ? 20'd0 : words[rdaddrb];
    end
endmodule

module vexel_lutram_ar(input clk, input we, input [4:0] wraddr, input [19:0] data, input [4:0] rdaddrb,
                       output [19:0] qb);
    parameter read_clock = "none";
    reg [19:0] words [0:31];
    always @(posedge clk)
        if (we)
            words[wraddr] <= data;
    assign qb = words[rdaddrb];
endmodule

module vexel_mult(input [17:0] a, input [17:0] b, output [35:0] out);
    parameter a_signed = "0";
    parameter b_signed = "0";
    wire [35:0] aa = a_signed == "1" ? {{18{a[17]}}, a} : {18'd0, a};
    wire [35:0] bb = b_signed == "1" ? {{18{b[17]}}, b} : {18'd0, b};
    assign out = aa * bb;
endmodule

module vexel_mult_reg(input clk, input [17:0] a, input [17:0] b, output [35:0] out);
    parameter a_signed = "0";
    parameter b_signed = "0";
    parameter input_reg = "1";
    parameter pipeline_reg = "0";
    parameter output_reg = "0";
    // Each stage's power-up value: "low" or "open".
    parameter input_reg_power_up = "open";
    parameter pipeline_reg_power_up = "open";
    parameter output_reg_power_up = "open";
    reg [17:0] ra, rb;
    reg [35:0] rp, ro;
    generate
        if (input_reg_power_up == "low")
            initial begin
                ra = 18'd0;
                rb = 18'd0;
            end
        if (pipeline_reg_power_up == "low")
            initial rp = 36'd0;
        if (output_reg_power_up == "low")
            initial ro = 36'd0;
    endgenerate
    wire [35:0] p;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        rp <= p;
        ro <= pipeline_reg == "1" ? rp : p;
    end
    vexel_mult #(.a_signed(a_signed), .b_signed(b_signed)) product (
        .a(input_reg == "1" ? ra : a), .b(input_reg == "1" ? rb : b), .out(p));
    assign out = output_reg == "1" ? ro : pipeline_reg == "1" ? rp : p;
endmodule

// The PLL's output clock is its reference clock (reset and lock time are not modelled, nor the
// ratio and phase of its parameters: a proof clocks every register with one clock).
module vexel_pll(input refclk, input areset, output outclk);
    parameter multiply_by = 1;
    parameter divide_by = 1;
    parameter phase_shift = 0;
    assign outclk = refclk;
endmodule

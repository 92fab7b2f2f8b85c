// The device's RAM, LUTRAM and DSP blocks as the flow (synth_vexel.ys) instantiates them: black
// boxes of fixed pins, which vexel reads as the blocks (a model named *ram* is a RAM block,
// *lutram* a LUTRAM, *mult* a DSP block). Read with `read_verilog -lib` before the flow maps onto
// them; their behaviour, for simulation and proofs, is in block_logic.v.
//
// vexel_ram: a RAM block in simple dual-port mode (ram_mode 3), 512 words of 40 bits: one write
// port (data, wraddr, we) and one read port (rdaddrb, qb) on one clock, both registered at the
// clock's rising edge; a read of the word being written returns the old word. With
// port_b_out_clock "clock0" the word read passes the block's output register at the next edge
// (vexel packs the register a read word goes to alone into the block as it imports the flow's
// netlist; a design it writes has the block so; port_b_out_power_up "low" when it powered up low).
(* blackbox *)
module vexel_ram(input clk, input we, input [8:0] wraddr, input [39:0] data, input [8:0] rdaddrb,
                 output [39:0] qb);
    parameter ram_mode = "3";
    parameter port_a_data_width = "40";
    parameter port_b_data_width = "40";
    parameter port_b_out_clock = "none";
    parameter port_b_out_power_up = "open";
endmodule

// vexel_ram_dc: the same RAM block with two clocks: the write port at clk0's rising edge, the
// read port (rdaddrb registered, qb) at clk1's. A read of a word as it is written is undefined.
// With port_b_out_clock "clock1" the word read passes the output register at clk1's next edge
// (packed as for vexel_ram).
(* blackbox *)
module vexel_ram_dc(input clk0, input clk1, input we, input [8:0] wraddr, input [39:0] data, input [8:0] rdaddrb,
                    output [39:0] qb);
    parameter ram_mode = "3";
    parameter port_a_data_width = "40";
    parameter port_b_data_width = "40";
    parameter port_b_out_clock = "none";
endmodule

// vexel_ram_tdp: a RAM block in true dual-port mode (ram_mode 30), 1024 words of 20 bits: ports A
// (we, addr, data, q) and B (web, addrb, datab, qb) each reading and writing on one clock, at its
// rising edge; a read of a word being written (by either port) returns the old word.
(* blackbox *)
module vexel_ram_tdp(input clk, input we, input [9:0] addr, input [19:0] data, input web, input [9:0] addrb,
                     input [19:0] datab, output [19:0] q, output [19:0] qb);
    parameter ram_mode = "30";
    parameter port_a_data_width = "20";
    parameter port_b_data_width = "20";
endmodule

// vexel_lutram: a LAB in memory mode, 32 words of 20 bits, its ports and read-during-write as
// vexel_ram's; sclr clears the read word at the clock's rising edge.
(* blackbox *)
module vexel_lutram(input clk, input we, input [4:0] wraddr, input [19:0] data, input [4:0] rdaddrb, input sclr,
                    output [19:0] qb);
endmodule

// vexel_lutram_ar: the LAB in memory mode read asynchronously: qb is the word at rdaddrb, with no
// clock; the write at clk's rising edge. Its read_clock parameter says so to vexel ("none").
(* blackbox *)
module vexel_lutram_ar(input clk, input we, input [4:0] wraddr, input [19:0] data, input [4:0] rdaddrb,
                       output [19:0] qb);
    parameter read_clock = "none";
endmodule

// vexel_mult: a DSP block's multiplier, 18 x 18 bits into 36, each operand signed or not as its
// parameter says ("1" or "0").
(* blackbox *)
module vexel_mult(input [17:0] a, input [17:0] b, output [35:0] out);
    parameter a_signed = "0";
    parameter b_signed = "0";
endmodule

// vexel_mult_reg: the same block with its register stages, each taken at clk's rising edge and
// used when its parameter is "1": the input register (input_reg, a and b), the pipeline register
// inside the multiplier (pipeline_reg) and the output register (output_reg, out); its product
// comes as many cycles later as it uses stages. vexel packs registers into the block as it imports
// the flow's netlist: a multiplier's operand registers into the input register, and the registers
// its product feeds into the output register, or, two stages deep, into the pipeline and output
// registers (registers without enable or clear that power up low or open, on the block's clock,
// each fed by the block or the stage before alone); a design it writes has the block so. A
// stage's *_power_up is "low" when the registers it took powered up low ("open": any value).
(* blackbox *)
module vexel_mult_reg(input clk, input [17:0] a, input [17:0] b, output [35:0] out);
    parameter a_signed = "0";
    parameter b_signed = "0";
    parameter input_reg = "1";
    parameter pipeline_reg = "0";
    parameter output_reg = "0";
    parameter input_reg_power_up = "open";
    parameter pipeline_reg_power_up = "open";
    parameter output_reg_power_up = "open";
endmodule

// vexel_pll: a PLL of the device's I/O ring: its output clock (outclk) runs at its reference
// clock's (refclk) frequency times multiply_by over divide_by, its rising edges phase_shift
// picoseconds after those the ratio makes (0 up to the output's period); areset, high, holds it in
// reset. The fit puts it on an I/O block of its own, and outclk drives the device's clock
// network; the timing derives outclk's clock from the clock at refclk (unless the SDC defines
// one on outclk). Instantiate it in the design; the flow passes it through as a black box.
(* blackbox *)
module vexel_pll(input refclk, input areset, output outclk);
    parameter multiply_by = 1;
    parameter divide_by = 1;
    parameter phase_shift = 0;
endmodule

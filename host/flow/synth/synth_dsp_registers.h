// The DSP block's input register, taken by the multipliers of a synthesised netlist as a fitter
// packs registers into a block: the block registers all its inputs when its clock is connected
// (the timing netlist's buried register of a clocked block). Used by the vexel front end on the
// netlist the synthesis of Verilog made (synth_yosys.h), as it imports it.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;

// The model of a DSP multiplier whose inputs the block registers (block_cells.v's
// vexel_mult_reg: vexel_mult with a clock).
inline constexpr const char *SYNTH_DSP_REGISTERED_MODEL = "vexel_mult_reg";

// Every DSP block of the model `model` without a clock whose connected data inputs all come from
// registers that have no enable and no clear, share one clock (its edge and polarity), and feed
// nothing but this block's inputs, takes those registers: its inputs read what the registers read,
// its clock input the registers' clock, its model becomes SYNTH_DSP_REGISTERED_MODEL, and the
// registers go. Returns the blocks that took their registers.
int synth_absorb_dsp_input_registers(CDB_ATOM_NETLIST &netlist, const std::string &model = "vexel_mult");

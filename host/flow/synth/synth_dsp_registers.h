// The DSP block's register stages, taken by the multipliers of a synthesised netlist as a fitter
// packs registers into a block: the input register on the operands, and the pipeline and output
// registers behind the product (host/design/cut/cut_dsp_stages.h; the timing netlist's buried
// registers of a clocked block). Used by the vexel front end on the
// netlist the synthesis of Verilog made (synth_yosys.h), as it imports it.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;

// The model of a DSP multiplier with register stages (block_cells.v's vexel_mult_reg: vexel_mult
// with a clock and a parameter per stage).
inline constexpr const char *SYNTH_DSP_REGISTERED_MODEL = "vexel_mult_reg";

// The power-up value of a stage's registers, one parameter per stage: "low" when a register the
// stage took powered up low (the others open), absent ("open") when all were open.
inline constexpr const char *SYNTH_DSP_INPUT_POWER_UP_PARAM = "input_reg_power_up";
inline constexpr const char *SYNTH_DSP_PIPELINE_POWER_UP_PARAM = "pipeline_reg_power_up";
inline constexpr const char *SYNTH_DSP_OUTPUT_POWER_UP_PARAM = "output_reg_power_up";

// Every DSP block of the model `model` without a clock whose connected data inputs all come from
// registers that have no enable and no clear, power up low or open, share one clock (its edge and
// polarity), and feed nothing but this block's inputs, takes those registers: its inputs read
// what the registers read, its clock input the registers' clock, its model becomes
// SYNTH_DSP_REGISTERED_MODEL, and the registers go; the stage's power-up parameter says how they
// powered up. Returns the blocks that took their registers.
int synth_absorb_dsp_input_registers(CDB_ATOM_NETLIST &netlist, const std::string &model = "vexel_mult");

// Every DSP block (vexel_mult or vexel_mult_reg) with neither a pipeline nor an output register
// whose used outputs each feed one register and nothing else takes those registers as its output
// register, and when each of those feeds one register and nothing else, takes the two stages as
// its pipeline and output registers. The registers have no enable and no clear, power up low or
// open, and share one clock (its edge and polarity), the block's own when it has one; the
// block's outputs then drive what the last stage drove, and each stage's power-up parameter says
// how its registers powered up. A block without a clock takes theirs and becomes
// SYNTH_DSP_REGISTERED_MODEL without its input register. Returns the register stages taken (one
// or two a block).
int synth_absorb_dsp_output_registers(CDB_ATOM_NETLIST &netlist);

// The RAM block's output register, taken by the RAM blocks of a synthesised netlist as a fitter
// packs registers into a block: the word the block reads leaves through a second register of the
// block on its read clock (the timing netlist's buried "oreg", block_cells.v's port_b_out_clock).
// Used by the vexel front end on the netlist the synthesis of Verilog made (synth_yosys.h), as it
// imports it.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;

// Every RAM block of the model `model` on one clock whose outputs are not yet registered, and
// whose every read output that is used feeds one register alone (a register with no enable and
// no clear, on the block's clock and its edge, its data input not inverted, powering up low or
// as it may), takes those registers: the outputs drive what the registers drove, the block's
// port_b_out_clock becomes "clock0", and the registers go. Returns the blocks that took them.
int synth_absorb_ram_output_registers(CDB_ATOM_NETLIST &netlist, const std::string &model = "vexel_ram");

// Removes the LUTs that read a RAM block's or LUTRAM's output and drive nothing (the buffers of
// aliases Yosys writes behind a memory's read port), so that a block's read word reaches its
// readers alone. Returns the LUTs removed.
int synth_drop_dead_ram_output_buffers(CDB_ATOM_NETLIST &netlist);

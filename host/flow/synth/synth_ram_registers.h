// The RAM block's output register, taken by the RAM blocks of a synthesised netlist as a fitter
// packs registers into a block: the word the block reads leaves through a second register of the
// block on its read clock, the block's one clock or, on two clocks, the read port's own (the
// timing netlist's buried "oreg", block_cells.v's port_b_out_clock).
// Used by the vexel front end on the netlist the synthesis of Verilog made (synth_yosys.h), as it
// imports it.
#pragma once

#include <string>
#include <vector>

class CDB_ATOM_NETLIST;

// Every RAM block of the models `models` (one clock, or a write clock and a read clock) whose
// outputs are not yet registered, and whose every read output that is used feeds one register
// alone (a register with no enable and no clear, on the block's read clock and its edge, its
// data input not inverted, powering up low or as it may), takes those registers: the outputs
// drive what the registers drove, the block's port_b_out_clock becomes its read clock ("clock0"
// on one clock, "clock1" on two), and the registers go. Returns the blocks that took them.
int synth_absorb_ram_output_registers(CDB_ATOM_NETLIST &netlist,
                                      const std::vector<std::string> &models = {"vexel_ram", "vexel_ram_dc"});

// Removes the LUTs that read a RAM block's or LUTRAM's output and drive nothing (the buffers of
// aliases Yosys writes behind a memory's read port), so that a block's read word reaches its
// readers alone. Returns the LUTs removed.
int synth_drop_dead_ram_output_buffers(CDB_ATOM_NETLIST &netlist);

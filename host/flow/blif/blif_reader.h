// BLIF import: reads a BLIF netlist into the host's atom netlist, as synthesis tools (Yosys, ABC,
// the VTR flow) write it.
//
// Supported: .model/.inputs/.outputs/.end, .names with any single-output cover (turned into a
// LUT mask; at most CDB_MAX_LUT_INPUTS inputs), .latch with type re or fe, clock and initial
// value 0/1/2/3, .subckt and .gate of models defined in the file (a black box with a child
// netlist, to any depth) or declared .blackbox (a hard block: RAM, LUTRAM, DSP or generic block
// by its model name; the VTR flow's adder is a carry cell of the LABs' carry chains), of the
// primitives the VTR flow and Yosys use without declaring them (see
// blif_primitives.h; a .blackbox model with the name and pins of a VTR primitive is that
// primitive), .clock, line continuations and comments.
// Constants and undriven nets: a .names without inputs is a constant (its readers are tied to
// it, keeping its name); Yosys's $true, $false and $undef are constants 1, 0, 0 when the file
// leaves them undefined (write_blif -impltf); any other signal that is used but driven by
// nothing reads as constant 0, with one warning naming how many and the first few.
// Buffers are nets: a .names whose cover copies its one input (`1 1`, `0 0`) and a $_BUF_ cell
// make their output another name of the input's net, as `.conn` does (Yosys writes one for every
// further name of a net): no LUT is placed for them, a buffer nothing reads is gone, and an
// output port behind one is driven by the net's driver (an input port, a constant, a cell).
// A register blif_writer gave its enable and synchronous clear as a LUT "Q~next" before the
// .latch (to keep its power-up value) is read as the register with those controls again, when
// the LUT computes exactly that and nothing else reads it.
// Extended forms: `.conn FROM TO` (TO is another name of FROM); `.cname NAME` names the cell it
// follows (the atom's name); `.attr NAME VALUE` and `.param NAME VALUE` after a cell are kept
// as the atom's source attributes and parameters; "unconn" leaves a .subckt pin open.
// The top model is the one no other model instantiates (the first of them, with a warning, when
// there are several), or the one the options name.
// A RAM block's .param lines give its RAM data: ram_mode (3 simple dual port, 30 true dual
// port), write_clock / read_clock / port_a_out_clock / port_b_out_clock (clock0, clock1 or none;
// by default the write side runs on the first clock, the read side on the second when there is
// one, and the outputs are unregistered, except the VTR flow's RAMs, which read synchronously),
// port_a_data_width, port_b_data_width (1 to BLIF_MAX_RAM_DATA_WIDTH bits), ecc (on, off, 1, 0),
// init_file; another value of these is an error at its .param line.
//
// Limits: the hierarchy below the top is at most BLIF_MAX_HIERARCHY_DEPTH levels deep and the
// design expands to at most BLIF_MAX_EXPANDED_CELLS cells and instances (every cover, latch,
// port and instance counted as often as the hierarchy instantiates it); both are checked before
// the netlist is built.
// Errors (duplicate driver, bad cover line, missing .end, a latch that is not a clocked edge
// register, a LUT wider than the device allows, an unknown model or pin, ...) give one message
// "FILE:LINE: text" and no netlist. A combinational cycle is a warning naming its signals.
// Used by vexel and the compile flow, and by the tests of everything that needs a design.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;

inline constexpr int BLIF_MAX_HIERARCHY_DEPTH = 256;
// The widest data port a RAM block's port_a_data_width / port_b_data_width may give, in bits.
inline constexpr int BLIF_MAX_RAM_DATA_WIDTH = 65536;
inline constexpr unsigned long long BLIF_MAX_EXPANDED_CELLS = 2000000;

struct BLIF_READ_RESULT
{
    std::unique_ptr<CDB_ATOM_NETLIST> netlist; // null on error
    std::string error;                         // "FILE:LINE: text" when the read failed
    std::vector<std::string> warnings;         // "FILE:LINE: text" or "FILE: text"
    bool ok() const { return netlist != nullptr; }
};

struct BLIF_READ_OPTIONS
{
    std::string top; // the model to import as the design (empty: the model no other instantiates)
    // A one-input cover that copies its input (`.names a b` / `1 1`) is another name of its
    // input's net, as the buffers Yosys writes for a net's further names are; kept, it is a LUT
    // of its own (a netlist written by hand whose buffers stand for LUTs). `$_BUF_` cells are
    // nets either way.
    bool keep_buffers = false;
};

// Reads a BLIF file; the path names it in messages.
BLIF_READ_RESULT blif_read_file(const std::string &path, const BLIF_READ_OPTIONS &options = {});
// Reads BLIF text; file_label names it in messages.
BLIF_READ_RESULT blif_read_string(const std::string &text, const std::string &file_label,
                                  const BLIF_READ_OPTIONS &options = {});

// The LUT mask of a single-output cover over k inputs (rows "pattern value"), as the atom
// netlist stores it (bit 63 - n holds the output for input combination n, the first input being
// bit 0 of n; combinations beyond 2^k repeat the function). Returns false with a reason on a
// malformed cover.
bool blif_cover_to_lut_mask(const std::vector<std::string> &rows, int k, unsigned long long &mask, std::string &why);
// The LUT mask of the carry cell the VTR flow's adder becomes: propagate a ^ b in bits 0 .. 15 and
// generate a & b in bits 16 .. 31, each at bit 15 - (a + 2b) of its half.
uint64_t blif_adder_lut_mask();

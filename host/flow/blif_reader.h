// BLIF import: reads a BLIF netlist into the host's atom netlist.
//
// Supported: .model/.inputs/.outputs/.end, .names with any single-output cover (turned into a
// LUT mask; at most CDB_MAX_LUT_INPUTS inputs), .latch with type re or fe, clock and initial
// value 0/1/2/3, .subckt and .gate of models defined in the file (a black box with a child
// netlist, to any depth) or declared .blackbox (a hard block: RAM, LUTRAM, DSP or generic block
// by its model name), .param/.attr of a block, .clock, line continuations and comments. The first
// model is the top.
// A RAM block's .param lines give its RAM data: ram_mode (3 simple dual port, 30 true dual
// port), write_clock / read_clock / port_a_out_clock / port_b_out_clock (clock0, clock1 or none;
// by default the write side runs on the first clock, the read side on the second when there is
// one, and the outputs are unregistered), port_a_data_width, port_b_data_width, ecc, init_file.
//
// Limits: the hierarchy below the top is at most BLIF_MAX_HIERARCHY_DEPTH levels deep and the
// design expands to at most BLIF_MAX_EXPANDED_CELLS cells and instances (every cover, latch,
// port and instance counted as often as the hierarchy instantiates it); both are checked before
// the netlist is built.
// Errors (unknown signal, duplicate driver, bad cover line, missing .end, a latch that is not a
// clocked edge register, a LUT wider than the device allows, ...) give one message
// "FILE:LINE: text" and no netlist. A combinational cycle is a warning naming its signals.
// Used by vexel and the compile flow, and by the tests of everything that needs a design.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;

inline constexpr int BLIF_MAX_HIERARCHY_DEPTH = 256;
inline constexpr unsigned long long BLIF_MAX_EXPANDED_CELLS = 2000000;

struct BLIF_READ_RESULT
{
    std::unique_ptr<CDB_ATOM_NETLIST> netlist; // null on error
    std::string error;                         // "FILE:LINE: text" when the read failed
    std::vector<std::string> warnings;         // "FILE:LINE: text" or "FILE: text"
    bool ok() const { return netlist != nullptr; }
};

// Reads a BLIF file. file_label names the file in messages (default: the path).
BLIF_READ_RESULT blif_read_file(const std::string &path);
// Reads BLIF text; file_label names it in messages.
BLIF_READ_RESULT blif_read_string(const std::string &text, const std::string &file_label);

// The LUT mask of a single-output cover over k inputs (rows "pattern value"), as the atom
// netlist stores it (bit 63 - n holds the output for input combination n, the first input being
// bit 0 of n; combinations beyond 2^k repeat the function). Returns false with a reason on a
// malformed cover.
bool blif_cover_to_lut_mask(const std::vector<std::string> &rows, int k, unsigned long long &mask, std::string &why);

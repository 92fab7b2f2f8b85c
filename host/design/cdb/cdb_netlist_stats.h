// Summaries of an atom netlist: atoms by kind, registers by clock, nets, LUT depth, and the
// combinational cycles (LUT loops) of the flattened design.
// Used by `vexel info`, the BLIF import (cycle warnings) and tests.
#pragma once

#include <map>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

struct CDB_NETLIST_STATS
{
    std::map<std::string, size_t> atoms_by_kind;      // "LUT", "register", "RAM", ... (flattened)
    std::map<std::string, size_t> registers_by_clock; // clock net name (" (falling edge)" added) -> count
    // Registers by the controls they keep: "enable", "synchronous clear", "asynchronous clear"
    // (a register with several counts under each).
    std::map<std::string, size_t> registers_by_control;
    size_t atoms = 0;         // atoms delivered by the flattened walk
    size_t nets = 0;          // driven nets with at least one sink
    size_t black_boxes = 0;   // black boxes with a child netlist
    size_t inputs = 0, outputs = 0;
    size_t max_lut_inputs = 0;
    int depth = 0;            // most LUTs on a path between registers, ports and blocks
    size_t combinational_cycles = 0;
};

// A printable kind of an atom ("LUT", "adder" (a cell of the carry chains), "register", "RAM", "LUTRAM", "DSP", "input", "output",
// "black box", "block", "PLL", "I/O register", "port", "other").
std::string cdb_atom_kind_text(const CDB_ATOM_NODE *atom);

CDB_NETLIST_STATS cdb_compute_netlist_stats(const CDB_ATOM_NETLIST &top);

// The combinational cycles through LUT cells of the flattened design: for each strongly
// connected group of LUTs that loops, the net names of its LUT outputs (sorted).
std::vector<std::vector<std::string>> cdb_find_combinational_cycles(const CDB_ATOM_NETLIST &top);

// The floorplan of a fitted design as a report viewer draws it: the device's grid of blocks (LABs,
// RAM and DSP columns, the I/O ring), per block the registers on routing elements (routing
// registers, those a retime or the depopulation placed there) and those in flip-flops, and the
// block of every placed atom (registers, LUTs, RAM, DSP, pads) by its name, so that a critical
// chain can be drawn across the grid. Collected by the compile flow when asked (COMPILE_OPTIONS::collect_figures) and
// by `vexel fit --retiming-aware`; drawn by vexel's HTML page.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CDB_ATOM_NETLIST;

struct COMPILE_FLOORPLAN
{
    int width = 0, height = 0;             // blocks; 0 when there is no device
    std::vector<int> block_type;           // y * width + x: DYGR_BLOCK_TYPE (0 LAB, 1 RAM, 2 DSP, 3 I/O, 4 empty)
    std::vector<int> routing_registers;    // y * width + x: registers on routing elements
    std::vector<int> flip_flops;           // y * width + x: registers in the block's flip-flops
    std::unordered_map<std::string, std::pair<int, int>> places; // atom name -> block (x, y)

    bool empty() const { return width == 0 || height == 0; }
    int at(const std::vector<int> &v, int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

// The floorplan of netlist on the current device (empty without one).
COMPILE_FLOORPLAN compile_collect_floorplan(const CDB_ATOM_NETLIST &netlist);

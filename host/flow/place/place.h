// Placer: puts every cell of a FIT_NETLIST on a legal site of the device.
//
// LUTs and flip-flops are packed into logic modules (one LUT at z 6a with up to two flip-flops at
// 6a+1 and 6a+4, preferring the flip-flops the LUT drives; a lone flip-flop alternates between the
// two by pairs of modules, so the LAB's register outputs reach more wire tracks), logic modules
// into LABs (ten per LAB, at most two clocks per LAB, one per clock mux), RAM and DSP cells into
// their columns and pads onto the I/O ring. The start fills the LABs evenly, no LAB beyond the
// average fill (rounded up) or the fill of a sized device if that is more (full LABs run short of
// LAB lines): each module in the LAB a global placement gives it (place_global.h), or on small
// designs in netlist order along a Hilbert curve; then a few passes move or swap logic modules
// towards the centre of their connections while the half-perimeter wire length falls (each trial
// move priced from cached net boxes), and pads, RAM and DSP cells move to the free site nearest
// their connections. Deterministic, and the same on any number of threads: segments of the
// netlist evaluate their moves side by side, and the moves are committed in a fixed order.
#pragma once

#include <string>
#include <vector>

#include "host/device/device/dev_constants.h"
#include "host/flow/place/place_netlist.h"

class DEV_DEVICE;

struct FIT_CELL_LOC {
    DEV_GLOBAL_ID site = DEV_ILLEGAL_GLOBAL_ID; // place gid (the atom's location index)
    int x = -1, y = -1, z = -1;
    int clock_mux = -1; // flip-flops and RAMs: the block's clock mux used for the clock input
};

struct FIT_PLACEMENT {
    std::vector<FIT_CELL_LOC> cells; // by cell id
    int labs_used = 0;
    long long hpwl = 0; // half-perimeter wire length over the non-clock nets, in blocks
    // The fit takes a flip-flop's data from a flip-flop of its own LAB over the LAB's Q-feedback
    // path (fit_qfbk_sink, route.h) instead of the routing.
    bool lab_qfbk = false;
};

struct FIT_CRITICALITY;
struct FIT_PLACE_OPTIONS {
    int passes = 4;
    const FIT_CRITICALITY *criticality = nullptr; // nets weighted by criticality in the improvement passes
    // Logic modules a LAB takes at most, unless the design's average fill (rounded up) is more
    // (0: DEV_SIZED_LAB_FILL, the fill of the device sized for the design; 1: the average fill,
    // as on a device grown for a congested design). A LAB filled to the
    // brim runs short of LAB lines for its inputs, so moves fill no LAB beyond this; the start
    // fills to the brim only when the LABs' clocks leave no other way.
    int max_lab_fill = 0;
    // Clocks a LAB may take (1 .. DEV_LAB_NUM_CLOCKS; 1: the flip-flops of a LAB share one clock,
    // as the engine's post-fit free flip-flop rule of family ND takes the LABs).
    int lab_clocks = DEV_LAB_NUM_CLOCKS;
    // The only flip-flop of a logic module alternates between the two register positions by pairs
    // of modules (false: always the first, 6a+1).
    bool alternate_register_positions = true;
    // A flip-flop alone in its logic module shares it with a flip-flop its Q feeds (or that feeds
    // it) when that Q has further loads, so that the LAB's Q-feedback path serves the connection
    // (FIT_PLACEMENT::lab_qfbk); false: flip-flops pair up by clock and controls alone.
    bool pair_fed_registers = false;
    // Designs of at least this many logic modules start from a global placement: each module's
    // LAB from it, the inputs down the left side of the ring and the outputs down the right.
    // Smaller ones start from the netlist order along the Hilbert curve with the pads round the
    // ring in netlist order (0: every design; below 0: none).
    int global_placement_units = 10000;
};

// Places the netlist. False with a message when the device lacks sites of a kind or a LAB cannot
// take the clocks its cells need.
bool fit_place(const FIT_NETLIST &netlist, const DEV_DEVICE &device, const FIT_PLACE_OPTIONS &options,
               FIT_PLACEMENT &placement, std::string &error);

// Half-perimeter wire length of the non-clock nets of a placement.
long long fit_placement_hpwl(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement);

// Checks a placement: every cell on a site of its kind, no site used twice, flip-flop positions
// and LUT positions as packed, at most two clocks per LAB. Empty when legal, else the first fault.
std::string fit_check_placement(const FIT_NETLIST &netlist, const DEV_DEVICE &device, const FIT_PLACEMENT &placement);

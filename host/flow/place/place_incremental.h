// Incremental placement: flip-flops added to a placed design (registers put back into logic
// blocks after a failed repopulation) go to free flip-flop positions of the LABs, every other cell
// keeping its site.
//
// Each new flip-flop takes the free position (z 6a+1 or 6a+4 of a logic module, as the placer packs
// them) whose LAB lies nearest its placed connections (the driver of its data input and the sinks
// of its output, summed Manhattan distance), searched ring by ring around their centre. A LAB takes
// it only when its clock fits one of the LAB's clock muxes (a mux with that clock, or a free one
// within FIT_PLACE_OPTIONS::lab_clocks); a position in a logic module already in use comes before
// one that opens a module, and no LAB is filled beyond the placer's fill (FIT_PLACE_OPTIONS::
// max_lab_fill, or the average fill when that is more) unless no other position is left.
// Deterministic. Used by the fit with depopulation (place_depop.cpp).
#pragma once

#include <string>
#include <vector>

#include "host/flow/place/place.h"

class DEV_DEVICE;

// Places the cells of placement whose site is DEV_ILLEGAL_GLOBAL_ID (flip-flops only); the others
// must be placed and stay as they are. Appends the cells placed to placed. False with a message when
// a cell to place is no flip-flop or no LAB has a free position its clock fits; placement is then
// unchanged.
bool fit_place_incremental(const FIT_NETLIST &netlist, const DEV_DEVICE &device, const FIT_PLACE_OPTIONS &options,
                           FIT_PLACEMENT &placement, std::vector<int> &placed, std::string &error);

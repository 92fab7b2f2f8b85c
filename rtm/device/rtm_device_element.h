// Device element tests of routing-register slots and their short labels: the element kind of a
// device gid on the current device, whether it is a DIM, LIM or LEIM input mux, the routing-element
// index test, and the short text by which a slot is shown in statistics ("FF", "LEIM", "CE/SC",
// "DIM" ...). Read-only and free of cached state, so the parallel slot initialisation may call
// them. Used by the slot model, the clock map, the engine flow and the reports.
#pragma once

#include "host/device/device/dev_constants.h"

class RNL_NODE;
class RTM_HIPI_SLOT_MGR;

// Element kind of a gid on the current device (the die's route cache answers for routing gids
// while the route data is unloaded). No device, no die and kind 0 are internal errors.
DEV_ELEMENT_ENUM rtm_get_gid_element_enum(DEV_GLOBAL_ID gid);
// DIM kinds: 271-278, 292-300, 1112, 1637, 1638.
bool rtm_is_dim_element(DEV_ELEMENT_ENUM kind);
bool rtm_is_dim_gid(DEV_GLOBAL_ID gid);
bool rtm_is_lim_gid(DEV_GLOBAL_ID gid);  // kind 279
bool rtm_is_leim_gid(DEV_GLOBAL_ID gid); // kind 282
// True for a routing element of index 133 whose element description the route data knows.
bool rtm_gid_route_element_index_is_133(DEV_GLOBAL_ID gid);

// Short label of the slot at a keeper site; null for a node that is no keeper site (and for an
// input-term slot without term or atom).
const char *rtm_get_slot_label(const RTM_HIPI_SLOT_MGR &slot_mgr, RNL_NODE node);

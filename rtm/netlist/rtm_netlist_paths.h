// Usable paths and node names over the netlist view. Routing-element and buried nodes carry no
// atom terminal of their own; to find the atom output that drives such a node, or the atom
// input it finally reaches, the engine walks one chosen edge at a time, preferring edges the
// timing analysis did not cut and that lie on no strongly connected component. Also the names of
// timing and view nodes for messages and reports. Read-only; safe in parallel passes. Used by the
// engine flow, the slot model and the reports.
#pragma once

#include <string>

#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class HDB_INSTANCE_NAME;
class RTM_HIPI_SLOT_MGR;

// The destination of the first fan-out edge that is neither cut nor on an SCC, else of the last
// cut one; no such edge is a fatal internal error.
RNL_NODE rtm_get_usable_fanout_child(RNL_NODE node, const RTM_RNL_NETLIST &view);
// The source of the preferred fan-in edge (plain, then SCC, then cut; the last of each class; an
// added edge only as a last resort, with a soft warning).
RNL_NODE rtm_get_usable_fanin_parent(RNL_NODE node, const RTM_RNL_NETLIST &view);
// The first atom input term met walking usable fan-outs from the node.
const CDB_ATOM_ITERM *rtm_find_fanout_atom_iterm(RNL_NODE node, const RTM_RNL_NETLIST &view);
// The atom output term met walking usable fan-ins from the node (a latch: its atom's preferred
// output).
const CDB_ATOM_OTERM *rtm_find_driving_oterm(RNL_NODE node, const RTM_RNL_NETLIST &view);

bool rtm_tdb_node_is_buried_reg(const RTM_HIPI_SLOT_MGR *slots, const TDB_NODE *node);
HDB_INSTANCE_NAME *rtm_get_tdb_node_iname(const TDB_NODE *node, const RTM_HIPI_SLOT_MGR *slots, bool buried);
std::string rtm_get_tdb_node_short_name(const TDB_NODE *node, const RTM_HIPI_SLOT_MGR *slots, bool buried);
std::string rtm_get_rtm_node_short_name(const RTM_NODE *node, const RTM_HIPI_SLOT_MGR *slots, bool buried);
std::string rtm_get_rnl_node_short_name(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slots, bool buried);
HDB_INSTANCE_NAME *rtm_get_rnl_node_iname(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slots, bool buried);

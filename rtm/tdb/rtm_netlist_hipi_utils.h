// Routing-element expansion of the engine netlist: the twin of the host pass
// (rtm_tdb_hipi_utils) over RTM_NETLIST. Every net edge whose route the host knows becomes a chain
// of engine RE nodes (nodes without a host node, holding the driver atom and the element's gid),
// one for every routing-element hop strictly between the net's root hop and the sink's leaf hop;
// each chain edge carries the hop it stands for and takes its delays from it. LAB-slot anchors
// register their gid on the existing engine node; slot registers on secondary signals get an RE
// node in both netlists. Runs only with an engine netlist (RTM_NETLIST_ENABLE), before the host
// pass. Used by the timing-netlist manager.
#pragma once

#include "h/ztl_hash_set_lite_sys.h"
#include "host/device/device/dev_constants.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;
class RTM_EARLY_RETIME;
class RTM_EDGE;
class RTM_NETLIST;
class RTM_NODE;
class TDB_NETLIST;
class TDB_NODE;

using RTM_GLOBAL_NET_DRIVERS = ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *>;

// The engine pass; early retiming is an internal error ("early retiming re expansion not
// supported").
void rtm_netlist_update_with_res(RTM_NETLIST *rtm_netlist, TDB_NETLIST *tdb_netlist, CMP_FACADE *facade,
                                 bool is_early_retiming, const RTM_GLOBAL_NET_DRIVERS &global_net_drivers,
                                 const RTM_EARLY_RETIME *early_data);

// The engine node's unique fan-in edge (rule of rtm_get_unique_fanin_edge).
RTM_EDGE *rtm_netlist_get_unique_fanin_edge(const RTM_NETLIST *rtm_netlist, const RTM_NODE *node, bool skip_added,
                                            bool &several);

// An engine RE node: the mirror of a host node, with the gid recorded for it, or (no host node)
// a node of the atom and the gid.
RTM_NODE *create_rtm_re_node(RTM_NETLIST *rtm_netlist, TDB_NODE *tdb_node, const CDB_ATOM_NODE *atom, DEV_GLOBAL_ID gid);

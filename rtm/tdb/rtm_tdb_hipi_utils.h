// Routing-element expansion of the host timing netlist: every net edge whose route the host knows
// becomes a chain driver pin node -> RE node -> ... -> RE node -> sink pin node, one host RE node
// (a buried node of the driver atom, registered under the element's gid) for every routing-element
// hop strictly between the net's root hop and the sink's leaf hop, the chain edges carrying the
// hops' delays per corner. The same pass registers LAB-slot anchors (existing pin nodes of the
// SCLR, CEN and CARRY_CHAIN slots of a LAB), gives slot registers on secondary signals and
// dangling slot-register outputs an RE node, pre-registers slot registers of read-only partitions,
// and in early retiming (no routes yet) estimates the routing elements of every net from its
// delay. Also the host-netlist operations that the manager and the slot converters share
// (zero-delay edges, buried nodes found or created by name). Used by the timing-netlist manager,
// its Tcl timing dumps and the engine netlist's expansion pass (rtm_netlist_hipi_utils).
#pragma once

#include <cstddef>
#include <string>

#include "host/device/device/dev_constants.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "host/timing/tdb/tdb_defs.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;
class DYGR_DIE_INFO;
class RTM_EARLY_RETIME;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;
class U2B2_TIMING_UTIL;
class TDB_CORNER;
class TDB_RE_HOP_MANAGER;
namespace HIPI {
class UTIL;
}

// The drivers of global nets (restrictions/rtm_dont_touch_mgr.h builds the set).
using RTM_GLOBAL_NET_DRIVERS = ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *>;

// The host pass. early_data may be null (an empty input-term set).
void tdb_netlist_update_with_res(TDB_NETLIST *tdb_netlist, CMP_FACADE *facade, bool is_early_retiming,
                                 const RTM_GLOBAL_NET_DRIVERS &global_net_drivers, const RTM_EARLY_RETIME *early_data);

// The node's unique fan-in edge (synchronous fan-ins of a register or latch, else all kinds),
// ignoring added edges when skip_added is set, else scc edges; several is set when a second one
// exists. Null when none.
// A host node's name for messages and dumps ("<null>" for none).
std::string rtm_tdb_node_name(const TDB_NETLIST *tdb_netlist, const TDB_NODE *node);

TDB_EDGE *rtm_get_unique_fanin_edge(const TDB_NETLIST *tdb_netlist, const TDB_NODE *node, bool skip_added,
                                    bool &several);
inline TDB_EDGE *tdb_get_unique_fanin_edge(const TDB_NETLIST *tdb_netlist, const TDB_NODE *node, bool &several)
{
    return rtm_get_unique_fanin_edge(tdb_netlist, node, true, several);
}

// An interconnect edge from src to dst: fan-in kind of src's edges into a register or latch
// destination, else combinational; no cell-arc flag, positive, all four delays 0 in every loaded
// corner.
TDB_EDGE *create_zero_delay_edge(TDB_NETLIST *tdb_netlist, TDB_NODE *src, TDB_NODE *dst);
// The combinational (or register) buried node of the atom's cell named name under the atom's
// instance name: found in the cell or created; remove_from_cell takes it out of the cell's lists.
TDB_NODE *tdb_find_or_create_buried_node(CDB_ATOM_NODE *atom, const std::string &name, TDB_NETLIST *tdb_netlist,
                                         bool remove_from_cell);
TDB_NODE *tdb_find_or_create_buried_reg_node(CDB_ATOM_NODE *atom, const std::string &name, TDB_NETLIST *tdb_netlist,
                                             bool remove_from_cell);
// The host RE node of a gid: a buried node of the driver atom named after the routing element
// ("_" in front when the atom's path holds the synthesis separator), out of the cell, registered
// under the gid when register_gid is set.
TDB_NODE *create_tdb_re_node(TDB_NETLIST *tdb_netlist, const DYGR_DIE_INFO *die_info, CDB_ATOM_NODE *atom,
                             DEV_GLOBAL_ID gid, bool register_gid = true);
// Replaces the node's fan-out by one zero-delay edge into the RE node, which takes the fan-out over.
void move_fanouts_to_re_node(TDB_NODE *re_node, TDB_NODE *reg_out_node, TDB_NETLIST *tdb_netlist);

// Interconnect edge search from a cell arc into a sink (see the engine twin): false when found,
// with src, sink and edge replaced.
bool find_ic_fanin_edge(const CDB_ATOM_ITERM *iterm, const TDB_NETLIST *tdb_netlist, TDB_NODE *&src,
                        TDB_NODE *&sink, TDB_EDGE *&edge);

// LAB-slot anchors (host form): true when the node is a LAB-slot anchor (registered under the
// slot's gid unless its kind is disabled) and the pass must skip it.
bool register_lab_hipi_node(TDB_NODE *node, TDB_NETLIST *tdb_netlist, const U2B2_TIMING_UTIL *u2b2,
                            const HIPI::UTIL *util, const DYGR_DIE_INFO *die_info);
// Whether a LAB slot is not considered (the six pti_disable_*hipi* keys); the debug lines follow
// the host pass's switch, or with engine_side the engine pass's.
bool is_disabled_lab_hipi(DEV_GLOBAL_ID gid, const TDB_NETLIST *tdb_netlist, const TDB_NODE *node,
                          const CDB_ATOM_NODE *atom, const HIPI::UTIL *util, const DYGR_DIE_INFO *die_info,
                          bool engine_side = false);

// ---- shared by the host and the engine pass
// The sink term a trace starts from: past slot registers at the sink (their data input) to the
// first flattened fan-out of their register output (the current trace: only while the term has no
// hop; the older one checks the register output has exactly one fan-out).
const CDB_ATOM_ITERM *rtm_real_sink_term(const CDB_ATOM_ITERM *iterm, const TDB_RE_HOP_MANAGER &hops,
                                         bool old_variant, bool debug);
// Drivers of nets that cross a partition boundary (unless
// pti_hipi_expand_res_on_cross_partition_paths), and the number of read-only partitions.
void rtm_collect_cross_partition_sources(ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *> &out);
size_t rtm_count_read_only_partitions();
// Which sinks a pass expands: not global, not driven by a global net or from another partition,
// not read-only; their unique net edge, not cut (with pti_hipi_skip_cut_edges) or added, followed
// back from a cell arc to the interconnect edge.
struct RTM_NET_EDGE_FILTER
{
    const RTM_GLOBAL_NET_DRIVERS *global_drivers = nullptr;
    const ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *> *cross_partition_sources = nullptr;
    bool expand_read_only = false;
};
struct RTM_NET_EDGE_CHOICE
{
    TDB_EDGE *edge = nullptr;
    TDB_NODE *src = nullptr;
    TDB_NODE *sink = nullptr;
    bool is_scc = false;
    bool is_cut = false;
};
// The net edge into the node (which has a connected input term) that a pass rewrites; false when
// the node is skipped, with the reason in the debug log when debug is set (host_form: the host
// pass's wording).
bool rtm_choose_net_edge(const TDB_NETLIST *tdb_netlist, TDB_NODE *node, const RTM_NET_EDGE_FILTER &filter, bool debug,
                         bool host_form, RTM_NET_EDGE_CHOICE &out);

// Block position of an atom's location: a routing gid's element, else its placement block.
bool rtm_atom_block_xy(const CDB_ATOM_NODE *atom, const DYGR_DIE_INFO *die_info, int &x, int &y);

// Delays of a chain edge for a hop (parent and grandparent must exist): the hop's partial sum
// when the grandparent is a root, else its own delays; in ps as the host's (max rise, min rise,
// max fall, min fall) of one corner. Hop delays convert by x 1e12, halves away from zero; the
// no-delay value becomes 0x80000001.
void get_re_hop_edge_delays(TDB_RE_HOP_ID hop, TDB_RE_HOP_ID parent, const TDB_NETLIST *tdb_netlist,
                            const TDB_CORNER *corner, int32_t out[4]);
uint32_t get_re_hop_edge_unateness(TDB_RE_HOP_ID hop, TDB_RE_HOP_ID parent, const TDB_NETLIST *tdb_netlist);
int32_t rtm_re_hop_delay_to_ps(float seconds);
// The delay per estimated routing element of early retiming (INI pti_re_insertion_delay, read and
// checked when the library loads: always at least 1).
int rtm_re_insertion_delay();

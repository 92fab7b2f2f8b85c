// Routing-element expansion of the engine netlist.
#include "tdb/rtm_netlist_hipi_utils.h"

#include <memory>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/device/hipi/hipi_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "host/design/zhd/zhd.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "netlist/rtm_netlist.h"
#include "tdb/rtm_tdb_hipi_utils.h"

namespace {

// The engine pass's own copies of the keys, read when the library loads.
const bool s_force_repop_ea = cfg_is_on("fdrgn_force_repop_ea", true);
// rtm_netlist_update_with_res requires both this key and the one above to be on, and stops at its
// check otherwise.
const bool s_new_repop_ea = cfg_is_on("pti_new_repop_ea", true);
// When on, a cut is flagged just on the edge into the sink and not along the whole new chain.
const bool s_cut_flags_only_on_iterm_edge = cfg_is_on("rtm_hipi_set_cut_flags_only_on_iterm_edge", true);
// Off by default, so SCC flags go on the whole new chain, unlike the cut flags above.
const bool s_scc_flags_only_on_iterm_edge = cfg_is_on("rtm_hipi_set_scc_flags_only_on_iterm_edge", false);

bool verbose() { return RTM_CFG::RTM_NETLIST_EXTRA_VERBOSE; }

// As the arguments are evaluated only in verbose mode, the name lookups in the calls cost nothing
// otherwise.
#define RE_DEBUG(...)                                                                                                  \
    do {                                                                                                               \
        if (verbose())                                                                                                 \
            rtm_dbg_print(__VA_ARGS__);                                                                                \
    } while (0)

// A null atom counts as no slot register, which lets build_res pass the atom of a missing driver.
bool is_slot_register(const CDB_ATOM_NODE *atom) { return atom && CUT_ATOM_UTIL::is_hipi_marked_reg(atom); }

DEV_GLOBAL_ID atom_location(const CDB_ATOM_NODE *atom)
{
    return atom ? static_cast<DEV_GLOBAL_ID>(atom->get_location_index()) : DEV_ILLEGAL_GLOBAL_ID;
}

std::string path_of(const CDB_ATOM_NODE *atom) { return atom ? atom->get_string_hpath() : std::string("<null>"); }

// The facade's family has priority; without a facade the current device is asked, and -1 means
// that neither is available.
int device_family(CMP_FACADE *facade)
{
    if (facade)
        return facade->get_device_family_enum();
    const DEV_DEVICE *dev = DMGR_UTILITY::get_current_device();
    return dev ? dev->get_shape().family : -1;
}

// State handed to the helpers of one run. The pointers are borrowed, and the source set must be
// filled before the node loop, because the helpers test against it.
struct PASS
{
    RTM_NETLIST *nl;
    TDB_NETLIST *tdb;
    const DYGR_DIE_INFO *die;
    const HIPI::UTIL *util;
    ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *> cross_partition_sources;
};

// Whether a LAB slot's controlling net comes from another partition.
bool is_lab_hipi_in_cross_partition_transfer(DEV_GLOBAL_ID gid, const TDB_NODE *node, const CDB_ATOM_NODE *atom,
                                             const PASS &p)
{
    // Up to two drivers are compared with the set, since some slot types are fed through two
    // ports. A missing port or an undriven term leaves its pointer null, which counts as no match.
    const CDB_ATOM_OTERM *first = nullptr, *second = nullptr;
    auto driver = [&](int port) -> const CDB_ATOM_OTERM * {
        const CDB_ATOM_ITERM *t = atom->get_input_term_by_type(port);
        return t ? t->get_source(CDB_TRAVERSE_HIER) : nullptr;
    };
    switch (p.util->get_lab_hipi_type(gid)) {
    case HIPI::LAB_HIPI_TYPE::SCLR:
        if (atom->is_ff()) {
            first = driver(DB_IPORT_SCLR);
            second = driver(31);
        } else {
            RTM_CHECK_TEXT(atom->is_lutram(), "atom->is_lutram()");
            if (!atom->get_input_term_by_type(6))
                return false;
            first = driver(6);
        }
        break;
    case HIPI::LAB_HIPI_TYPE::CEN:
        if (atom->is_ff()) {
            if (!atom->get_input_term_by_type(DB_IPORT_ENA))
                return false;
            first = driver(DB_IPORT_ENA);
        } else {
            RTM_CHECK_TEXT(atom->is_lutram(), "atom->is_lutram()");
            first = driver(41);
            second = driver(42);
        }
        break;
    case HIPI::LAB_HIPI_TYPE::CARRY_CHAIN:
        // The carry chain is judged by the atom's own output term, not by the driver of an input.
        first = atom->get_output_term_by_type(DB_OPORT_CARRY_OUT);
        break;
    default:
        return false;
    }
    if ((first && p.cross_partition_sources.contains(first)) || (second && p.cross_partition_sources.contains(second))) {
        RE_DEBUG("skipping: lab hipi %s [gid %d] involved in cross-partition transfer", rtm_tdb_node_name(p.tdb, node).c_str(),
                 static_cast<int>(gid));
        return true;
    }
    return false;
}

// LAB-slot anchors (engine form).
bool register_lab_hipi_node(TDB_NODE *node, const PASS &p, const U2B2_TIMING_UTIL *u2b2)
{
    // The result tells the main loop whether it is done with this node: true for a LAB anchor,
    // false for a node that still has to go through the other cases.
    if (!node->is_sta_type(TDB_STA_TYPE_OUTPUT_TERM) && !node->get_oterm())
        return false;
    const CDB_ATOM_NODE *atom = node->get_atom();
    if (!atom || atom->get_location_index() < 0 || is_slot_register(atom))
        return false;
    int x = 0, y = 0;
    if (!rtm_atom_block_xy(atom, p.die, x, y))
        return false;
    const std::string full = rtm_tdb_node_name(p.tdb, node);
    // The port is the part after the last tilde: a name ending in "x~y" gives "y", and a name
    // without a tilde is used whole.
    const size_t tilde = full.rfind('~');
    const std::string port = tilde == std::string::npos ? full : full.substr(tilde + 1);
    const DEV_GLOBAL_ID gid = u2b2 ? u2b2->get_lab_hipi_gid(port, x, y) : DEV_ILLEGAL_GLOBAL_ID;
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
        return false;
    // A disabled anchor or one in a cross-partition transfer gets no gid but still returns true,
    // so the main loop does not try to expand it as something else.
    if (is_disabled_lab_hipi(gid, p.tdb, node, atom, p.util, p.die, true) ||
        is_lab_hipi_in_cross_partition_transfer(gid, node, atom, p))
        return true;
    p.nl->set_other_hipi_gid_of_tdb_node(node, gid);
    RE_DEBUG("skipping: lab hipi %s [gid %d]", full.c_str(), static_cast<int>(gid));
    return true;
}

void pre_register(const PASS &p, TDB_NODE *tdb_node, RTM_NODE *node, DEV_GLOBAL_ID gid)
{
    // Three cases follow. If the node already has a gid, it must be this one. If another node
    // holds the gid, it must belong to the same cell and keeps the registration. If the gid is
    // free, the node gets it. The first two are accepted for LAB locations only.
    const DEV_GLOBAL_ID registered = p.nl->get_node_gid(node);
    RTM_NODE *other = p.nl->rtm_node_from_gid(gid);
    if (registered != DEV_ILLEGAL_GLOBAL_ID) {
        RE_DEBUG("Skipping registration of pre-registered node %s", rtm_tdb_node_name(p.tdb, tdb_node).c_str());
        RTM_CHECK_TEXT(registered == gid, "registered_gid == gid");
        RTM_CHECK_TEXT(other == node, "registered_node == rtm_node");
        RTM_CHECK_TEXT(p.util->get_hipi_loc_type(gid) == HIPI::HIPI_LOC_LAB,
                       "hipi_util.get_hipi_loc_type(gid) == HIPI::HIPI_LOC_TYPE::LAB");
    } else if (other) {
        TDB_NODE *other_tdb = other->get_tdb_node();
        RTM_CHECK_TEXT(other_tdb != nullptr, "registered_tdb_node != nullptr");
        RE_DEBUG("Should re-register pre-registered node from %s to %s", rtm_tdb_node_name(p.tdb, other_tdb).c_str(),
                 rtm_tdb_node_name(p.tdb, tdb_node).c_str());
        RTM_CHECK_TEXT(p.util->get_hipi_loc_type(gid) == HIPI::HIPI_LOC_LAB,
                       "hipi_util.get_hipi_loc_type(gid) == HIPI::HIPI_LOC_TYPE::LAB");
        RTM_CHECK_TEXT(other_tdb->get_cell_id() == tdb_node->get_cell_id(),
                       "registered_tdb_node->get_cell_id() == tdb_node->get_cell_id()");
    } else {
        p.nl->set_other_hipi_gid(node, gid);
    }
}

// Engine twin of the host's move_fanouts_to_re_node: the host edits with their mirrors.
void move_fanouts_to_re_node_both(const PASS &p, TDB_NODE *re_node, TDB_NODE *reg_out_node)
{
    RTM_NETLIST *nl = p.nl;
    RTM_NODE *orig = nl->get_rtm_node_of_tdb_node(reg_out_node->get_id());
    RTM_NODE *fresh = nl->get_rtm_node_of_tdb_node(re_node->get_id());
    // Copied first, because swap_src_node changes the fanout list being read.
    std::vector<TDB_EDGE *> edges;
    for (auto it = reg_out_node->begin_fanout(); it != reg_out_node->end_fanout(); ++it)
        edges.push_back(*it);
    bool unmirrored = false;
    for (TDB_EDGE *e : edges) {
        e->swap_src_node(re_node);
        if (RTM_EDGE *m = nl->get_rtm_edge_of_tdb_edge(e->get_id()))
            nl->set_edge_src(m, fresh);
        else
            unmirrored = true;
    }
    // Engine edges that no host edge led to are still on the old node and are moved together here.
    // Both engine nodes must exist for that.
    if (unmirrored) {
        RTM_CHECK_TEXT(orig != nullptr, "orig_rtm_node");
        RTM_CHECK_TEXT(fresh != nullptr, "new_rtm_node");
        nl->move_fanout_edges(orig, fresh);
    }
    // The link from the register output to the routing element is made last. Made earlier, it
    // would be among the moved fanouts and would run from the routing element to itself.
    TDB_EDGE *zero = create_zero_delay_edge(p.tdb, reg_out_node, re_node);
    nl->create_edge_from_tdb_edge(zero);
}

// The engine chain of one net edge; see the host's build_res.
RTM_EDGE *build_res(const PASS &p, const CDB_ATOM_ITERM *iterm, TDB_NODE *sink_tdb, bool &no_chain)
{
    // Follows the route from the sink towards the driver and adds an engine node for each parent
    // hop. For hops h3, h2, h1 and a root, starting at h3, it makes N2 to the sink with hop h3,
    // then N1 to N2 with hop h2. It returns an edge into N1 whose source is still open. A null
    // result means that the chain joined an existing node, or, with no_chain set, that nothing was
    // built.
    RTM_NETLIST *nl = p.nl;
    const TDB_RE_HOP_MANAGER &hops = p.tdb->get_re_hop_manager();
    const CDB_ATOM_OTERM *driver = iterm->get_source(CDB_TRAVERSE_HIER);
    const CDB_ATOM_NODE *src_atom = driver ? driver->get_atom() : nullptr;
    const CDB_ATOM_NODE *dst_atom = iterm->get_atom();
    RE_DEBUG("build_res: iterm %p, tdb %s [%s to %s]", static_cast<const void *>(iterm),
             rtm_tdb_node_name(p.tdb, sink_tdb).c_str(), path_of(src_atom).c_str(), path_of(dst_atom).c_str());
    RE_DEBUG("    original GIDs: oterm: %u iterm: %u", atom_location(src_atom), atom_location(dst_atom));
    RE_DEBUG("    src atom %s dst atom %s", is_slot_register(src_atom) ? "IS HIPI" : "NOT HIPI",
             is_slot_register(dst_atom) ? "IS HIPI" : "NOT HIPI");
    const CDB_ATOM_ITERM *real = rtm_real_sink_term(iterm, hops, false, verbose());
    TDB_RE_HOP_ID hop = hops.get_re_hop_for_iterm(real);
    RE_DEBUG("    starting RE trace with oterm: %u real_iterm: %d", atom_location(src_atom), hop);
    RTM_NODE *previous = nl->get_rtm_node_of_tdb_node(sink_tdb->get_id());
    RTM_NODE *sink = previous;
    const DEV_GLOBAL_ID start_gid = atom_location(dst_atom);
    // For the D input of a slot register, the traced route can begin beyond the register's own
    // location. Hops are then skipped until that location's gid is met.
    bool found_start = !(is_slot_register(dst_atom) && iterm->get_port_type() == DB_IPORT_D);
    bool found_end = false, stitched = false;
    while (hop != TDB_ILLEGAL_ID && !stitched && !found_end) {
        const TDB_RE_HOP_ID parent = hops.get_parent(hop);
        // The topmost hop gets no node of its own; the driver's existing node takes that place
        // when the caller sets the source of the first edge.
        if (parent == TDB_ILLEGAL_ID || hops.get_parent(parent) == TDB_ILLEGAL_ID)
            break;
        const DEV_GLOBAL_ID parent_gid = hops.get_gid(parent);
        RE_DEBUG("        gid=%u display_gid=%u %s", hops.get_gid(hop), parent_gid,
                 p.die ? p.die->get_gid_name(parent_gid).c_str() : "");
        if (!found_start) {
            if (hops.get_gid(hop) != start_gid) {
                RE_DEBUG("        Skipping");
                hop = parent;
                continue;
            }
            RE_DEBUG("        Found starting point %u", start_gid);
            found_start = true;
        }
        // A node already registered under this gid, for example from another sink of the same net,
        // has its upstream part in place. The new branch joins there and the walk ends.
        RTM_NODE *node = nl->rtm_node_from_gid(parent_gid);
        if (node) {
            stitched = true;
        } else {
            node = create_rtm_re_node(nl, nullptr, src_atom, parent_gid);
            RE_DEBUG("        New node: %s", nl->get_node_name(node).c_str());
        }
        // The edge is stored with the hop on its sink side, while the node takes the gid of the
        // parent.
        nl->create_edge(node, previous, hop);
        previous = node;
        if (parent_gid == atom_location(src_atom)) {
            RE_DEBUG("        Found end point %u", parent_gid);
            found_end = true;
        }
        hop = parent;
    }
    // Fails if a D input's route ended without passing the register's location.
    RTM_CHECK_TEXT(found_start, "found_start_point");
    no_chain = false;
    if (stitched) {
        RE_DEBUG("    Found stitch point");
        return nullptr;
    }
    if (previous == sink) {
        no_chain = true;
        return nullptr;
    }
    // The edge is created with both ends open. Its sink is set here and its source by the caller,
    // which checks that the source is still unset.
    RTM_EDGE *e = nl->create_edge(nullptr, nullptr, -1);
    nl->set_edge_dst(e, previous, previous->is_reg_or_latch() ? 1u : 2u);
    return e;
}

void mark_new_res_scc_or_cut(const PASS &p, bool is_scc, bool is_cut, RTM_NODE *driver, RTM_NODE *sink)
{
    RTM_NETLIST *nl = p.nl;
    RE_DEBUG("  marking new nodes because edge is part of %s: %s  ==>  %s", is_scc ? "scc" : "cut",
             nl->get_node_name(driver).c_str(), nl->get_node_name(sink).c_str());
    bool first = true;
    // Goes back from the sink to the driver. For S, N1, N2, T with the default settings, SCC marks
    // the nodes T, N2 and N1 and all three edges, while cut marks just the edge from N2 to T. The
    // driver node gets no flag.
    for (RTM_NODE *node = sink; node != driver; first = false) {
        RTM_CHECK_TEXT(node != nullptr, "check_node != nullptr");
        bool several = false;
        // Passing true ignores added_tpd edges but still follows edges flagged as SCC. That
        // matters where an earlier sink has already marked a shared part of the chain.
        RTM_EDGE *e = rtm_netlist_get_unique_fanin_edge(nl, node, true, several);
        RTM_CHECK_TEXT(!several, "more_than_one == false");
        if (!e)
            break;
        if (is_scc && (first || !s_scc_flags_only_on_iterm_edge)) {
            RE_DEBUG("  marking node/edge as scc: %s / %s", nl->get_node_name(node).c_str(),
                     rtm_edge_to_string(e, *nl).c_str());
            nl->add_node_flags(node, TDB_NODE_FLAG_SCC);
            nl->add_edge_flags(e, RTM_EDGE_FLAG_SCC);
        }
        if (is_cut && (first || !s_cut_flags_only_on_iterm_edge)) {
            RE_DEBUG("  marking edge as cut: %s", rtm_edge_to_string(e, *nl).c_str());
            nl->add_edge_flags(e, RTM_EDGE_FLAG_CUT);
        }
        // With both settings limited to the sink's edge, the rest of the chain would get no flags,
        // so the walk can end.
        if (s_scc_flags_only_on_iterm_edge && s_cut_flags_only_on_iterm_edge)
            break;
        node = nl->get_src_node(e);
    }
}

} // namespace

// Returns the first fanin edge of the node's own kind that passes the filter, or null. The flag
// skip_added switches between two filters: true leaves out added_tpd edges, false leaves out SCC
// edges. On a second match the first edge is still returned, so callers must look at several
// before trusting the result.
RTM_EDGE *rtm_netlist_get_unique_fanin_edge(const RTM_NETLIST *nl, const RTM_NODE *node, bool skip_added, bool &several)
{
    several = false;
    RTM_EDGE *found = nullptr;
    for (auto it = nl->begin_own_fanin(node); it != RTM_NETLIST::end_edges(); ++it) {
        RTM_EDGE *e = *it;
        if (skip_added ? e->is_added_tpd() : e->is_scc())
            continue;
        if (found) {
            several = true;
            break;
        }
        found = e;
    }
    return found;
}

// With a host node, the engine node mirrors it and the gid is registered afterwards. Without one,
// the atom and the gid are given to the engine node directly.
RTM_NODE *create_rtm_re_node(RTM_NETLIST *nl, TDB_NODE *tdb_node, const CDB_ATOM_NODE *atom, DEV_GLOBAL_ID gid)
{
    if (tdb_node) {
        RTM_NODE *n = nl->create_node(tdb_node, nullptr, DEV_ILLEGAL_GLOBAL_ID);
        nl->set_other_hipi_gid(n, gid);
        return n;
    }
    return nl->create_node(nullptr, atom, gid);
}

// Visits the host nodes by id and replaces eligible net edges in the engine with chains of routing
// elements. Each live host node must already have an engine node. LAB anchors, read-only outputs
// and registers without an anchor are dealt with first; what remains with a connected input term
// goes through rtm_choose_net_edge and build_res. The host netlist changes too where a register
// without an anchor gets a node.
void rtm_netlist_update_with_res(RTM_NETLIST *nl, TDB_NETLIST *tdb, CMP_FACADE *facade, bool is_early_retiming,
                                 const RTM_GLOBAL_NET_DRIVERS &global_net_drivers, const RTM_EARLY_RETIME *early_data)
{
    (void)early_data; // early retiming is not supported by this pass
    GEN_PROFILER profile("RTM", "update_netlist_with_res");
    rtm_dbg_print("Adding REs to rtm_netlist");
    RTM_CHECK_TEXT(HIPI::is_hipi_family(device_family(facade)), "HIPI::is_hipi_family(facade->get_base_family_enum())");
    RTM_CHECK_TEXT(nl != nullptr, "rtm_netlist != nullptr");
    RTM_CHECK_TEXT(tdb != nullptr, "tdb_netlist != nullptr");
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    RTM_CHECK_TEXT(device != nullptr, "device != nullptr");
    HIPI::UTIL util(device);
    PASS p{nl, tdb, device->get_die_info(), &util, {}};
    RE_DEBUG("Doing post-tdb netlist creation RE building");

    const bool expand_read_only = cfg_is_on("pti_hipi_expand_read_only_partitions", false);
    rtm_dbg_print("Found %lu read-only partitions (expand_read_only=%d)",
                  static_cast<unsigned long>(rtm_count_read_only_partitions()), expand_read_only ? 1 : 0);
    RTM_CHECK_TEXT(!is_early_retiming, "early retiming re expansion not supported");
    rtm_collect_cross_partition_sources(p.cross_partition_sources);
    rtm_dbg_print("Skipping RE expansion for %u cross-partition nets",
                  static_cast<unsigned>(p.cross_partition_sources.size()));
    // A null pointer turns the global-net filter off, so those nets are expanded as well.
    const RTM_GLOBAL_NET_DRIVERS *globals =
        cfg_is_on("pti_hipi_expand_res_for_global_nets", false) ? nullptr : &global_net_drivers;
    rtm_dbg_print("Skipping RE expansion for %u global nets", static_cast<unsigned>(globals ? globals->size() : 0));
    std::unique_ptr<U2B2_TIMING_UTIL> u2b2 = U2B2_TIMING_UTIL::create_util(device_family(facade));
    RTM_CHECK_TEXT(s_force_repop_ea && s_new_repop_ea, "old re expansion not supported");

    // The bound is taken before the loop, so host nodes that receive ids from this value upward
    // during the pass are not visited.
    const int count = tdb->get_node_count();
    for (int id = 0; id < count; ++id) {
        TDB_NODE *node = tdb->get_live_node(id);
        if (!node)
            continue;
        const std::string name = verbose() ? rtm_tdb_node_name(tdb, node) : std::string();
        RE_DEBUG("Checking %s", name.c_str());
        RTM_NODE *rnode = nl->get_rtm_node_of_tdb_node(id);
        RTM_CHECK_TEXT(rnode != nullptr, "rtm_node != nullptr");
        // Must come before the other cases, since an anchor that has been dealt with must not be
        // expanded as a net sink.
        if (register_lab_hipi_node(node, p, u2b2.get()))
            continue;
        CDB_ATOM_NODE *atom = node->get_atom();
        const CDB_ATOM_OTERM *oterm = node->get_oterm();
        if (!expand_read_only && (oterm || node->is_sta_type(TDB_STA_TYPE_OUTPUT_TERM)) && atom &&
            !atom->is_modifiable() && atom->get_location_index() >= 0) {
            // Read-only logic is not expanded, but a slot register in it still has its location
            // registered, so the engine can find the node by gid.
            if (is_slot_register(atom))
                pre_register(p, node, rnode, atom_location(atom));
            RE_DEBUG("skipping: read-only");
            continue;
        }
        if (oterm && atom && (atom->is_modifiable() || expand_read_only) && atom->get_location_index() >= 0 &&
            is_slot_register(atom) && util.get_hipi_loc_type(atom_location(atom)) == HIPI::HIPI_LOC_LAB) {
            const DEV_GLOBAL_ID gid = atom_location(atom);
            // A single fanout to a node with the register's own gid shows that the routing element
            // is already in place, so a second one must not be made.
            RTM_EDGE *only = nl->count_fanout_edges(rnode) == 1 ? *nl->begin_fanout(rnode) : nullptr;
            if (only && nl->get_node_gid(nl->get_dst_node(only)) == gid) {
                RE_DEBUG("Skipping registration of secondary-signal hipi already registered %s", name.c_str());
            } else {
                RTM_CHECK_TEXT(nl->rtm_node_from_gid(gid) == nullptr && tdb->get_node_for_re_gid(gid) == nullptr,
                               "rtm_netlist->rtm_node_from_gid(gid) == nullptr");
                // The host node, its engine node and the fanout move have to come in this order,
                // because the move looks up the engine node through the host node.
                TDB_NODE *re = create_tdb_re_node(tdb, p.die, atom, gid, RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES);
                create_rtm_re_node(nl, re, atom, gid);
                move_fanouts_to_re_node_both(p, re, node);
                RE_DEBUG("Found second-signal HIPI with no anchor: %s. Created RE node %s", name.c_str(),
                         rtm_tdb_node_name(tdb, re).c_str());
            }
        }
        const CDB_ATOM_ITERM *iterm = node->get_iterm();
        if (!iterm || !iterm->is_connected()) {
            // A slot register whose output drives nothing has no net edge to expand. If its gid is
            // still free in both netlists, it gets an engine-only routing element behind it, so
            // that the location has a node.
            if (oterm && node->fanout_edges_empty()) {
                RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
                const DEV_GLOBAL_ID gid = atom_location(atom);
                if (is_slot_register(atom) && (atom->is_modifiable() || expand_read_only) &&
                    gid != DEV_ILLEGAL_GLOBAL_ID && !tdb->get_node_for_re_gid(gid) && !nl->rtm_node_from_gid(gid)) {
                    RTM_NODE *re = create_rtm_re_node(nl, nullptr, atom, gid);
                    nl->create_edge(rnode, re, -1);
                    RE_DEBUG("Found dangling HIPI oterm on atom %s. Created RE node %s", path_of(atom).c_str(),
                             nl->get_node_name(re).c_str());
                }
            }
            RE_DEBUG("skipping unconnected iterm: %s (%lu)", name.c_str(),
                     static_cast<unsigned long>(node->fanin_edges_size(node->own_fanin_type())));
            continue;
        }
        const RTM_NET_EDGE_FILTER filter{globals, &p.cross_partition_sources, expand_read_only};
        RTM_NET_EDGE_CHOICE choice;
        // False leaves the net edge and its engine mirror as they are.
        if (!rtm_choose_net_edge(tdb, node, filter, verbose(), false, choice))
            continue;
        TDB_EDGE *edge = choice.edge;
        TDB_NODE *src = choice.src, *sink = choice.sink;
        const bool is_scc = choice.is_scc, is_cut = choice.is_cut;
        RTM_EDGE *mirror = nl->get_rtm_edge_of_tdb_edge(edge->get_id());
        RTM_CHECK_TEXT(mirror != nullptr, "rtm_edge != nullptr");
        bool no_chain = false;
        RTM_EDGE *first = build_res(p, iterm, sink, no_chain);
        if (no_chain)
            continue; // the net edge and its mirror stay with their delay
        RTM_NODE *rsrc = nl->get_rtm_node_of_tdb_node(src->get_id());
        // Null means that the chain joined an existing node, whose connection to the driver is
        // already there.
        if (first) {
            RTM_CHECK_TEXT(first->get_src_id() == -1, "rtm_edge->get_src_node() == nullptr");
            nl->set_edge_src(first, rsrc);
        }
        // The direct edge has to go before the marking below. With it still in place the sink
        // would have two fanin edges, and the uniqueness check in mark_new_res_scc_or_cut would
        // fail.
        nl->delete_edge(mirror);
        // The replaced edge carried these properties, so they have to be put on the chain that now
        // stands for it.
        if (is_scc || is_cut) {
            if (!rsrc)
                RTM_INTERNAL_ERROR("no RTM node for src TDB node %s", rtm_tdb_node_name(tdb, src).c_str());
            mark_new_res_scc_or_cut(p, is_scc, is_cut, rsrc, nl->get_rtm_node_of_tdb_node(sink->get_id()));
        }
    }
    // Set once the loop is through, even if no edge needed a chain.
    nl->set_has_hipi_res(true);
}

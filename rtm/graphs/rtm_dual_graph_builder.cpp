// Dual-graph builder: classification, slot register numbers and construction from committed
// emitter-accepter sets.
#include "graphs/rtm_dual_graph_builder.h"

#include <algorithm>
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/partitioner.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_text.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "flow/rtm_flow_state.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_must_register.h"
#include "device/rtm_node_capacity.h"
#include "netlist/rtm_ram.h"
#include "restrictions/rtm_skip.h"
#include "restrictions/rtm_synchronizer.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "timing/rtm_variable_latency.h"
#include "device/rtm_vlat_info.h"

namespace {

// Bits 14, 15 and 16 of the node flags; one set bit is enough for rnl_node_has_register_kind_bits.
constexpr uint32_t REGISTER_KIND_BITS = 0x1c000u;

bool rtm_debug_level_2()
{
    return MSG_D::debug_level("RTM") >= 2;
}

// Shared by all builders in the process. Being atomic, it gives builds that finish at the same
// time different dump numbers.
std::atomic<int> s_racad_dump_counter{0};

} // namespace

// ---------------------------------------------------------------------------------------------
// Retimability predicates

bool is_unvisitable_rtm_edge(const RTM_EDGE *edge, const RTM_NETLIST &nl)
{
    // An edge into a register is judged by the lowest edge-kind bit alone, even when it is marked
    // SCC. Other edges, including those without a destination node, are unvisitable exactly when
    // they are SCC edges.
    const RTM_NODE *dst = nl.get_dst_node(edge);
    if (dst && dst->is_reg())
        return (edge->get_flags() & (1u << RTM_EDGE_KIND_SHIFT)) == 0;
    return edge->is_scc();
}

// The same rule as for engine edges, read from the timing netlist's flag words. Both versions must
// change together, because is_unvisitable_rnl_edge picks one by the edge's origin and callers
// expect the same answer.
bool is_unvisitable_tdb_edge(const TDB_EDGE *edge, const TDB_NETLIST &nl)
{
    const TDB_NODE *dst = nl.get_live_node(edge->get_dst_id());
    if (dst && (dst->get_flags() & RTM_NODE_FLAG_REGISTER))
        return (edge->get_flags() & (1u << RTM_EDGE_KIND_SHIFT)) == 0;
    return (edge->get_flags() & RTM_EDGE_FLAG_SCC) != 0;
}

bool is_unvisitable_rnl_edge(RNL_EDGE edge, const RTM_RNL_NETLIST &view)
{
    if (edge.is_rtm())
        return is_unvisitable_rtm_edge(edge.rtm(), *view.get_rtm_netlist());
    return is_unvisitable_tdb_edge(edge.tdb(), *view.get_tdb_netlist());
}

// Goes from the node to its keeper slot and from there to the edge. The slot must already have an
// edge in the graph, otherwise the check trips.
int8_t rtm_get_slot_rdg_edge_capacity(RNL_NODE node, const RTM_DUAL_GRAPH &graph, const RTM_HIPI_SLOT_MGR &mgr)
{
    const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(node, mgr);
    const RDG_EDGE_ID edge_id = graph.get_rdg_edge_id_of_slot_id(slot.get_id());
    RTM_CHECK_TEXT(edge_id != RDG_INVALID_EDGE_ID && graph.is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
    return static_cast<int8_t>(graph.get_edge(edge_id).get_reg_capacity());
}

bool rnl_node_has_register_kind_bits(RNL_NODE node)
{
    return (node.get_flags() & REGISTER_KIND_BITS) != 0;
}

// Cut and SCC are tested on top of the caller's mask, so even mask 0 rejects a cut edge. A null
// record gives false, so false does not prove that a flag is set.
bool tdb_record_flags_clear(const TDB_EDGE *edge, uint32_t mask)
{
    return edge && (edge->get_flags() & (mask | RTM_EDGE_FLAG_CUT | RTM_EDGE_FLAG_SCC)) == 0;
}

bool tdb_record_flags_clear(const TDB_NODE *node, uint32_t mask)
{
    return node && (node->get_flags() & (mask | RTM_EDGE_FLAG_CUT | RTM_EDGE_FLAG_SCC)) == 0;
}

// A clock-as-data arc returns true before either output is written. Callers that pass pointers
// must therefore initialise both flags to false, as node_has_vlat_edge does.
bool rtm_skip_is_skip_edge(const RTM_SKIP &skip, RNL_EDGE edge, bool *is_variable_latency, bool *is_deadend)
{
    const RTM_RNL_NETLIST &view = *skip.get_hipi_slot_mgr()->get_rnl_netlist();
    if (RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH && rnl_is_clk_as_data_arc_in_non_ff(edge, view))
        return true;
    // True in depopulation mode, whenever the general extended-cut option is off, and in
    // prediction mode unless the prediction's own option is on. With both options on and no
    // depopulation, it is false in prediction as well.
    bool extended_cut_off =
        (skip.is_prediction_mode() && !RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS_RACAD) ||
        skip.is_depopulation_mode() || !RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS;
    return skip.skip_rnl_edge(edge, extended_cut_off, false, true, false, is_variable_latency, is_deadend);
}

// Finds the variable-latency kind of an edge from the RAM mode around it, the path it lies on and
// the search direction. The result is a bit position for m_vlat_types, or NO_VLAT when the edge
// marks nothing.
int get_ram_vlat_type_of_edge(RNL_EDGE edge, int dir, const RTM_HIPI_SLOT_MGR &mgr)
{
    RTM_RAM_MODE mode = rtm_get_ram_mode_of_edge(edge, &mgr);
    // An edge outside every RAM (also one the engine made, a routing element's, that mirrors no
    // host edge) needs no host edge: its answer is the unsupported mode's.
    if (mode == RTM_RAM_MODE_UNSUPPORTED)
        return NO_VLAT;
    // The path tests below take the timing edge, so an edge inside a supported RAM must have one.
    const TDB_EDGE *tdb_edge = mgr.get_rnl_netlist()->get_tdb_edge(edge);
    RTM_CHECK_TEXT(tdb_edge != nullptr, "tdb_edge != nullptr");
    // The direction fixes both candidates up front: a forward search can yield OUT_VLAT or
    // RAM_WRITE_VLAT, a backward one IN_VLAT or RAM_READ_VLAT.
    const int plain = dir == FORWARD_TRAVERSAL ? OUT_VLAT : IN_VLAT;
    const int ram = dir == FORWARD_TRAVERSAL ? RAM_WRITE_VLAT : RAM_READ_VLAT;
    switch (mode) {
    case RTM_RAM_MODE_UNSUPPORTED:
        return NO_VLAT;
    // Three outcomes: the write-to-read path gets the RAM kind, the read-to-write path gets none,
    // and the other edges get the plain kind. The write-to-read test comes first and wins if both
    // would hold.
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_BRAM:
        if (rtm_edge_on_write_to_read_path(tdb_edge, &mgr))
            return ram;
        return rtm_edge_on_read_to_write_path(tdb_edge, &mgr) ? NO_VLAT : plain;
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_LUTRAM:
        return rtm_edge_on_write_to_read_path(tdb_edge, &mgr) ? ram : plain;
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM_PACKED_OREG:
        return rtm_edge_on_read_to_write_path(tdb_edge, &mgr) ? NO_VLAT : plain;
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_BRAM:
    case RTM_RAM_MODE_TRUE_DUAL_PORT_IO_CLKS_BRAM:
        return rtm_edge_on_out_to_in_reg_path(tdb_edge, &mgr) ? NO_VLAT : plain;
    // An edge joining the buried pair counts for the backward search only, as RAM_READ_VLAT; the
    // forward search gets NO_VLAT for the same edge, so RAM_WRITE_VLAT does not arise in this
    // mode.
    case RTM_RAM_MODE_TRUE_DUAL_PORT_AB_CLKS_BRAM:
        if (rtm_edge_joins_buried_pair(tdb_edge, &mgr))
            return dir == BACKWARD_TRAVERSAL ? RAM_READ_VLAT : NO_VLAT;
        return plain;
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM:
    default:
        return plain;
    }
}

int get_vlat_type_of_skipped_edge(RNL_EDGE edge, int dir, const RTM_SKIP &skip, const RTM_HIPI_SLOT_MGR &mgr)
{
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    // The near node is the one on the searching side: the source going forward, the destination
    // going backward.
    RNL_NODE near = dir == FORWARD_TRAVERSAL ? view.get_src_node(edge) : view.get_dst_node(edge);
    // With RTM_SKIP_USELESS_NODES on, this test is left out. With it off, an edge leaving a
    // useless node must not turn its set into a variable-latency one.
    if (!near.is_null() && !RTM_CFG::RTM_SKIP_USELESS_NODES && skip.is_useless_node(near)) {
        if (RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE && rtm_debug_level_2())
            rtm_dbg_print("src/dst skipped; not marking %s -> %s as vlat",
                          rnl_node_name(view.get_src_node(edge), view).c_str(),
                          rnl_node_name(view.get_dst_node(edge), view).c_str());
        return NO_VLAT;
    }
    // Without the dual-clock RAM option, the RAM mode is not consulted and the direction alone
    // decides the kind.
    if (RTM_CFG::RTM_ENABLE_FF_OF_DUAL_CLOCK_RAMS)
        return get_ram_vlat_type_of_edge(edge, dir, mgr);
    return dir == FORWARD_TRAVERSAL ? OUT_VLAT : IN_VLAT;
}

// True as soon as one edge on the chosen side is a variable-latency edge, and also when every edge
// there is a dead end. Two dead ends give true, a dead end plus an ordinary edge gives false, and
// no edges at all gives true.
bool node_has_vlat_edge(RNL_NODE node, const RTM_RNL_NETLIST &view, const std::vector<uint8_t> &is_skipped_edge,
                        const std::vector<uint8_t> &is_non_retimable_edge, const RTM_SKIP &skip, bool fanout_side)
{
    bool result = true;
    RNL_EDGE_RANGE range = fanout_side ? view.fanout_edges(node) : view.fanin_edges(node);
    for (RNL_EDGE edge : range) {
        const size_t id = static_cast<size_t>(edge.get_id());
        bool dead = false;
        bool tested_dead = false;
        // The flag arrays only say that an edge is skipped, not why, so the skip test runs again
        // to get the reason. Clock-as-data arcs are left out because that test returns early for
        // them without a reason.
        if (id < is_skipped_edge.size() && is_skipped_edge[id] &&
            !(RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH &&
              rnl_is_clk_as_data_arc_in_non_ff(edge, view))) {
            bool vlat = false;
            bool deadend = false;
            bool skipped = rtm_skip_is_skip_edge(skip, edge, &vlat, &deadend);
            if (skipped && vlat)
                return true;
            tested_dead = true;
            dead = skipped && deadend;
        }
        // Repeats the call with which classify_netlist set the non-retimable flag, this time
        // asking for the variable-latency answer. Edges just found to be dead ends are passed
        // over.
        if ((!tested_dead || !dead) && id < is_non_retimable_edge.size() && is_non_retimable_edge[id]) {
            bool vlat = false;
            if (skip.skip_rnl_edge(edge, true, true, false, false, &vlat, nullptr) && vlat)
                return true;
        }
        // One edge that is no dead end settles the fallback at false, but the loop goes on since a
        // later edge may still be a variable-latency edge.
        result = result && dead;
    }
    return result;
}

// Decides whether a flip-flop or routing-register site borders a variable-latency region;
// compute_edge_params then keeps its register there. Other site types and keepers that are not
// registers give false.
bool is_vlat_boundary_keeper(RNL_NODE keeper, int anchor_id, const RTM_RNL_NETLIST &view,
                             const std::vector<uint8_t> &is_skipped_edge,
                             const std::vector<uint8_t> &is_non_retimable_edge, const RTM_SKIP &skip,
                             const RTM_HIPI_SLOT_MGR &mgr)
{
    if (keeper.is_null() || !keeper.is_reg() || anchor_id == -1)
        return false;
    uint8_t type = mgr.get_keeper_byte_of_anchor(anchor_id);
    if (type != RTM_NODE_TYPE_FF && type != RTM_NODE_TYPE_RE)
        return false;
    // Having edges on both sides and a qualifying side on neither is what rules a keeper out. A
    // keeper with no fanin or no fanout at all is therefore a boundary.
    if (!view.fanin_edges_empty(keeper) && !view.fanout_edges_empty(keeper) &&
        !node_has_vlat_edge(keeper, view, is_skipped_edge, is_non_retimable_edge, skip, true) &&
        !node_has_vlat_edge(keeper, view, is_skipped_edge, is_non_retimable_edge, skip, false))
        return false;
    if (RTM_CFG::RTM_DEPOP_SANITY_CHECKS && !RTM_CFG::RTM_DISABLE_VLAT_DEPOP_CHECK) {
        // A routing-register flip-flop placed by depopulation must not sit on a variable-latency
        // edge; reported, and the keeper stays a boundary.
        RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(anchor_id);
        const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
        // Looks for registers that sit in place: an original flip-flop that is no placeholder, or
        // a pre-placed routing register. The exemptions below then drop atoms that may not be
        // altered and single-fanout cases before anything is reported.
        const bool placed = (slot.get_type() == RTM_NODE_TYPE_FF && slot.is_original_ff_register() &&
                             !slot.is_hipi_placeholder()) ||
                            (slot.get_type() == RTM_NODE_TYPE_RE && slot.is_hipi_pre_placed());
        if (placed && atom && !rtm_atom_is_retimer_no_touch(atom) && atom->is_modifiable() &&
            !CUT_ATOM_UTIL::is_latch_marked_reg(atom) && !rtm_cfg_partition_forced_writable &&
            !rtm_is_hipi_reg_with_single_lcell_fanout(atom))
            MSG_INTERNAL_ERROR::report_warning_varg("RTM", __FILE__, __LINE__,
                                                    "ERROR in Depop Flow: Found a HIPI FF %s with VLAT edge",
                                                    rnl_node_name(keeper, view).c_str());
    }
    return true;
}

bool is_single_clock_ram_bridge_node(RNL_NODE node, const RTM_HIPI_SLOT_MGR &mgr)
{
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS,
                   "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    // Each loop keeps the last edge it sees. That is enough, because the result needs exactly one
    // edge per side, and then the last is also the only one.
    RNL_EDGE out_edge, in_edge;
    int outs = 0, ins = 0;
    for (RNL_EDGE e : view.fanout_edges(node)) {
        out_edge = e;
        ++outs;
    }
    for (RNL_EDGE e : view.fanin_edges(node)) {
        in_edge = e;
        ++ins;
    }
    return outs == 1 && ins == 1 && rtm_is_ram_internal_edge(out_edge, &mgr) && rtm_is_ram_internal_edge(in_edge, &mgr);
}

bool rtm_atom_feeds_only_lutram_ports(const CDB_ATOM_NODE *atom)
{
    if (!rtm_atom_is_lab_or_hipi_ff(atom))
        return false;
    const CDB_ATOM_OTERM *q = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
    if (!q)
        return false;
    // One null terminal, other port type or destination that is not a LUTRAM ends the walk with
    // false. A register output with no fanout passes.
    for (const CDB_ATOM_ITERM *iterm : q->fanout(CDB_TRAVERSE_HIER)) {
        if (!iterm)
            return false;
        int port = static_cast<int>(iterm->get_port_type());
        if (port != 83 && port != 95)
            return false;
        const CDB_ATOM_NODE *dst = iterm->get_atom();
        if (!dst || !dst->is_lutram())
            return false;
    }
    return true;
}

// Tells whether the set's only in-edge comes from a block's internal register site (RAM, LUTRAM or
// MAC), or from a routing register feeding LUTRAM ports alone. Such sets escape the
// output-constant mark and the bit46 mark.
bool rdg_node_is_fed_by_single_block_slot(const RDG_NODE &node, const RTM_DUAL_GRAPH &graph,
                                          const RTM_HIPI_SLOT_MGR &mgr)
{
    if (node.m_in_end - node.m_in_begin != 1)
        return false;
    const RDG_EDGE &edge = graph.get_edge(*node.begin_in_edges(graph));
    // A slot id is the node id of the site's anchor, so it can be looked up in the netlist
    // directly.
    RNL_NODE anchor = mgr.get_rnl_netlist()->get_node(static_cast<int>(edge.get_hipi_slot_id()));
    if (anchor.is_null())
        return false;
    RTM_HIPI_SLOT slot = mgr.make_slot(anchor);
    CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
    if (!atom)
        return false;
    if (slot.get_type() == RTM_NODE_TYPE_BURIED)
        return atom->is_ram() || atom->is_lutram() || CUT_HIPI_UTIL::is_a_mac(atom);
    if (slot.get_type() == RTM_NODE_TYPE_RE)
        return rtm_atom_feeds_only_lutram_ports(atom);
    return false;
}

// Variable-latency nodes lose the two useless-node reasons on their neighbouring slots and return
// without a constant mark. Other nodes may get the constant mark when one side of the set is
// empty. The variable-latency bits must be complete before the call, or the wrong branch runs.
void rdg_node_mark_constant_dont_touch(const RDG_NODE &node, RTM_DONT_TOUCH_MGR &dt_mgr, const RTM_DUAL_GRAPH &graph,
                                       const RTM_HIPI_SLOT_MGR &mgr, const std::vector<uint32_t> &e,
                                       const std::vector<uint32_t> &a)
{
    if (node.m_vlat_types != 0) {
        auto visit = [&](RDG_EDGE_ID edge_id) {
            RTM_CHECK_TEXT(graph.is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
            int slot_id = static_cast<int>(graph.get_edge(edge_id).get_hipi_slot_id());
            if (!dt_mgr.has_slot_dont_touch(slot_id))
                return;
            RTM_DONT_TOUCH &dt = dt_mgr.find_slot_dont_touch_by_id(slot_id);
            dt.m_types.reset(RTM_DT_REASON_USELESS_NODE_1);
            dt.m_types.reset(RTM_DT_REASON_USELESS_NODE_2);
            // An entry whose reasons are all gone no longer counts as don't-touch; the prediction
            // and depopulation managers drop it, the others keep it empty.
            const bool empty = dt.m_types.none();
            // The text is built before the possible removal below, since the entry can no longer
            // be read after it.
            const std::string text = !empty && RTM_CFG::RTM_DONT_TOUCH_VERBOSE && rtm_debug_level_2()
                                         ? dt.to_string(&mgr, mgr.get_tdb_netlist(), nullptr, false)
                                         : std::string("removed");
            if (empty && dt_mgr.is_node_mode())
                dt_mgr.remove_empty_dont_touches(dt); // dt is gone from here on
            if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE && rtm_debug_level_2())
                rtm_dbg_print("vlat rdg_node %d has USELESS DT on %s: %s", node.get_id(),
                              mgr.get_slot_from_slot_id(slot_id).get_string(mgr).c_str(), text.c_str());
        };
        for (auto it = node.begin_in_edges(graph); it != node.end_in_edges(graph); ++it)
            visit(*it);
        for (auto it = node.begin_out_edges(graph); it != node.end_out_edges(graph); ++it)
            visit(*it);
        return;
    }
    // A set is open when it has no emitters or no accepters: emitters {} with accepters {5} is
    // open, {3} with {5} is not.
    const bool open = e.empty() || a.empty();
    // With constant retiming off, every open set is pinned. With it on but output constants off,
    // only sets without out-edges are pinned, and those fed by a single block slot stay free; a
    // set that lacks just its emitters is then left alone.
    if (!RTM_CFG::RTM_RETIME_CONSTANTS && open) {
        dt_mgr.add_rdg_node_dont_touch_bit34(node.get_id());
        if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE && rtm_debug_level_2())
            rtm_dbg_print("Add CONSTANT DT for RDG node %u because of RTM_RETIME_CONSTANTS=off",
                          static_cast<unsigned>(node.get_id()));
    } else if (!RTM_CFG::RTM_RETIME_OUTPUT_CONSTANTS_ILLEGAL_POF && node.out_edges_empty() &&
               !rdg_node_is_fed_by_single_block_slot(node, graph, mgr) && open) {
        dt_mgr.add_rdg_node_dont_touch_bit34(node.get_id());
        if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE && rtm_debug_level_2())
            rtm_dbg_print("Add CONSTANT DT for RDG node %u because of RTM_RETIME_OUTPUT_CONSTANTS=off",
                          static_cast<unsigned>(node.get_id()));
    }
}

// The node must already carry an IN_VLAT or OUT_VLAT bit, so callers set the bit first and record
// the edge afterwards.
void add_vlat_edge_to_info(RTM_VLAT_INFO *vlat_info, const RDG_NODE &node, RNL_EDGE edge, int vlat_type)
{
    RTM_CHECK_TEXT(vlat_info != nullptr, "vlat_info");
    RTM_CHECK_TEXT(!edge.is_null(), "rnl_edge");
    RTM_CHECK_TEXT(node.is_variable_latency_type(IN_VLAT) || node.is_variable_latency_type(OUT_VLAT),
                   "rdg_node.is_variable_latency_type(IN_VLAT) || rdg_node.is_variable_latency_type(OUT_VLAT)");
    vlat_info->add_vlat_node(edge, static_cast<uint32_t>(node.get_id()), static_cast<RTM_VLAT_TYPE>(vlat_type));
}

// ---------------------------------------------------------------------------------------------
// Committed sets

void EA_SEARCH_SCRATCH::commit(uint32_t key, bool from_accepters, EA_SET_RECORD record)
{
    // Edges are numbered in the order in which these lists are walked, so sorting makes the
    // numbering independent of the order in which the search found the keepers.
    std::sort(record.emitters.begin(), record.emitters.end());
    std::sort(record.accepters.begin(), record.accepters.end());
    std::sort(record.internals.begin(), record.internals.end());
    // Index 1 holds the sets found from accepters, index 0 the others. Committing the same key
    // again on the same side replaces the earlier record.
    committed[from_accepters ? 1 : 0][key] = std::move(record);
}

// ---------------------------------------------------------------------------------------------
// Builder

RTM_DUAL_GRAPH_BUILDER::RTM_DUAL_GRAPH_BUILDER(RTM_DUAL_GRAPH *rdg, const RTM_VARIABLE_LATENCY *variable_latency,
                                               const RTM_SYNCHRONIZER *synchronizer, const RTM_SKIP *skip,
                                               RTM_DONT_TOUCH_MGR *dt_mgr, const RTM_ZSF *zsf,
                                               const RTM_NODE_CAPACITY *node_capacity,
                                               const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, bool racad_mode,
                                               bool depopulation_mode, RTM_VLAT_INFO *vlat_info,
                                               std::vector<int> *node_map, bool early_retime_mode,
                                               const RTM_ADD_PIPELINING_GROUP_MAP *add_pipelining_mgr)
    : m_rdg(rdg), m_skip(skip), m_dt_mgr(dt_mgr), m_zsf(zsf), m_node_capacity(node_capacity),
      m_hipi_slot_mgr(hipi_slot_mgr), m_racad_mode(racad_mode), m_depopulation_mode(depopulation_mode),
      m_vlat_info(vlat_info), m_variable_latency(variable_latency), m_synchronizer(synchronizer),
      m_node_map(node_map), m_add_pipelining_mgr(add_pipelining_mgr), m_early_retime_mode(early_retime_mode)
{
    // The graph and the slot manager are required, and the checks come first because view() below
    // already goes through the slot manager. The skip rules, don't-touch manager, synchronizer,
    // latency info and node map may be null and are tested where the build uses them.
    RTM_ASSERT(m_rdg != nullptr);
    RTM_ASSERT(m_hipi_slot_mgr != nullptr);
    const size_t nodes = static_cast<size_t>(view().get_node_count());
    const size_t edges = static_cast<size_t>(view().get_edge_count());
    m_is_useless_node.assign(nodes, 0);
    m_is_unvisitable_edge.assign(edges, 0);
    m_is_scc_edge.assign(edges, 0);
    m_is_skipped_edge.assign(edges, 0);
    m_is_non_retimable_edge.assign(edges, 0);
}

const RTM_RNL_NETLIST &RTM_DUAL_GRAPH_BUILDER::view() const
{
    return *m_hipi_slot_mgr->get_rnl_netlist();
}

RNL_NODE RTM_DUAL_GRAPH_BUILDER::view_node(uint32_t id) const
{
    return view().get_node(static_cast<int>(id));
}

// Fills the per-node and per-edge flags in one pass over all ids. The arrays are sized again here
// because the netlist may have grown since construction. It has to run before edge parameters are
// computed, as the boundary-keeper test reads the flags.
void RTM_DUAL_GRAPH_BUILDER::classify_netlist()
{
    const RTM_RNL_NETLIST &v = view();
    const int nodes = v.get_node_count();
    const int edges = v.get_edge_count();
    m_is_useless_node.assign(static_cast<size_t>(nodes), 0);
    m_is_unvisitable_edge.assign(static_cast<size_t>(edges), 0);
    m_is_scc_edge.assign(static_cast<size_t>(edges), 0);
    m_is_skipped_edge.assign(static_cast<size_t>(edges), 0);
    m_is_non_retimable_edge.assign(static_cast<size_t>(edges), 0);
    {
        GEN_PROFILER profiler("RTM", "Is useless node");
        for (int id = 0; id < nodes; ++id) {
            RNL_NODE n = v.get_node(id);
            // Ids are not dense: null and freed entries keep flag 0 and must not reach the
            // predicates.
            if (n.is_null() || (n.is_rtm() && n.rtm()->is_free()))
                continue;
            m_is_useless_node[id] = RTM_CFG::RTM_SKIP_USELESS_NODES && m_skip && m_skip->is_useless_node(n);
        }
    }
    GEN_PROFILER profiler("RTM", "Is non retimable edge");
    for (int id = 0; id < edges; ++id) {
        RNL_EDGE e = v.get_edge(id);
        if (e.is_null() || (e.is_rtm() && e.rtm()->is_free()))
            continue;
        m_is_unvisitable_edge[id] = is_unvisitable_rnl_edge(e, v);
        m_is_scc_edge[id] = e.is_scc();
        // Without skip rules both flags stay 0. The two calls use different settings, so an edge
        // can be non-retimable without being skipped.
        if (m_skip) {
            m_is_skipped_edge[id] = rtm_skip_is_skip_edge(*m_skip, e);
            m_is_non_retimable_edge[id] = m_skip->skip_rnl_edge(e, true, true, false, false);
        }
    }
}

// Works out the count, capacity and minimum of one register site. The caller must have set
// params.slot_id, since the kind and the minimum depend on it; the other three values are
// overwritten.
void RTM_DUAL_GRAPH_BUILDER::compute_edge_params(RNL_NODE keeper, RDG_EDGE_PARAMS &params) const
{
    const int holds = (keeper.get_flags() & RTM_NODE_FLAGS_REG_OR_LATCH) ? 1 : 0;
    const int slot_id = static_cast<int32_t>(params.slot_id);
    const uint8_t kind = slot_id == -1 ? 0 : m_hipi_slot_mgr->get_keeper_byte_of_anchor(slot_id);
    params.count = holds;
    params.capacity = m_hipi_slot_mgr->visit_node_by_type(false, keeper, m_node_capacity);

    // The first matching rule sets the minimum. Synchronizer slots take the configured value even
    // when empty, while the rules using holds keep a present register without demanding one on an
    // empty site. With count 1 and minimum 1, moving r(v) from 0 to 1 would leave 0 registers on u
    // -> v, which is below the minimum.
    if (m_synchronizer && m_synchronizer->get_synchronizer_slots().contains(params.slot_id))
        params.min = RTM_CFG::RTM_MIN_REG_PER_VARIABLE_LATENCY_SLOT;
    else if (m_synchronizer && m_synchronizer->get_ct_source_slots().contains(params.slot_id))
        params.min = holds;
    else if (RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS && m_variable_latency &&
             (m_variable_latency->is_vlat_in(keeper, false) || m_variable_latency->is_vlat_out(keeper, false)))
        params.min = holds;
    else if (RTM_CFG::RTM_MIN_REG_FOR_ALL_VLAT_OR_DEADEND_EDGES && m_skip &&
             is_vlat_boundary_keeper(keeper, slot_id, view(), m_is_skipped_edge, m_is_non_retimable_edge, *m_skip,
                                     *m_hipi_slot_mgr))
        params.min = holds;
    else
        params.min = rtm_is_must_register_node(keeper, slot_id, m_hipi_slot_mgr, m_early_retime_mode) ? 1 : 0;

    // Extra pipeline registers are added only in the main flow, not in prediction or depopulation,
    // and only on flip-flop sites.
    if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING && !m_racad_mode && !m_depopulation_mode && kind == RTM_NODE_TYPE_FF) {
        RTM_CHECK_TEXT(m_add_pipelining_mgr != nullptr, "add_pipelining_mgr");
        // An engine node without a timing node has no atom to ask.
        const TDB_NODE *tdb_node = view().get_tdb_node(keeper);
        const CDB_ATOM_NODE *atom = tdb_node ? tdb_node->get_atom() : nullptr;
        int32_t value = 0;
        std::string group;
        if (atom && atom->is_modifiable() &&
            get_add_pipelining_group(m_zsf, atom->get_instance_name(), value, group) &&
            m_hipi_slot_mgr->get_slot_from_slot_id(slot_id).is_plain_ff() && holds == 1) {
            // The number of added registers comes from the group's entry in the map, which must
            // exist. The value read from this atom's assignment is only used in messages.
            auto it = m_add_pipelining_mgr->find(group);
            RTM_CHECK_TEXT(it != m_add_pipelining_mgr->end(), "get_ret");
            const int32_t group_value = it->second.m_value;
            rtm_dbg_print("Found add_pipelining zsf %d on %s; add_pipelining group = %s; group value = %d", value,
                          rnl_node_name(keeper, view()).c_str(), group.c_str(), group_value);
            // A site holding 1 register in a group of value 3 starts with 4. A group value of 200
            // would give 201, which is cut to 127 below, the largest count the edge's 8-bit field
            // can hold.
            params.count = holds + group_value;
            if (params.count > RDG_MAX_REGISTERS_PER_EDGE) {
                // A site holds at most 127 registers: a larger request is cut down, and the user
                // learns which assignment asked for it.
                MSG_POST msg(MSG_POST_TYPE_WARNING);
                msg.fill_args("ADD_PIPELINING %1!d! on %2!s! (group %3!s!, %4!d! registers) asks for %5!d! registers "
                              "on one register site; only %6!d! fit, so %6!d! are used/WRTM_ADD_PIPELINING_CLAMPED",
                              value, gen_readable_text(atom->get_string_hpath()), gen_readable_text(group),
                              group_value, params.count, RDG_MAX_REGISTERS_PER_EDGE);
                msg.post();
                params.count = RDG_MAX_REGISTERS_PER_EDGE;
            }
            // The capacity is raised to the new count, or the edge would be over-full before any
            // register has moved. In the example above a capacity of 1 becomes 4.
            params.capacity = std::max(params.capacity, params.count);
            // One register must stay while the added ones may move away. With fixed depth outside
            // early retiming, the minimum chosen by the rules above remains.
            if (!RTM_CFG::RTM_ADD_PIPELINING_FIXED_DEPTH || m_early_retime_mode)
                params.min = 1;
        }
    }

    // Early retiming holds a register in place by a minimum of 1 when its flip-flop has
    // asynchronous control, or has a clock enable or synchronous clear or load whose demux option
    // is off. Flip-flops outside a LAB are held unconditionally.
    if (m_early_retime_mode && kind == RTM_NODE_TYPE_FF) {
        const CDB_ATOM_NODE *atom = atom_of_rnl_node(keeper, view());
        RTM_CHECK_TEXT(atom != nullptr, "atom");
        if (rtm_atom_is_lab_ff(atom)) {
            if (rtm_atom_has_async_control(atom) ||
                (!RTM_CFG::RTM_EARLY_RETIMING_DEMUX_ENA && rtm_ff_has_clock_enable(atom)) ||
                (!RTM_CFG::RTM_EARLY_RETIMING_DEMUX_SCLR && rtm_ff_has_sync_clear_or_load(atom)))
                params.min = 1;
        } else {
            params.min = 1;
        }
    }
}

// Computes the parameters of every used keeper in parallel, before any edge exists. Edge ids are
// handed out later in a serial loop, so they do not depend on thread timing. The result is indexed
// by keeper node id, and entries of unused keepers stay invalid.
std::vector<RDG_EDGE_PARAMS> RTM_DUAL_GRAPH_BUILDER::figure_out_edge_creation_params(const EA_SEARCH_SCRATCH &scratch,
                                                                                     size_t &num_valid)
{
    GEN_PROFILER profiler("RTM", "figure_out_edge_creation_params");
    const size_t count = static_cast<size_t>(view().get_node_count());
    std::vector<RDG_EDGE_PARAMS> params(count);
    // The keepers taken as emitter or accepter by the committed sets.
    std::vector<uint8_t> taken(count, 0);
    for (const auto &map : scratch.committed)
        for (const auto &entry : map) {
            for (uint32_t id : entry.second.emitters)
                if (id < count)
                    taken[id] = 1;
            for (uint32_t id : entry.second.accepters)
                if (id < count)
                    taken[id] = 1;
        }
    std::atomic<size_t> valid{0};
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, count, 1),
        [&](const tbb::blocked_range<size_t> &r) {
            for (size_t id = r.begin(); id != r.end(); ++id) {
                if (!taken[id])
                    continue;
                RNL_NODE node = view_node(static_cast<uint32_t>(id));
                RTM_CHECK_TEXT(!node.is_null(), "rnl_node");
                // The edge belongs to the site's anchor, not to the keeper itself, so the anchor's
                // id becomes the slot id.
                RNL_NODE anchor = m_hipi_slot_mgr->get_anchor_of_keeper_site(node);
                RTM_CHECK_TEXT(!anchor.is_null(), "anchor");
                RTM_CHECK_TEXT(m_hipi_slot_mgr->is_node_anchor_site(anchor), "is_node_anchor_site(anchor)");
                RDG_EDGE_PARAMS p;
                p.slot_id = static_cast<uint32_t>(anchor.get_id());
                p.valid = true;
                compute_edge_params(node, p);
                // Each task writes only its own element of a vector already at full size, so no
                // lock is needed.
                params[id] = p;
                // Relaxed order is enough for a plain tally: it is read only after parallel_for
                // has joined its tasks.
                valid.fetch_add(1, std::memory_order_relaxed);
            }
        },
        tbb::auto_partitioner());
    num_valid = valid.load();
    return params;
}

// Moves the sets into a list whose order fixes the node ids: ascending keys of the first map, then
// of the second. Keys {9, 2} and {5} come out as 2, 9, 5 and become nodes 1, 2 and 3 behind the
// host. The maps in the scratch are empty afterwards.
void RTM_DUAL_GRAPH_BUILDER::indexify_ea_sets(EA_SEARCH_SCRATCH &scratch, std::vector<EA_SET_RECORD> &out)
{
    GEN_PROFILER profiler("RTM", "indexify_ea_sets");
    out.clear();
    out.reserve(scratch.committed_count());
    for (auto &map : scratch.committed) {
        std::vector<uint32_t> keys;
        keys.reserve(map.size());
        for (const auto &entry : map) {
            RTM_CHECK_TEXT(!entry.second.empty(), "!ea_set_data.second.empty()");
            keys.push_back(entry.first);
        }
        // Only speed differs between the branches. Map keys are unique, so both sorts give the
        // same order.
        if (keys.size() >= 500)
            tbb::parallel_sort(keys.begin(), keys.end());
        else
            std::sort(keys.begin(), keys.end());
        for (uint32_t key : keys) {
            auto it = map.find(key);
            out.push_back(std::move(it->second));
            map.erase(it);
        }
    }
}

// Looks the edge up by slot and computes the parameters only when there is none, so keepers that
// share a site share the edge. The parameters of an existing edge are not updated.
RDG_EDGE_ID RTM_DUAL_GRAPH_BUILDER::get_or_add_keeper_edge(RNL_NODE keeper)
{
    RTM_CHECK_TEXT(!keeper.is_null(), "keeper");
    const int slot_id = m_hipi_slot_mgr->get_anchor_id_of_keeper(keeper);
    RDG_EDGE_ID existing = m_rdg->get_rdg_edge_id_of_slot_id(slot_id);
    if (existing != RDG_INVALID_EDGE_ID)
        return existing;
    RDG_EDGE_PARAMS params;
    params.slot_id = static_cast<uint32_t>(slot_id);
    params.valid = true;
    compute_edge_params(keeper, params);
    RTM_CHECK_TEXT(params.is_valid(), "params.is_valid()");
    return m_rdg->add_edge(params.slot_id, params.count, params.capacity, params.min);
}

// Drops repeated keeper ids and keeps the order of first appearance: {3, 5, 3} gives the edges of
// 3 and 5. The linear search suits short lists.
std::vector<RDG_EDGE_ID> RTM_DUAL_GRAPH_BUILDER::keeper_edge_ids(const std::vector<uint32_t> &keeper_ids)
{
    std::vector<RDG_EDGE_ID> out;
    std::vector<uint32_t> seen;
    for (uint32_t id : keeper_ids) {
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        out.push_back(get_or_add_keeper_edge(view_node(id)));
    }
    return out;
}

// Returns the kind even when there is no latency info to record it in, so the caller can still set
// the node's flags. Skip rules are required here.
int RTM_DUAL_GRAPH_BUILDER::record_vlat_edge(RDG_NODE_ID node_id, RNL_EDGE edge, int dir)
{
    RTM_ASSERT(m_skip != nullptr);
    int kind = get_vlat_type_of_skipped_edge(edge, dir, *m_skip, *m_hipi_slot_mgr);
    if (m_vlat_info && kind != NO_VLAT)
        m_vlat_info->add_vlat_node(edge, static_cast<uint32_t>(node_id), static_cast<RTM_VLAT_TYPE>(kind));
    return kind;
}

// The four flags follow the numbering of RDG_VLAT_TYPE, so flag i becomes bit i. Keepers of one
// side are examined only if the other side has members: without emitters, the accepters add no
// OUT_VLAT bit.
void RTM_DUAL_GRAPH_BUILDER::mark_vlat_types(RDG_NODE &node, const uint8_t vlat_flags[4],
                                             const std::vector<uint32_t> &emitters,
                                             const std::vector<uint32_t> &accepters)
{
    for (int i = 0; i < 4; ++i)
        if (vlat_flags[i])
            node.m_vlat_types |= static_cast<uint8_t>(1u << i);
    if (!emitters.empty())
        mark_vlat_from_keepers(node, accepters, true);
    if (!accepters.empty())
        mark_vlat_from_keepers(node, emitters, false);
}

// Lets terminals and DDIO atoms in buried nodes make their set a variable-latency one. Keepers on
// don't-touch slots or with an SCC edge are passed over.
void RTM_DUAL_GRAPH_BUILDER::mark_vlat_from_keepers(RDG_NODE &node, const std::vector<uint32_t> &keepers,
                                                    bool side_out)
{
    const RTM_RNL_NETLIST &v = view();
    for (uint32_t id : keepers) {
        RNL_NODE k = view_node(id);
        uint8_t t = m_hipi_slot_mgr->get_node_type(static_cast<int>(id));
        bool qualifies = t == RTM_NODE_TYPE_I_TERMINAL || t == RTM_NODE_TYPE_O_TERMINAL || t == RTM_NODE_TYPE_B_TERMINAL;
        if (!qualifies && t == RTM_NODE_TYPE_BURIED && !k.is_null()) {
            const CDB_ATOM_NODE *atom = atom_of_rnl_node(k, v);
            qualifies = atom && atom->is_ddio();
        }
        if (!qualifies)
            continue;
        RTM_CHECK_TEXT(!k.is_null(), "keeper");
        const int slot_id = m_hipi_slot_mgr->get_anchor_id_of_keeper(k);
        if (m_dt_mgr && m_dt_mgr->is_slot_dont_touch(slot_id))
            continue;
        bool has_scc = k.is_rtm() ? rtm_node_has_scc_edge(k.rtm(), *v.get_rtm_netlist()) : tdb_node_has_scc_edge(k.tdb());
        if (has_scc)
            continue;
        const int type = side_out ? OUT_VLAT : IN_VLAT;
        // The bit is set even without latency info, and before the edges are recorded, because
        // add_vlat_edge_to_info checks for it.
        node.m_vlat_types |= static_cast<uint8_t>(1u << type);
        // Takes the edges facing the set: an accepter is reached through its fanin, an emitter is
        // left through its fanout. A keeper in a set must have at least one such edge.
        RNL_EDGE_RANGE range = side_out ? v.fanin_edges(k) : v.fanout_edges(k);
        RTM_CHECK_TEXT(range.begin() != range.end(), "it != end_it");
        if (!m_vlat_info)
            continue;
        for (RNL_EDGE e : range)
            add_vlat_edge_to_info(m_vlat_info, node, e, type);
    }
}

// Turns the committed sets into graph nodes and their keepers into edges, then marks don't-touch
// reasons and latency kinds node by node. The sets are used up on the way.
void RTM_DUAL_GRAPH_BUILDER::build_dual_graph_from_ea_sets(const ZTL_HASH_SET_LITE<uint32_t> *dt_node_set,
                                                           EA_SEARCH_SCRATCH &scratch)
{
    GEN_PROFILER profiler("RTM", "build_dual_graph_from_ea_sets");
    m_rdg->clear();
    {
        // The host must go in first, as the graph takes its first node as host. It gets id 0 and
        // no edges, so the committed sets start at node 1.
        std::vector<RDG_EDGE_ID> none_in, none_out;
        m_rdg->add_node(none_in, none_out);
    }
    size_t num_params = 0;
    // Has to read the committed maps before indexify_ea_sets moves the records out of them.
    std::vector<RDG_EDGE_PARAMS> params = figure_out_edge_creation_params(scratch, num_params);
    {
        GEN_PROFILER reserving("RTM", "Reserving");
        m_rdg->reserve_nodes(scratch.committed_count() + 1);
        m_rdg->reserve_edges(num_params);
    }
    std::vector<EA_SET_RECORD> sets;
    indexify_ea_sets(scratch, sets);

    GEN_PROFILER adding("RTM", "Adding Edges");
    // Caches one edge per keeper, created at first use, so a keeper that ends one set and starts
    // another links both nodes by the same edge. Used keepers need distinct slots, since add_edge
    // accepts each slot once.
    std::vector<RDG_EDGE_ID> keeper_edge(params.size(), RDG_INVALID_EDGE_ID);
    auto edge_of = [&](uint32_t keeper_id) {
        RTM_ASSERT(keeper_id < params.size());
        RDG_EDGE_ID &id = keeper_edge[keeper_id];
        if (id == RDG_INVALID_EDGE_ID) {
            const RDG_EDGE_PARAMS &p = params[keeper_id];
            RTM_CHECK_TEXT(p.is_valid(), "params.is_valid()");
            id = m_rdg->add_edge(p.slot_id, p.count, p.capacity, p.min);
        }
        return id;
    };
    const RTM_RNL_NETLIST &v = view();
    for (EA_SET_RECORD &set : sets) {
        RTM_CHECK_TEXT(!set.empty(), "!ea_set.empty()");
        std::vector<RDG_EDGE_ID> in_edges, out_edges;
        in_edges.reserve(set.emitters.size());
        out_edges.reserve(set.accepters.size());
        for (uint32_t id : set.emitters)
            in_edges.push_back(edge_of(id));
        for (uint32_t id : set.accepters)
            out_edges.push_back(edge_of(id));
        // add_node empties the two edge lists, so the steps below work from the set's keeper ids.
        // The reference stays good for the rest of the iteration because no other node is added in
        // it.
        RDG_NODE &node = m_rdg->add_node(in_edges, out_edges);
        const RDG_NODE_ID node_id = node.get_id();
        // The SCC reason takes precedence: a set that hit both kinds of edge gets only bit45.
        if (m_dt_mgr) {
            if (set.hit_scc)
                m_dt_mgr->add_rdg_node_dont_touch_bit45(node_id);
            else if (set.hit_unvisitable)
                m_dt_mgr->add_rdg_node_dont_touch_bit33(node_id);
        }
        for (int i = 0; i < 4; ++i)
            if (set.vlat_flags[i])
                node.m_vlat_types |= static_cast<uint8_t>(1u << i);
        if (!set.emitters.empty())
            mark_vlat_from_keepers(node, set.accepters, true);
        if (!set.accepters.empty())
            mark_vlat_from_keepers(node, set.emitters, false);
        // Has to follow the latency marking above, which decides whether this call relaxes the
        // neighbouring slots or considers a constant mark.
        if (m_dt_mgr)
            rdg_node_mark_constant_dont_touch(node, *m_dt_mgr, *m_rdg, *m_hipi_slot_mgr, set.emitters, set.accepters);
        // Records which graph node each internal netlist node went into; ids beyond the map's size
        // are ignored. The bit46 marks are made in this loop too, so they also need a node map.
        if (m_node_map) {
            for (uint32_t id : set.internals) {
                if (id < m_node_map->size())
                    (*m_node_map)[id] = node_id;
                if (dt_node_set && dt_node_set->contains(id) && m_dt_mgr &&
                    !rdg_node_is_fed_by_single_block_slot(node, *m_rdg, *m_hipi_slot_mgr))
                    m_dt_mgr->add_rdg_node_dont_touch_bit46(node_id, atom_of_rnl_node(view_node(id), v));
            }
        }
        // A search that collected latency edges needs a builder with latency info to put them in.
        RTM_CHECK_TEXT(set.vlat_edge_vec.empty() || (m_vlat_info != nullptr),
                       "vlat_edge_vec.empty() || (m_vlat_info != nullptr)");
        for (const auto &pair : set.vlat_edge_vec)
            m_vlat_info->add_vlat_node(v.get_edge(static_cast<int>(pair.first)), static_cast<uint32_t>(node_id),
                                       static_cast<RTM_VLAT_TYPE>(pair.second));
    }
    // All sets must be in by now, since each edge needs both endpoints. Shrinking comes last
    // because it may move the arrays.
    m_rdg->finalize_edges();
    if (m_vlat_info)
        m_vlat_info->finalize_vlat_nodes();
    m_rdg->topologic_sort();
    m_rdg->shrink_to_fit();
    rtm_dbg_print("Created Retimer Dual Graph with %llu Nodes and %llu Edges",
                  static_cast<unsigned long long>(m_rdg->get_num_nodes()),
                  static_cast<unsigned long long>(m_rdg->get_num_edges()));
}

// Runs the whole build: classification first, as the edge parameters rely on its flags, then
// construction, then the dump and statistics. The committed sets are consumed, so another build
// needs freshly committed ones.
void RTM_DUAL_GRAPH_BUILDER::build_dual_graph(const ZTL_HASH_SET_LITE<uint32_t> *dt_node_set,
                                              EA_SEARCH_SCRATCH &scratch)
{
    GEN_PROFILER profiler("RTM", "build_dual_graph");
    rtm_get_or_create_a2c_interface();
    if (RTM_CFG::RTM_DEPOPULATION_DEBUG && m_skip)
        rtm_skip_dump_during_dual_graph_build(*m_skip, view());
    classify_netlist();
    build_dual_graph_from_ea_sets(dt_node_set, scratch);
    finish_build();
}

void RTM_DUAL_GRAPH_BUILDER::finish_build() const
{
    // The prediction's graph dump, numbered over the process from 1.
    if (RTM_CFG::RTM_RACAD_DUMP_GRAPHS && m_racad_mode) {
        const int n = s_racad_dump_counter.fetch_add(1) + 1;
        // The result is ignored, so a dump file that cannot be opened does not stop the build.
        m_rdg->dump(FIO_PATH("dual_graph_racad_" + std::to_string(n)));
    }
    // The node count includes the host: three committed sets are reported as four nodes.
    rtm_stat_set(rtm_stat_dual_graph_nodes, m_rdg->get_num_nodes());
    rtm_stat_set(rtm_stat_dual_graph_edges, m_rdg->get_num_edges());
}

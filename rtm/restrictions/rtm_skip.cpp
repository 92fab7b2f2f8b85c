// The skip analysis: edge and node decisions, groups, dump and consistency checks.
#include "restrictions/rtm_skip.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "host/timing/sta/sta_db_mgr.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "timing/rtm_variable_latency.h"

namespace {

char yn(bool b) { return b ? 'Y' : 'N'; }
char yn_or_unknown(const bool *b) { return b ? yn(*b) : '?'; }

// Runs at the start of both edge decisions, so a caller's flag is never left with a stale value on
// a path that sets nothing. Either pointer may be null when the caller does not want that answer.
void clear_outputs(bool *is_variable_latency, bool *is_deadend)
{
    if (is_variable_latency)
        *is_variable_latency = false;
    if (is_deadend)
        *is_deadend = false;
}

void set_output(bool *out)
{
    if (out)
        *out = true;
}

// The "VLAT_IN", "VLAT_OUT" or "VLAT_IN/VLAT_OUT" text of an extended-cut skip.
const char *vlat_side_text(bool in, bool out) { return in && out ? "VLAT_IN/VLAT_OUT" : in ? "VLAT_IN" : "VLAT_OUT"; }

// Report of a decision that differs between an engine edge and its host edge. first/second are
// the wrapper's own and the twin's results.
void report_mismatch(const char *first_name, const char *second_name, bool added, bool first, bool second,
                     const bool *first_vlat, const bool *second_vlat, const bool *first_dead, const bool *second_dead,
                     const std::string &edge_text, bool wc_slack_check, bool check_non_retimable,
                     bool extended_cut_check, bool not_in_dual_graph_check, const bool *is_variable_latency,
                     const bool *is_deadend)
{
    // A '?' in the vlat or dead columns means the caller did not ask for that output, so it took
    // no part in the comparison.
    rtm_dbg_print("skip mismatch%s: %s %c vs %s %c, vlat %c vs %c, dead %c vs %c,  on edge %s (wc_slack_check=%c "
                  "check_non_retimable=%c extended_cut_check=%c not_in_dual_graph_check=%c is_variable_latency=%s "
                  "is_deadend=%s)",
                  added ? " [ADDED_TPD]" : "", first_name, yn(first), second_name, yn(second),
                  yn_or_unknown(first_vlat), yn_or_unknown(second_vlat), yn_or_unknown(first_dead),
                  yn_or_unknown(second_dead), edge_text.c_str(), yn(wc_slack_check), yn(check_non_retimable),
                  yn(extended_cut_check), yn(not_in_dual_graph_check), is_variable_latency ? "not-null" : "null",
                  is_deadend ? "not-null" : "null");
}

} // namespace

// ---------------------------------------------------------------- node cache

void RTM_SKIP::NODE_CACHE::reset(size_t n)
{
    // Atomics cannot be copied or moved, so the array is replaced rather than resized. Zero
    // entries leave a null pointer.
    m_bytes.reset(n ? new std::atomic<uint8_t>[n] : nullptr);
    // Before C++20 a default-constructed atomic holds no defined value, so each byte must be
    // stored explicitly.
    for (size_t i = 0; i < n; ++i)
        m_bytes[i].store(0, std::memory_order_relaxed);
    m_size = n;
}

bool RTM_SKIP::NODE_CACHE::get(size_t i) const
{
    // Bit 0 of the byte is the cached answer. Reading an entry that holds none fails this check,
    // so callers ask exists() first, as is_skipped does.
    RTM_CHECK_TEXT(exists(i), "exists(i)");
    return (m_bytes[i].load(std::memory_order_relaxed) & 1u) != 0;
}

// ---------------------------------------------------------------- life

RTM_SKIP::RTM_SKIP(const RTM_ZSF *zsf, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, bool prediction_mode,
                   bool depopulation_mode)
    : m_zsf(zsf), m_hipi_slot_mgr(hipi_slot_mgr), m_prediction_mode(prediction_mode),
      m_depopulation_mode(depopulation_mode)
{
    RTM_ASSERT(m_hipi_slot_mgr != nullptr);
}

RTM_SKIP::~RTM_SKIP() = default;

// Fetched from the slot manager on every call rather than stored, so the answer follows whichever
// netlist the manager holds at that moment.
const RTM_RNL_NETLIST &RTM_SKIP::view() const
{
    const RTM_RNL_NETLIST *v = m_hipi_slot_mgr->get_rnl_netlist();
    RTM_CHECK_TEXT(v != nullptr, "m_hipi_slot_mgr->get_rnl_netlist() != nullptr");
    return *v;
}

// Translates a host node to the node that stands for it in the current view; engine nodes and null
// pass through unchanged. The result can be null for a host node without a counterpart, which
// is_skipped and is_useless_node both treat as a node to skip.
RNL_NODE RTM_SKIP::view_node(RNL_NODE node) const
{
    if (node.is_null() || node.is_rtm())
        return node;
    const RTM_RNL_NETLIST &v = view();
    if (!v.is_rtm_based())
        return node;
    const RNL_NODE mapped = v.get_rnl_node_of_tdb_node(node.tdb());
    if (!mapped.is_null() || !RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES)
        return mapped;
    // A routing-element node of a host netlist that holds the routing elements too stands for the
    // engine node registered under the same gid.
    const RTM_NETLIST *nl = v.get_rtm_netlist();
    const TDB_NETLIST *tdb = nl->get_tdb_netlist();
    const DEV_GLOBAL_ID gid = tdb ? tdb->get_re_gid_for_node(node.tdb()) : DEV_ILLEGAL_GLOBAL_ID;
    // Without a routing-element gid there is nothing more to look up, so the null from the first
    // mapping is returned.
    return gid == DEV_ILLEGAL_GLOBAL_ID ? mapped : RNL_NODE::of(nl->rtm_node_from_gid(gid));
}

void RTM_SKIP::reset_skip_caches()
{
    // The clamp comes before the cast because a negative count turned into size_t would ask for a
    // huge array.
    const size_t n = static_cast<size_t>(std::max(view().get_node_count(), 0));
    for (NODE_CACHE &c : m_caches)
        c.reset(n);
}

// Undoes rtm_skip_initialize for the groups and the variable-latency data. The swap with an empty
// vector gives the memory back, which clear() need not do. Afterwards is_node_in_group_with_reg
// answers false for every id, and is_useless_node fails its validity check until the next
// initialization.
void RTM_SKIP::release_groups()
{
    m_netlist_valid = false;
    m_variable_latency = nullptr;
    std::vector<bool>().swap(m_node_in_group_with_reg);
}

// Depopulation always turns the extended cut off, and prediction needs a second switch besides the
// main one. For example, with the main switch on and the RACAD one off, the result is true in a
// normal run and false in prediction mode.
bool RTM_SKIP::extended_cut_active() const
{
    return RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS && !m_depopulation_mode &&
           (!m_prediction_mode || RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS_RACAD);
}

// ---------------------------------------------------------------- edge decisions

bool RTM_SKIP::is_non_retimable_edge(RNL_EDGE edge) const
{
    if (edge.is_null())
        return true;
    RNL_NODE dst = view().get_dst_node(edge);
    // At a register or latch the fanin kind alone decides: only a SYNCH input is retimable, and
    // the loop flag is not looked at. For other destinations the edge is non-retimable when it is
    // marked as part of an SCC.
    if (!dst.is_null() && dst.is_reg_or_latch())
        return edge.get_fanin_kind() != TDB_EDGE_FANIN_TYPE_SYNCH;
    return edge.is_scc();
}

// The tests run in a fixed order and the first match decides, which also fixes the output that is
// set. An extended-cut skip reports a dead end, an unconstrained edge reports variable latency,
// and a cut edge, an SCC edge or one skipped through the dual graph reports neither. Moving a test
// can therefore change the outputs even when the returned value stays the same.
bool RTM_SKIP::decide_rtm_edge(const RTM_EDGE *edge, bool wc_slack_check, bool check_non_retimable,
                               bool extended_cut_check, bool not_in_dual_graph_check, bool *is_variable_latency,
                               bool *is_deadend) const
{
    clear_outputs(is_variable_latency, is_deadend);
    if (!edge) {
        set_output(is_variable_latency);
        return true;
    }
    if (edge->is_cut() || edge->is_scc())
        return true;
    const RTM_NETLIST *nl = m_hipi_slot_mgr->get_rtm_netlist();
    RTM_CHECK_TEXT(nl != nullptr, "m_hipi_slot_mgr->rtm_netlist() != nullptr");
    const RTM_VARIABLE_LATENCY *vlat = m_variable_latency;
    if (RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS) {
        if (extended_cut_check && extended_cut_active() && vlat && vlat->is_skipped_edge(RNL_EDGE::of(edge))) {
            set_output(is_deadend);
            return true;
        }
        // This goes through is_skipped, which requires the dual graph for any node that is not
        // null. Callers that run before the graph is set must pass false for
        // not_in_dual_graph_check.
        if (not_in_dual_graph_check && !m_prediction_mode && !m_depopulation_mode && is_rtm_edge_skipped(edge))
            return true;
    }
    const bool max_slack = nl->is_unconstrained_edge(edge->get_id());
    const RTM_NODE *src = nl->get_src_node(edge);
    const RTM_NODE *dst = nl->get_dst_node(edge);
    if (wc_slack_check && max_slack) {
        // An unconstrained edge from a register or latch to the mirror of a host timing node is
        // not skipped by this test. It is only let through here: the clock-as-data, extended-cut
        // and non-retimable tests below can still skip it.
        const bool reg_to_timing_node =
            src && src->is_reg_or_latch() && dst && dst->is_mirror() && rtm_is_timing_node(dst->get_tdb_node());
        if (!reg_to_timing_node) {
            if (RTM_CFG::RTM_SKIP_VERBOSE)
                rtm_dbg_print("Skipping vlat max_slack edge: %s", rtm_edge_to_string(edge, *nl).c_str());
            set_output(is_variable_latency);
            return true;
        }
    }
    if (rtm_is_clk_as_data_arc_in_non_ff(edge, *nl) &&
        (m_prediction_mode || RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP))
        return true;
    // Catches unconstrained edges that got past the slack test, either because wc_slack_check was
    // false or because they run from a register to a timing node. Touching a variable-latency node
    // on one side is enough: a VLAT_IN destination or a VLAT_OUT source.
    if (extended_cut_check && extended_cut_active() && max_slack && vlat) {
        const bool in = dst && vlat->is_vlat_in(RNL_NODE::of(dst));
        const bool out = src && vlat->is_vlat_out(RNL_NODE::of(src));
        if (in || out) {
            set_output(is_variable_latency);
            if (RTM_CFG::RTM_SKIP_VERBOSE)
                rtm_dbg_print("Skipping %s max_slack/extended_cut edge: %s", vlat_side_text(in, out),
                              rtm_edge_to_string(edge, *nl).c_str());
            return true;
        }
    }
    if (check_non_retimable && is_non_retimable_edge(RNL_EDGE::of(edge)))
        return true;
    return false;
}

// Host-edge counterpart of decide_rtm_edge. The comparison in the two skip wrappers expects the
// same result and the same outputs from both, so a test added, removed or moved in one must be
// changed in the other as well.
bool RTM_SKIP::decide_tdb_edge(const TDB_EDGE *edge, bool wc_slack_check, bool check_non_retimable,
                               bool extended_cut_check, bool not_in_dual_graph_check, bool *is_variable_latency,
                               bool *is_deadend) const
{
    clear_outputs(is_variable_latency, is_deadend);
    if (!edge)
        return true;
    if (edge->get_flags() & (TDB_EDGE_FLAG_CUT | TDB_EDGE_FLAG_SCC))
        return true;
    const RTM_VARIABLE_LATENCY *vlat = m_variable_latency;
    if (RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS) {
        if (extended_cut_check && extended_cut_active() && vlat && vlat->is_skipped_edge(edge)) {
            set_output(is_deadend);
            return true;
        }
        if (not_in_dual_graph_check && !m_prediction_mode && !m_depopulation_mode && is_tdb_edge_skipped(edge))
            return true;
    }
    // The host edge has no engine id to query, so its slack value tells whether it is
    // unconstrained; decide_rtm_edge asks the engine netlist instead.
    const bool max_slack = edge->get_wc_slack() == TDB_NO_SLACK;
    const TDB_NODE *src = edge->get_src_node();
    const TDB_NODE *dst = edge->get_dst_node();
    if (wc_slack_check && max_slack) {
        const bool reg_to_timing_node = src && src->is_reg_or_latch() && rtm_is_timing_node(dst);
        if (!reg_to_timing_node) {
            if (RTM_CFG::RTM_SKIP_VERBOSE)
                rtm_dbg_print("Skipping vlat max_slack edge: %s", tdb_edge_to_string(edge, edge->get_netlist()).c_str());
            set_output(is_variable_latency);
            return true;
        }
    }
    if (is_clk_as_data_arc_in_non_ff(edge, edge->get_netlist()) &&
        (m_prediction_mode || RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP))
        return true;
    if (extended_cut_check && extended_cut_active() && max_slack && vlat) {
        const bool in = dst && vlat->is_vlat_in(dst);
        const bool out = src && vlat->is_vlat_out(src);
        if (in || out) {
            set_output(is_variable_latency);
            if (RTM_CFG::RTM_SKIP_VERBOSE)
                rtm_dbg_print("Skipping %s max_slack/extended_cut edge: %s", vlat_side_text(in, out),
                              tdb_edge_to_string(edge, edge->get_netlist()).c_str());
            return true;
        }
    }
    // Same rule as is_non_retimable_edge, written out on the host edge's own destination and
    // flags.
    if (check_non_retimable) {
        if (dst && dst->is_reg_or_latch()) {
            if (edge->get_fanin_type() != TDB_EDGE_FANIN_TYPE_SYNCH)
                return true;
        } else if (edge->get_flags() & TDB_EDGE_FLAG_SCC) {
            return true;
        }
    }
    return false;
}

bool RTM_SKIP::skip_rtm_edge(const RTM_EDGE *edge, bool wc_slack_check, bool check_non_retimable,
                             bool extended_cut_check, bool not_in_dual_graph_check, bool *is_variable_latency,
                             bool *is_deadend) const
{
    // The engine decision is always what the caller gets. With RTM_NETLIST_TEST_COMPARE set, the
    // host twin is decided as well, purely as a cross-check.
    const bool result = decide_rtm_edge(edge, wc_slack_check, check_non_retimable, extended_cut_check,
                                        not_in_dual_graph_check, is_variable_latency, is_deadend);
    const RTM_NETLIST *nl = m_hipi_slot_mgr->get_rtm_netlist();
    if (!RTM_CFG::RTM_NETLIST_TEST_COMPARE || !nl || !edge)
        return result;
    // A mirrored edge names its host edge directly; an edge added later is found through a
    // separate lookup.
    TDB_EDGE *tdb_edge = nl->get_tdb_edge_if_mirrored(edge);
    if (!tdb_edge)
        tdb_edge = nl->get_added_edge_tdb_edge(edge);
    if (!tdb_edge) {
        // Having no twin is accepted only for an edge that is not a mirror, and only while the
        // host netlist is not expanded with routing elements.
        RTM_CHECK_TEXT(!RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES && !edge->is_mirror(), "tdb_edge != nullptr");
        return result;
    }
    // The twin writes to local flags so that the caller's outputs stay those of the engine
    // decision. It must call decide_tdb_edge and not skip_tdb_edge, because the two wrappers would
    // otherwise call each other without end.
    bool twin_vlat = false, twin_dead = false;
    const bool twin = decide_tdb_edge(tdb_edge, wc_slack_check, check_non_retimable, extended_cut_check,
                                      not_in_dual_graph_check, is_variable_latency ? &twin_vlat : nullptr,
                                      is_deadend ? &twin_dead : nullptr);
    // Outputs are compared only if the caller asked for them. If both sides return true but only
    // one sets is_variable_latency, that is a mismatch when the flag was requested and a match
    // when it was not.
    if (twin == result && (!is_variable_latency || twin_vlat == *is_variable_latency) &&
        (!is_deadend || twin_dead == *is_deadend))
        return result;
    const bool added = edge->is_added_tpd();
    report_mismatch("rtm", "tdb", added, result, twin, is_variable_latency, is_variable_latency ? &twin_vlat : nullptr,
                    is_deadend, is_deadend ? &twin_dead : nullptr, rtm_edge_to_string(edge, *nl), wc_slack_check,
                    check_non_retimable, extended_cut_check, not_in_dual_graph_check, is_variable_latency, is_deadend);
    // The mismatch is printed in every case, but only an edge with added delay is allowed to have
    // one.
    RTM_CHECK_TEXT(added, "skip mismatch");
    return result;
}

bool RTM_SKIP::skip_tdb_edge(const TDB_EDGE *edge, bool wc_slack_check, bool check_non_retimable,
                             bool extended_cut_check, bool not_in_dual_graph_check, bool *is_variable_latency,
                             bool *is_deadend) const
{
    const bool result = decide_tdb_edge(edge, wc_slack_check, check_non_retimable, extended_cut_check,
                                        not_in_dual_graph_check, is_variable_latency, is_deadend);
    const RTM_NETLIST *nl = m_hipi_slot_mgr->get_rtm_netlist();
    if (!RTM_CFG::RTM_NETLIST_TEST_COMPARE || !nl || !edge)
        return result;
    // Lookup order mirrors skip_rtm_edge: first the regular engine edge of this id, then an edge
    // registered as added.
    RTM_EDGE *rtm_edge = nl->get_rtm_edge_of_tdb_edge(edge->get_id());
    if (!rtm_edge)
        rtm_edge = nl->get_rtm_edge_of_added_tdb_edge(edge->get_id());
    if (!rtm_edge) {
        // Unless the host netlist holds the routing elements too, the engine netlist replaced the
        // mirror of a routed net edge by a chain of routing-element hops: there is no single engine
        // twin to compare with.
        bool expanded_in_engine = false;
        // One fanout neighbour of the source's engine node that carries a routing-element gid is
        // taken as proof of the expansion, and the loop stops there. If the source is null or has
        // no engine node, the flag stays false and the check below fails.
        if (!RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES && edge->get_src_node())
            if (const RTM_NODE *src = nl->get_rtm_node_of_tdb_node(edge->get_src_node()->get_id()))
                for (auto it = nl->begin_fanout(src); it != RTM_NETLIST::end_edges() && !expanded_in_engine; ++it)
                    expanded_in_engine = nl->get_node_gid(nl->get_dst_node(*it)) != DEV_ILLEGAL_GLOBAL_ID;
        RTM_CHECK_TEXT(expanded_in_engine, "rtm_edge != nullptr");
        return result;
    }
    bool twin_vlat = false, twin_dead = false;
    const bool twin = decide_rtm_edge(rtm_edge, wc_slack_check, check_non_retimable, extended_cut_check,
                                      not_in_dual_graph_check, is_variable_latency ? &twin_vlat : nullptr,
                                      is_deadend ? &twin_dead : nullptr);
    if (twin == result && (!is_variable_latency || twin_vlat == *is_variable_latency) &&
        (!is_deadend || twin_dead == *is_deadend))
        return result;
    const bool added = (edge->get_flags() & TDB_EDGE_FLAG_ADDED_TPD) != 0;
    report_mismatch("tdb", "rtm", added, result, twin, is_variable_latency, is_variable_latency ? &twin_vlat : nullptr,
                    is_deadend, is_deadend ? &twin_dead : nullptr, tdb_edge_to_string(edge, edge->get_netlist()),
                    wc_slack_check, check_non_retimable, extended_cut_check, not_in_dual_graph_check,
                    is_variable_latency, is_deadend);
    RTM_CHECK_TEXT(added, "skip mismatch");
    return result;
}

bool RTM_SKIP::skip_rnl_edge(RNL_EDGE edge, bool wc_slack_check, bool check_non_retimable, bool extended_cut_check,
                             bool not_in_dual_graph_check, bool *is_variable_latency, bool *is_deadend) const
{
    if (edge.is_rtm())
        return skip_rtm_edge(edge.rtm(), wc_slack_check, check_non_retimable, extended_cut_check,
                             not_in_dual_graph_check, is_variable_latency, is_deadend);
    return skip_tdb_edge(edge.tdb(), wc_slack_check, check_non_retimable, extended_cut_check, not_in_dual_graph_check,
                         is_variable_latency, is_deadend);
}

// The one edge test shared by the walks after initialization: non-retimable and extended-cut
// checks on, dual-graph check off. rtm_skip_initialize passes the same flags when it builds the
// groups. Keep the two the same, or search_register will follow different edges than the grouping
// did and check_reg_components will report false errors.
bool RTM_SKIP::skip_edge_in_walks(RNL_EDGE edge) const
{
    return skip_rnl_edge(edge, wc_slack_check_for_walks(), true, true, false);
}

// ---------------------------------------------------------------- node decisions

bool RTM_SKIP::is_skipped(RNL_NODE node, int dir) const
{
    // With the extended-cut feature off no node is skipped, not even a null one, and the dual
    // graph is not needed.
    if (!RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS)
        return false;
    node = view_node(node);
    if (node.is_null())
        return true;
    RTM_CHECK_TEXT(m_dual_graph != nullptr, "m_dual_graph != nullptr");
    RTM_CHECK_TEXT(dir >= DIR_FORWARD && dir <= DIR_NOT_IN_DUAL_GRAPH, "dir == DIR_FORWARD || dir == DIR_BACKWARD");
    // There is one cache per direction, indexed by the view's node id. The node must therefore be
    // mapped by view_node first, since a host id would address the wrong entry.
    const NODE_CACHE &cache = m_caches[dir];
    const size_t id = static_cast<size_t>(node.get_id());
    if (cache.exists(id))
        return cache.get(id);
    const bool value = compute_is_skipped(node, dir);
    // Nodes added after the caches were sized are answered without caching.
    if (id < cache.size())
        cache.set(id, value);
    return value;
}

// Only keeper sites can be skipped. A site whose anchor is missing or has no dual-graph edge is
// skipped in every direction. Otherwise the forward answer is true when the edge's destination has
// no outgoing edges, and the backward answer is true when its source has no incoming ones. In a
// graph that is just A->B->C, the slot on B->C is skipped forward and the slot on A->B backward.
bool RTM_SKIP::compute_is_skipped(RNL_NODE node, int dir) const
{
    if (!m_hipi_slot_mgr->is_node_keeper_site(node))
        return false;
    RNL_NODE anchor = m_hipi_slot_mgr->get_anchor_node_of_keeper(node.get_id());
    const RDG_EDGE_ID edge_id = anchor.is_null() ? RDG_INVALID_EDGE_ID
                                                 : m_dual_graph->get_rdg_edge_id_of_slot_id(anchor.get_id());
    if (edge_id == RDG_INVALID_EDGE_ID)
        return true;
    // The slot has a dual-graph edge at this point, which is all this direction asks.
    if (dir == DIR_NOT_IN_DUAL_GRAPH)
        return false;
    const RDG_EDGE &edge = m_dual_graph->get_edge_const(edge_id);
    if (dir == DIR_FORWARD) {
        const RDG_NODE_ID rdg_node_id = edge.get_dst_node_id();
        RTM_CHECK_TEXT(rdg_node_id != RDG_INVALID_NODE_ID, "rdg_node_id != RDG_INVALID_NODE_ID");
        return m_dual_graph->get_node_const(rdg_node_id).out_edges_empty();
    }
    RTM_CHECK_TEXT(dir == DIR_BACKWARD, "dir == DIR_FORWARD || dir == DIR_BACKWARD");
    const RDG_NODE_ID rdg_node_id = edge.get_src_node_id();
    RTM_CHECK_TEXT(rdg_node_id != RDG_INVALID_NODE_ID, "rdg_node_id != RDG_INVALID_NODE_ID");
    return m_dual_graph->get_node_const(rdg_node_id).in_edges_empty();
}

bool RTM_SKIP::is_rnl_edge_skipped(RNL_EDGE edge) const
{
    if (edge.is_null())
        return true;
    const RTM_RNL_NETLIST &v = view();
    RNL_NODE src, dst;
    if (edge.is_rtm()) {
        src = v.get_src_node(edge);
        dst = v.get_dst_node(edge);
    } else {
        // The ends of a host edge are mapped one by one, as each may lack a counterpart in the
        // view; a missing end makes the whole edge skipped.
        const TDB_EDGE *e = edge.tdb();
        src = e->get_src_node() ? view_node(RNL_NODE::of(e->get_src_node())) : RNL_NODE();
        dst = e->get_dst_node() ? view_node(RNL_NODE::of(e->get_dst_node())) : RNL_NODE();
    }
    if (src.is_null() || dst.is_null())
        return true;
    // The source is tested forward and the destination backward, so an edge is skipped as soon as
    // one of its ends is a dead end in its own direction.
    return is_skipped(src, DIR_FORWARD) || is_skipped(dst, DIR_BACKWARD);
}

bool RTM_SKIP::is_rtm_edge_skipped(const RTM_EDGE *edge) const { return is_rnl_edge_skipped(RNL_EDGE::of(edge)); }

bool RTM_SKIP::is_tdb_edge_skipped(const TDB_EDGE *edge) const
{
    return edge ? is_rnl_edge_skipped(RNL_EDGE::of(edge)) : true;
}

// ---------------------------------------------------------------- groups

bool RTM_SKIP::is_register_keeper(RNL_NODE node) const
{
    if (node.is_null())
        return false;
    // Latches and pins always count as registers for the grouping. A plain register counts only if
    // it has at least one clock fanin edge.
    if (node.is_latch() || node.is_pin())
        return true;
    return node.is_reg() && view().begin_fanin(node, TDB_EDGE_FANIN_TYPE_CLOCK) != RNL_EDGE_ITERATOR();
}

// Splits the view into groups of nodes joined by edges that are not skipped, then records for each
// node whether its group holds a register. Only fanout is walked, yet groups also join backward,
// because a walk that reaches an older group is merged with it. With edges 0->2 and 1->2, seed 0
// takes nodes 0 and 2; seed 1 then meets node 2 and is attached under group 0.
void rtm_skip_initialize(RTM_SKIP &skip, const RTM_VARIABLE_LATENCY *variable_latency)
{
    // Must be set before the walk, because the edge decisions below read it for the extended-cut
    // tests.
    skip.m_variable_latency = variable_latency;
    const RTM_RNL_NETLIST &view = skip.view();
    const int n = std::max(view.get_node_count(), 0);
    const bool wc_slack_check = skip.wc_slack_check_for_walks();
    constexpr int NO_GROUP = RTM_SKIP::SKIP_EDGE_INVALID_GROUP_ID;
    std::vector<int> group(n, NO_GROUP);  // node id -> group id (the seed's node id)
    std::vector<int> parent(n, NO_GROUP); // group id -> the group it was attached under
    std::vector<uint8_t> has_reg(n, 0);   // group id -> the group (or a group under it) has a register
    // A group without a parent is a root. Only a root is ever attached, and only to a different
    // root, so this loop cannot run in a circle.
    auto root_of = [&](int g) {
        while (parent[g] != NO_GROUP)
            g = parent[g];
        return g;
    };
    std::vector<RNL_NODE> stack;
    for (int s = 0; s < n; ++s) {
        RNL_NODE seed = view.get_node(s);
        // A node reached before ends its own walk at once: nothing to do for it.
        if (seed.is_null() || group[s] != NO_GROUP)
            continue;
        stack.push_back(seed);
        while (!stack.empty()) {
            RNL_NODE node = stack.back();
            stack.pop_back();
            const int id = node.get_id();
            if (id < 0 || id >= n)
                continue;
            const int g = group[id];
            // The node was already taken by this same walk, through a loop or a second path, so it
            // needs no further work.
            if (g == s)
                continue;
            if (g == NO_GROUP) {
                group[id] = s;
                if (skip.is_register_keeper(node))
                    has_reg[s] = 1;
                // Only the first visit expands a node. When a later walk meets it, its fanout has
                // already been followed and merging the groups is enough.
                for (RNL_EDGE e : view.fanout_edges(node)) {
                    if (skip.skip_rnl_edge(e, wc_slack_check, true, true, false))
                        continue;
                    RNL_NODE dst = view.get_dst_node(e);
                    if (!dst.is_null())
                        stack.push_back(dst);
                }
                continue;
            }
            const int rs = root_of(s), rg = root_of(g);
            if (rs != rg) {
                parent[rs] = rg;
                // This carries over only what is known so far. The walk from s can still find a
                // register after the attachment, and then the bit lands on s and not on its new
                // root.
                has_reg[rg] |= has_reg[rs];
            }
        }
    }
    // Compress every path to its root, carrying register bits up.
    std::vector<int> path;
    // Needed for those late bits. Say seed 3 drives node 1 of group 0 and register 4, and node 1
    // is popped first: group 3 is attached under 0 without a register, and node 4 then sets
    // has_reg[3]. Only this pass moves that bit to has_reg[0].
    for (int id = 0; id < n; ++id) {
        if (view.get_node(id).is_null())
            continue;
        int g = group[id];
        // Each non-null node was either reached by a walk or became a seed itself, so it must have
        // a group by now.
        RTM_CHECK_TEXT(g != NO_GROUP, "group_id != SKIP_EDGE_INVALID_GROUP_ID");
        path.clear();
        uint8_t reg = 0;
        while (parent[g] != NO_GROUP) {
            path.push_back(g);
            reg |= has_reg[g];
            g = parent[g];
        }
        has_reg[g] |= reg;
        for (int p : path)
            parent[p] = g;
    }
    // A separate pass, because a root's bit is final only after all nodes have been handled above;
    // a later node may still bring a register to the same root.
    skip.m_node_in_group_with_reg.assign(n, false);
    for (int id = 0; id < n; ++id) {
        RNL_NODE node = view.get_node(id);
        if (node.is_null())
            continue;
        const int root = root_of(group[id]);
        skip.m_node_in_group_with_reg[id] = has_reg[root] != 0;
        if (RTM_CFG::RTM_SKIP_VERBOSE)
            rtm_dbg_print("node_id=%d group=%d reg=%c [%s]", id, root, has_reg[root] ? 'Y' : 'N',
                          rnl_node_name(node, view).c_str());
    }
    skip.m_netlist_valid = true;
    // Sizes the caches to the current node count and drops answers computed for an earlier netlist
    // or dual graph.
    skip.reset_skip_caches();
}

// Expects an id of the view and does no mapping from host nodes. An id outside the range gives
// false instead of failing.
bool RTM_SKIP::is_node_in_group_with_reg(int node_id) const
{
    return node_id >= 0 && static_cast<size_t>(node_id) < m_node_in_group_with_reg.size() &&
           m_node_in_group_with_reg[node_id];
}

// A node is useless when it is null, when its group has no register, or when it is in a register
// group but none of its edges can be retimed. Requires the groups from rtm_skip_initialize.
bool RTM_SKIP::is_useless_node(RNL_NODE node) const
{
    RTM_CHECK_TEXT(m_netlist_valid, "m_netlist_valid");
    node = view_node(node);
    if (node.is_null())
        return true;
    const int node_id = node.get_id();
    RTM_CHECK_TEXT(node_id < static_cast<int>(m_node_in_group_with_reg.size()),
                   "node_id < static_cast<int>(m_node_in_group_with_reg.size())");
    if (m_node_in_group_with_reg[node_id])
        return has_no_retimable_edges(node, view());
    if (RTM_CFG::RTM_SKIP_VERBOSE)
        rtm_dbg_print("Found useless non-reg node: %d: %s", node_id, rnl_node_name(node, view()).c_str());
    return true;
}

// One edge that is not skipped, on either side, makes the answer false. A node without edges
// passes both loops and gives true.
bool RTM_SKIP::has_no_retimable_edges(RNL_NODE node, const RTM_RNL_NETLIST &view) const
{
    if (node.is_null())
        return true;
    for (RNL_EDGE e : view.fanin_edges(node))
        if (!skip_edge_in_walks(e))
            return false;
    for (RNL_EDGE e : view.fanout_edges(node))
        if (!skip_edge_in_walks(e))
            return false;
    if (RTM_CFG::RTM_SKIP_VERBOSE)
        rtm_dbg_print("Found node with no retimable inputs/outputs: %d: %s", node.get_id(),
                      rnl_node_name(node, view).c_str());
    return true;
}

// ---------------------------------------------------------------- dump and checks

bool RTM_SKIP::dump_skip_info(const std::string &path, const RTM_RNL_NETLIST &view) const
{
    RTM_CHECK_TEXT(m_netlist_valid, "m_netlist_valid");
    rtm_dbg_print("dumping %s", path.c_str());
    std::ofstream out(path);
    if (!out) {
        RTM_INTERNAL_WARNING("Cannot write the skip dump %s", path.c_str());
        return false;
    }
    const bool wc_slack_check = wc_slack_check_for_walks();
    const int num_nodes = view.get_node_count();
    for (int id = 0; id < num_nodes; ++id) {
        RNL_NODE node = view.get_node(id);
        if (node.is_null())
            continue;
        out << "Node " << id << ": " << rnl_node_name(node, view);
        if (m_dual_graph) {
            // Five digits in this order: useless, no retimable edges, skipped forward, skipped
            // backward, not in the dual graph. For example, 00100 is a node skipped only in the
            // forward direction. The first digit stays 0 while RTM_SKIP_USELESS_NODES is off, and
            // the last three stay 0 while the extended-cut feature is off.
            out << "\tshould skip: " << ((RTM_CFG::RTM_SKIP_USELESS_NODES && is_useless_node(node)) ? 1 : 0)
                << (has_no_retimable_edges(node, view) ? 1 : 0) << (is_skipped(node, DIR_FORWARD) ? 1 : 0)
                << (is_skipped(node, DIR_BACKWARD) ? 1 : 0) << (is_skipped(node, DIR_NOT_IN_DUAL_GRAPH) ? 1 : 0);
        }
        out << '\n';
    }
    const int num_edges = view.get_edge_count();
    for (int id = 0; id < num_edges; ++id) {
        RNL_EDGE edge = view.get_edge(id);
        if (edge.is_null())
            continue;
        const bool non_retimable = is_non_retimable_edge(edge);
        bool skipped;
        // Once the dual graph exists it decides the second digit. Before that the plain edge test
        // is used, with check_non_retimable off, because the first digit already shows that
        // property on its own.
        if (m_dual_graph)
            skipped = is_rnl_edge_skipped(edge);
        else if (RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH && rnl_is_clk_as_data_arc_in_non_ff(edge, view))
            skipped = true;
        else
            skipped = skip_rnl_edge(edge, wc_slack_check, false, true, false);
        // Edges with both digits 0 are left out, so an edge missing from the dump is retimable and
        // not skipped. A line ending in 10 is non-retimable only, and one ending in 01 is skipped
        // only.
        if (!non_retimable && !skipped)
            continue;
        RNL_NODE src = view.get_src_node(edge), dst = view.get_dst_node(edge);
        out << "Edge " << id << ": " << (src.is_null() ? -1 : src.get_id()) << ","
            << (dst.is_null() ? -1 : dst.get_id()) << "\tshould skip: " << (non_retimable ? 1 : 0) << (skipped ? 1 : 0)
            << '\n';
    }
    // Writes are buffered, so an error such as a full disk may show in the stream state only after
    // the flush.
    out.flush();
    if (!out) {
        RTM_INTERNAL_WARNING("Cannot write the skip dump %s", path.c_str());
        return false;
    }
    return true;
}

// Searches depth-first over unskipped edges in both directions and returns the first register
// keeper it meets, or a null node if there is none. The start must not be null and its id must lie
// within stamp, since it is marked without a test.
RNL_NODE RTM_SKIP::search_register(RNL_NODE start, std::vector<uint32_t> &stamp, uint32_t mark) const
{
    const RTM_RNL_NETLIST &v = view();
    std::vector<RNL_NODE> stack{start};
    stamp[start.get_id()] = mark;
    // Nodes are marked when pushed, not when popped, so each enters the stack at most once per
    // search.
    auto visit = [&](RNL_NODE n) {
        if (!n.is_null() && n.get_id() >= 0 && static_cast<size_t>(n.get_id()) < stamp.size() &&
            stamp[n.get_id()] != mark) {
            stamp[n.get_id()] = mark;
            stack.push_back(n);
        }
    };
    while (!stack.empty()) {
        RNL_NODE node = stack.back();
        stack.pop_back();
        if (is_register_keeper(node))
            return node;
        for (RNL_EDGE e : v.fanout_edges(node))
            if (!skip_edge_in_walks(e))
                visit(v.get_dst_node(e));
        // All fanin kinds are asked for, so that an edge the grouping followed forward can also be
        // walked back from its destination, whatever input it enters.
        for (RNL_EDGE e : v.fanin_edges(node, RTM_FANIN_KIND_ALL))
            if (!skip_edge_in_walks(e))
                visit(v.get_src_node(e));
    }
    return {};
}

// Repeats the grouping result by an independent search from every keeper site and reports a
// disagreement in either direction. The ids of the given view are used against the stored groups
// and inside search_register, which uses view(), so both must number the nodes alike.
void RTM_SKIP::check_reg_components(const RTM_RNL_NETLIST &view) const
{
    RTM_CHECK_TEXT(m_netlist_valid, "m_netlist_valid");
    const int n = view.get_node_count();
    // One stamp per node and search, so that a search costs only what it visits.
    std::vector<uint32_t> stamp(static_cast<size_t>(std::max(n, 0)), 0);
    uint32_t mark = 0;
    for (int id = 0; id < n; ++id) {
        RNL_NODE node = view.get_node(id);
        if (node.is_null() || !m_hipi_slot_mgr->is_node_keeper_site(node))
            continue;
        // The mark is raised before each search, so it never equals the initial 0, and stamps left
        // by earlier searches count as unvisited without clearing the array.
        RNL_NODE reg = search_register(node, stamp, ++mark);
        const bool in_reg_group = is_node_in_group_with_reg(id);
        if (in_reg_group && reg.is_null())
            RTM_INTERNAL_ERROR("Node (%d) %s is in reg component but none found", id, rnl_node_name(node, view).c_str());
        if (!in_reg_group && !reg.is_null())
            RTM_INTERNAL_ERROR("Node (%d) %s is in non-reg component but found reg: (%d) %s", id,
                               rnl_node_name(node, view).c_str(), reg.get_id(), rnl_node_name(reg, view).c_str());
    }
}

// Looks only at FF nodes whose keeper slot is a placeholder and checks that none of them is
// skipped for being absent from the dual graph.
void RTM_SKIP::check_depopulation_constraints(const RTM_RNL_NETLIST &view) const
{
    rtm_dbg_print("Checking Depopulation constraints");
    const int n = view.get_node_count();
    for (int id = 0; id < n; ++id) {
        RNL_NODE rnl_node = view.get_node(id);
        if (rnl_node.is_null() || m_hipi_slot_mgr->get_node_type(rnl_node) != RTM_NODE_TYPE_FF)
            continue;
        if (!RTM_HIPI_SLOT::make_keeper_slot(rnl_node, *m_hipi_slot_mgr).is_hipi_placeholder())
            continue;
        RTM_CHECK_TEXT(!should_skip_node_not_in_dual_graph(rnl_node), "!should_skip_node_not_in_dual_graph(rnl_node)");
    }
    rtm_dbg_print("Checking Depopulation constraints - SUCCESS!");
}

// Does nothing and returns an empty string unless depopulation debugging is on. Otherwise it
// returns the name of the file written, or an empty string if the write failed.
std::string rtm_skip_dump_during_dual_graph_build(const RTM_SKIP &skip, const RTM_RNL_NETLIST &view)
{
    static std::atomic<int> s_dump_count{0};
    if (!RTM_CFG::RTM_DEPOPULATION_DEBUG)
        return {};
    char name[96];
    // The atomic counter gives each call its own file within the process: the first name ends in
    // _0.echo, the next in _1.echo. A failed dump uses up its number too.
    std::snprintf(name, sizeof name, "rtm_retime_skip_data_during_dual_graph_build_%d.echo", s_dump_count++);
    return skip.dump_skip_info(name, view) ? std::string(name) : std::string();
}

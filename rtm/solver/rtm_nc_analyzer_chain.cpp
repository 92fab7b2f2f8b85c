// Negative-cycle analyzer: building the chain of a cycle. The cycle's constraints are walked in
// the cycle's own order from a chosen start; each path constraint contributes its netlist path,
// each singleton constraint its register site, each host-tied constraint a mark on the chain's
// current end, and consecutive pieces are joined by connecting paths through the netlist.
#include <algorithm>
#include <set>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "solver/rtm_nc_analyzer.h"

namespace {

// Dual-graph edge ids arrive with two markers for "none", -1 and RDG_INVALID_EDGE_ID. Both must be
// tested before an id is used to look up an edge.
bool chain_valid_rdg_edge_id(int32_t id) { return id != -1 && id != static_cast<int32_t>(RDG_INVALID_EDGE_ID); }

// Maps any index, negative ones included, into 0..n-1. The second modulo is needed because C++
// keeps the sign of the dividend: for i = -1 and n = 5, -1 % 5 is -1, plus 5 is 4, and 4 % 5 stays
// 4. n must not be 0.
size_t wrap(int64_t i, size_t n) { return static_cast<size_t>(((i % static_cast<int64_t>(n)) + static_cast<int64_t>(n)) % static_cast<int64_t>(n)); }

} // namespace

// Picks the position by one backward scan that records a candidate for each criterion, then takes
// the first criterion that found one. The choice decides where the chain is open before it is
// closed, so it should fall at a natural break, such as a tie to the host or a change from long to
// short path. An empty cycle yields -1 as well.
int RTM_NC_ANALYZER::find_cycle_start_position(const RTM_NEGATIVE_CYCLE &cycle) const
{
    const size_t n = cycle.size();
    int host_start = -1, other_start = -1, short_before_long = -1, negative_setup = -1, non_exception = -1;
    const RDG_NODE_ID host = dual_graph().get_host_node_id();
    // The scan runs downward and each hit overwrites the earlier one, so the lowest matching index
    // wins for each criterion.
    for (int64_t i = static_cast<int64_t>(n) - 1; i >= 0; --i) {
        const RBF_EDGE *e = cycle_edge(cycle, static_cast<size_t>(i));
        const int t = e->get_type();
        const int t_next = cycle_edge(cycle, wrap(i + 1, n))->get_type();
        const int idx = static_cast<int>(i);
        if (rtm_nc_is_host_tied_type(t) && static_cast<RDG_NODE_ID>(e->get_src_node_id()) == host) {
            host_start = idx;
            other_start = idx;
        }
        // What remains after these exclusions includes TIED and LATENCY edges. Once a host start
        // is known this test is skipped, as the host start takes precedence anyway.
        if (host_start == -1 && t != RBF_EDGE::BASIC && t != RBF_EDGE::SETUP && t != RBF_EDGE::HEURISTIC_SETUP &&
            t != RBF_EDGE::RAM_RW_LATENCY_LIMIT && t != RBF_EDGE::STATIC_HOLD && t != RBF_EDGE::ARCHITECTURAL &&
            t != RBF_EDGE::DYNAMIC_HOLD && t != RBF_EDGE::EXCEPTION && t != RBF_EDGE::RESTRICT_SLOT_USE)
            other_start = idx;
        // The walk goes to lower positions, so element i + 1 is the one visited just before i, and
        // the last one visited when the walk starts at i. With types setup, static hold, setup at
        // 0, 1, 2 the result is 1: the walk visits 1, 0, 2 and ends on the long path.
        if (rtm_nc_is_short_path_type(t) && rtm_nc_is_long_path_type(t_next))
            short_before_long = idx;
        if (rtm_nc_is_critical_setup_edge(e))
            negative_setup = idx;
        if (t != RBF_EDGE::EXCEPTION)
            non_exception = idx;
    }
    // The order of this list is the precedence; a later candidate counts only when all those
    // before it are -1.
    for (int p : {host_start, other_start, short_before_long, negative_setup, non_exception})
        if (p != -1)
            return p;
    // Only exception edges: no edge can start the walk. The chain build treats the cycle as one
    // without a chain rather than walking from an index outside the cycle.
    RTM_INTERNAL_WARNING("result != INVALID_ID");
    return -1;
}

// Used to leave the chain of such a cycle open: with no free site between its ends, there is
// nothing for the closing step to connect.
bool RTM_NC_ANALYZER::is_path_limit(const RTM_NEGATIVE_CYCLE &cycle, const RTM_NC_ENTRY_PATH &path) const
{
    if (cycle.size() != 1 || !RBF_EDGE::is_setup(cycle_edge(cycle, 0)->get_type()))
        return false;
    // With two entries or fewer there is no inner entry, so no inner site can be free.
    if (path.size() <= 2)
        return true;
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        const RTM_NC_PATH_ENTRY &e = path[i];
        if (!e.has_node() || !is_keeper_site(e.m_rnl_node) || has_register_kind_bits(e.m_rnl_node))
            continue;
        // A site that is an extension entry, or directly beside one, does not count as free room
        // on the constraint's own path.
        if (path[i - 1].m_is_extension || e.m_is_extension || path[i + 1].m_is_extension)
            continue;
        return false;
    }
    return true;
}

// Two candidate connections are searched. The strict one runs from Z, the chain's end, to A, the
// beginning of next, may turn, and must exist. The simple one runs forward without turns and may
// start at Y or end at B, which lets it replace the overlapping stretches Y..Z and A..B. Only the
// connection is appended here; unless next is the chain itself, the caller still has to merge
// next. An empty chain is left alone, so the first piece of a walk needs no special case.
void RTM_NC_ANALYZER::create_and_merge_fill_path(const RTM_NEGATIVE_CYCLE &cycle, RTM_NC_ENTRY_PATH &chain,
                                                 RTM_NC_ENTRY_PATH &next, bool backward, int position)
{
    if (chain.empty() || !chain.back().has_node())
        return;
    const size_t n = cycle.size();
    const RBF_EDGE *cur = cycle_edge(cycle, wrap(position, n));
    // The walk descends, so position + 1 is the constraint walked before this one. When the chain
    // is closed on itself, position is the start and this wraps round to the last constraint
    // walked.
    const RBF_EDGE *prev = cycle_edge(cycle, wrap(static_cast<int64_t>(position) + 1, n));
    const bool self = &chain == &next;
    const RNL_NODE z = chain.back().m_rnl_node;
    if (next.empty() || !next.front().has_node())
        RTM_INTERNAL_ERROR("a");
    const RNL_NODE a = next.front().m_rnl_node;
    if (z.is_null())
        RTM_INTERNAL_ERROR("z");

    // Y: the nearest keeper site before the chain's end (walking back), B: the first keeper site
    // after the next path's beginning.
    int64_t y = -1, b = -1;
    // Y is sought only when the connection leaves the chain's end backward. The search stops at
    // index 1, so the front entry is never chosen and a cut at Y keeps at least two entries.
    if (backward && chain.size() > 1)
        for (int64_t i = static_cast<int64_t>(chain.size()) - 2; i >= 1; --i) {
            if (!chain[static_cast<size_t>(i)].has_node())
                break;
            if (is_keeper_site(chain[static_cast<size_t>(i)].m_rnl_node)) {
                y = i;
                break;
            }
        }
    // Only a setup or RAM-latency constraint gets a B; with any other current constraint the
    // connection has to end at A.
    if (RBF_EDGE::is_setup(cur->get_type()) || cur->get_type() == RBF_EDGE::RAM_RW_LATENCY_LIMIT)
        for (size_t j = 1; j < next.size(); ++j) {
            if (!next[j].has_node())
                break;
            if (is_keeper_site(next[j].m_rnl_node)) {
                b = static_cast<int64_t>(j);
                break;
            }
        }

    RTM_NC_ENTRY_PATH strict;
    if (!find_fill_path(z, backward, a, strict, true)) {
        rtm_dbg_print("could not find path from %d to %d (from %s to %s), starting %s", z.get_id(), a.get_id(),
                      node_name(z).c_str(), node_name(a).c_str(), backward ? "BACKWARD" : "FORWARD");
        RTM_INTERNAL_ERROR("success");
    }
    const RNL_NODE y_node = y >= 0 ? chain[static_cast<size_t>(y)].m_rnl_node : RNL_NODE();
    const RNL_NODE b_node = b >= 0 ? next[static_cast<size_t>(b)].m_rnl_node : RNL_NODE();
    if (RTM_CFG::RTM_NC_ANALYZER_VERBOSE) {
        if (y >= 0)
            rtm_dbg_print("     Y = %s (TDB %d)", node_name(y_node).c_str(), y_node.get_id());
        rtm_dbg_print("     Z = %s (TDB %d)", node_name(z).c_str(), z.get_id());
        rtm_dbg_print("     A = %s (TDB %d)", node_name(a).c_str(), a.get_id());
        if (b >= 0)
            rtm_dbg_print("     B = %s (TDB %d)", node_name(b_node).c_str(), b_node.get_id());
    }

    // The stretch belonging to a setup constraint with negative weight must stay in the chain,
    // since it is the failing path itself. Y is therefore given up when the previous constraint is
    // one, and B when the current one is.
    const bool start_at_y = y >= 0 && !rtm_nc_is_critical_setup_edge(prev);
    const bool end_at_b = b >= 0 && !rtm_nc_is_critical_setup_edge(cur);
    RTM_NC_ENTRY_PATH simple;
    bool have_simple = false;
    if (start_at_y || end_at_b) {
        const RNL_NODE s = start_at_y ? y_node : z;
        const RNL_NODE e = end_at_b ? b_node : a;
        // A failure here is only reported, because the strict path already found serves as the
        // fallback.
        have_simple = find_fill_path(s, false, e, simple, false);
        if (!have_simple)
            rtm_dbg_print("could not find simple path from %d to %d (from %s to %s), starting %s", s.get_id(),
                          e.get_id(), node_name(s).c_str(), node_name(e).c_str(), "FORWARD");
    }

    // The chain already runs into the next path's region: fold the overlapping ends.
    if (y >= 0 && b >= 0 && y_node == a && b_node == z) {
        // Y is A and B is Z, so one copy of the overlap is dropped and no connection is added. For
        // a chain P, Y, Q, Z and next A, Q, B, R, y is 1 and b is 2: either the chain is cut to P,
        // Y or next is trimmed to B, R, and the caller's merge gives P, Y, Q, Z, R both ways. The
        // edges of the dropped end entries are merged into the kept ones first. When both paths
        // are the same vector, the bi <= yi condition makes sure that those merged entries survive
        // the cut.
        const size_t yi = static_cast<size_t>(y), bi = static_cast<size_t>(b);
        if (rtm_nc_is_critical_setup_edge(chain.front().m_start_edge)) {
            RTM_NC_PATH_ENTRY last = chain.back();
            merge_entry(next[bi], last);
            if (!self || bi <= yi)
                chain.resize(yi + 1);
        } else {
            // Copies are taken before any merge because next may be the chain itself, where the
            // first merge could otherwise change an entry that the second one reads.
            RTM_NC_PATH_ENTRY first = next.front();
            RTM_NC_PATH_ENTRY b_entry = next[bi];
            merge_entry(chain[yi], first);
            merge_entry(chain.back(), b_entry);
            if (!self || bi <= yi)
                next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(bi));
        }
        return;
    }
    // The pieces already meet in one node, which the caller's merge joins.
    if (a == z)
        return;

    // Which path joins: the simple one when its ends fit the (possibly cut) chain and next path,
    // else the strict one.
    bool cut_chain = false, trim_next = false, use_simple = false;
    if (have_simple) {
        // The simple path fits only if the chain really ends where it starts and next really
        // begins where it ends. If it starts at Y the cut must be allowed, and if it ends at B the
        // trim must be allowed; when either needed change is refused, the strict path is used and
        // nothing is cut.
        const bool cond_cut = start_at_y && !rtm_nc_is_critical_setup_edge(chain.back().m_end_edge);
        const bool cond_trim = end_at_b && !rtm_nc_is_critical_setup_edge(next.front().m_start_edge);
        if (cond_trim) {
            use_simple = !start_at_y || cond_cut;
            cut_chain = use_simple && start_at_y;
            trim_next = use_simple;
        } else if (cond_cut && !end_at_b) {
            use_simple = cut_chain = true;
        }
        // With the chain and the next path one and the same, a cut and a trim must not overlap.
        if (self && cut_chain && trim_next && b > y)
            use_simple = cut_chain = trim_next = false;
    } else if (RTM_CFG::RTM_NC_ANALYZER_VERBOSE) {
        rtm_dbg_print("     Falling back to using strict fill path from Z to A:");
        for (const RTM_NC_PATH_ENTRY &e : strict)
            rtm_dbg_print("%s", describe_path_node(e).c_str());
    }
    // The tail is cut before the front is trimmed, so y and b are still valid indices when both
    // paths are one vector. An overlap has been ruled out above: with y = 2 and b = 4, the cut
    // would leave three entries and the trim would then erase past the end.
    if (cut_chain)
        chain.resize(static_cast<size_t>(y) + 1);
    if (trim_next)
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(b));
    merge_path(chain, use_simple ? simple : strict);
}

// Each step of the walk turns one constraint into a piece, connects it to the chain's end and
// leaves in backward the direction in which the next connection has to start. The chain is then
// closed if its start allows it, shaped into paths and classified. The cycle needs at least one
// edge with a negative stored weight; otherwise no chain is built.
int RTM_NC_ANALYZER::generate_cycle_paths(const RTM_NEGATIVE_CYCLE &cycle, RTM_NC_ENTRY_PATH_LIST &paths)
{
    paths.clear();
    if (cycle.empty()) {
        m_nc_type = RTM_CHAIN::NONE_TYPE;
        return m_nc_type;
    }
    const size_t n = cycle.size();
    int64_t fail_i = -1;
    // There is no early exit, so the last negative edge in the list is the one kept.
    for (size_t i = 0; i < n; ++i)
        if (cycle_edge(cycle, i)->get_stored_weight() < 0)
            fail_i = static_cast<int64_t>(i);
    if (fail_i < 0) {
        RTM_INTERNAL_WARNING("fail_i >= 0");
        return RTM_CHAIN::NONE_TYPE;
    }
    const RBF_EDGE *fail_edge = cycle_edge(cycle, static_cast<size_t>(fail_i));
    // When the failing edge has the same dual-graph edge at both ends, the walk below skips every
    // constraint whose weight is not negative, so those add nothing to the chain.
    const bool self_loop = fail_edge->get_edge1() == fail_edge->get_edge2();
    const int s = find_cycle_start_position(cycle);
    if (s < 0) {
        m_nc_type = RTM_CHAIN::NONE_TYPE;
        return m_nc_type;
    }
    rtm_dbg_print("Cycle path generation will start at position %d (of %d)", s, static_cast<int>(n));

    const RTM_DUAL_GRAPH &dg = dual_graph();
    const RDG_NODE_ID host = dg.get_host_node_id();
    RTM_NC_ENTRY_PATH chain, exception_path;
    // Holds a host-tied constraint met before the chain has any entry to carry it; it is put on
    // the front entry as soon as there is one.
    RBF_EDGE *pending = nullptr;
    bool backward = false;
    for (size_t k = 0; k < n; ++k) {
        // Positions descend from the start and wrap round: for s = 1 and n = 4 the order is 1, 0,
        // 3, 2. The cycle is listed backwards, so this follows the constraints in their forward
        // order.
        const size_t pos = wrap(static_cast<int64_t>(s) - static_cast<int64_t>(k), n);
        RBF_EDGE *e = cycle_edge(cycle, pos);
        if (self_loop && e->get_stored_weight() >= 0)
            continue;
        const int t = e->get_type();
        const RNL_NODE r1 = register_site(e->get_edge1());
        const RNL_NODE r2 = register_site(e->get_edge2());
        if (rtm_nc_is_host_tied_type(t)) {
            if (chain.empty()) {
                pending = e;
            } else if (chain.back().m_node_edge && chain.back().m_node_edge->get_type() == RBF_EDGE::EXCEPTION &&
                       !r1.is_null()) {
                // The chain's end already carries an exception edge. A separate entry keeps both
                // constraints, where choosing between them would lose one.
                RTM_NC_PATH_ENTRY entry(r1);
                set_entry_edges(entry, e);
                chain.push_back(entry);
            } else {
                chain.back().m_node_edge = rtm_nc_choose_edge(chain.back().m_node_edge, e);
            }
            // The tie is at one end of the dual-graph edge that holds the register site. If the
            // tied node is that edge's source, it lies upstream of the site and the next
            // connection starts backward; if it is the destination, forward. When the host is not
            // the source of the constraint, the direction stays as it was.
            if (chain_valid_rdg_edge_id(e->get_edge1()) && static_cast<RDG_NODE_ID>(e->get_src_node_id()) == host) {
                const RDG_EDGE &rdg = dg.get_edge(static_cast<RDG_EDGE_ID>(e->get_edge1()));
                const RDG_NODE_ID this_node = static_cast<RDG_NODE_ID>(e->get_dst_node_id());
                if (this_node == rdg.get_src_node_id())
                    backward = true;
                else if (this_node == rdg.get_dst_node_id())
                    backward = false;
                else
                    RTM_INTERNAL_ERROR("dual_graph->get_edge(edge_id).get_dst_node_id() == this_node_id");
            }
        } else if (t == RBF_EDGE::EXCEPTION) {
            RTM_NC_PATH_ENTRY entry(chain_valid_rdg_edge_id(e->get_edge2()) ? r2 : r1);
            set_entry_edges(entry, e);
            // Consecutive exception edges are gathered into one piece and joined to the chain only
            // when the run ends. The last edge of the run sets the direction for the next
            // connection.
            exception_path.push_back(entry);
            const bool last = k + 1 == n;
            // At the last step the following position would wrap to the start of the walk, which
            // is already in the chain, so the run is ended there regardless.
            const RBF_EDGE *following = last ? nullptr : cycle_edge(cycle, wrap(static_cast<int64_t>(pos) - 1, n));
            if (last || following->get_type() != RBF_EDGE::EXCEPTION) {
                create_and_merge_fill_path(cycle, chain, exception_path, backward, static_cast<int>(pos));
                backward = is_backward_exception(e);
                merge_path(chain, exception_path);
                exception_path.clear();
            }
        } else if (t == RBF_EDGE::DISABLED || t < 0 || t >= RBF_EDGE::NUM_EDGE_TYPES) {
            RTM_INTERNAL_ERROR("I don't support that edge type...");
        } else {
            // A setup constraint without a second dual-graph edge has no path to search between
            // two sites, so it is handled like a singleton with the site of its first edge.
            const bool self_timing = RBF_EDGE::is_setup(t) && !chain_valid_rdg_edge_id(e->get_edge2());
            if (t == RBF_EDGE::RAM_RW_LATENCY_LIMIT && !RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS) {
                RTM_INTERNAL_WARNING("RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
                RTM_INTERNAL_ERROR("l_is_singleton_edge(edge_type) || self_timing_constraint");
            }
            RTM_NC_ENTRY_PATH next_path;
            // These constraints name two register sites, which are entered side by side without a
            // path search. With bidirectional pipelining enabled, a latency constraint goes to the
            // next branch and contributes only its first site.
            if (t == RBF_EDGE::TIED || (t == RBF_EDGE::LATENCY && !RTM_CFG::RTM_ADD_PIPELINING_BIDIRECTIONAL)) {
                if (!chain_valid_rdg_edge_id(e->get_edge1()) || !chain_valid_rdg_edge_id(e->get_edge2()))
                    RTM_INTERNAL_ERROR("edge_id != RDG_INVALID_EDGE_ID && edge_id2 != RDG_INVALID_EDGE_ID");
                if (r1.is_null() || r2.is_null())
                    RTM_INTERNAL_ERROR("rnl_node");
                for (RNL_NODE r : {r1, r2}) {
                    RTM_NC_PATH_ENTRY entry(r);
                    set_entry_edges(entry, e);
                    next_path.push_back(entry);
                }
            } else if (t == RBF_EDGE::ARCHITECTURAL || t == RBF_EDGE::BASIC || t == RBF_EDGE::LATENCY ||
                       t == RBF_EDGE::RESTRICT_SLOT_USE || self_timing) {
                if (!chain_valid_rdg_edge_id(e->get_edge1()))
                    RTM_INTERNAL_ERROR("edge_id != RDG_INVALID_EDGE_ID");
                if (r1.is_null())
                    RTM_INTERNAL_ERROR("the_node");
                RTM_NC_PATH_ENTRY entry(r1);
                set_entry_edges(entry, e);
                next_path.push_back(entry);
            } else {
                find_path_of_rbf_edge(e, next_path, false);
            }
            if (rtm_nc_is_short_path_type(t)) {
                // Short-path constraints are walked against the timing direction, so their piece
                // is reversed and the direction flag of each entry flipped. For a one-entry piece
                // only the flag changes.
                std::reverse(next_path.begin(), next_path.end());
                for (RTM_NC_PATH_ENTRY &entry : next_path)
                    entry.m_is_bwd = !entry.m_is_bwd;
            }
            if (RTM_CFG::RTM_NC_ANALYZER_VERBOSE) {
                rtm_dbg_print("***** NC_ANALYZER: Processing RBF_EDGE (%s) *****", RBF_EDGE::type_name(t));
                if (!r1.is_null())
                    rtm_dbg_print("     TDB_NODE1:%s", node_name(r1).c_str());
                if (!r2.is_null())
                    rtm_dbg_print("     TDB_NODE2:%s", node_name(r2).c_str());
                rtm_dbg_print("     EXISTING PATH:");
                print_path(chain);
                rtm_dbg_print("     TMP PATH:");
                print_path(next_path);
            }
            // The connection must come before the merge: it brings the chain's end to the node
            // where next_path begins, and may trim the front of next_path to make them meet.
            create_and_merge_fill_path(cycle, chain, next_path, backward, static_cast<int>(pos));
            if (RTM_CFG::RTM_NC_ANALYZER_VERBOSE) {
                rtm_dbg_print("***** After create_and_merge_fill_path:");
                print_path(chain);
            }
            if (!next_path.empty()) {
                merge_path(chain, next_path);
                if (RTM_CFG::RTM_NC_ANALYZER_VERBOSE) {
                    rtm_dbg_print("***** After merge path:");
                    print_path(chain);
                }
            }
            // After these constraints the next connection starts backward from the chain's end,
            // which also enables the search for Y. After the others, such as basic, latency and
            // tied, it starts forward.
            backward = RBF_EDGE::is_setup(t) || rtm_nc_is_short_path_type(t) || t == RBF_EDGE::RAM_RW_LATENCY_LIMIT;
        }
        if (pending != nullptr && !chain.empty()) {
            // This replaces the front entry's node edge outright; no choice is made between the
            // two.
            chain.front().m_node_edge = pending;
            pending = nullptr;
        }
    }

    const RBF_EDGE *start_edge = cycle_edge(cycle, static_cast<size_t>(s));
    if (start_edge->get_type() == RBF_EDGE::EXCEPTION)
        RTM_INTERNAL_ERROR("edge_type != RBF_EDGE::EXCEPTION");
    // The loop is closed only when the walk began on a path constraint. A start at a tie, for
    // example, leaves the chain open at that point. The chain is passed as both arguments, so its
    // end is connected to its own beginning.
    if (!is_path_limit(cycle, chain) &&
        (rtm_nc_is_long_path_type(start_edge->get_type()) || rtm_nc_is_short_path_type(start_edge->get_type())))
        create_and_merge_fill_path(cycle, chain, chain, backward, s);

    // Shaping and kind.
    mark_critical_sections(chain);
    if (RTM_CFG::RTM_REPORT_CRITICAL_CHAIN_LOOP_REDUCE)
        remove_repeated_segments(chain);
    std::set<int> short_path_slots, restricted_slots;
    // The slot nodes are collected as node ids while the chain is still whole. The ids stay usable
    // after splitting, extending and merging have rearranged the entries, and are turned into
    // flags at the very end.
    collect_tight_slot_nodes(chain, short_path_slots, restricted_slots);
    split_chain_into_paths(chain, paths);
    // Joining comes before the extension, so that two halves of a path divided by the start of the
    // walk are not each extended at the division.
    join_first_and_last_paths(paths);
    extend_path_ends(paths);
    if (RTM_CFG::RTM_REPORT_CRITICAL_CHAIN_LOOP_PRUNE)
        prune_critical_loops(paths);
    mark_shared_entries(paths);
    mark_short_and_long_paths(paths);
    int kind = classify_cycle(cycle, paths);
    // Merging mirrored paths takes the kind just decided and may return another, so m_nc_type is
    // stored only after it.
    kind = merge_mirrored_paths(paths, kind);
    for (RTM_NC_ENTRY_PATH &path : paths)
        for (RTM_NC_PATH_ENTRY &entry : path) {
            if (!entry.has_node())
                continue;
            const int id = entry.m_rnl_node.get_id();
            // Every entry of a collected node is flagged, whichever path it ended up in. The flags
            // are set after classification, which therefore does not see them from this step.
            if (short_path_slots.count(id))
                entry.m_is_short_path_slot = true;
            if (restricted_slots.count(id))
                entry.m_is_restricted_slot = true;
        }
    m_nc_type = kind;
    return kind;
}

// LUT-depth minimisation of the early retimer before placement: without timing analysis the depth
// of LUT chains under a retiming stands in for setup slack. The depth of every dual-graph node is
// measured (LUT levels in units of RTM_EARLY_RETIMER_LUT_DELAY), soft constraints ask for a register
// between the start and the end of every chain deeper than the target, and solving and collecting
// alternate in phases until the depth stops improving. Collected constraints are kept in the flow
// state for the next retimer of the same super clock transfer (see rtm_min_cost_flow_retimer.h).
#include <algorithm>
#include <cmath>
#include <mutex>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_run_record.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_flow_retimer_orchestration.h"
#include "flow_retimers/rtm_min_cost_flow_network.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_misc.h"

namespace {

// The sums behind rtm_lut_depth_result.
RTM_RUN_RECORD<RTM_LUT_DEPTH_RESULT> s_lut_depth;

// The maxima arrive in delay units and are divided by the LUT delay here, whereas the averages
// were already turned into levels by collect_lut_minimization_constraints. With a delay of 100, a
// max_before of 500 counts as 5 levels.
void record_lut_depth(int32_t max_before, double avg_before, int32_t max_after, double avg_after, int32_t phases,
                      int32_t lut_delay)
{
    // A delay of zero or less falls back to 1, so the divisions below stay defined and the maxima
    // keep their raw value.
    const double d = lut_delay > 0 ? lut_delay : 1;
    s_lut_depth.update([&](RTM_LUT_DEPTH_RESULT &r) {
        r.max_before = std::max(r.max_before, max_before / d);
        r.max_after = std::max(r.max_after, max_after / d);
        // Running mean weighted by the calls so far, which is why calls is raised after both
        // averages. After 2 calls averaging 3.0, a new value of 6.0 gives (3.0 * 2 + 6.0) / 3 =
        // 4.0.
        r.average_before = (r.average_before * r.calls + avg_before) / (r.calls + 1);
        r.average_after = (r.average_after * r.calls + avg_after) / (r.calls + 1);
        ++r.calls;
        r.phases += phases;
    });
}

// The dual graph's own slot manager takes precedence and the flow state's is the fallback. At
// least one of them must be set, since the callers use the reference without a further test.
const RTM_HIPI_SLOT_MGR &slot_mgr(const RTM_DUAL_GRAPH &dual_graph, const RTM_FLOW_STATE &flow_state)
{
    const RTM_HIPI_SLOT_MGR *mgr = dual_graph.get_hipi_slot_mgr();
    if (mgr == nullptr)
        mgr = flow_state.hipi_slot_mgr();
    RTM_ASSERT(mgr != nullptr);
    return *mgr;
}

// Clamped to at least 1 because callers divide by it and use it as the weight of one LUT level.
int32_t lut_delay() { return std::max<int32_t>(RTM_CFG::RTM_EARLY_RETIMER_LUT_DELAY, 1); }

bool has_sclr(const CDB_ATOM_NODE *atom) { return atom != nullptr && atom->is_ff() && rtm_ff_has_sync_clear_or_load(atom); }
bool has_ena(const CDB_ATOM_NODE *atom) { return atom != nullptr && atom->is_ff() && rtm_ff_has_clock_enable(atom); }

// Sorted union into a terminal set.
void add_terminals(std::vector<int32_t> &into, const std::vector<int32_t> &from)
{
    // Both inputs must be sorted. A node found in both is kept once, so the result stays sorted
    // and free of duplicates, which the binary search in add_terminal depends on. The union goes
    // to a separate vector because set_union must not write over its own inputs.
    std::vector<int32_t> merged;
    merged.reserve(into.size() + from.size());
    std::set_union(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(merged));
    into.swap(merged);
}

void add_terminal(std::vector<int32_t> &into, int32_t node)
{
    auto it = std::lower_bound(into.begin(), into.end(), node);
    if (it == into.end() || *it != node)
        into.insert(it, node);
}

} // namespace

// Turns the excess depth of a chain into the capacity of its arc, which grows with the cube of the
// LUT levels so that long chains weigh far more than short ones. Levels are rounded up: with a
// delay of 100, an excess of 250 gives (250 + 99) / 100 = 3 levels and a capacity of 27 times the
// factor. An excess of 0 or less gives 0, which the callers' networks treat as no constraint.
int64_t RTM_MIN_COST_FLOW_RETIMER::lut_constraint_capacity(int64_t excess)
{
    if (excess <= 0)
        return 0;
    const int64_t d = lut_delay();
    const int64_t levels = d > 1 ? (excess + d - 1) / d : excess;
    const double cube = std::pow(static_cast<double>(levels), 3.0);
    const int64_t factor = RTM_CFG::RTM_EARLY_RETIMER_LUT_CHAIN_COST_FACTOR;
    // Tested in floating point before the multiplication, because the product could exceed the
    // int64_t range. Such chains saturate just below INT64_MAX.
    if (cube >= 9.0e18 / static_cast<double>(std::max<int64_t>(factor, 1)))
        return INT64_MAX - 1;
    return factor * static_cast<int64_t>(cube);
}

// The depth of node a under solution R, memoised in m_lut_depth, with the start nodes of its
// deepest chains in terminals[a]. Walked with an explicit stack: chains can be as long as the design.
int32_t RTM_MIN_COST_FLOW_RETIMER::calculate_lut_depth(RDG_NODE_ID start, std::vector<std::vector<int32_t>> &terminals,
                                                       const RTM_RETIMING_SOLUTION &R, std::vector<char> &visited)
{
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr(m_dual_graph, m_flow_state);
    const int32_t d = lut_delay();
    const bool verbose = RTM_CFG::RTM_EARLY_RETIMER_VERBOSE;
    const int32_t debug_node = RTM_CFG::RTM_EARLY_RETIMER_RDG_NODE_TO_DEBUG;
    const char *p = m_log_prefix.c_str();

    // Stands in for the locals of one recursive call: the node, how far its incoming edges have
    // been processed, and the deepest contribution seen so far.
    struct FRAME
    {
        RDG_NODE_ID a;
        uint32_t pos; // next incoming edge (index into the node's in-edge range)
        int32_t max;
    };
    std::vector<FRAME> stack;

    // The contribution of edge e into a once the source's depth (when needed) is known.
    enum NEED { NO_DEPTH, NEEDS_DEPTH };
    // Works out g, the registers left on edge e under R, and whether the source's depth has to be
    // known first. With one register on the edge, R of 0 at the source and 1 at the target, g is 0
    // + 1 - 1 = 0, so the path runs through unregistered. A registered LUT edge starts a new chain
    // and needs no source depth.
    auto classify = [&](const RDG_EDGE &e, RDG_NODE_ID a, int32_t &g, RTM_HIPI_SLOT &slot, const CDB_ATOM_NODE *&atom) {
        const RDG_NODE_ID s = e.get_src_node_id();
        g = R[static_cast<size_t>(s)] + e.get_reg_count() - R[static_cast<size_t>(a)];
        slot = mgr.get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
        atom = slot.get_atom_node(mgr);
        if (atom != nullptr && atom->is_lcell_comb())
            return g < 1 ? NEEDS_DEPTH : NO_DEPTH;
        if (atom != nullptr && atom->is_ff() && g < 1)
            return NEEDS_DEPTH;
        if (atom == nullptr || !atom->is_mac() || RTM_CFG::RTM_EARLY_RETIMER_DSP_DELAY < 0)
            return NO_DEPTH;
        return NEEDS_DEPTH;
    };
    // Adds the delay of the slot to the source depth sd, which is dropped when a register sits on
    // the edge. A LUT is charged at its input terminal, while its latch, free register and output
    // terminal slots pass the depth on unchanged. With d = 100 and sd = 200, an unregistered LUT
    // input gives 300, a registered one 100.
    auto contribution = [&](const RTM_HIPI_SLOT &slot, const CDB_ATOM_NODE *atom, int32_t g, int32_t sd) {
        const int kind = slot.get_type();
        if (atom != nullptr && atom->is_lcell_comb()) {
            int32_t t = g < 1 ? sd : 0;
            if (kind == RTM_NODE_TYPE_ITERM)
                t += d;
            else if (kind != RTM_NODE_TYPE_LATCH && kind != RTM_NODE_TYPE_FREE_FF && kind != RTM_NODE_TYPE_O_TERMINAL)
                RTM_INTERNAL_ERROR("Unexpected incoming slot type %s. Was expecting FREE_FF or O_TERMINAL or LATCH",
                                   RTM_NODE_TYPE_name(kind));
            return t;
        }
        if (atom != nullptr && atom->is_ff() && g < 1) {
            int32_t t = sd;
            if (kind == RTM_NODE_TYPE_FF) {
                const int32_t sclr = RTM_CFG::RTM_EARLY_RETIMER_SCLR_DELAY > 0 && has_sclr(atom)
                                         ? static_cast<int32_t>(RTM_CFG::RTM_EARLY_RETIMER_SCLR_DELAY)
                                         : 0;
                const int32_t ena = RTM_CFG::RTM_EARLY_RETIMER_ENA_DELAY > 0 && has_ena(atom)
                                        ? static_cast<int32_t>(RTM_CFG::RTM_EARLY_RETIMER_ENA_DELAY)
                                        : 0;
                // The larger of the two control delays is charged, not their sum, so a register
                // with both a clear and an enable costs as much as its slower one.
                t += std::max(sclr, ena);
            }
            return t;
        }
        if (atom == nullptr || !atom->is_mac() || RTM_CFG::RTM_EARLY_RETIMER_DSP_DELAY < 0)
            return 0;
        int32_t t = g < 1 ? sd : 0;
        if (kind == RTM_NODE_TYPE_ITERM)
            t += RTM_CFG::RTM_EARLY_RETIMER_DSP_DELAY;
        return t;
    };

    // Marks the node as in progress before pushing its frame, so a path leading back to it is
    // recognised as a loop. The push may move the stack's storage, so a FRAME reference taken
    // earlier must not be used afterwards.
    auto open = [&](RDG_NODE_ID a) {
        visited[static_cast<size_t>(a)] = 1;
        if (verbose) {
            rtm_dbg_print("%s: -------------------", p);
            rtm_dbg_print("%s: Node %d. Calculating depth", p, a);
        }
        if (a == debug_node)
            rtm_dbg_print("Calculating the depth of node %d", a);
        stack.push_back({a, 0, 0});
    };
    // The depth of a known, visited or new source; -1 and a pushed frame for a new one.
    int32_t result = -1;
    // A memoised depth is returned without touching terminals, so depths and terminal lists have
    // to come from the same round of measuring.
    if (m_lut_depth[static_cast<size_t>(start)] != -1)
        return m_lut_depth[static_cast<size_t>(start)];
    if (visited[static_cast<size_t>(start)]) {
        if (verbose)
            rtm_dbg_print("%s: Found a loop with node %d. Use depth %d", p, start, d);
        return -d;
    }
    open(start);
    while (!stack.empty()) {
        FRAME &f = stack.back();
        const RDG_NODE &node = m_dual_graph.get_node(f.a);
        const uint32_t num_in = node.m_in_end - node.m_in_begin;
        if (f.pos >= num_in) {
            // Done: store the depth.
            const RDG_NODE_ID a = f.a;
            // The maximum starts at 0 and can only grow, so a stored depth is never negative and
            // cannot be mistaken for the -1 that marks an unknown one. A node without incoming
            // edges gets depth 0.
            m_lut_depth[static_cast<size_t>(a)] = f.max;
            if (verbose) {
                rtm_dbg_print("%s: Node %d depth %d terminals (%ld):", p, a, f.max,
                              static_cast<long>(terminals[static_cast<size_t>(a)].size()));
                for (int32_t t : terminals[static_cast<size_t>(a)])
                    rtm_dbg_print("%s: -> %d", p, t);
                rtm_dbg_print("%s: ****", p);
            }
            if (a == debug_node) {
                rtm_dbg_print("The following are the final depth and final terminals for node %d", a);
                rtm_dbg_print("The depth found is %d", f.max);
                std::string ids;
                for (int32_t t : terminals[static_cast<size_t>(a)])
                    ids += std::to_string(t) + " ";
                rtm_dbg_print("The terminals associated: %s", ids.c_str());
            }
            result = f.max;
            stack.pop_back();
            continue;
        }
        const RDG_EDGE_ID eid = static_cast<RDG_EDGE_ID>(m_dual_graph.get_edge_ids()[node.m_in_begin + f.pos]);
        const RDG_EDGE &e = m_dual_graph.get_edge(eid);
        const RDG_NODE_ID s = e.get_src_node_id();
        // An edge from the node to itself cannot deepen a chain and would otherwise be taken for a
        // loop.
        if (s == f.a) {
            ++f.pos;
            continue;
        }
        int32_t g = 0;
        RTM_HIPI_SLOT slot;
        const CDB_ATOM_NODE *atom = nullptr;
        const NEED need = classify(e, f.a, g, slot, atom);
        int32_t sd = 0;
        if (need == NEEDS_DEPTH) {
            if (m_lut_depth[static_cast<size_t>(s)] != -1) {
                sd = m_lut_depth[static_cast<size_t>(s)];
            } else if (visited[static_cast<size_t>(s)]) {
                // Being computed further down the stack: a loop, cut here.
                if (verbose)
                    rtm_dbg_print("%s: Found a loop with node %d. Use depth %d", p, s, d);
                // Minus one LUT delay cancels the level that a LUT input adds: with d = 100 the
                // looping edge contributes -100 + 100 = 0 and cannot raise the maximum. Where a
                // loop is cut depends on the node at which the walk entered it.
                sd = -d;
            } else {
                // Computed first; this edge is taken up again when its frame is done.
                open(s);
                // The position is not advanced, so this edge is classified again once the source's
                // depth is stored. The reference f may be dangling after the push and is fetched
                // anew at the top of the loop.
                continue;
            }
        }
        FRAME &cur = stack.back();
        const RDG_NODE_ID a = cur.a;
        const int32_t t = contribution(slot, atom, g, sd);
        if (verbose) {
            rtm_dbg_print("%s: * node %d, visiting incoming node %d, registered %s, slot %s", p, a, s, g < 1 ? "N" : "Y",
                          slot.get_string(mgr).c_str());
            rtm_dbg_print("%s: Incoming src %d -> node %d (registered %s, slot %s)", p, s, a, g < 1 ? "N" : "Y",
                          slot.get_string(mgr).c_str());
        }
        if (a == debug_node)
            rtm_dbg_print("Calculating the depth of slot %s to find the depth of dual graph node %d",
                          slot.get_string(mgr).c_str(), a);
        std::vector<int32_t> &T = terminals[static_cast<size_t>(a)];
        // True when the edge extends a chain that began further back. With d = 100, a node a fed
        // by one LUT after a register has t = 100 and is its own start node; a node b one LUT
        // further has t = 200 and takes over the start nodes of a.
        const bool chain = g < 1 && t > d;
        if (t > cur.max) {
            if (verbose)
                rtm_dbg_print("%s: -> Incoming depth %d > max_incoming_depth %d", p, t, cur.max);
            cur.max = t;
            if (chain) {
                // A strictly deeper edge makes the start nodes gathered so far obsolete, so they
                // are replaced rather than merged.
                T = terminals[static_cast<size_t>(s)];
                if (verbose)
                    rtm_dbg_print("%s: -> -> not registered and depth > LUT delay. Set %ld terminals of incoming_src", p,
                                  static_cast<long>(T.size()));
            } else {
                T.assign(1, a);
                if (verbose)
                    rtm_dbg_print("%s: -> -> registered or depth <= LUT delay. Terminals = {%d}", p, a);
            }
        } else if (t == cur.max) {
            if (verbose)
                rtm_dbg_print("%s: -> Incoming depth %d == max_incoming_depth %d", p, t, cur.max);
            if (chain) {
                const size_t added = terminals[static_cast<size_t>(s)].size();
                // On a tie the start nodes of both chains are kept, because a register on just one
                // of them would leave the depth of this node unchanged.
                add_terminals(T, terminals[static_cast<size_t>(s)]);
                if (verbose)
                    rtm_dbg_print("%s: -> -> not registered and depth > LUT delay. Add %ld terminals of incoming_src to "
                                  "get to %ld terminals",
                                  p, static_cast<long>(added), static_cast<long>(T.size()));
            } else {
                add_terminal(T, a);
                if (verbose)
                    rtm_dbg_print("%s -> -> registered or depth <= LUT delay. Add current node %d to terminals (size "
                                  "%ld)",
                                  p, a, static_cast<long>(T.size()));
            }
        }
        if (a == debug_node)
            rtm_dbg_print("The depth found is %d", t);
        ++cur.pos;
    }
    return result;
}

// Measures the depths and turns each start and end pair of a chain that is too deep into a
// constraint. With add_arcs_now the pairs become arcs of the problem at once and list stays empty;
// otherwise the pairs not yet kept go to list, and minimize_lut_depth adds the arcs. In both modes
// the pairs are recorded in the flow state, so m_constraint_mutex must be set when a pair is
// found.
void RTM_MIN_COST_FLOW_RETIMER::collect_lut_minimization_constraints(RTM_FLOW_NETWORK &problem,
                                                                     std::vector<RTM_LUT_CONSTRAINT> &list,
                                                                     bool add_arcs_now, int32_t phase)
{
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr(m_dual_graph, m_flow_state);
    const int32_t d = lut_delay();
    const char *p = m_log_prefix.c_str();
    const RTM_RETIMING_SOLUTION &cur = m_current_retiming_solution;
    const int64_t sclr_delay = RTM_CFG::RTM_EARLY_RETIMER_SCLR_DELAY;
    const int64_t ena_delay = RTM_CFG::RTM_EARLY_RETIMER_ENA_DELAY;
    const int64_t dsp_delay = RTM_CFG::RTM_EARLY_RETIMER_DSP_DELAY;
    auto slot_of = [&](const RDG_EDGE &e) { return mgr.get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id())); };

    // 1. End nodes.
    std::vector<RDG_NODE_ID> end_nodes;
    // An end node is fed by at least one slot that can add delay and has no unregistered edge
    // leading on into more logic. Constraining just these nodes yields one set of pairs for a
    // whole chain instead of one for each node along it.
    for_each_scope_node([&](RDG_NODE_ID n) {
        const RDG_NODE &node = m_dual_graph.get_node(n);
        bool candidate = false;
        for (auto it = node.begin_in_edges(m_dual_graph); it != node.end_in_edges(m_dual_graph) && !candidate; ++it) {
            const RTM_HIPI_SLOT slot = slot_of(m_dual_graph.get_edge(*it));
            const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
            if (atom == nullptr)
                continue;
            candidate = atom->is_lcell_comb() || (atom->is_mac() && dsp_delay >= 0) ||
                        (atom->is_ff() && ((sclr_delay > 0 && has_sclr(atom)) || (ena_delay > 0 && has_ena(atom))));
        }
        if (!candidate)
            return;
        for (auto it = node.begin_out_edges(m_dual_graph); it != node.end_out_edges(m_dual_graph); ++it) {
            const RDG_EDGE &q = m_dual_graph.get_edge(*it);
            const int64_t regs = q.get_reg_count() + static_cast<int64_t>(cur[static_cast<size_t>(n)]) -
                                 cur[static_cast<size_t>(q.get_dst_node_id())];
            // A register on the outgoing edge ends the chain there, so that edge does not stop n
            // from being an end node.
            if (regs != 0)
                continue;
            const RTM_HIPI_SLOT slot = slot_of(q);
            const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
            if (atom == nullptr)
                continue;
            // A free register slot behind a LUT does not count as further logic when the
            // configuration lets the early retimer use it, since the chain can then be cut at that
            // place.
            const bool into_logic =
                (atom->is_lcell_comb() &&
                 !(slot.get_type() == RTM_NODE_TYPE_FREE_FF && RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_EARLY_RETIMER)) ||
                (slot.get_type() == RTM_NODE_TYPE_ITERM && atom->is_mac() && dsp_delay >= 0) ||
                (slot.get_type() == RTM_NODE_TYPE_FF &&
                 ((sclr_delay >= 0 && has_sclr(atom)) || (ena_delay >= 0 && has_ena(atom))));
            // Leaves the lambda for this node, not merely the loop: one unregistered edge into
            // logic means that the chain ends further on.
            if (into_logic)
                return;
        }
        end_nodes.push_back(n);
    });

    // 2. The solution the depths are measured under.
    RTM_RETIMING_SOLUTION R(m_flow_state.cumulative_solution() != nullptr ? *m_flow_state.cumulative_solution()
                                                                            : m_cumulative_retiming_solution);
    // When arcs are added at once, the depths are those of the cumulative solution alone. After a
    // solve, the moves it just found are added on top, so that the depths show their effect.
    if (!add_arcs_now)
        R.add(cur);

    // 3. Depths.
    const size_t n_nodes = m_dual_graph.get_num_nodes();
    // These lists start empty, so m_lut_depth has to be all -1 on entry. A depth left from an
    // earlier round would be returned from the memo with no start nodes, and its chains would get
    // no constraints.
    std::vector<std::vector<int32_t>> terminals(n_nodes);
    std::vector<char> visited(n_nodes, 0);
    for (RDG_NODE_ID e : end_nodes)
        calculate_lut_depth(e, terminals, R, visited);

    // 4. Statistics.
    int64_t mn = INT64_MAX, mx = 0, sum = 0, count = 0;
    for_each_scope_node([&](RDG_NODE_ID n) {
        const int32_t depth = m_lut_depth[static_cast<size_t>(n)];
        // Depths of 0 and nodes the walk did not reach, still at -1, are left out, so the average
        // covers just the nodes behind some logic.
        if (depth <= 0)
            return;
        mn = std::min<int64_t>(mn, depth);
        mx = std::max<int64_t>(mx, depth);
        sum += depth;
        ++count;
    });
    if (count == 0)
        mn = 0;
    // Depths of 100 and 300 with d = 100 average to 400 / (2 * 100) = 2 levels.
    const double avg = count == 0 ? 0.0 : static_cast<double>(sum) / (static_cast<double>(count) * d);
    rtm_dbg_print("%s: Phase %d. Min depth: %.2f", p, phase, static_cast<double>(mn) / d);
    rtm_dbg_print("%s: Phase %d. Max depth: %.2f", p, phase, static_cast<double>(mx) / d);
    rtm_dbg_print("%s: Phase %d. Average depth: %.2f", p, phase, avg);
    // The maximum is kept in delay units but the average in LUT levels; record_lut_depth relies on
    // this difference.
    m_max_lut_depth = static_cast<int32_t>(mx);
    m_average_lut_depth = avg;

    // 5. Target depth.
    int64_t J = 0;
    // The target stays 0 unless a delay per level is configured and the retimer works on a single
    // super clock transfer that has a target slack entry. With a target of 0, each chain of more
    // than one LUT delay is constrained.
    if (RTM_CFG::RTM_EARLY_RETIMER_PER_LUT_DEPTH_DELAY_PS > 0 && !scope_is_all_nodes() && !m_per_connected_component &&
        static_cast<uint32_t>(m_super_ct) < m_target_slacks.size()) {
        const int64_t req = m_target_slacks[static_cast<uint32_t>(m_super_ct)].m_divisor;
        J = req / RTM_CFG::RTM_EARLY_RETIMER_PER_LUT_DEPTH_DELAY_PS;
        rtm_dbg_print("%s: Target lut depth = %d / %d = %d", p, static_cast<int>(req),
                      static_cast<int>(RTM_CFG::RTM_EARLY_RETIMER_PER_LUT_DEPTH_DELAY_PS), static_cast<int>(J));
    }

    // 6. The constraints.
    int32_t added = 0, fresh = 0;
    for (RDG_NODE_ID E : end_nodes) {
        if (!is_node_relevant(E))
            continue;
        const int64_t I = m_lut_depth[static_cast<size_t>(E)];
        // A chain of a single LUT delay is left alone even with a target of 0, because no register
        // could be placed inside it to shorten it. With d = 100, J = 0 and I = 300, the excess x
        // is 300, which lut_constraint_capacity prices as 3 levels.
        if (!(d < I && J < I))
            continue;
        const int32_t x = static_cast<int32_t>(I - J);
        for (int32_t H : terminals[static_cast<size_t>(E)]) {
            if (!is_node_relevant(H))
                continue;
            if (add_arcs_now) {
                // The cost of -1 asks for one register more between H and E than the chain has
                // now. The finite capacity makes the request soft: it can be left unmet at a price
                // that grows with the excess.
                problem.add_arc(get_network_node_id_of_dual_node_id(H), get_network_node_id_of_dual_node_id(E), -1,
                                lut_constraint_capacity(x));
                ++added;
            }
            RTM_ASSERT(m_constraint_mutex != nullptr);
            bool inserted;
            {
                // The kept constraints are shared with other retimers, and the resize may move the
                // lists, so both the resize and the insertion happen under the lock.
                std::lock_guard<std::mutex> lock(*m_constraint_mutex);
                std::vector<RTM_LUT_DEPTH_CONSTRAINTS> &kept = m_flow_state.m_rdg_node_lists;
                if (kept.size() < n_nodes)
                    kept.resize(n_nodes);
                inserted = kept[static_cast<size_t>(E)].insert({H, x}).second;
            }
            // An entry that was already kept is not listed again. This lets the list run empty
            // when a phase finds nothing new, which is what ends the phases in minimize_lut_depth.
            if (!add_arcs_now && inserted) {
                list.push_back({E, H, x});
                ++fresh;
            }
        }
    }
    // 7.
    if (add_arcs_now)
        rtm_dbg_print("%s: Phase %d. Added %d LUT minimization constraints", p, phase, added);
    rtm_dbg_print("%s: Phase %d. New LUT minimization constraints: %d", p, phase, fresh);
}

// Seeds the problem with depth constraints before the first solve. From the second iteration on,
// it reuses the pairs kept in the flow state; if there are none, or in the first iteration, it
// measures the chains afresh and adds their arcs directly.
void RTM_MIN_COST_FLOW_RETIMER::add_constraints_from_previous_iteration(RTM_FLOW_NETWORK &problem)
{
    const int64_t d = lut_delay();
    int32_t used = 0;
    if (m_iteration > 1) {
        const RTM_RETIMING_SOLUTION &R = m_cumulative_retiming_solution;
        // The pairs are copied out under the lock so that the arcs can be built after it is
        // released.
        std::vector<RTM_LUT_CONSTRAINT> pairs;
        {
            // Other retimers may be inserting into the kept constraints of their own nodes.
            std::unique_lock<std::mutex> lock;
            if (m_constraint_mutex != nullptr)
                lock = std::unique_lock<std::mutex>(*m_constraint_mutex);
            const std::vector<RTM_LUT_DEPTH_CONSTRAINTS> &kept = m_flow_state.m_rdg_node_lists;
            for_each_scope_node([&](RDG_NODE_ID E) {
                if (static_cast<size_t>(E) >= kept.size() || !is_node_relevant(E))
                    return;
                for (const auto &[H, x] : kept[static_cast<size_t>(E)])
                    if (is_node_relevant(H))
                        pairs.push_back({E, H, x});
            });
        }
        for (const RTM_LUT_CONSTRAINT &c : pairs) {
            // Set as soon as a relevant pair exists, even if it yields no arc below. It suppresses
            // the fresh measurement at the end of this method and limits minimize_lut_depth to a
            // single phase.
            m_previous_iteration_constraints_used = true;
            int64_t b = static_cast<int64_t>(R[static_cast<size_t>(c.terminal)]) + c.excess - R[static_cast<size_t>(c.end_node)];
            // Rounds up to whole levels. With d = 100, a value of 1 becomes 1 and -50 becomes 49 /
            // 100 = 0, so the test for nothing left to ask gives the same answer after the
            // division.
            if (d > 1)
                b = (b + d - 1) / d;
            // The registers moved since the pair was kept may have shortened the chain to nothing:
            // such a pair asks for nothing (a capacity of 0 or less is no arc).
            if (b <= 0)
                continue;
            const int64_t capacity =
                RTM_CFG::RTM_EARLY_RETIMER_LUT_CHAIN_COST_FACTOR * static_cast<int64_t>(std::pow(static_cast<double>(b), 3.0));
            if (capacity <= 0)
                continue;
            problem.add_arc(get_network_node_id_of_dual_node_id(c.terminal), get_network_node_id_of_dual_node_id(c.end_node),
                            -1, capacity);
            ++used;
        }
        rtm_dbg_print("%s: Added %d constraints from the previous iteration", m_log_prefix.c_str(), used);
    }
    // Phase 0 measures under the cumulative solution and leaves the depths from which
    // minimize_lut_depth starts its comparison. The list is discarded because the arcs are already
    // in the problem.
    if (!m_previous_iteration_constraints_used) {
        std::vector<RTM_LUT_CONSTRAINT> throw_away;
        collect_lut_minimization_constraints(problem, throw_away, true, 0);
    }
}

// Alternates between solving, measuring the new depths and adding arcs for newly found chains.
// Returns false only when a solve fails. An abort returns true, so the caller has to look at
// m_abort to tell it from a finished run; neither of these exits records a result.
bool RTM_MIN_COST_FLOW_RETIMER::minimize_lut_depth(RTM_FLOW_NETWORK &problem)
{
    const char *p = m_log_prefix.c_str();
    const int32_t d = lut_delay();
    // 1.
    if (m_max_lut_depth == 0) {
        record_lut_depth(0, 0, 0, 0, 0, d);
        return true;
    }
    const int32_t first_max = m_max_lut_depth;
    const double first_avg = m_average_lut_depth;
    int32_t prev_max = m_max_lut_depth;
    double prev_avg = m_average_lut_depth;
    int32_t k = 0, c = 0;
    const double V = RTM_CFG::RTM_EARLY_RETIMER_DEPTH_IMPROVEMENT_THRESHOLD;
    const int32_t C = RTM_CFG::RTM_EARLY_RETIMER_NO_IMPROVEMENT_MAX_ITERATION_COUNT;
    const bool incremental = RTM_CFG::RTM_EARLY_RETIMER_INCREMENTAL_SOLVING;
    const bool save_state = RTM_CFG::RTM_EARLY_RETIMER_SAVE_STATE;
    // 2. The phases.
    for (;;) {
        // Without incremental solving, each phase starts from an empty solution. With it, the
        // solution of the previous phase is carried into the next solve.
        if (!(incremental && k >= 1))
            m_current_retiming_solution.clear();
        // A kept solver continues from its last solve: the network simplex from its tree (also the
        // flow state's from an earlier retimer), cost scaling from its last potentials.
        const bool continuing = save_state && (k >= 1 || (!m_use_cost_scaling && m_reuse_solver));
        if (!solve(problem, continuing))
            return false;
        if (m_abort)
            return true;
        if (incremental) {
            if (problem.kind() == RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX)
                static_cast<RTM_NS8_NETWORK &>(problem).solver().rebaseCosts();
            else if (problem.kind() == RTM_FLOW_NETWORK::INCREMENTAL_COST_SCALING)
                static_cast<RTM_ICS_NETWORK &>(problem).solver().rebaseCosts();
        }
        // The memoised depths belong to the solution before this solve and have to be forgotten
        // before measuring again.
        std::fill(m_lut_depth.begin(), m_lut_depth.end(), -1);
        ++k;
        std::vector<RTM_LUT_CONSTRAINT> list;
        collect_lut_minimization_constraints(problem, list, false, k);
        const int32_t n = static_cast<int32_t>(list.size());
        bool stop = false;
        // 5. Stop test.
        if (n > 0 && k >= 3 && V > 0) {
            if (m_max_lut_depth == 0 || m_average_lut_depth == 0) {
                rtm_dbg_print("%s: Phase %d. Max depth or average depth is 0. Stop", p, k);
                stop = true;
            } else if (m_max_lut_depth < prev_max) {
                c = 0;
            } else {
                // Relative gain of the average: going from 4.0 to 3.9 gives 0.025, which counts as
                // no improvement for a threshold of 0.05. A worse average gives a negative value
                // and counts too. The divisor is above zero, because the previous phase went on
                // only after finding a chain deeper than one LUT delay.
                const double q = (prev_avg - m_average_lut_depth) / prev_avg;
                if (q < V) {
                    ++c;
                    stop = c >= C;
                    rtm_dbg_print("%s: Phase %d. Max depth didn't get better and average depth improved by %.4f < %.4f. "
                                  "This is the %d time. %s.",
                                  p, k, q, V, c, stop ? "Stop" : "Try again");
                } else {
                    c = 0;
                }
            }
        }
        // 6. Early exit in large networks.
        if (!stop && n < RTM_CFG::RTM_EARLY_RETIMER_EARLY_EXIT_CONSTRAINT_THRESHOLD) {
            uint64_t arcs = problem.arc_count();
            if (problem.kind() == RTM_FLOW_NETWORK::INCREMENTAL_COST_SCALING)
                arcs = static_cast<uint64_t>(static_cast<RTM_ICS_NETWORK &>(problem).solver().resArcNum());
            if (problem.node_count() > static_cast<uint64_t>(RTM_CFG::RTM_EARLY_RETIMER_EARLY_EXIT_NODE_THRESHOLD) &&
                arcs > static_cast<uint64_t>(RTM_CFG::RTM_EARLY_RETIMER_EARLY_EXIT_ARC_THRESHOLD)) {
                rtm_dbg_print("%s: Phase %d. Early exit after collecting too few constraints in a large network", p, k);
                stop = true;
            }
        }
        // 7.
        prev_max = m_max_lut_depth;
        prev_avg = m_average_lut_depth;
        if (stop)
            break;
        // 8. The new constraints become arcs.
        for (const RTM_LUT_CONSTRAINT &lc : list) {
            // The chain was found without a register at the current difference between E and H, so
            // the bound is one less than that difference. With 3 at E and 1 at H the cost is 3 - 1
            // - 1 = 1: lowering the difference from 2 to 1 puts one register on the chain. For an
            // all-zero solution this is the -1 used for the first arcs.
            const int64_t cost = static_cast<int64_t>(m_current_retiming_solution[static_cast<size_t>(lc.end_node)]) -
                                 m_current_retiming_solution[static_cast<size_t>(lc.terminal)] - 1;
            const int64_t capacity = lut_constraint_capacity(lc.excess);
            if (capacity <= 0)
                continue;
            const int32_t H = get_network_node_id_of_dual_node_id(lc.terminal);
            const int32_t E = get_network_node_id_of_dual_node_id(lc.end_node);
            if (problem.kind() == RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX) {
                // With saved state the solver goes on from its last solve, so the arc is handed
                // over as an addition to a network already in use.
                if (save_state)
                    problem.add_new_arc(H, E, cost, capacity);
                else
                    problem.add_arc(H, E, cost, capacity);
            } else if (problem.kind() == RTM_FLOW_NETWORK::INCREMENTAL_COST_SCALING && !save_state) {
                problem.add_arc(H, E, cost, capacity);
            }
        }
        // 9.
        if (n == 0 || m_previous_iteration_constraints_used)
            break;
    }
    // 3 - 6.
    rtm_dbg_print("%s: Phase %d. Finished", p, k);
    record_lut_depth(first_max, first_avg, m_max_lut_depth, m_average_lut_depth, k, d);
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr(m_dual_graph, m_flow_state);
    if (RTM_CFG::RTM_EARLY_RETIMER_VERBOSE) {
        const std::vector<RTM_LUT_DEPTH_CONSTRAINTS> &kept = m_flow_state.m_rdg_node_lists;
        for (size_t E = 0; E < kept.size(); ++E)
            for (const auto &[H, x] : kept[E])
                rtm_dbg_print("%s: There is a path of length %d from %d to %d", p, x, H, static_cast<int>(E));
        for_each_scope_rdg_edge([&](const RDG_EDGE &e) {
            rtm_dbg_print("%s: Slot: %s, depth: %d", p,
                          mgr.get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id())).get_string(mgr).c_str(),
                          m_lut_depth[static_cast<size_t>(e.get_dst_node_id())]);
        });
    }
    int32_t iterm_slots = 0, oterm_slots = 0;
    // A positive difference between source and target means that the current solution added
    // registers to this edge. Such edges are counted by slot kind, with free register slots
    // reported as oterm slots.
    for_each_scope_rdg_edge([&](const RDG_EDGE &e) {
        if (m_current_retiming_solution[static_cast<size_t>(e.get_src_node_id())] -
                m_current_retiming_solution[static_cast<size_t>(e.get_dst_node_id())] <=
            0)
            return;
        const int kind = mgr.get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id())).get_type();
        if (kind == RTM_NODE_TYPE_ITERM)
            ++iterm_slots;
        else if (kind == RTM_NODE_TYPE_FREE_FF)
            ++oterm_slots;
    });
    rtm_dbg_print("Additionally used %d iterm slots and %d oterm slots", iterm_slots, oterm_slots);
    (void)d;
    return true;
}

RTM_LUT_DEPTH_RESULT rtm_lut_depth_result() { return s_lut_depth.get(); }

void rtm_lut_depth_clear_result() { s_lut_depth.clear(); }

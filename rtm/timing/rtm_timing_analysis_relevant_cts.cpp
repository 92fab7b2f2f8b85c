// Relevant clock transfers of dual-graph nodes (see rtm_timing_analysis.h): after the first
// analysis every netlist node's clock transfers go to the dual-graph node (or both ends of the
// register site) it belongs to; the constraint graph then groups its nodes by super clock transfer.
// A check reports nodes that mix transfers of different super clock transfers.
#include <algorithm>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "h/ztl_bool_vector_sys.h"
#include "host/support/gen/gen_profiler.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// The dual-graph node a combinational node belongs to: the node before the first register site
// reached along fan-outs (or after the first one reached along fan-ins); -1 when none is reached.
RDG_NODE_ID rdg_node_of_rnl_node(RNL_NODE node, const RTM_RNL_NETLIST &view, const RTM_HIPI_SLOT_MGR &mgr,
                                 const RTM_DUAL_GRAPH &graph, const RTM_SKIP *skip)
{
    // The second direction runs only when the whole fan-out walk has found no usable register
    // site. The walk is depth-first from a stack, so the site that decides the result is the first
    // one discovered, not necessarily the nearest.
    for (int dir = 0; dir < 2; ++dir) {
        std::vector<RNL_NODE> stack{node};
        // Marks are indexed by node id and start fresh for each direction. They stop the walk from
        // looping on cycles and from expanding reconvergent logic twice.
        std::vector<char> seen(static_cast<size_t>(view.get_node_count()), 0);
        seen[static_cast<size_t>(node.get_id())] = 1;
        while (!stack.empty()) {
            const RNL_NODE n = stack.back();
            stack.pop_back();
            const RNL_EDGE_RANGE range = dir == 0 ? view.fanout_edges(n) : view.fanin_edges(n);
            for (RNL_EDGE e : range) {
                if (e.is_null() || (skip && skip->skip_rnl_edge(e, skip->wc_slack_check_for_walks(), true, false, true)))
                    continue;
                const RNL_NODE next = dir == 0 ? view.get_dst_node(e) : view.get_src_node(e);
                if (next.is_null() || seen[static_cast<size_t>(next.get_id())])
                    continue;
                seen[static_cast<size_t>(next.get_id())] = 1;
                // A register site ends its branch even when the dual graph has no edge for it. It
                // is never pushed, so the walk cannot cross into logic beyond the register.
                if (mgr.is_node_keeper_site(next)) {
                    const RDG_EDGE_ID id = graph.get_rdg_edge_id_of_slot_id(mgr.get_anchor_id_of_keeper(next));
                    if (id != RDG_INVALID_EDGE_ID)
                        return dir == 0 ? graph.get_edge(id).get_src_node_id() : graph.get_edge(id).get_dst_node_id();
                    continue;
                }
                stack.push_back(next);
            }
        }
    }
    return RDG_INVALID_NODE_ID;
}

} // namespace

void RTM_TIMING_ANALYSIS::collect_relevant_cts_of_node(RNL_NODE node, ZTL_SMALL_VECTOR<uint32_t> &cts)
{
    // The list is emptied once, before both edge loops, because they pass the same list to get_cts
    // for each edge. Repeated ids do no harm: compute_relevant_cts turns the list into bits.
    cts.resize(0);
    const RTM_RNL_NETLIST &v = view();
    const RTM_SKIP *skip = m_run.skip;
    auto take = [&](RNL_EDGE e) {
        // These are the same skip arguments as in rdg_node_of_rnl_node, so an edge ignored when
        // looking for the owning node contributes no transfers either.
        if (e.is_null() || (skip && skip->skip_rnl_edge(e, skip->wc_slack_check_for_walks(), true, false, true)))
            return;
        m_common_timing_analysis->get_cts(e, cts);
    };
    for (RNL_EDGE e : v.fanout_edges(node))
        take(e);
    for (RNL_EDGE e : v.fanin_edges(node))
        take(e);
}

void RTM_TIMING_ANALYSIS::compute_relevant_cts()
{
    GEN_PROFILER profile("RTM", "compute_relevant_cts");
    const RTM_RNL_NETLIST &v = view();
    RTM_CONSTRAINT_GRAPH &g = graph();
    const uint32_t num_ct = static_cast<uint32_t>(m_common_timing_analysis->get_domain_mgr().get_num_ct());
    const int n = v.get_node_count();

    // Each node's transfers and the dual-graph nodes they go to are found on the worker threads
    // (the transfers come from the edge caches, read only); they are added to the graph in node
    // order, a window of nodes at a time.
    struct FOUND
    {
        RDG_NODE_ID first = RDG_INVALID_NODE_ID;
        RDG_NODE_ID second = RDG_INVALID_NODE_ID;
        RTM_CT_ID_LIST cts;
    };
    // The window bounds how many results are held at once. With n = 150000 the windows start at 0,
    // 65536 and 131072, and the last one holds 18928 nodes.
    constexpr int WINDOW = 1 << 16;
    std::vector<FOUND> found;
    ZTL_BOOL_VECTOR bits;
    for (int base = 0; base < n; base += WINDOW) {
        const int end = std::min(n, base + WINDOW);
        // Resetting each entry to invalid ids keeps results of the previous window from leaking
        // in, and lets null nodes drop out in the serial loop below.
        found.assign(static_cast<size_t>(end - base), FOUND());
        tbb::parallel_for(tbb::blocked_range<int>(base, end, 512), [&](const tbb::blocked_range<int> &r) {
            for (int id = r.begin(); id < r.end(); ++id) {
                const RNL_NODE node = v.get_node(id);
                if (node.is_null())
                    continue;
                // Each id writes only its own entry, at id - base, so the workers need no lock.
                FOUND &f = found[static_cast<size_t>(id - base)];
                // A register site is an edge of the dual graph, so its transfers count for both
                // the source and the destination node. Without such an edge, first stays invalid
                // and the site is ignored.
                if (is_keeper_site(node)) {
                    if (const RDG_EDGE *e = get_rdg_edge_of_keeper(node)) {
                        f.first = e->get_src_node_id();
                        f.second = e->get_dst_node_id();
                    }
                } else if (m_node_to_rdg_node_id) {
                    RTM_CHECK_TEXT(static_cast<size_t>(id) < m_node_to_rdg_node_id->size(),
                                   "invalid vector<T> subscript");
                    f.first = (*m_node_to_rdg_node_id)[static_cast<size_t>(id)];
                } else {
                    // Without a prepared map, the owner is searched for by walking the netlist
                    // from this node.
                    f.first = rdg_node_of_rnl_node(node, v, slot_mgr(), *m_run.dual_graph, m_run.skip);
                }
                if (f.first != RDG_INVALID_NODE_ID)
                    collect_relevant_cts_of_node(node, f.cts);
            }
        });
        for (const FOUND &f : found) {
            if (f.first == RDG_INVALID_NODE_ID)
                continue;
            // Shrinking to zero first makes the second resize fill all bits with false. Resizing
            // straight to num_ct would keep the bits of the previous node.
            bits.resize(0);
            bits.resize(num_ct, false);
            for (uint32_t ct : f.cts)
                if (ct < num_ct)
                    bits.set(ct);
            // Many netlist nodes can share one dual-graph node, so the graph is updated here on
            // one thread rather than inside the parallel loop.
            g.add_relevant_cts(static_cast<uint32_t>(f.first), bits);
            if (f.second != RDG_INVALID_NODE_ID)
                g.add_relevant_cts(static_cast<uint32_t>(f.second), bits);
        }
    }
    if (RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS && m_first_timing_analysis)
        compute_vlat_relevant_cts();
    // Grouping comes last because it depends on the transfers added to the graph above.
    g.assign_rdg_nodes_to_super_cts(m_common_timing_analysis->get_domain_mgr());
}

// Compares each transfer of a node with the node's lowest-numbered one and prints every mismatch;
// nothing is changed. If transfers 2, 5 and 7 have super transfers 1, 1 and 3, then 5 passes and 7
// is reported against 2. A node with fewer than two transfers prints nothing.
void RTM_TIMING_ANALYSIS::check_relevant_cts_against_super_cts() const
{
    GEN_PROFILER profile("RTM", "check_relevant_cts_against_super_cts");
    const RTM_DUAL_GRAPH &dg = *m_run.dual_graph;
    const RTM_CONSTRAINT_GRAPH &g = graph();
    const RTM_DOMAIN_MGR &registry = m_common_timing_analysis->get_domain_mgr();
    for (uint32_t id = 0; id < dg.get_num_nodes(); ++id) {
        // Nodes the don't-touch manager protects are exempt from the check.
        if (m_run.dont_touch_mgr &&
            m_run.dont_touch_mgr->is_rdg_node_or_edge_slot_dont_touch(dg, static_cast<RDG_NODE_ID>(id)))
            continue;
        const ZTL_BOOL_VECTOR &cts = g.get_relevant_cts(id);
        int first = -1;
        for (uint32_t c = 0; c < cts.size(); ++c) {
            if (!cts[c])
                continue;
            RTM_CHECK_TEXT(static_cast<int>(c) < registry.get_num_ct(), "ct_index < m_ct_to_parent_ct_mapper.size()");
            if (first < 0) {
                first = static_cast<int>(c);
                continue;
            }
            if (registry.get_super_ct(static_cast<int>(c)) == registry.get_super_ct(first))
                continue;
            const RDG_NODE &node = dg.get_node(static_cast<RDG_NODE_ID>(id));
            bool vlat = false;
            // The node counts as variable latency if it matches any type value from 0 to 7. The
            // flag only adds detail to the message and does not affect whether a mismatch is
            // reported.
            for (int t = 0; t < 8; ++t)
                vlat = vlat || node.is_variable_latency_type(static_cast<RDG_VLAT_TYPE>(t));
            rtm_dbg_print("relevant_vs_super_cts violation: %d %d %d %s %s %s", static_cast<int>(id), first,
                          static_cast<int>(c), vlat ? "Y" : "N", vlat && !node.in_edges_empty() ? "has_input" : "",
                          vlat && !node.out_edges_empty() ? "has_output" : "");
        }
    }
}

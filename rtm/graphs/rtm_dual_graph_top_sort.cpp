// Topological numbering of the dual graph: an iterative depth-first search along out-edges, roots
// in ascending node id order, each node numbered when all its out-edges have been followed. With
// RTM_REVERSE_TOP_SORT on, positions are handed out upwards from 0 (every edge that closes no
// cycle runs from a higher to a lower position, host node first); with it off downwards from N-1
// (a topological order, host node last).
#include <utility>
#include <vector>

#include "host/support/gen/gen_profiler.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_dual_graph.h"

void RTM_DUAL_GRAPH::topologic_sort()
{
    if (!RTM_CFG::RTM_DO_TOP_SORT) {
        rtm_dbg_print("Skipping topologic sort");
        return;
    }
    GEN_PROFILER profiler("RTM", "RTM_DUAL_GRAPH::topologic_sort");
    rtm_dbg_print("Doing topologic sort");
    const int n = static_cast<int>(m_nodes.size());
    m_top_sort_index_to_rdg_node_id.assign(static_cast<size_t>(n), 0);
    m_rdg_node_id_to_top_sort_index.assign(static_cast<size_t>(n), 0);
    const bool upwards = RTM_CFG::RTM_REVERSE_TOP_SORT;
    int top_sort_index = upwards ? -1 : n;
    std::vector<bool> visited(static_cast<size_t>(n), false);

    auto place = [&](RDG_NODE_ID node) {
        top_sort_index += upwards ? 1 : -1;
        m_top_sort_index_to_rdg_node_id[static_cast<size_t>(top_sort_index)] = node;
        m_rdg_node_id_to_top_sort_index[static_cast<size_t>(node)] = top_sort_index;
    };

    const RDG_NODE_ID host = get_host_node_id();
    visited[static_cast<size_t>(host)] = true;
    place(host);

    // Frames {node, next position in its out-range}.
    std::vector<std::pair<RDG_NODE_ID, uint32_t>> stack;
    for (RDG_NODE_ID x = 0; x < n; ++x) {
        if (visited[static_cast<size_t>(x)])
            continue;
        visited[static_cast<size_t>(x)] = true;
        stack.emplace_back(x, m_nodes[static_cast<size_t>(x)].m_out_begin);
        while (!stack.empty()) {
            auto &[y, p] = stack.back();
            const RDG_NODE &node_y = m_nodes[static_cast<size_t>(y)];
            if (p >= node_y.m_out_end) {
                const bool room = upwards ? (top_sort_index >= 0 && top_sort_index < n - 1) : top_sort_index > 0;
                RTM_CHECK_TEXT(room, "(RTM_CFG::RTM_REVERSE_TOP_SORT && top_sort_index >= 0 && top_sort_index < "
                                     "m_top_sort_index_to_rdg_node_id.size()-1) || (top_sort_index > 0)");
                place(y);
                stack.pop_back();
                continue;
            }
            RTM_CHECK_TEXT(p < m_edge_ids.size(), "invalid vector<T> subscript");
            const RDG_EDGE_ID edge_id = static_cast<RDG_EDGE_ID>(m_edge_ids[p]);
            RTM_CHECK_TEXT(is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
            const RDG_NODE_ID d = m_edges[static_cast<size_t>(edge_id)].get_dst_node_id();
            RTM_CHECK_TEXT(d >= 0 && d < static_cast<RDG_NODE_ID>(m_nodes.size()),
                           "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
            ++p;
            if (!visited[static_cast<size_t>(d)]) {
                visited[static_cast<size_t>(d)] = true;
                stack.emplace_back(d, m_nodes[static_cast<size_t>(d)].m_out_begin);
            }
        }
    }
    RTM_CHECK_TEXT(upwards ? top_sort_index == n - 1 : top_sort_index == 0,
                   "(RTM_CFG::RTM_REVERSE_TOP_SORT && top_sort_index == m_top_sort_index_to_rdg_node_id.size()-1) || "
                   "(top_sort_index == 0)");
}

// Packed out-edges of a constraint graph (see rtm_bf_packed_edges.h).
#include "solver/rtm_bf_packed_edges.h"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/rtm_assert.h"
#include "graphs/rtm_constraint_graph.h"
#include "host/support/gen/gen_profiler.h"

namespace {

// Nodes a block of the packing takes: the blocks are fixed by the node count alone, so where
// every edge lands does not depend on the threads.
constexpr uint32_t NODES_PER_BLOCK = 1024;

} // namespace

RTM_BF_PACKED_EDGES::RTM_BF_PACKED_EDGES(const RTM_CONSTRAINT_GRAPH &graph)
{
    GEN_PROFILER profiler("RTM", "Bellman Ford packed edges");
    const uint32_t n = graph.get_num_nodes();
    m_first.assign(static_cast<size_t>(n) + 1, 0);
    const uint32_t blocks = (n + NODES_PER_BLOCK - 1) / NODES_PER_BLOCK;
    const RBF_EDGE_LIST &lists = graph.src_edges();
    // Each node's count from its list's head (or its neighbours' entries once hashed), at its
    // successor's place; the running sum then gives every node's first place.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, blocks, 1), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t b = r.begin(); b != r.end(); ++b) {
            const uint32_t end = std::min(n, (b + 1) * NODES_PER_BLOCK);
            for (uint32_t v = b * NODES_PER_BLOCK; v != end; ++v) {
                const RBF_EDGE_LIST_HEAD &h = lists.get_head(v);
                uint64_t count = h.m_length;
                if (h.m_first == -1) {
                    count = 0;
                    if (const RBF_EDGE_LIST_INNER_MAP *inner = lists.get_inner_map(v))
                        for (const auto &entry : *inner)
                            count += entry.second.m_length;
                }
                m_first[static_cast<size_t>(v) + 1] = count;
            }
        }
    });
    for (size_t v = 1; v < m_first.size(); ++v)
        m_first[v] += m_first[v - 1];
    m_edges.reset(new RTM_BF_PACKED_EDGE[m_first.back()]);
    // One walk of the lists, each node's edges written at its places; a list whose length does
    // not hold its edges is a broken graph.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, blocks, 1), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t b = r.begin(); b != r.end(); ++b) {
            const uint32_t end = std::min(n, (b + 1) * NODES_PER_BLOCK);
            for (uint32_t v = b * NODES_PER_BLOCK; v != end; ++v) {
                uint64_t at = m_first[v];
                const uint64_t last = m_first[static_cast<size_t>(v) + 1];
                const bool whole = graph.for_each_src_edge(v, [&](const RBF_EDGE &e) {
                    if (at == last)
                        return false;
                    RTM_BF_PACKED_EDGE &p = m_edges[at++];
                    p.m_dst = e.m_dst;
                    p.m_id = e.m_id;
                    p.m_slack_value = e.m_slack_value;
                    p.m_divisor_and_type = e.m_divisor_and_type;
                    p.m_weight = e.m_weight;
                    p.m_super_ct = e.m_super_ct;
                    return true;
                });
                RTM_CHECK_TEXT(whole && at == last, "packed edges == edge list length");
            }
        }
    });
}

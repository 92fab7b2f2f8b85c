// Packed out-edges of a constraint graph (see rtm_bf_packed_edges.h).
#include "solver/rtm_bf_packed_edges.h"

#include <algorithm>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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
    // One walk of the graph's lists: each block packs its nodes' edges on its own and notes each
    // node's count at its successor's place; the running sum then places the blocks one after the
    // other.
    std::vector<std::vector<RTM_BF_PACKED_EDGE>> packed(blocks);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, blocks, 1), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t b = r.begin(); b != r.end(); ++b) {
            std::vector<RTM_BF_PACKED_EDGE> &out = packed[b];
            const uint32_t end = std::min(n, (b + 1) * NODES_PER_BLOCK);
            for (uint32_t v = b * NODES_PER_BLOCK; v != end; ++v) {
                const size_t before = out.size();
                graph.for_each_src_edge(v, [&](const RBF_EDGE &e) {
                    RTM_BF_PACKED_EDGE &p = out.emplace_back();
                    p.m_dst = e.m_dst;
                    p.m_id = e.m_id;
                    p.m_slack_value = e.m_slack_value;
                    p.m_divisor_and_type = e.m_divisor_and_type;
                    p.m_weight = e.m_weight;
                    p.m_super_ct = e.m_super_ct;
                    return true;
                });
                m_first[static_cast<size_t>(v) + 1] = out.size() - before;
            }
        }
    });
    for (size_t v = 1; v < m_first.size(); ++v)
        m_first[v] += m_first[v - 1];
    m_edges.resize(m_first.back());
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, blocks, 1), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t b = r.begin(); b != r.end(); ++b)
            if (!packed[b].empty())
                std::memcpy(static_cast<void *>(m_edges.data() + m_first[static_cast<size_t>(b) * NODES_PER_BLOCK]),
                            packed[b].data(), packed[b].size() * sizeof(RTM_BF_PACKED_EDGE));
    });
}

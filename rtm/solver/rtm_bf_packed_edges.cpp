// Packed out-edges of a constraint graph (see rtm_bf_packed_edges.h).
#include "solver/rtm_bf_packed_edges.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "graphs/rtm_constraint_graph.h"

RTM_BF_PACKED_EDGES::RTM_BF_PACKED_EDGES(const RTM_CONSTRAINT_GRAPH &graph)
{
    const uint32_t n = graph.get_num_nodes();
    m_first.assign(static_cast<size_t>(n) + 1, 0);
    // Each node's edge count at its successor's place, then the running sum: the first index of
    // every node's edges.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n, 1024), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t v = r.begin(); v != r.end(); ++v) {
            uint64_t count = 0;
            graph.for_each_src_edge(v, [&](const RBF_EDGE &) {
                ++count;
                return true;
            });
            m_first[static_cast<size_t>(v) + 1] = count;
        }
    });
    for (size_t v = 1; v < m_first.size(); ++v)
        m_first[v] += m_first[v - 1];
    m_edges.resize(m_first.back());
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n, 1024), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t v = r.begin(); v != r.end(); ++v) {
            RTM_BF_PACKED_EDGE *out = m_edges.data() + m_first[v];
            graph.for_each_src_edge(v, [&](const RBF_EDGE &e) {
                out->m_dst = e.m_dst;
                out->m_id = e.m_id;
                out->m_slack_value = e.m_slack_value;
                out->m_divisor_and_type = e.m_divisor_and_type;
                out->m_weight = e.m_weight;
                out->m_super_ct = e.m_super_ct;
                ++out;
                return true;
            });
        }
    });
}

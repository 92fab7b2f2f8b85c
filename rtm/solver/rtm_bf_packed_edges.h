// The out-edges of every node of a constraint graph, packed node by node into one array in the
// order the graph's own source lists give them.
//
// A binary search of slack targets solves one unchanging constraint graph many times. Its
// Bellman-Ford runs over all super clock transfers read the packed array instead of following
// the graph's linked edge pages: the same edges in the same order, so the same labels, the same
// shortest-path tree, the same cycles and the same counts, from far fewer scattered reads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphs/rtm_rbf_edge.h"

class RTM_CONSTRAINT_GRAPH;

// What a Bellman-Ford run reads of an edge, with the record's own field names. Plain data, so
// that the packed array is written once, by the packing, and never cleared first.
struct RTM_BF_PACKED_EDGE
{
    uint32_t m_dst;
    int32_t m_id;
    int32_t m_slack_value;
    uint32_t m_divisor_and_type;
    int16_t m_weight;
    int16_t m_super_ct;

    RBF_EDGE::EDGE_TYPE get_type() const
    {
        return static_cast<RBF_EDGE::EDGE_TYPE>(static_cast<int8_t>(m_divisor_and_type >> 24));
    }
    uint32_t get_slack_divisor() const { return m_divisor_and_type & RBF_EDGE::MAX_DIVISOR; }
};

class RTM_BF_PACKED_EDGES
{
public:
    // Packs every node's source list; ranges of nodes are packed on the scheduler's threads, each
    // edge at the place the graph's order gives it. The lists' lengths place every node's edges
    // before any is read, so each list is walked once, straight into the array.
    explicit RTM_BF_PACKED_EDGES(const RTM_CONSTRAINT_GRAPH &graph);

    uint64_t num_nodes() const { return m_first.empty() ? 0 : m_first.size() - 1; }
    uint64_t num_edges() const { return m_first.empty() ? 0 : m_first.back(); }

    // Calls f on the node's out-edges in the graph's order while it answers true; false when f
    // stopped the walk.
    template <class F>
    bool for_each_out_edge(uint32_t node, F &&f) const
    {
        const RTM_BF_PACKED_EDGE *e = m_edges.get() + m_first[node];
        const RTM_BF_PACKED_EDGE *const end = m_edges.get() + m_first[static_cast<size_t>(node) + 1];
        for (; e != end; ++e)
            if (!f(*e))
                return false;
        return true;
    }

private:
    std::vector<uint64_t> m_first;
    std::unique_ptr<RTM_BF_PACKED_EDGE[]> m_edges;
};

// Storage and queries of the retiming dual graph (see rtm_dual_graph.h).
#include "graphs/rtm_dual_graph.h"

#include <limits>

#include "host/support/gen/gen_profiler.h"
#include "core/rtm_assert.h"

namespace {
constexpr int INVALID_SLOT_ID = -1;
}

RTM_DUAL_GRAPH::RTM_DUAL_GRAPH(uint32_t num_slot_ids, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr)
    : m_num_slot_ids(num_slot_ids), m_hipi_slot_mgr(hipi_slot_mgr)
{
    // Index 0 holds a filler, so stored ranges begin at 1 or later, and the default range 0..0 of
    // a node without edges stays empty and overlaps no real one.
    m_edge_ids.assign(1, UINT32_MAX);
    m_hipi_slot_id_to_rdg_edge.assign(m_num_slot_ids, RDG_INVALID_EDGE_ID);
}

// Returns the graph to its constructed state for the same slot-id space, so the next node added
// becomes the host again. Ids and references handed out earlier are void afterwards.
void RTM_DUAL_GRAPH::clear()
{
    m_edges.clear();
    m_nodes.clear();
    m_top_sort_index_to_rdg_node_id.clear();
    m_rdg_node_id_to_top_sort_index.clear();
    m_hipi_slot_id_to_rdg_edge.assign(m_num_slot_ids, RDG_INVALID_EDGE_ID);
    m_edge_ids.assign(1, UINT32_MAX);
    m_host_node_id = RDG_INVALID_NODE_ID;
}

// The argument counts nodes to come on top of those present, not a total. The shared edge-id array
// is not reserved and still grows as nodes are added.
void RTM_DUAL_GRAPH::reserve_nodes(size_t n) { m_nodes.reserve(m_nodes.size() + n); }
void RTM_DUAL_GRAPH::reserve_edges(size_t n) { m_edges.reserve(m_edges.size() + n); }

// May move both arrays, so references from add_node, get_node or get_edge must not be kept across
// this call.
void RTM_DUAL_GRAPH::shrink_to_fit()
{
    m_edges.shrink_to_fit();
    m_nodes.shrink_to_fit();
}

// The new id is the edge's index in m_edges. Both endpoints stay unset until add_node lists the
// edge, once as an out-edge and once as an in-edge.
RDG_EDGE_ID RTM_DUAL_GRAPH::add_edge(uint32_t hipi_slot_id, int count, int capacity, int min)
{
    RTM_ASSERT(count <= std::numeric_limits<int8_t>::max());
    RTM_ASSERT(capacity <= std::numeric_limits<int8_t>::max());
    RTM_ASSERT(min <= std::numeric_limits<int8_t>::max());
    RDG_EDGE edge;
    edge.m_hipi_slot_id = hipi_slot_id;
    edge.m_id = static_cast<uint32_t>(m_edges.size());
    edge.m_reg_count = static_cast<int8_t>(count);
    edge.m_reg_capacity = static_cast<int8_t>(capacity);
    edge.m_reg_min = static_cast<int8_t>(min);
    RTM_ASSERT(hipi_slot_id < m_hipi_slot_id_to_rdg_edge.size());
    // A slot can carry one edge only, so a second add for the same slot trips here. The table
    // holds edge ids, with -1 for a free slot.
    RTM_CHECK_TEXT(m_hipi_slot_id_to_rdg_edge[hipi_slot_id] == INVALID_SLOT_ID,
                   "m_hipi_slot_id_to_rdg_edge[hipi_slot_id] == RTM_HIPI_SLOT::INVALID_SLOT_ID");
    m_edges.push_back(edge);
    m_hipi_slot_id_to_rdg_edge[hipi_slot_id] = static_cast<int>(edge.m_id);
    return static_cast<RDG_EDGE_ID>(edge.m_id);
}

// Appends both lists to the shared array and stores their bounds in the node. On a fresh array,
// in-edges {4, 7} and out-edge {9} give the ranges 1..3 and 3..4, ends exclusive. The returned
// reference holds until the node array next changes.
RDG_NODE &RTM_DUAL_GRAPH::add_node(std::vector<RDG_EDGE_ID> &in_edge_ids, std::vector<RDG_EDGE_ID> &out_edge_ids)
{
    const uint32_t node_id = static_cast<uint32_t>(m_nodes.size());
    RDG_NODE node;
    node.m_id = node_id;
    if (!in_edge_ids.empty()) {
        node.m_in_begin = static_cast<uint32_t>(m_edge_ids.size());
        m_edge_ids.insert(m_edge_ids.end(), in_edge_ids.begin(), in_edge_ids.end());
        node.m_in_end = static_cast<uint32_t>(m_edge_ids.size());
    }
    if (!out_edge_ids.empty()) {
        node.m_out_begin = static_cast<uint32_t>(m_edge_ids.size());
        m_edge_ids.insert(m_edge_ids.end(), out_edge_ids.begin(), out_edge_ids.end());
        node.m_out_end = static_cast<uint32_t>(m_edge_ids.size());
    }
    // An edge has one destination: a second node claiming it trips the check, while a repeat
    // within the same list passes because the id already matches.
    for (RDG_EDGE_ID edge_id : in_edge_ids) {
        RTM_ASSERT(is_valid_edge_id(edge_id));
        RDG_EDGE &edge = m_edges[static_cast<uint32_t>(edge_id)];
        RTM_CHECK_TEXT(edge.m_id != static_cast<uint32_t>(RDG_INVALID_EDGE_ID), "m_id != RDG_INVALID_EDGE_ID");
        RTM_CHECK_TEXT(edge.m_dst_id == static_cast<uint32_t>(RDG_INVALID_NODE_ID) || edge.m_dst_id == node_id,
                       "m_dst_id == RDG_INVALID_NODE_ID || m_dst_id == node_id");
        edge.m_dst_id = node_id;
    }
    for (RDG_EDGE_ID edge_id : out_edge_ids) {
        RTM_ASSERT(is_valid_edge_id(edge_id));
        RDG_EDGE &edge = m_edges[static_cast<uint32_t>(edge_id)];
        RTM_CHECK_TEXT(edge.m_id != static_cast<uint32_t>(RDG_INVALID_EDGE_ID), "m_id != RDG_INVALID_EDGE_ID");
        RTM_CHECK_TEXT(edge.m_src_id == static_cast<uint32_t>(RDG_INVALID_NODE_ID) || edge.m_src_id == node_id,
                       "m_src_id == RDG_INVALID_NODE_ID || m_src_id == node_id");
        edge.m_src_id = node_id;
    }
    in_edge_ids.clear();
    out_edge_ids.clear();
    m_nodes.push_back(node);
    if (m_host_node_id == RDG_INVALID_NODE_ID)
        m_host_node_id = static_cast<RDG_NODE_ID>(node_id);
    return m_nodes.back();
}

// Checks only and changes nothing. An endpoint that no node claimed is still UINT32_MAX, which the
// getters return as -1, the invalid node id.
void RTM_DUAL_GRAPH::finalize_edges()
{
    GEN_PROFILER profiler("RTM", "finalize_edges");
    RTM_ASSERT(m_host_node_id != RDG_INVALID_NODE_ID);
    for (const RDG_EDGE &edge : m_edges)
        RTM_ASSERT(edge.get_src_node_id() != RDG_INVALID_NODE_ID && edge.get_dst_node_id() != RDG_INVALID_NODE_ID);
}

RDG_EDGE &RTM_DUAL_GRAPH::get_edge(RDG_EDGE_ID edge_id)
{
    RTM_ASSERT(is_valid_edge_id(edge_id));
    return m_edges[static_cast<uint32_t>(edge_id)];
}

const RDG_EDGE &RTM_DUAL_GRAPH::get_edge(RDG_EDGE_ID edge_id) const
{
    RTM_ASSERT(is_valid_edge_id(edge_id));
    return m_edges[static_cast<uint32_t>(edge_id)];
}

RDG_NODE &RTM_DUAL_GRAPH::get_node(RDG_NODE_ID node_id)
{
    // The unsigned cast lets one comparison reject negative ids too: -1 becomes the largest 32-bit
    // value.
    RTM_CHECK_TEXT(static_cast<uint32_t>(node_id) < m_nodes.size(), "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
    return m_nodes[static_cast<uint32_t>(node_id)];
}

const RDG_NODE &RTM_DUAL_GRAPH::get_node(RDG_NODE_ID node_id) const
{
    RTM_CHECK_TEXT(static_cast<uint32_t>(node_id) < m_nodes.size(), "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
    return m_nodes[static_cast<uint32_t>(node_id)];
}

RDG_NODE_ID RTM_DUAL_GRAPH::get_host_node_id() const
{
    RTM_ASSERT(m_host_node_id != RDG_INVALID_NODE_ID);
    return m_host_node_id;
}

RDG_EDGE_ID RTM_DUAL_GRAPH::get_rdg_edge_id_of_slot_id(int32_t hipi_slot_id) const
{
    // Only -1 is filtered here. Other ids index the table directly and must lie below the slot-id
    // count given to the constructor.
    if (hipi_slot_id == INVALID_SLOT_ID)
        return RDG_INVALID_EDGE_ID;
    return m_hipi_slot_id_to_rdg_edge[static_cast<uint32_t>(hipi_slot_id)];
}

// The retiming dual graph: nodes are emitter-accepter sets, edges are register sites (one slot each)
// with their register count, capacity and minimum. A retiming r moves registers across nodes: the
// edge u -> v then holds count + r(u) - r(v) registers. The host node has no edges and is the fixed
// reference of absolute bounds. Built by the dual-graph builder; read by the constraint graph, the
// solvers, the strongly connected components and resolution.
#pragma once

#include <cstdint>
#include <vector>

#include "core/rtm_assert.h"

using RDG_NODE_ID = int32_t;
using RDG_EDGE_ID = int32_t;
inline constexpr RDG_NODE_ID RDG_INVALID_NODE_ID = -1;
inline constexpr RDG_EDGE_ID RDG_INVALID_EDGE_ID = -1;
// The most registers a dual-graph edge can count, hold or keep (its 8-bit fields).
inline constexpr int RDG_MAX_REGISTERS_PER_EDGE = 127;

class FIO_PATH;
class RTM_DONT_TOUCH_MGR;
class RTM_DUAL_GRAPH;
class RTM_HIPI_SLOT_MGR;
class RTM_RETIMING_SOLUTION;

// One register site.
class RDG_EDGE
{
public:
    int get_reg_count() const { return m_reg_count; }
    int get_reg_capacity() const { return m_reg_capacity; }
    int get_reg_min() const { return m_reg_min; }
    RDG_NODE_ID get_src_node_id() const { return static_cast<RDG_NODE_ID>(m_src_id); }
    RDG_NODE_ID get_dst_node_id() const { return static_cast<RDG_NODE_ID>(m_dst_id); }
    RDG_EDGE_ID get_id() const { return static_cast<RDG_EDGE_ID>(m_id); }
    uint32_t get_hipi_slot_id() const { return m_hipi_slot_id; }

    uint32_t m_hipi_slot_id = UINT32_MAX;
    uint32_t m_src_id = UINT32_MAX;
    uint32_t m_dst_id = UINT32_MAX;
    uint32_t m_id = UINT32_MAX;
    int8_t m_reg_count = 0;
    int8_t m_reg_capacity = 0;
    int8_t m_reg_min = 0;
};

// Iterator over one range of the graph's shared edge-id array.
class RDG_EDGE_ID_ITERATOR
{
public:
    RDG_EDGE_ID_ITERATOR(const uint32_t *p) : m_p(p) {}
    RDG_EDGE_ID operator*() const { return static_cast<RDG_EDGE_ID>(*m_p); }
    RDG_EDGE_ID_ITERATOR &operator++()
    {
        ++m_p;
        return *this;
    }
    bool operator!=(const RDG_EDGE_ID_ITERATOR &o) const { return m_p != o.m_p; }
    bool operator==(const RDG_EDGE_ID_ITERATOR &o) const { return m_p == o.m_p; }

private:
    const uint32_t *m_p;
};

// Variable-latency kinds of a node (bit 1 << type).
enum RDG_VLAT_TYPE : uint8_t {
    IN_VLAT = 0,
    OUT_VLAT = 1,
    RAM_READ_VLAT = 2,
    RAM_WRITE_VLAT = 3,
    NO_VLAT = 4,
};

// One emitter-accepter set.
class RDG_NODE
{
public:
    RDG_NODE_ID get_id() const { return static_cast<RDG_NODE_ID>(m_id); }
    RDG_EDGE_ID_ITERATOR begin_in_edges(const RTM_DUAL_GRAPH &g) const;
    RDG_EDGE_ID_ITERATOR end_in_edges(const RTM_DUAL_GRAPH &g) const;
    RDG_EDGE_ID_ITERATOR begin_out_edges(const RTM_DUAL_GRAPH &g) const;
    RDG_EDGE_ID_ITERATOR end_out_edges(const RTM_DUAL_GRAPH &g) const;
    bool in_edges_empty() const { return m_in_begin == m_in_end; }
    bool out_edges_empty() const { return m_out_begin == m_out_end; }
    bool is_variable_latency_type(RDG_VLAT_TYPE t) const { return (m_vlat_types >> t) & 1u; }

    uint32_t m_out_begin = 0;
    uint32_t m_out_end = 0;
    uint32_t m_in_begin = 0;
    uint32_t m_in_end = 0;
    uint32_t m_id = UINT32_MAX;
    uint8_t m_vlat_types = 0;
    uint8_t m_is_re_node = 1;
};

class RTM_DUAL_GRAPH
{
public:
    // A graph for a slot-id space of num_slot_ids ids (the slot manager's slot-id count).
    explicit RTM_DUAL_GRAPH(uint32_t num_slot_ids, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr = nullptr);

    void clear();
    void reserve_nodes(size_t n);
    void reserve_edges(size_t n);
    void shrink_to_fit();

    RDG_EDGE_ID add_edge(uint32_t hipi_slot_id, int count, int capacity, int min);
    // The lists are consumed. The first node added is the host node.
    RDG_NODE &add_node(std::vector<RDG_EDGE_ID> &in_edge_ids, std::vector<RDG_EDGE_ID> &out_edge_ids);
    void finalize_edges();

    bool is_valid_edge_id(RDG_EDGE_ID edge_id) const { return static_cast<uint32_t>(edge_id) < m_edges.size(); }
    bool is_valid_node_id(RDG_NODE_ID node_id) const { return static_cast<uint32_t>(node_id) < m_nodes.size(); }
    RDG_EDGE &get_edge(RDG_EDGE_ID edge_id);
    const RDG_EDGE &get_edge(RDG_EDGE_ID edge_id) const;
    const RDG_EDGE &get_edge_const(RDG_EDGE_ID edge_id) const { return get_edge(edge_id); }
    RDG_NODE &get_node(RDG_NODE_ID node_id);
    const RDG_NODE &get_node(RDG_NODE_ID node_id) const;
    const RDG_NODE &get_node_const(RDG_NODE_ID node_id) const { return get_node(node_id); }
    RDG_NODE_ID get_host_node_id() const;
    bool has_host_node() const { return m_host_node_id != RDG_INVALID_NODE_ID; }

    uint32_t get_num_nodes() const { return static_cast<uint32_t>(m_nodes.size()); }
    uint32_t get_num_edges() const { return static_cast<uint32_t>(m_edges.size()); }
    const std::vector<RDG_EDGE> &get_edges() const { return m_edges; }
    const std::vector<RDG_NODE> &get_nodes() const { return m_nodes; }
    const std::vector<uint32_t> &get_edge_ids() const { return m_edge_ids; }
    uint32_t get_num_slot_ids() const { return m_num_slot_ids; }
    const RTM_HIPI_SLOT_MGR *get_hipi_slot_mgr() const { return m_hipi_slot_mgr; }

    // -1 for the invalid slot id and for a slot without edge.
    RDG_EDGE_ID get_rdg_edge_id_of_slot_id(int32_t hipi_slot_id) const;

    // Numbers the nodes by a depth-first search along out-edges (only with RTM_DO_TOP_SORT);
    // defined in rtm_dual_graph_top_sort.cpp.
    void topologic_sort();
    // Text dump (extension "rdgdmp") and, with RTM_DUMP_GRAPHS_IN_DOT_FORMAT, Graphviz dump
    // ("rdgdot"); false when a file could not be opened. Defined in rtm_dual_graph_dump.cpp.
    bool dump(const FIO_PATH &path, const RTM_RETIMING_SOLUTION *solution = nullptr,
              const RTM_DONT_TOUCH_MGR *dont_touch_mgr = nullptr) const;

    // Topological order (empty unless a sort ran).
    std::vector<int> &top_sort_index_to_rdg_node_id() { return m_top_sort_index_to_rdg_node_id; }
    std::vector<int> &rdg_node_id_to_top_sort_index() { return m_rdg_node_id_to_top_sort_index; }

private:
    std::vector<RDG_EDGE> m_edges;
    std::vector<RDG_NODE> m_nodes;
    std::vector<uint32_t> m_edge_ids;
    std::vector<int> m_top_sort_index_to_rdg_node_id;
    std::vector<int> m_rdg_node_id_to_top_sort_index;
    std::vector<int> m_hipi_slot_id_to_rdg_edge;
    RDG_NODE_ID m_host_node_id = RDG_INVALID_NODE_ID;
    uint32_t m_num_slot_ids;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
};

inline RDG_EDGE_ID_ITERATOR RDG_NODE::begin_in_edges(const RTM_DUAL_GRAPH &g) const
{
    return g.get_edge_ids().data() + m_in_begin;
}
inline RDG_EDGE_ID_ITERATOR RDG_NODE::end_in_edges(const RTM_DUAL_GRAPH &g) const
{
    return g.get_edge_ids().data() + m_in_end;
}
inline RDG_EDGE_ID_ITERATOR RDG_NODE::begin_out_edges(const RTM_DUAL_GRAPH &g) const
{
    return g.get_edge_ids().data() + m_out_begin;
}
inline RDG_EDGE_ID_ITERATOR RDG_NODE::end_out_edges(const RTM_DUAL_GRAPH &g) const
{
    return g.get_edge_ids().data() + m_out_end;
}

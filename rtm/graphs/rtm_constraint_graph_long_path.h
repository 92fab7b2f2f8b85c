// Long paths that Fast Forward broke by planning extra pipeline registers, recorded in the
// constraint graph (RTM_CONSTRAINT_GRAPH::get_broken_long_paths) and read back by index by the
// Fast Forward recommendations and reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"

class RBF_EDGE;

class RTM_LONG_PATH
{
public:
    // The setup edge of the failing path (edges never move in their pages).
    const RBF_EDGE *m_broken_edge = nullptr;
    // Path elements and values filled by Fast Forward.
    std::vector<int64_t> m_elements;
    int32_t m_critical_chain = -1;
    std::vector<uint64_t> m_values;
    // Text lines of the path's critical-chain details.
    std::vector<std::string> m_text_lines;
    // The names of the path's netlist nodes, in path order.
    std::vector<std::string> m_node_names;
    // Dual-graph edges at which Fast Forward places the breaking registers.
    std::vector<int32_t> m_rdg_edge_ids;
};

class RTM_LONG_PATH_INFO
{
public:
    void add_path(const RTM_LONG_PATH &path);
    const RTM_LONG_PATH &get_path(int index) const;
    size_t count_paths() const { return m_paths.size(); }
    bool has_broken_edge(uint32_t edge_id) const { return m_broken_edge_ids.find(edge_id) != m_broken_edge_ids.end(); }
    // How many recorded paths use a dual-graph edge.
    int32_t get_rdg_edge_use_count(uint32_t rdg_edge_id) const;

private:
    std::vector<RTM_LONG_PATH> m_paths;
    ZTL_HASH_SET_LITE<uint32_t> m_broken_edge_ids;
    ZTL_HASH_LITE<uint32_t, int32_t> m_rdg_edge_use_count;
};

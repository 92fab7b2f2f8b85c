// Strongly connected components of the retiming dual graph: every component of two or more
// nodes becomes a group whose nodes keep one retiming value (on a cycle of register-free edges no
// register can be placed). The flow builds one over the register-free edges for resolution; the
// prediction builds one over all edges and lists its groups as loops.
#pragma once

#include <cstdint>
#include <vector>

#include "graphs/rtm_dual_graph.h"

class RTM_SCC
{
public:
    RTM_SCC(const RTM_DUAL_GRAPH *dual_graph, bool zero_register_edges_only);

    int32_t node_id_to_group_id(uint32_t n_id) const { return m_node_id_to_group_id[n_id]; }
    const std::vector<uint32_t> &get_node_list_of_group(int64_t group_id) const;
    uint64_t get_num_groups() const { return m_num_groups; }

private:
    void search();

    const RTM_DUAL_GRAPH *m_dual_graph;
    std::vector<int32_t> m_node_id_to_group_id;
    uint64_t m_num_groups = 0;
    std::vector<std::vector<uint32_t>> m_group_id_to_node_list;
    bool m_zero_register_edges_only;
};

// Hold constraints that no retiming can meet (see rtm_hold_feasibility.h).
#include "graphs/rtm_hold_feasibility.h"

#include <algorithm>
#include <vector>

#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"

bool rtm_hold_constraint_is_unsatisfiable(const RTM_CONSTRAINT_GRAPH &graph, int32_t src_slot_id, int32_t dst_slot_id,
                                          int32_t num_reg, int32_t max_reg, uint32_t max_visits)
{
    if (max_reg - num_reg != -1)
        return false;
    const RTM_DUAL_GRAPH &dual = graph.get_dual_graph();
    const RDG_EDGE_ID src_edge_id = dual.get_rdg_edge_id_of_slot_id(src_slot_id);
    const RDG_EDGE_ID dst_edge_id = dual.get_rdg_edge_id_of_slot_id(dst_slot_id);
    if (src_edge_id == RDG_INVALID_EDGE_ID || dst_edge_id == RDG_INVALID_EDGE_ID)
        return false;
    // The constraint is the edge to -> from of weight -1; a path from -> to of edges that hold at
    // every slack target, each of weight 0 or less, closes a cycle of negative weight.
    const uint32_t from = static_cast<uint32_t>(dual.get_edge(src_edge_id).get_src_node_id());
    const uint32_t to = static_cast<uint32_t>(dual.get_edge(dst_edge_id).get_dst_node_id());
    const uint32_t host = static_cast<uint32_t>(graph.get_host_node_id());
    if (from == to || from == host || to == host)
        return false;
    // Breadth first: the host, one step from every input and output, is met early. A node is seen
    // when its stamp is this search's; the stamps are the calling thread's, kept between searches.
    thread_local std::vector<uint32_t> t_stamp;
    thread_local uint32_t t_search = 0;
    if (++t_search == 0) { // wrapped: no stamp may look current
        std::fill(t_stamp.begin(), t_stamp.end(), 0u);
        t_search = 1;
    }
    const uint32_t search = t_search;
    auto see = [&](uint32_t node) {
        if (node >= t_stamp.size())
            t_stamp.resize(std::max<size_t>(node + 1, graph.get_num_nodes()), 0u);
        if (t_stamp[node] == search)
            return false;
        t_stamp[node] = search;
        return true;
    };
    std::vector<uint32_t> queue{from};
    see(from);
    uint32_t seen = 1;
    bool found = false;
    for (size_t next = 0; next < queue.size() && !found; ++next) {
        const uint32_t node = queue[next];
        graph.for_each_src_edge(node, [&](const RBF_EDGE &e) {
            // Setup edges hold only below their slack target; every other live, unrelaxed
            // edge holds at every target.
            const RBF_EDGE::EDGE_TYPE type = e.get_type();
            if (type == RBF_EDGE::SETUP || type == RBF_EDGE::HEURISTIC_SETUP || type == RBF_EDGE::DISABLED ||
                e.has_relaxed_weight() || e.get_weight() > 0)
                return true;
            if (e.m_dst == to) {
                found = true;
                return false;
            }
            if (seen < max_visits && see(e.m_dst)) {
                ++seen;
                queue.push_back(e.m_dst);
            }
            return true;
        });
        if (!found && seen >= max_visits)
            return false;
    }
    return found;
}


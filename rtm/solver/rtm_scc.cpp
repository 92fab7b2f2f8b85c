// Tarjan's strongly-connected-components search over the dual graph, on an explicit stack.
#include "solver/rtm_scc.h"

#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"

namespace {

bool scc_verbose() { return RTM_CFG::RTM_SCC_VERBOSE && MSG_D("RTM", 2).is_enabled(); }

// One suspended node visit, standing in for a recursive call so that long paths do not exhaust the
// call stack. m_pos is the next position to read in the edge id array, m_end is one past the
// node's last, and m_lowlink is the smallest visit index found so far.
struct FRAME
{
    uint32_t m_pos;
    uint32_t m_end;
    // Kept so that the search can tell a node whose first edge is still unread from one being
    // resumed.
    uint32_t m_begin;
    uint32_t m_lowlink;
    uint32_t m_node;
};

} // namespace

RTM_SCC::RTM_SCC(const RTM_DUAL_GRAPH *dual_graph, bool zero_register_edges_only)
    : m_dual_graph(dual_graph), m_zero_register_edges_only(zero_register_edges_only)
{
    // -1 means the node belongs to no group, and search overwrites it for members of a group.
    m_node_id_to_group_id.assign(m_dual_graph->get_num_nodes() + 1, -1);
    search();
}

const std::vector<uint32_t> &RTM_SCC::get_node_list_of_group(int64_t group_id) const
{
    RTM_ASSERT(group_id >= 0 && group_id < static_cast<int64_t>(m_group_id_to_node_list.size()));
    return m_group_id_to_node_list[static_cast<size_t>(group_id)];
}

// Numbers nodes in visit order and closes a component when a node's lowlink equals its own index.
// With edges 0 -> 1, 1 -> 2 and 2 -> 1, starting at node 0, the indices are 1, 2, 3. Node 2 sees
// index 2 and passes it back to node 1, whose index is also 2, so nodes 2 and 1 form group 0. Node
// 0 remains alone with -1.
void RTM_SCC::search()
{
    const RTM_DUAL_GRAPH &g = *m_dual_graph;
    const uint32_t n = g.get_num_nodes();
    // Visit indices run from 1 to n, so n + 1 never lowers a lowlink. Giving it to closed nodes
    // makes edges into them harmless without a separate on-stack flag.
    const uint32_t finished = n + 1;
    const std::vector<uint32_t> &edge_ids = g.get_edge_ids();
    // 0 means not visited yet, which is why next_index starts at 1.
    std::vector<uint32_t> index(n + 1, 0);
    std::vector<uint32_t> stack(n + 1, 0);
    uint32_t stack_size = 0;
    std::vector<FRAME> frames;
    uint32_t next_index = 1;
    const bool verbose = scc_verbose();

    auto visit = [&](uint32_t v) {
        index[v] = next_index;
        stack[stack_size++] = v;
        const RDG_NODE &node = g.get_node(static_cast<RDG_NODE_ID>(v));
        frames.push_back(FRAME{node.m_out_begin, node.m_out_end, node.m_out_begin, next_index, v});
        ++next_index;
    };

    for (const RDG_NODE &start : g.get_nodes()) {
        if (index[start.m_id] != 0)
            continue;
        visit(start.m_id);
        while (!frames.empty()) {
            FRAME &f = frames.back();
            const uint32_t v = f.m_node;
            if (f.m_pos == f.m_begin && verbose)
                rtm_dbg_print("   Node %d lowp %d", static_cast<int>(v), static_cast<int>(f.m_lowlink));
            if (f.m_pos != f.m_end) {
                const RDG_EDGE_ID edge_id = static_cast<RDG_EDGE_ID>(edge_ids[f.m_pos]);
                // Advanced before the edge is examined, so a skipped edge is not read again and a
                // resumed node continues with its next one.
                ++f.m_pos;
                const RDG_EDGE &edge = g.get_edge(edge_id);
                if (m_zero_register_edges_only && edge.get_reg_count() != 0)
                    continue;
                const uint32_t w = static_cast<uint32_t>(edge.get_dst_node_id());
                RTM_CHECK_TEXT(w < n, "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
                if (index[w] != 0) {
                    if (verbose)
                        rtm_dbg_print("     Edge %d dest_node %d value %d", edge_id, static_cast<int>(w),
                                      static_cast<int>(index[w]));
                    if (index[w] < f.m_lowlink) {
                        if (verbose)
                            rtm_dbg_print("         %d < %d", static_cast<int>(index[w]), static_cast<int>(f.m_lowlink));
                        f.m_lowlink = index[w];
                    }
                } else {
                    if (verbose)
                        rtm_dbg_print("     Edge %d dest_node %d; recursing", edge_id, static_cast<int>(w));
                    // This may reallocate frames and leave f dangling, so f must not be used after
                    // it; the continue below fetches the top frame afresh.
                    visit(w);
                }
                continue;
            }
            // v is finished.
            const uint32_t lowlink = f.m_lowlink;
            // Nothing reachable from v leads to an earlier open node, so v and everything above it
            // on the stack form one component.
            if (lowlink == index[v]) {
                uint32_t pos = stack_size;
                while (pos > 0 && stack[pos - 1] != v)
                    --pos;
                RTM_ASSERT(pos > 0);
                // Size of the component, counted from v to the top: with 5 entries and v in slot
                // 2, pos is 3 and k is 5 - 2 = 3.
                const uint32_t k = stack_size - (pos - 1);
                int32_t group = -1;
                // A component of one node gets no group, even if it has an edge to itself.
                if (k > 1) {
                    group = static_cast<int32_t>(m_num_groups);
                    rtm_dbg_print("Found new SCC: id %d, count %d", group, static_cast<int>(k));
                    ++m_num_groups;
                    m_group_id_to_node_list.emplace_back();
                    RTM_ASSERT(m_group_id_to_node_list.size() == m_num_groups);
                    m_group_id_to_node_list.back().reserve(k);
                }
                // Pops down to v inclusive, so a group lists its nodes in reverse visit order with
                // v last.
                for (;;) {
                    const uint32_t u = stack[--stack_size];
                    index[u] = finished;
                    if (k > 1) {
                        m_node_id_to_group_id[u] = group;
                        m_group_id_to_node_list.back().push_back(u);
                        if (verbose)
                            rtm_dbg_print("      Cycle Member: %d => %d", static_cast<int>(u), group);
                    }
                    if (u == v)
                        break;
                }
            }
            frames.pop_back();
            if (frames.empty())
                break;
            FRAME &p = frames.back();
            if (verbose)
                rtm_dbg_print("     %d: got back %d", static_cast<int>(p.m_node), static_cast<int>(lowlink));
            // Whatever the finished child could reach, its parent can reach too. A closed child's
            // lowlink is its own index, which is above the parent's and changes nothing.
            if (lowlink < p.m_lowlink) {
                if (verbose)
                    rtm_dbg_print("         %d < %d", static_cast<int>(lowlink), static_cast<int>(p.m_lowlink));
                p.m_lowlink = lowlink;
            }
        }
    }
    int count = 0;
    for (int32_t gid : m_node_id_to_group_id) {
        if (gid != -1)
            ++count;
    }
    rtm_dbg_print("===> Found a total of %d node(s) in %lu connected component(s) (out of %lu)", count,
                  static_cast<unsigned long>(m_num_groups), static_cast<unsigned long>(m_node_id_to_group_id.size()));
    if (verbose) {
        for (uint32_t v = 0; v < n; ++v) {
            if (m_node_id_to_group_id[v] != -1)
                rtm_dbg_print("    %d => %d", static_cast<int>(v), m_node_id_to_group_id[v]);
        }
    }
}

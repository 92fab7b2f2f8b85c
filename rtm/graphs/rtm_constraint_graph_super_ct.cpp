// The super-clock-transfer view of the constraint graph: which super clock transfers each dual-graph
// node belongs to, the node list of each with local indices, the per-edge super clock transfer of
// the per-transfer solve, dirty transfers, the weight update after a retiming and the super clock
// transfers and largest slack of a negative cycle.
#include <algorithm>
#include <numeric>
#include <sstream>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "host/support/gen/gen_profiler.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "solver/rtm_retiming_solution.h"

// Rebuilds all node tables from the clock transfers relevant to each node. A node of one super
// clock transfer is described by the plain vectors alone; a node of several is marked
// SUPER_CT_MULTI there and has its details in the two maps. Nodes with no relevant transfer, or
// beyond the end of m_relevant_cts, keep SUPER_CT_INVALID and stand in no node list.
void RTM_CONSTRAINT_GRAPH::assign_rdg_nodes_to_super_cts(const RTM_DOMAIN_MGR &domain_mgr)
{
    m_num_superct = static_cast<uint32_t>(domain_mgr.get_num_superct());
    RTM_ASSERT(m_host_node_id != RDG_INVALID_NODE_ID);
    const uint32_t n = get_num_nodes();
    m_rdg_node_to_super_ct.assign(n, SUPER_CT_INVALID);
    m_rdg_node_to_super_ct_local_index.assign(n, {-1, -1});
    m_rdg_node_to_multi_super_cts.clear();
    m_rdg_node_to_multi_super_ct_local_index.clear();
    m_super_ct_to_rdg_nodes.assign(m_num_superct, {});

    auto add_multi = [&](uint32_t node, const std::vector<uint32_t> &scts) {
        m_rdg_node_to_super_ct[node] = SUPER_CT_MULTI;
        m_rdg_node_to_super_ct_local_index[node] = {SUPER_CT_MULTI, -1};
        ZTL_BOOL_VECTOR &bits = m_rdg_node_to_multi_super_cts[node];
        bits.resize(m_num_superct, false);
        auto &local = m_rdg_node_to_multi_super_ct_local_index[node];
        local.clear();
        for (uint32_t k : scts) {
            // The local index is the node's position in the transfer's list, so the size must be
            // read before the push. Because scts is ascending, the pairs come out sorted by
            // transfer, which the binary search of get_super_ct_local_index relies on. A node in
            // transfers 2 and 5, whose lists hold 7 and 0 nodes, gets (2, 7) and (5, 0).
            local.emplace_back(static_cast<int32_t>(k), static_cast<int32_t>(m_super_ct_to_rdg_nodes[k].size()));
            bits.set(k);
            m_super_ct_to_rdg_nodes[k].push_back(static_cast<int32_t>(node));
        }
    };
    auto add_single = [&](uint32_t node, uint32_t k) {
        m_rdg_node_to_super_ct[node] = static_cast<int16_t>(k);
        m_rdg_node_to_super_ct_local_index[node] = {static_cast<int32_t>(k),
                                                    static_cast<int32_t>(m_super_ct_to_rdg_nodes[k].size())};
        m_super_ct_to_rdg_nodes[k].push_back(static_cast<int32_t>(node));
    };

    std::vector<uint32_t> scts;
    for (uint32_t i = 0; i < n && i < m_relevant_cts.size(); ++i) {
        // The host belongs to every super clock transfer, whatever its relevant clock transfers
        // are. With just one transfer it is stored as a single node, so lookups need no map.
        if (static_cast<RDG_NODE_ID>(i) == m_host_node_id) {
            if (m_num_superct == 1) {
                add_single(i, 0);
            } else {
                scts.resize(m_num_superct);
                std::iota(scts.begin(), scts.end(), 0u);
                add_multi(i, scts);
            }
            continue;
        }
        const ZTL_BOOL_VECTOR &cts = m_relevant_cts[i];
        scts.clear();
        for (uint32_t c = 0; c < cts.size(); ++c) {
            if (cts[c])
                scts.push_back(static_cast<uint32_t>(domain_mgr.get_super_ct(static_cast<int>(c))));
        }
        if (cts.size() == 0 || !cts.any())
            continue;
        // Several clock transfers can share a super clock transfer. Relevant ones that map to 3, 0
        // and 3 become {0, 3}; without removing the duplicate the node would stand twice in list
        // 3, with two local indices.
        std::sort(scts.begin(), scts.end());
        scts.erase(std::unique(scts.begin(), scts.end()), scts.end());
        const size_t num_sct_in_cts = scts.size();
        RTM_ASSERT(num_sct_in_cts >= 1);
        for (uint32_t k : scts)
            RTM_ASSERT(k < m_num_superct);
        if (num_sct_in_cts == 1)
            add_single(i, scts.front());
        else
            add_multi(i, scts);
    }

    m_super_cts_sorted_by_size.resize(m_num_superct);
    std::iota(m_super_cts_sorted_by_size.begin(), m_super_cts_sorted_by_size.end(), 0u);
    // Largest node list first. The sort is stable, so equal sizes stay in id order: sizes 5, 9, 5
    // give the order 1, 0, 2.
    std::stable_sort(m_super_cts_sorted_by_size.begin(), m_super_cts_sorted_by_size.end(),
                     [&](uint64_t a, uint64_t b) {
                         return m_super_ct_to_rdg_nodes[a].size() > m_super_ct_to_rdg_nodes[b].size();
                     });
    rtm_dbg_print("Super-ct set size:");
    for (uint32_t k = 0; k < m_num_superct; ++k)
        rtm_dbg_print("%u: %lu", k, static_cast<unsigned long>(m_super_ct_to_rdg_nodes[k].size()));
    // Emptied first because resize gives the value only to new elements; bits left from an earlier
    // assignment would otherwise stay clean. Every transfer thus starts dirty.
    m_dirty_super_cts.resize(0);
    m_dirty_super_cts.resize(m_num_superct, true);
}

// The result can also be SUPER_CT_MULTI or SUPER_CT_INVALID, so it must be tested before it is
// used as an index.
SUPER_CT_ID RTM_CONSTRAINT_GRAPH::get_super_ct_of_rdg_node(uint32_t rdg_node_id) const
{
    RTM_ASSERT(rdg_node_id < m_rdg_node_to_super_ct.size());
    return m_rdg_node_to_super_ct[rdg_node_id];
}

// Gives one form of answer for all kinds of nodes. Node -1 and a node without a transfer yield an
// empty set that still has m_num_superct bits.
ZTL_BOOL_VECTOR RTM_CONSTRAINT_GRAPH::get_super_cts_of_rdg_node(int32_t rdg_node_id) const
{
    ZTL_BOOL_VECTOR bits;
    bits.resize(m_num_superct, false);
    if (rdg_node_id == -1)
        return bits;
    const SUPER_CT_ID sct = get_super_ct_of_rdg_node(static_cast<uint32_t>(rdg_node_id));
    if (sct == SUPER_CT_MULTI) {
        auto it = m_rdg_node_to_multi_super_cts.find(static_cast<uint32_t>(rdg_node_id));
        RTM_ASSERT(it != m_rdg_node_to_multi_super_cts.end());
        bits = it->second;
    } else if (sct >= 0) {
        bits.set(static_cast<uint32_t>(sct));
    }
    return bits;
}

// Looks only at nodes of several transfers. For a node of a single one the answer is false even
// when super_ct is that one, so the caller has to compare the single id itself.
bool RTM_CONSTRAINT_GRAPH::is_in_multi_set(uint32_t rdg_node_id, int super_ct) const
{
    auto it = m_rdg_node_to_multi_super_cts.find(rdg_node_id);
    if (it == m_rdg_node_to_multi_super_cts.end() || super_ct < 0)
        return false;
    return static_cast<uint32_t>(super_ct) < it->second.size() && it->second[static_cast<uint32_t>(super_ct)];
}

// The position of a node in this list is its local index in the transfer. The cast turns a
// negative id into a huge number, so one comparison catches both ends of the range.
const std::vector<int32_t> &RTM_CONSTRAINT_GRAPH::get_rdg_nodes_of_super_ct(int super_ct) const
{
    RTM_ASSERT(static_cast<size_t>(static_cast<uint32_t>(super_ct)) < m_super_ct_to_rdg_nodes.size());
    return m_super_ct_to_rdg_nodes[static_cast<uint32_t>(super_ct)];
}

// Answers from the stored pair when the node has this single transfer, and otherwise searches the
// sorted pairs of a multi node. The node must belong to super_ct; asking for a foreign transfer
// ends in an assertion, not in a special value.
int32_t RTM_CONSTRAINT_GRAPH::get_super_ct_local_index(int super_ct, uint32_t rdg_node_id) const
{
    RTM_ASSERT(rdg_node_id < m_rdg_node_to_super_ct_local_index.size());
    const auto &sct_local_index_pair = m_rdg_node_to_super_ct_local_index[rdg_node_id];
    if (sct_local_index_pair.first == super_ct)
        return sct_local_index_pair.second;
    RTM_ASSERT(sct_local_index_pair.first == SUPER_CT_MULTI);
    auto it = m_rdg_node_to_multi_super_ct_local_index.find(rdg_node_id);
    RTM_ASSERT(it != m_rdg_node_to_multi_super_ct_local_index.end());
    const auto &sct_map = it->second;
    auto sct_map_it = std::lower_bound(sct_map.begin(), sct_map.end(), super_ct,
                                       [](const std::pair<int32_t, int32_t> &p, int s) { return p.first < s; });
    // lower_bound stops at the first transfer not below the wanted one. With pairs for 2 and 5, a
    // search for 3 lands on 5; turning that into end() lets one assertion cover both ways of
    // missing.
    if (sct_map_it != sct_map.end() && sct_map_it->first != super_ct)
        sct_map_it = sct_map.end();
    RTM_ASSERT(sct_map_it != sct_map.end());
    return sct_map_it->second;
}

// Marks the transfers of either end, not just those common to both, and does not look at the
// edge's own m_super_ct. An edge at the host therefore marks every transfer. Bits are only set in
// dirty, so calls for several edges add up.
void RTM_CONSTRAINT_GRAPH::mark_edge_super_cts_dirty(const RBF_EDGE &edge, ZTL_BOOL_VECTOR &dirty) const
{
    // Before nodes are assigned to super clock transfers there is nothing to mark, and the node
    // lookup below would fail its range check.
    if (m_num_superct == 0)
        return;
    for (uint32_t node : {edge.m_src, edge.m_dst}) {
        if (node == static_cast<uint32_t>(RDG_INVALID_NODE_ID))
            continue;
        const int sct = get_super_ct_of_rdg_node(node);
        if (sct >= 0) {
            const uint32_t super_ct = static_cast<uint32_t>(sct);
            RTM_ASSERT(super_ct < m_num_superct);
            dirty.set(super_ct);
        } else if (sct == SUPER_CT_MULTI) {
            auto it = m_rdg_node_to_multi_super_cts.find(node);
            const ZTL_BOOL_VECTOR *super_ct_vec = it == m_rdg_node_to_multi_super_cts.end() ? nullptr : &it->second;
            RTM_ASSERT(super_ct_vec != nullptr);
            for (uint32_t k = 0; k < super_ct_vec->size(); ++k) {
                if ((*super_ct_vec)[k])
                    dirty.set(k);
            }
        } else {
            RTM_ASSERT(sct == SUPER_CT_INVALID);
        }
    }
}

bool RTM_CONSTRAINT_GRAPH::is_super_ct_dirty(int super_ct) const
{
    RTM_ASSERT(static_cast<uint32_t>(super_ct) < m_num_superct);
    return m_dirty_super_cts[static_cast<uint32_t>(super_ct)];
}

void RTM_CONSTRAINT_GRAPH::set_all_super_cts_dirty(bool dirty)
{
    if (dirty)
        m_dirty_super_cts.set_all();
    else
        m_dirty_super_cts.clear_all();
}

// Fills a table by edge id with the one super clock transfer that an edge belongs to,
// SUPER_CT_MULTI where no single one can be named, and -1 for an edge that takes no part. The
// table has m_next_id entries, so it does not cover edges added later and must then be computed
// again.
void RTM_CONSTRAINT_GRAPH::compute_edge_super_cts()
{
    m_edge_super_ct.clear();
    m_edge_super_ct.resize(m_next_id, -1);
    if (m_next_id == 0)
        return;
    // The table has its full size before the loop and each task writes only the entries of its own
    // ids, so no locking is needed.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, m_next_id), [&](const tbb::blocked_range<uint32_t> &range) {
        for (uint32_t i = range.begin(); i != range.end(); ++i) {
            const RBF_EDGE *e = get_edge(i);
            int16_t result = -1;
            if (e != nullptr && e->get_type() != RBF_EDGE::DISABLED) {
                if (e->m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS) {
                    // An edge bound to one transfer counts only if it lies in that component;
                    // otherwise it keeps -1.
                    if (is_edge_in_component(*e, e->m_super_ct))
                        result = e->m_super_ct;
                } else {
                    const int a0 = m_rdg_node_to_super_ct[e->m_src];
                    const int b0 = m_rdg_node_to_super_ct[e->m_dst];
                    // Folds the multi and invalid markers into -1, so that the tests below have to
                    // tell only a single transfer from everything else.
                    const int a = a0 >= 0 ? a0 : -1;
                    const int b = b0 >= 0 ? b0 : -1;
                    // Ends in 3 and 3 give 3. The host with a node of 5 gives 5, since the host is
                    // in every transfer and the other end decides. Ends in 3 and 5, or an end that
                    // lies in several transfers, give SUPER_CT_MULTI.
                    if (a >= 0 && a == b)
                        result = static_cast<int16_t>(a);
                    else if (static_cast<RDG_NODE_ID>(e->m_src) == m_host_node_id && b >= 0)
                        result = static_cast<int16_t>(b);
                    else if (static_cast<RDG_NODE_ID>(e->m_dst) == m_host_node_id && a >= 0)
                        result = static_cast<int16_t>(a);
                    else
                        result = SUPER_CT_MULTI;
                }
            }
            m_edge_super_ct[i] = result;
        }
    });
}

void RTM_CONSTRAINT_GRAPH::clear_edge_super_cts()
{
    // Swapping with an empty vector releases the memory, whereas clear() would keep the capacity.
    std::vector<int16_t>().swap(m_edge_super_ct);
}

// A one-way switch: the assertion stops a second call, which would map ids that have already been
// mapped. With convert false only the flag changes and the edges keep the ids they carry.
void RTM_CONSTRAINT_GRAPH::switch_to_super_cts(const RTM_DOMAIN_MGR &domain_mgr, bool convert)
{
    RTM_ASSERT(!m_using_super_cts);
    if (convert) {
        for (uint32_t i = 0; i < m_next_id; ++i) {
            RBF_EDGE *e = get_edge(i);
            if (e != nullptr)
                e->set_super_ct_to_parent(domain_mgr);
        }
    }
    m_using_super_cts = true;
}

// Carries a retiming into the weights of all edges that are not disabled. The tasks share only the
// solution vector, which they read, and each edge is handled by one of them.
void RTM_CONSTRAINT_GRAPH::recalculate_weights(const RTM_RETIMING_SOLUTION &solution)
{
    GEN_PROFILER profiler("RTM", "recalculate_weights");
    if (m_next_id == 0)
        return;
    const std::vector<int32_t> &r = solution.m_r;
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, m_next_id), [&](const tbb::blocked_range<uint32_t> &range) {
        for (uint32_t i = range.begin(); i != range.end(); ++i) {
            RBF_EDGE *e = get_edge(i);
            if (e != nullptr && e->get_type() != RBF_EDGE::DISABLED)
                e->apply_retiming(r);
        }
    });
}

// Replaces super_cts with the transfers named by the edges of the cycle. Edges valid for all clock
// transfers name none, so the set can come out empty. The cycle itself must not be empty.
void RTM_CONSTRAINT_GRAPH::get_negative_cycle_super_cts(const RTM_NEGATIVE_CYCLE &cycle,
                                                        ZTL_BOOL_VECTOR &super_cts) const
{
    RTM_ASSERT(cycle.size() > 0);
    const RBF_EDGE *first = get_edge(static_cast<uint32_t>(cycle.front()));
    const RBF_EDGE *last = get_edge(static_cast<uint32_t>(cycle.back()));
    RTM_ASSERT(first != nullptr && last != nullptr);
    // The cycle is listed against the direction of its edges: the last entry starts where the
    // first one ends. This checks that the list really closes.
    RTM_CHECK_TEXT(first->m_dst == last->m_src,
                   "get_edge(negative_cycle[0]).get_dst_node_id() == get_edge(negative_cycle.back()).get_src_node_id()");
    super_cts.resize(0);
    super_cts.resize(m_num_superct, false);
    for (uint64_t entry : cycle) {
        const RBF_EDGE *e = get_edge(static_cast<uint32_t>(entry));
        RTM_ASSERT(e != nullptr);
        if (e->m_super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS)
            continue;
        const uint32_t sct = static_cast<uint32_t>(e->m_super_ct);
        // An id beyond m_num_superct widens the set instead of being lost, so callers should go by
        // the size of the result.
        if (sct >= super_cts.size())
            super_cts.resize(sct + 1, false);
        super_cts.set(sct);
    }
}

// Takes the largest setup slack among the edges bound to one transfer and reports that transfer.
// Slacks -5, -2 and -2 in transfers 1, 4 and 6 give -2 and transfer 4, as a tie keeps the first
// edge met.
RTM_SLACK RTM_CONSTRAINT_GRAPH::get_max_slack_of_negative_cycle(const RTM_NEGATIVE_CYCLE &cycle,
                                                                int *out_super_ct) const
{
    bool found = false;
    RTM_SLACK max_slack = RTM_SLACK::ILLEGAL_SLACK;
    int max_sct = -1;
    for (uint64_t entry : cycle) {
        const RBF_EDGE *e = get_edge(static_cast<uint32_t>(entry));
        RTM_ASSERT(e != nullptr);
        if (!e->is_setup() || e->m_super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS)
            continue;
        const RTM_SLACK s = e->get_setup_slack();
        // The found flag lets the first slack in without comparing it with ILLEGAL_SLACK, which
        // serves only as a marker here.
        if (!found || max_slack < s) {
            max_slack = s;
            max_sct = e->m_super_ct;
            found = true;
        }
    }
    // Without a matching setup edge the cycle is dumped and ILLEGAL_SLACK returned. out_super_ct
    // is left as it was, so the caller must test the slack first.
    if (!found) {
        dump_negative_cycle(cycle);
        rtm_dbg_print("negative cycle doesn't have any timing edges");
        return RTM_SLACK::ILLEGAL_SLACK;
    }
    if (out_super_ct != nullptr)
        *out_super_ct = max_sct;
    return max_slack;
}

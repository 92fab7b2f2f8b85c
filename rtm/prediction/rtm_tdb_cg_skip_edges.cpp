// The skip edge manager of RTM_TDB_CG_ADAPTER: per super clock transfer the edges and nodes a
// run of that transfer sees, with a compact local numbering of its nodes, and for a run of all
// enabled transfers the edges it skips and the nodes it sees, numbered likewise. The Bellman-Ford
// solver keeps its labels over a local numbering, so a run costs the size of what it sees.
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/support/gen/gen_profiler.h"
#include "prediction/rtm_tdb_cg_adapter.h"

namespace {

// The set nodes in ascending id order: lookup (node id -> local id, -1 when not set) and list
// (local id -> node id).
void number_set_nodes(const ZTL_BOOL_VECTOR &nodes, std::vector<int32_t> &lookup, std::vector<int32_t> &list)
{
    // Both directions are built together so that list[lookup[v]] == v for a set node v. With nodes
    // 0, 3 and 5 set out of 6, lookup is 0, -1, -1, 1, -1, 2 and list is 0, 3, 5. An empty bit
    // vector gives two empty vectors.
    lookup.assign(nodes.size(), -1);
    list.clear();
    for (uint32_t v = 0; v < nodes.size(); ++v)
        if (nodes[v]) {
            lookup[v] = static_cast<int32_t>(list.size());
            list.push_back(static_cast<int32_t>(v));
        }
    list.shrink_to_fit();
}

} // namespace

// Sorts the edges into the enabled transfers in one pass, marks their end nodes on the way, and
// then has the nodes numbered. The tables describe the edge vector and the enabled set as they are
// at this call, so a change to either needs another load.
void RTM_TDB_CG_ADAPTER::load_per_sct(const RTM_SLACK_VEC &targets)
{
    GEN_PROFILER profiler("RTM", "Loading Skip Edge Manager");
    clear_per_sct_skip_edge_cache();
    const size_t num_scts = targets.size();
    const size_t num_edges = m_edge_vec.size();
    const uint32_t num_nodes = get_node_count();
    const uint32_t host = get_host_node_id();
    rtm_dbg_print("Total SCTs: %lu, Total Edges: %lu, Total Nodes: %lu", static_cast<unsigned long>(num_scts),
                  static_cast<unsigned long>(num_edges), static_cast<unsigned long>(num_nodes));
    // The range test comes first because the transfer index comes from an edge and may lie outside
    // targets.
    auto enabled = [&](int k) { return k >= 0 && static_cast<size_t>(k) < num_scts && targets.is_ct_enabled(static_cast<uint32_t>(k)); };
    m_sct_edges.resize(num_scts);
    m_sct_nodes.resize(num_scts);
    // A disabled transfer keeps its place with vectors of size 0, so the outer index stays the
    // transfer index and no bits are spent on it. The later steps recognise a disabled transfer by
    // that size.
    for (size_t k = 0; k < num_scts; ++k) {
        if (!enabled(static_cast<int>(k)))
            continue;
        m_sct_edges[k].resize(static_cast<uint32_t>(num_edges));
        m_sct_nodes[k].resize(num_nodes);
        // The host gets a local id even in a transfer that has no edges.
        m_sct_nodes[k].set(host);
    }
    std::vector<uint32_t> unique(num_scts, 0), listed(num_scts, 0);
    auto take = [&](size_t k, size_t i, const EDGE_TDB_CG &e) {
        m_sct_edges[k].set(static_cast<uint32_t>(i));
        m_sct_nodes[k].set(e.m_src_node_id);
        m_sct_nodes[k].set(e.m_dst_node_id);
    };
    // With transfers 0 and 2 enabled out of three, an edge of transfer 1 lands nowhere, an edge of
    // transfer 2 lands there and adds to unique, and an edge whose node lists 1 and 2 lands in 2
    // and adds to listed.
    for (size_t i = 0; i < num_edges; ++i) {
        const EDGE_TDB_CG &e = m_edge_vec[i];
        const int16_t sct = m_edges_secondary[e.m_secondary_idx].m_super_ct;
        if (sct >= 0) {
            if (enabled(sct)) {
                take(static_cast<size_t>(sct), i, e);
                ++unique[static_cast<size_t>(sct)];
            }
            // Leaves even when the transfer is disabled, so such an edge does not fall through to
            // the list of its node.
            continue;
        }
        // An edge of every transfer belongs to the transfers of its node.
        const std::vector<int16_t> *list = edge_sct_list(e);
        if (list == nullptr)
            RTM_INTERNAL_ERROR("edge.get_sct_list() != nullptr");
        for (int16_t k : *list)
            if (enabled(k)) {
                take(static_cast<size_t>(k), i, e);
                ++listed[static_cast<size_t>(k)];
            }
    }
    {
        GEN_PROFILER dump_profiler("RTM", "Skip Edge Manager Dump");
        rtm_dbg_print("SCT\tnum_edges_unique\tnum_edges_sct_list\tnum_edges_total");
        for (size_t k = 0; k < num_scts; ++k)
            if (enabled(static_cast<int>(k)))
                rtm_dbg_print("%u\t%u\t%u\t%u", static_cast<unsigned>(k), unique[k], listed[k], unique[k] + listed[k]);
    }
    build_per_sct_node_id_lookup();
}

// Needs m_sct_nodes complete, as load_per_sct leaves it; node bits set afterwards would have no
// local id.
void RTM_TDB_CG_ADAPTER::build_per_sct_node_id_lookup()
{
    GEN_PROFILER profiler("RTM", "build_per_sct_node_id_lookup");
    const size_t num_scts = m_sct_nodes.size();
    // The outer vectors get their size before the tasks start, since resizing them inside the loop
    // would move the elements other tasks are writing.
    m_sct_node_lookup.resize(num_scts);
    m_sct_node_list.resize(num_scts);
    // Each task writes only the vectors of its own transfers.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, num_scts), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); ++k)
            number_set_nodes(m_sct_nodes[k], m_sct_node_lookup[k], m_sct_node_list[k]);
    });
    // Printed after the parallel loop, so the rows come out in transfer order.
    rtm_dbg_print("SCT\tnum_nodes");
    for (size_t k = 0; k < num_scts; ++k)
        if (m_sct_nodes[k].size() != 0)
            rtm_dbg_print("%u\t%lu", static_cast<unsigned>(k), static_cast<unsigned long>(m_sct_node_list[k].size()));
}

// Builds one skip bit per edge for a run over the enabled transfers together, then derives the
// visible nodes from the edges that are left. Here a set bit means the edge is left out, the
// opposite of m_sct_edges, where a set bit means it takes part.
void RTM_TDB_CG_ADAPTER::load_all_sct(const RTM_SLACK_VEC &targets)
{
    GEN_PROFILER profiler("RTM", "Loading Skip Edge Manager - All SCT Flipped");
    clear_all_sct_skip_edge_cache();
    const size_t num_scts = targets.size();
    const size_t num_edges = m_edge_vec.size();
    const uint32_t num_nodes = get_node_count();
    size_t num_scts_enabled = 0;
    for (uint32_t k = 0; k < targets.size(); ++k)
        if (targets.is_ct_enabled(k))
            ++num_scts_enabled;
    if (!(num_scts >= num_scts_enabled))
        RTM_INTERNAL_ERROR("num_scts >= num_scts_enabled");
    size_t num_skipped = 0;
    // Tested before the all-enabled case because with empty targets both counts are 0 and both
    // conditions hold; the order makes that case skip the edges.
    if (num_scts_enabled == 0) {
        m_skipped_edges.resize(static_cast<uint32_t>(num_edges), true);
        num_skipped = num_edges;
    } else if (num_scts_enabled == num_scts) {
        m_skipped_edges.resize(static_cast<uint32_t>(num_edges), false);
    } else {
        GEN_PROFILER partial_profiler("RTM", "Loading Skip Edge Manager - All SCT Solver Partial Skipping");
        m_skipped_edges.resize(static_cast<uint32_t>(num_edges), false);
        for (size_t i = 0; i < num_edges; ++i) {
            const int16_t sct = m_edges_secondary[m_edge_vec[i].m_secondary_idx].m_super_ct;
            // An edge with a negative transfer index stays in as soon as one transfer is enabled,
            // without a look at its node's list. With 3 of 4 transfers enabled, just the edges of
            // the fourth and those with an index beyond targets are skipped.
            if (sct >= 0 && !(static_cast<size_t>(sct) < num_scts && targets.is_ct_enabled(static_cast<uint32_t>(sct)))) {
                m_skipped_edges.set(static_cast<uint32_t>(i));
                ++num_skipped;
            }
        }
    }
    {
        GEN_PROFILER visible_profiler("RTM", "Skip Invisible Nodes");
        ZTL_BOOL_VECTOR visible;
        visible.resize(num_nodes);
        // Set ahead of the parallel part, so the host is visible even if every edge is skipped;
        // the visible list then holds that one node.
        visible.set(get_host_node_id());
        // The ends of every edge that is not skipped, marked in parallel: an atomic or per bit.
        uint32_t *words = const_cast<uint32_t *>(visible.words());
        auto mark = [words](uint32_t v) {
            // Node 70 is bit 6 of word 2, as 70 = 2 * 32 + 6. Edges in different tasks can share a
            // node or a word, and a plain read and write back would lose bits. Relaxed order is
            // enough because the words are not read until parallel_for has returned.
            std::atomic_ref<uint32_t>(words[v >> 5]).fetch_or(1u << (v & 31), std::memory_order_relaxed);
        };
        tbb::parallel_for(tbb::blocked_range<size_t>(0, num_edges, 4096), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                if (m_skipped_edges[static_cast<uint32_t>(i)])
                    continue;
                mark(m_edge_vec[i].m_src_node_id);
                mark(m_edge_vec[i].m_dst_node_id);
            }
        });
        // Has to wait for the loop to end, since the local ids depend on the complete set of bits.
        number_set_nodes(visible, m_visible_node_lookup, m_visible_node_list);
    }
    rtm_dbg_print("Skipping %lu/%lu edges on %lu/%lu SCTs, Enabled %lu/%lu nodes", static_cast<unsigned long>(num_skipped),
                  static_cast<unsigned long>(num_edges), static_cast<unsigned long>(num_scts_enabled),
                  static_cast<unsigned long>(num_scts), static_cast<unsigned long>(m_visible_node_list.size()),
                  static_cast<unsigned long>(num_nodes));
}

// Clearing the outer vectors destroys the tables of the single transfers, and shrink_to_fit asks
// for the outer storage back as well. References into these tables are dangling afterwards. The
// tables of load_all_sct are left alone, so the two kinds can be loaded and dropped independently.
void RTM_TDB_CG_ADAPTER::clear_per_sct_skip_edge_cache()
{
    m_sct_edges.clear();
    m_sct_edges.shrink_to_fit();
    m_sct_nodes.clear();
    m_sct_nodes.shrink_to_fit();
    m_sct_node_lookup.clear();
    m_sct_node_lookup.shrink_to_fit();
    m_sct_node_list.clear();
    m_sct_node_list.shrink_to_fit();
}

// Counterpart for the tables of load_all_sct; that method calls it first, so an old skip bit or
// local id cannot survive into a new load.
void RTM_TDB_CG_ADAPTER::clear_all_sct_skip_edge_cache()
{
    m_skipped_edges.release();
    m_visible_node_lookup.clear();
    m_visible_node_lookup.shrink_to_fit();
    m_visible_node_list.clear();
    m_visible_node_list.shrink_to_fit();
}

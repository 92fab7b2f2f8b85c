// Retiming netlist kept in step: the host-edge observer, removing and moving edges and nodes,
// other-HIPI gids, worst-case slack marks and the parallel extra-flag pass.
#include <atomic>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "host/support/msg/msg_debug.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/support/gen/gen_profiler.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "netlist/rtm_netlist_dump.h"
#include "device/rtm_dygr.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"

// ---------------------------------------------------------------- observer

RTM_NETLIST_TDB_CALLBACK::~RTM_NETLIST_TDB_CALLBACK()
{
    // Detaching keeps the host netlist from calling an observer that no longer exists. The pointer
    // is null when nothing is attached or the host netlist was deleted first.
    if (m_attached_to)
        m_attached_to->attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, this, false);
}

void RTM_NETLIST_TDB_CALLBACK::attach_or_detach(bool attach)
{
    rtm_dbg_print("%s tdb netlist observers for rtm netlist", attach ? "Attaching" : "Detaching");
    // Detaching goes to the netlist remembered at attach time, not to the one m_netlist holds now.
    TDB_NETLIST *nl = attach ? m_netlist->get_tdb_netlist() : m_attached_to;
    if (!nl)
        return;
    nl->attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, this, attach);
    m_attached_to = attach ? nl : nullptr;
}

void RTM_NETLIST_TDB_CALLBACK::tdb_callback_netlist_delete(TDB_NETLIST *netlist)
{
    // Forgetting the dying netlist stops the destructor and a later detach from calling into it.
    if (netlist == m_attached_to)
        m_attached_to = nullptr;
}

void RTM_NETLIST_TDB_CALLBACK::tdb_callback_edge_delete(TDB_EDGE *edge)
{
    // The counter moves just when the limit is enforced; otherwise count stays 0 and no deletion
    // is held back. When enforced, deletions 1 to 10 are printed, the tenth adds the warning, and
    // later ones are silent. Being static, the counter is shared by all observers.
    if (MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled()) {
        static std::atomic<int> s_count{0};
        int count = RTM_CFG::RTM_DBG_MSG_LIMIT_ENFORCED ? ++s_count : s_count.load();
        if (count <= 10)
            rtm_dbg_print("tdb_callback_edge_delete: edge %d deleted", edge->get_id());
        if (count == 10)
            rtm_dbg_print("WARNING: message limit (%d) reached for %s, %d", 10, __FILE__, __LINE__);
    }
    // The second lookup comes after the first deletion, which also drops the edge's added-edge
    // entries, so an edge known under both maps is not deleted twice.
    if (RTM_EDGE *e = m_netlist->get_rtm_edge_of_tdb_edge(edge->get_id()))
        m_netlist->delete_edge(e);
    // An added edge taken in through gids stands for this host edge as well.
    if (RTM_EDGE *e = m_netlist->get_rtm_edge_of_added_tdb_edge(edge->get_id()))
        m_netlist->delete_edge(e);
}

// ---------------------------------------------------------------- removal and moves

void RTM_NETLIST::delete_edge(RTM_EDGE *edge)
{
    // The id is copied because the maps are keyed by it. Map entries, node links and delays go
    // first and the record last, since the steps before still read the edge.
    const RTM_EDGE_ID id = edge->m_id;
    if (edge->is_mirror() && edge->m_tdb_or_hop != -1) {
        const TDB_EDGE_ID_TYPE tid = edge->m_tdb_or_hop;
        // A host id is found in the vector or, when its slot holds another edge, in the reused
        // map. If slot 7 holds edge 40 and edge 55 with host id 7 is deleted, slot 7 must stay and
        // the reused entry goes. The checks stop an entry of some other edge from being erased.
        if (static_cast<size_t>(tid) < m_tdb_edge_to_rtm_edge.size() && m_tdb_edge_to_rtm_edge[tid] == id) {
            m_tdb_edge_to_rtm_edge[tid] = -1;
        } else {
            auto it = m_reused_tdb_edge_mappings.find(static_cast<uint32_t>(tid));
            RTM_CHECK_TEXT(it != m_reused_tdb_edge_mappings.end(), "num_erased == 1U");
            RTM_CHECK_TEXT(it->second == id, "p.second == rtm_edge_id");
            m_reused_tdb_edge_mappings.erase(static_cast<uint32_t>(tid));
        }
    }
    if (RTM_NODE *src = get_src_node(edge))
        unlink_fanout_edge(src, edge);
    edge->m_src = -1;
    if (RTM_NODE *dst = get_dst_node(edge))
        unlink_fanin_edge(dst, edge);
    edge->m_dst = -1;
    erase_edge_delays(id);
    auto added = m_added_edge_to_tdb_edge.find(static_cast<uint32_t>(id));
    // The two added-edge maps are inverses of each other. The host id is read through the
    // iterator, so the reverse entry must be erased before the one it points to.
    if (added != m_added_edge_to_tdb_edge.end()) {
        m_added_tdb_edge_to_rtm_edge.erase(static_cast<uint32_t>(added->second));
        m_added_edge_to_tdb_edge.erase(static_cast<uint32_t>(id));
    }
    free_edge_record(id);
}

void RTM_NETLIST::delete_node(RTM_NODE *node)
{
    // Edges name their ends by node id, so edges left here would refer to a freed record. Delete
    // or move them first.
    RTM_CHECK_TEXT(node->all_fanin_edges_empty(), "rtm_node->all_fanin_edges_empty()");
    RTM_CHECK_TEXT(node->fanout_edges_empty(), "rtm_node->fanout_edges_empty()");
    const RTM_NODE_ID id = node->m_id;
    const TDB_NODE_ID_TYPE tid = node->is_mirror() ? node->m_tdb_id : -1;
    const DEV_GLOBAL_ID gid = get_node_gid(node);
    if (tid != -1) {
        // Same two places as in delete_edge: the vector slot is cleared if it holds this node,
        // otherwise the reused map must hold it.
        if (static_cast<size_t>(tid) < m_tdb_node_to_rtm_node.size() && m_tdb_node_to_rtm_node[tid] == id) {
            m_tdb_node_to_rtm_node[tid] = -1;
        } else {
            auto it = m_reused_tdb_node_mappings.find(static_cast<uint32_t>(tid));
            RTM_CHECK_TEXT(it != m_reused_tdb_node_mappings.end(), "num_erased == 1U");
            RTM_CHECK_TEXT(it->second == id, "p.second == rtm_node_id");
            m_reused_tdb_node_mappings.erase(static_cast<uint32_t>(tid));
        }
    }
    if (gid != DEV_ILLEGAL_GLOBAL_ID) {
        const uint32_t key = static_cast<uint32_t>(rtm_gid_from_host(gid));
        RTM_CHECK_TEXT(m_gid_to_rtm_node_id.contains(key), "itr != m_gid_to_rtm_node_id.end()");
        m_gid_to_rtm_node_id.erase(key);
    }
    // The other-HIPI gid belongs to this node only: a node made later with the same id must not
    // inherit it.
    m_rtm_node_id_to_other_hipi_gid.erase(static_cast<uint32_t>(id));
    free_node_record(id);
}

void RTM_NETLIST::delete_fanin_edges(RTM_NODE *node)
{
    // The edges are copied to a vector first, because delete_edge unlinks each one from the very
    // list being walked.
    for (RTM_EDGE *e : rtm_edge_range_to_vector(begin_own_fanin(node), end_edges()))
        delete_edge(e);
}

void RTM_NETLIST::move_fanout_edges(RTM_NODE *from, RTM_NODE *to)
{
    // Copied out first, as relinking changes the list being walked. Edge ids, delays and host
    // mappings are untouched.
    for (RTM_EDGE *e : rtm_edge_range_to_vector(begin_fanout(from), end_edges())) {
        unlink_fanout_edge(from, e);
        e->m_src = to->m_id;
        link_fanout_edge(to, e);
    }
}

void RTM_NETLIST::move_fanin_edges(RTM_NODE *from, RTM_NODE *to)
{
    for (RTM_EDGE *e : rtm_edge_range_to_vector(begin_own_fanin(from), end_edges())) {
        unlink_fanin_edge(from, e);
        e->m_dst = to->m_id;
        // The kind follows the new destination, whatever it was before: 1 for a register or latch,
        // 2 for other nodes. It is set between unlink and link, so the edge leaves with its old
        // kind and joins with the new one.
        e->set_fanin_kind(to->is_reg_or_latch() ? 1u : 2u);
        link_fanin_edge(to, e);
    }
}

void RTM_NETLIST::set_edge_src(RTM_EDGE *edge, RTM_NODE *src)
{
    if (RTM_NODE *old = get_src_node(edge))
        unlink_fanout_edge(old, edge);
    // A null src leaves the edge without a source: m_src becomes -1 and no new list is joined.
    edge->m_src = src ? src->m_id : -1;
    if (src)
        link_fanout_edge(src, edge);
}

void RTM_NETLIST::set_edge_dst(RTM_EDGE *edge, RTM_NODE *dst, uint32_t fanin_kind)
{
    // The edge leaves its old list while it still has the old kind and destination, and joins the
    // new one after both are set. Unlike in move_fanin_edges the caller chooses the kind, so it
    // must fit the new destination.
    if (RTM_NODE *old = get_dst_node(edge))
        unlink_fanin_edge(old, edge);
    edge->set_fanin_kind(fanin_kind);
    edge->m_dst = dst ? dst->m_id : -1;
    if (dst)
        link_fanin_edge(dst, edge);
}

void RTM_NETLIST::set_other_hipi_gid(RTM_NODE *node, DEV_GLOBAL_ID gid)
{
    // A node that mirrors no host node may take such a gid just when it has none of its own. The
    // checks below keep a node to one other-HIPI gid and a gid to one node; they run before either
    // insert, so the two maps stay in step.
    RTM_CHECK_TEXT((node->is_mirror() || node->get_gid() == -1), "rtm_node->get_gid() == DEV_ILLEGAL_GLOBAL_ID");
    const uint32_t id = static_cast<uint32_t>(node->m_id);
    RTM_CHECK_TEXT(!m_rtm_node_id_to_other_hipi_gid.contains(id), "!m_rtm_node_id_to_other_hipi_gid.exists(rtm_node_id)");
    const uint32_t key = static_cast<uint32_t>(rtm_gid_from_host(gid));
    RTM_CHECK_TEXT(!m_gid_to_rtm_node_id.contains(key), "!m_gid_to_rtm_node_id.exists(gid)");
    m_rtm_node_id_to_other_hipi_gid.insert(id, rtm_gid_from_host(gid));
    m_gid_to_rtm_node_id.insert(key, node->m_id);
}

void RTM_NETLIST::set_other_hipi_gid_of_tdb_node(const TDB_NODE *tdb_node, DEV_GLOBAL_ID gid)
{
    RTM_NODE *rtm_node = tdb_node ? get_rtm_node_of_tdb_node(tdb_node->get_id()) : nullptr;
    RTM_ASSERT(rtm_node != nullptr);
    set_other_hipi_gid(rtm_node, gid);
}

// ---------------------------------------------------------------- slack marks

void RTM_NETLIST::propagate_slack_back(int32_t slack, RTM_NODE *node)
{
    // The slack value is not stored. A finite one clears the unconstrained mark on the fan-in
    // edges of node and further back through nodes that mirror nothing; the two extreme values
    // clear nothing.
    const bool propagate = slack != RTM_NO_SLACK && slack != -RTM_NO_SLACK;
    if (RTM_CFG::RTM_NETLIST_EXTRA_VERBOSE && MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled())
        rtm_dbg_print("  %spropagating slack (%d) of back from %s", propagate ? "" : "not ", slack,
                      get_node_name(node).c_str());
    if (!propagate)
        return;
    std::vector<RTM_EDGE *> stack = rtm_edge_range_to_vector(begin_own_fanin(node), end_edges());
    while (!stack.empty()) {
        RTM_EDGE *e = stack.back();
        stack.pop_back();
        // An edge already cleared is not passed again, so a loop cannot hold the walk. For A => r1
        // => r2 => B, all marked, with B as node, the walk clears r2 => B, r1 => r2 and A => r1,
        // then stops because A is a mirror.
        if (!is_unconstrained_edge(e->m_id))
            continue;
        set_unconstrained_edge(e->m_id, false);
        RTM_NODE *src = get_src_node(e);
        if (src && !src->is_mirror())
            rtm_edge_vector_insert_range(stack, begin_own_fanin(src), end_edges());
    }
}

// Carries the host edges' worst-case slack over as a yes/no mark: an engine edge is unconstrained
// when its host edge has RTM_NO_SLACK. A host edge for which no engine edge is found has its slack
// carried back from the mirror of its destination instead.
void update_rtm_edge_wc_slacks_from_tdb(RTM_NETLIST &nl)
{
    GEN_PROFILER profiler("RTM", "update_rtm_edge_wc_slacks_from_tdb");
    rtm_dbg_print("Updating rtm_netlist edge slacks from tdb");
    TDB_NETLIST *tdb = nl.get_tdb_netlist();
    RTM_ASSERT(tdb != nullptr);
    const int edge_count = tdb->get_edge_count();
    for (int id = 0; id < edge_count; ++id) {
        TDB_EDGE *te = tdb->get_live_edge(id);
        if (!te)
            continue;
        TDB_NODE *tsrc = te->get_src_node();
        TDB_NODE *tdst = te->get_dst_node();
        // At a register or latch just the synchronous fan-in is followed; clock and other fan-ins
        // set no mark.
        if (tdst && tdst->is_reg_or_latch() && te->get_fanin_type() != TDB_EDGE_FANIN_TYPE_SYNCH)
            continue;
        RTM_EDGE *re = nl.get_rtm_edge_of_tdb_edge(id);
        if (!re && RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES && tsrc) {
            RTM_NODE *rsrc = nl.get_rtm_node_of_tdb_node(tsrc->get_id());
            // With routing expanded, a host edge may lack a direct counterpart. A single fan-out
            // edge of the source's mirror that leads to a node with a gid then stands for it; with
            // two or more there is no telling which one is meant.
            if (rsrc && nl.count_fanout_edges(rsrc) == 1) {
                RTM_EDGE *first = *nl.begin_fanout(rsrc);
                RTM_NODE *d = nl.get_dst_node(first);
                if (d && nl.get_node_gid(d) != DEV_ILLEGAL_GLOBAL_ID)
                    re = first;
            }
        }
        if (re) {
            nl.set_unconstrained_edge(re->get_id(), te->get_wc_slack() == RTM_NO_SLACK);
            continue;
        }
        // A host end qualifies when it is a routing element (a routing gid: bit 31 set, never
        // the "no gid" value -1) or a routing-register location.
        auto qualifies = [&](const TDB_NODE *n) {
            if (!n)
                return false;
            DEV_GLOBAL_ID gid = tdb->get_re_gid_for_node(n);
            if (gid == DEV_ILLEGAL_GLOBAL_ID)
                return false;
            return rtm_is_re_gid(gid) || (nl.get_dygr() && nl.get_dygr()->is_hipi_location(gid));
        };
        // A missing mapping is reported just for cell arcs with no routing resource at either end.
        // The slack is carried back below in any case.
        if (!qualifies(tsrc) && !qualifies(tdst) && (te->get_flags() & TDB_EDGE_FLAG_CELL_ARC)) {
            std::string s, d;
            if (tsrc)
                tsrc->get_string_name(tdb, s, 0);
            if (tdst)
                tdst->get_string_name(tdb, d, 0);
            RTM_INTERNAL_WARNING("No rtm mapping for tdb edge %s => %s", s.c_str(), d.c_str());
        }
        if (tdst)
            if (RTM_NODE *rdst = nl.get_rtm_node_of_tdb_node(tdst->get_id()))
                nl.propagate_slack_back(te->get_wc_slack(), rdst);
    }
    if (RTM_CFG::RTM_NETLIST_TEST_COMPARE)
        compare_to_tdb(nl);
}

// ---------------------------------------------------------------- extra flags

namespace {

// Bit vector whose bits may be set from many threads (atomic OR on the 32-bit word).
class ATOMIC_BITS
{
public:
    // Rounds up to whole words, so 33 bits take 2; bit 37 is bit 5 of word 1. The vector keeps
    // this size, since atomics can be neither copied nor moved.
    explicit ATOMIC_BITS(size_t n) : m_words((n + 31) / 32) {}
    bool test(size_t i) const { return (m_words[i >> 5].load(std::memory_order_relaxed) >> (i & 31)) & 1u; }
    // True when the bit was newly set.
    bool set(size_t i)
    {
        const uint32_t mask = 1u << (i & 31);
        uint32_t old = m_words[i >> 5].load(std::memory_order_relaxed);
        // A failed exchange reloads old, so the loop retries or sees that another thread has set
        // the bit. Of the threads racing for one bit exactly one gets true, which bounds the walks
        // in set_extra_flags. Relaxed order is enough, because the bits guard no other data and
        // parallel_for waits for its threads before the next pass starts.
        while (!(old & mask))
            if (m_words[i >> 5].compare_exchange_weak(old, old | mask, std::memory_order_relaxed))
                return true;
        return false;
    }

private:
    std::vector<std::atomic<uint32_t>> m_words;
};

} // namespace

// Spreads three flags from mirrors back to the engine-only nodes that feed them. One pass copies
// the present flags to bit sets, the second judges the mirrors and carries the results backwards,
// the third writes the nodes. The bit sets are needed because several threads can reach the same
// node in the second pass, while in the third each node is written by one thread.
void set_extra_flags(RTM_NETLIST &nl, const void *flow_settings, bool non_re_mode)
{
    GEN_PROFILER profiler("RTM", "set_extra_flags");
    rtm_dbg_print("set_extra_flags");
    TDB_NETLIST *tdb = nl.get_tdb_netlist();
    RTM_ASSERT(tdb != nullptr);
    STA_SLACK_CALCULATOR calc;
    if (RTM_CORNER_MGR *cm = nl.get_rtm_corner_mgr())
        calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, cm->get_models(1));
    else
        calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, tdb->get_corner_manager().get_current_corner());

    const int n = nl.get_node_count();
    ATOMIC_BITS not_ok(n), has_constraints(n), not_default(n);
    const tbb::blocked_range<int> all(0, n);

    tbb::parallel_for(all, [&](const tbb::blocked_range<int> &r) {
        for (int id = r.begin(); id != r.end(); ++id) {
            const RTM_NODE *node = nl.get_rtm_node(id);
            if (!node)
                continue;
            if (node->get_flags() & RTM_NODE_FLAG_NOT_OK_TO_MODIFY)
                not_ok.set(id);
            if (node->get_flags() & RTM_NODE_FLAG_HAS_CONSTRAINTS)
                has_constraints.set(id);
            if (node->get_flags() & RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN)
                not_default.set(id);
        }
    });

    tbb::parallel_for(all, [&](const tbb::blocked_range<int> &r) {
        for (int id = r.begin(); id != r.end(); ++id) {
            const RTM_NODE *node = nl.get_rtm_node(id);
            if (!node)
                continue;
            if (!node->is_mirror()) {
                // In this mode the netlist must hold mirrors alone. Otherwise a node without a
                // host node is not judged itself and gets new flags through the walks from
                // mirrors.
                RTM_ASSERT(!non_re_mode);
                continue;
            }
            const TDB_NODE *tn = node->get_tdb_node();
            if (!tn)
                continue;
            const bool ok = is_tdb_node_incremental_dont_touch(tn, tdb);
            const bool constrained = tdb_node_has_non_false_path_exceptions(tn, tdb, flow_settings, &calc, non_re_mode);
            const bool dflt = is_node_only_in_default_subdomain(tn, true, &calc);
            if (ok && !constrained && dflt) {
                // Walks stop at mirrors, so a bit on this node can come from the first pass alone.
                // The assertion thus demands that a mirror now judged free of the three conditions
                // carried none of these flags before.
                RTM_ASSERT(!not_ok.test(id) && !has_constraints.test(id) && !not_default.test(id) &&
                           "!not_ok_to_modify_flags.test(node_id) && !has_constraints_flags.test(node_id) && "
                           "!not_only_in_default_domain_flags.test(node_id)");
                continue;
            }
            if (!ok)
                not_ok.set(id);
            if (constrained)
                has_constraints.set(id);
            if (!dflt)
                not_default.set(id);
            if (non_re_mode)
                continue;
            std::vector<RTM_EDGE *> stack = rtm_edge_range_to_vector(nl.begin_own_fanin(node), RTM_NETLIST::end_edges());
            while (!stack.empty()) {
                RTM_EDGE *e = stack.back();
                stack.pop_back();
                // Cut and SCC edges end the carry, and so does a source that is a mirror, which is
                // judged in its own turn.
                if (e->is_cut() || e->is_scc())
                    continue;
                RTM_NODE *src = nl.get_src_node(e);
                if (!src || src->is_mirror())
                    continue;
                const int sid = src->get_id();
                bool newly = false;
                if (!ok)
                    newly |= not_ok.set(sid);
                if (constrained)
                    newly |= has_constraints.set(sid);
                if (!dflt)
                    newly |= not_default.set(sid);
                // Going on just for a newly set bit bounds the work: a node has three bits, so its
                // fan-ins are pushed at most three times over all threads, even in a loop.
                if (newly)
                    rtm_edge_vector_insert_range(stack, nl.begin_own_fanin(src), RTM_NETLIST::end_edges());
            }
        }
    });

    tbb::parallel_for(all, [&](const tbb::blocked_range<int> &r) {
        for (int id = r.begin(); id != r.end(); ++id) {
            RTM_NODE *node = nl.get_rtm_node(id);
            if (!node)
                continue;
            uint32_t bits = 0;
            if (not_ok.test(id))
                bits |= RTM_NODE_FLAG_NOT_OK_TO_MODIFY;
            if (has_constraints.test(id))
                bits |= RTM_NODE_FLAG_HAS_CONSTRAINTS;
            if (not_default.test(id))
                bits |= RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN;
            nl.add_node_flags(node, bits);
        }
    });
}

// Setup constraints of the constraint graph: a failing path between two slots becomes an edge of
// weight -1 (or 0) between the dual-graph nodes around them, carrying the path's slack. Equal
// constraints share one edge that keeps the tightest slack; real setup constraints override
// heuristic ones, and a per-node cap limits the heuristic ones.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "host/support/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow_state.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"

namespace {

// Turns failing setup paths into weighted edges between dual-graph nodes, one at a time or from a
// queue on several threads. The two entry points work out the end nodes; while m_queueing is set
// they just queue a record, otherwise they go straight to add_or_update_timing_constraint, which
// matches, replaces, adds or refuses. Queued records reach the same routine through
// insert_queued_timing_in_parallel, which splits them by source node, counts the new edges first,
// reserves their ids, and then links source lists before destination lists. Side effects on shared
// state are held in a TIMING_INSERT_PART per range and applied at the end in range order.
std::string timing_slot_name(const RTM_DUAL_GRAPH &graph, int32_t slot_id)
{
    const RTM_HIPI_SLOT_MGR *mgr = graph.get_hipi_slot_mgr();
    if (mgr == nullptr)
        return std::to_string(slot_id);
    return mgr->get_slot_from_slot_id(slot_id).get_string(*mgr);
}

// The order of the tests matters: the debug settings are read only after messages are known to be
// initialized. The level must be 2 or more.
bool debug_enabled() { return msg_initialized() && MSG_D::debug_messages_enabled() && MSG_D::debug_level("RTM") >= 2; }

// Keeps a zero or negative divisor from zeroing a product or flipping a comparison: a slack of
// -300 with divisor 0 is compared as -300/1.
int64_t norm(int64_t divisor) { return divisor < 1 ? 1 : divisor; }

// a < b as ratios (divisors below 1 count as 1).
bool slack_less(int32_t a_value, int64_t a_div, int32_t b_value, int64_t b_div)
{
    // Cross-multiplies instead of dividing, so nothing is rounded, and widens to 64 bits first.
    // For -300/2 against -200/1 it tests -300 * 1 < -200 * 2, that is -300 < -400, which is false:
    // -150 is not tighter than -200.
    return static_cast<int64_t>(a_value) * norm(b_div) < static_cast<int64_t>(b_value) * norm(a_div);
}

// a != b as ratios over the raw divisors.
bool slack_differs(int32_t a_value, int64_t a_div, int32_t b_value, int64_t b_div)
{
    // Uses the divisors as stored, so -300/0 and -300/1 differ here although slack_less ranks
    // neither below the other. The result feeds just the statistics and dumps, not the decision to
    // replace an edge.
    return static_cast<int64_t>(a_value) * b_div != static_cast<int64_t>(b_value) * a_div;
}

// The counter names give the kind of the stored edge first and the kind of the incoming constraint
// second.
RTM_STAT_COUNTER updated_counter(bool old_setup, bool new_setup)
{
    if (old_setup)
        return new_setup ? rtm_stat_setup_updated_by_setup : rtm_stat_setup_updated_by_heuristic;
    return new_setup ? rtm_stat_heuristic_updated_by_setup : rtm_stat_heuristic_updated_by_heuristic;
}

// Counterpart of updated_counter for a proposal that had a different slack but left the stored
// edge as it was.
RTM_STAT_COUNTER not_updated_counter(bool old_setup, bool new_setup)
{
    if (old_setup)
        return new_setup ? rtm_stat_setup_not_updated_by_setup : rtm_stat_setup_not_updated_by_heuristic;
    return new_setup ? rtm_stat_heuristic_not_updated_by_setup : rtm_stat_heuristic_not_updated_by_heuristic;
}

} // namespace

void RTM_CONSTRAINT_GRAPH::add_timing_constraint(int32_t src_slot_id, int32_t dst_slot_id, bool zero_weight,
                                                 RBF_EDGE::EDGE_TYPE type, const RTM_SLACK &slack, int32_t super_ct,
                                                 const RTM_ATOM_LIST *atoms)
{
    // The constraint runs from the node the source slot's edge leads into to the node the
    // destination slot's edge leaves, so it spans what lies between the two slots. A slot without
    // an edge in the dual graph is an internal error.
    const RDG_EDGE_ID a = m_dual_graph.get_rdg_edge_id_of_slot_id(src_slot_id);
    if (a == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find source slot %s in dual graph", timing_slot_name(m_dual_graph, src_slot_id).c_str());
    const RDG_EDGE_ID b = m_dual_graph.get_rdg_edge_id_of_slot_id(dst_slot_id);
    if (b == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find dest slot %s in dual graph", timing_slot_name(m_dual_graph, dst_slot_id).c_str());
    // The super clock transfer is matched as an int16_t, so a larger number would be cut off and
    // could match a different transfer's edge.
    RTM_CHECK_TEXT(super_ct <= SHRT_MAX, "super_ct <= SHRT_MAX");
    const uint32_t g = static_cast<uint32_t>(m_dual_graph.get_edge(a).get_dst_node_id());
    const uint32_t h = static_cast<uint32_t>(m_dual_graph.get_edge(b).get_src_node_id());
    const int32_t w = zero_weight ? 0 : -1;
    // While queueing, the graph is left untouched: no matching, cap or atom update happens until
    // the queued record is inserted.
    if (m_queueing) {
        queue_constraint(RBF_EDGE::make_setup(g, h, w, slack, a, b, super_ct, type), atoms);
        return;
    }
    // Direct insertion changes edge lists, counts and statistics shared by the whole graph, so it
    // must not run while the flow is multi-threaded.
    RTM_CHECK_TEXT(!RTM_FLOW_STATE::is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    // The result is true for an updated edge as well as a new one, so the dump reports both as
    // added; an unchanged match or a capped heuristic prints nothing.
    if (add_or_update_timing_constraint(g, h, w, type, a, b, nullptr, slack, super_ct, atoms) &&
        RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS)
        rtm_dbg_print("added %s constraint %d -> %d (dst of %d to src of %d) cost %d, slack %d, ct %d",
                      RBF_EDGE::type_name(type), g, h, a, b, w, slack.m_value, super_ct);
}

// Adds an edge from a node to itself with weight -1, which is a negative cycle on its own. There
// is no second slot, so -1 stands in its place, and the type is SETUP, so the heuristic cap does
// not apply.
void RTM_CONSTRAINT_GRAPH::add_self_timing_constraint(int32_t hipi_slot_id, RDG_NODE_ID rdg_node_id,
                                                      const RTM_SLACK &slack, int32_t super_ct)
{
    const RDG_EDGE_ID a = m_dual_graph.get_rdg_edge_id_of_slot_id(hipi_slot_id);
    RTM_CHECK_TEXT(super_ct <= SHRT_MAX, "super_ct <= SHRT_MAX");
    const uint32_t n = static_cast<uint32_t>(rdg_node_id);
    if (m_queueing) {
        queue_constraint(RBF_EDGE::make_setup(n, n, -1, slack, a, -1, super_ct, RBF_EDGE::SETUP), nullptr);
        return;
    }
    RTM_CHECK_TEXT(!RTM_FLOW_STATE::is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    if (add_or_update_timing_constraint(n, n, -1, RBF_EDGE::SETUP, a, -1, nullptr, slack, super_ct) &&
        RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS)
        rtm_dbg_print("added self-timing constraint %d -> %d (%d) cost %d, slack %d, ct %d", n, n, a, -1,
                      slack.m_value, super_ct);
}

// What inserting one range of source nodes would change beyond its own nodes' source lists and
// edges, kept until every range is done.
struct RTM_CONSTRAINT_GRAPH::TIMING_INSERT_PART
{
    // (next, end) of each list's share of the range.
    QUEUE_MERGE records;
    // The ids the range hands out: num_ids (counted by the first pass) from first_id on; how many
    // it took.
    uint32_t first_id = 0;
    size_t num_ids = 0;
    size_t taken = 0;
    // Sized to m_num_superct when the second pass starts; its set bits are later merged into
    // m_dirty_super_cts.
    ZTL_BOOL_VECTOR dirty_super_cts;
    // Indexed by RTM_STAT_COUNTER and added to the global statistics once the threads are done.
    std::array<uint64_t, RTM_STAT_NUM_COUNTERS> counters{};
    // Heuristic slack minus setup slack, for the error histogram.
    std::vector<int32_t> heuristic_errors;
    // Has the length of the caller's num_new_edges and is added to it element by element.
    std::vector<uint64_t> num_new_edges;
    // (edge id, atoms) in insertion order.
    std::vector<std::pair<uint32_t, const RTM_ATOM_LIST *>> atoms;
};

// The null part makes the full version write straight to the graph's shared state, as a single
// thread may.
bool RTM_CONSTRAINT_GRAPH::add_or_update_timing_constraint(uint32_t src, uint32_t dst, int32_t weight,
                                                           RBF_EDGE::EDGE_TYPE type, int32_t edge1, int32_t edge2,
                                                           RBF_EDGE **out_edge, const RTM_SLACK &slack,
                                                           int32_t super_ct, const RTM_ATOM_LIST *atoms)
{
    return add_or_update_timing_constraint(src, dst, weight, type, edge1, edge2, out_edge, slack, super_ct, atoms,
                                           nullptr);
}

// Returns true if an edge was added or changed. out_edge receives the matching edge even when it
// stays as it was, and null when the cap refuses a new one. With a part, the caller must be the
// sole thread handling src, because the source list and the heuristic count of src are still
// written directly.
bool RTM_CONSTRAINT_GRAPH::add_or_update_timing_constraint(uint32_t src, uint32_t dst, int32_t weight,
                                                           RBF_EDGE::EDGE_TYPE type, int32_t edge1, int32_t edge2,
                                                           RBF_EDGE **out_edge, const RTM_SLACK &slack,
                                                           int32_t super_ct, const RTM_ATOM_LIST *atoms,
                                                           TIMING_INSERT_PART *part)
{
    auto stat = [part](RTM_STAT_COUNTER counter) {
        if (part != nullptr)
            ++part->counters[counter];
        else
            rtm_stat_add(counter);
    };
    RTM_ASSERT(RBF_EDGE::is_setup(type));
    RTM_CHECK_TEXT(super_ct <= SHRT_MAX, "super_ct <= SHRT_MAX");
    const bool cap = RTM_CFG::RTM_CAP_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE;
    const bool dump_updates = RTM_CFG::RTM_DUMP_UPDATED_TIMING_CONSTRAINTS && debug_enabled();
    // Weight and super clock transfer belong to the key, so a weight 0 and a weight -1 constraint
    // between the same nodes stay two edges. The type does not: a heuristic edge and a real setup
    // edge match each other.
    RBF_EDGE *e = find_edge_matching_type(src, dst, RBF_EDGE::is_setup, weight, static_cast<int16_t>(super_ct));
    bool result = false;
    bool updated = false;
    if (e != nullptr) {
        // Saved before the update overwrites them; the cap and the statistics below need the old
        // type and slack.
        const RBF_EDGE::EDGE_TYPE old_type = e->get_type();
        const int32_t old_value = e->m_slack_value;
        const int64_t old_div = e->get_slack_divisor();
        const bool same_slots = e->m_edge1 == edge1 && e->m_edge2 == edge2;
        // A tighter slack wins within one type, and a setup constraint also beats a heuristic one
        // whatever its slack. So setup -200 replaces heuristic -500, while heuristic -500 leaves
        // setup -200 alone.
        const bool replace =
            (slack_less(slack.m_value, slack.m_divisor, old_value, old_div) && (type == old_type || type == RBF_EDGE::SETUP)) ||
            (old_type == RBF_EDGE::HEURISTIC_SETUP && type == RBF_EDGE::SETUP);
        const bool differs = slack_differs(slack.m_value, slack.m_divisor, old_value, old_div);
        if (replace) {
            if (dump_updates)
                rtm_dbg_print("Updating constraint for %s slots: %s; new %s/%s", same_slots ? "same" : "different",
                              e->to_string().c_str(), slack.to_string().c_str(), RBF_EDGE::type_name(type));
            // The edge stops being heuristic, so its source gets one place under the cap back.
            // Otherwise the count would stay too high and later heuristic constraints would be
            // refused too early.
            if (cap && old_type == RBF_EDGE::HEURISTIC_SETUP && type != RBF_EDGE::HEURISTIC_SETUP) {
                RTM_CHECK_TEXT(src < m_rdg_node_to_heuristic_setup_count.size() &&
                                   m_rdg_node_to_heuristic_setup_count[src] != 0,
                               "src >= 0 && src < m_rdg_node_to_heuristic_setup_count.size() && "
                               "m_rdg_node_to_heuristic_setup_count[src] != 0");
                --m_rdg_node_to_heuristic_setup_count[src];
                if (dump_updates)
                    rtm_dbg_print("Reduced heuristic setup constraint count for node %d to %d", src,
                                  m_rdg_node_to_heuristic_setup_count[src]);
            }
            e->set_type(type);
            e->set_setup_slack(slack);
            // The slots move with the slack, so the edge names the path its slack came from, even
            // if that path uses other slots than before.
            e->m_edge1 = edge1;
            e->m_edge2 = edge2;
            mark_edge_super_cts_dirty(*e, part != nullptr ? part->dirty_super_cts : m_dirty_super_cts);
            result = true;
            updated = true;
        } else if (differs && dump_updates) {
            rtm_dbg_print("Not Updating constraint for %s slots: %s; proposed %s/%s", same_slots ? "same" : "different",
                          e->to_string().c_str(), slack.to_string().c_str(), RBF_EDGE::type_name(type));
        }
        // The counters and the error compare two slacks for the same pair of slots; a match
        // through other slots belongs to another path and is left out.
        if (same_slots) {
            const bool old_setup = old_type == RBF_EDGE::SETUP;
            const bool new_setup = type == RBF_EDGE::SETUP;
            if (replace)
                stat(updated_counter(old_setup, new_setup));
            else if (differs)
                stat(not_updated_counter(old_setup, new_setup));
            if (old_type != type) {
                // The types differ, so one of the two slacks is heuristic and the other is setup,
                // whichever came first. With heuristic -500 and setup -300 the error is -200 and
                // counts as tighter; equal values count as tighter too.
                const int32_t heuristic = old_type == RBF_EDGE::HEURISTIC_SETUP ? old_value : slack.m_value;
                const int32_t setup = old_type == RBF_EDGE::HEURISTIC_SETUP ? slack.m_value : old_value;
                if (part != nullptr)
                    part->heuristic_errors.push_back(heuristic - setup);
                else
                    m_heuristic_error_histogram.add(heuristic - setup);
                stat(heuristic > setup ? rtm_stat_heuristic_looser_than_setup : rtm_stat_heuristic_tighter_than_setup);
            }
        }
    } else {
        // The cap stops new edges, not updates of existing ones, and setup edges do not count
        // towards it. With a maximum of 4, a source holding 4 heuristic edges refuses a fifth.
        if (cap && type == RBF_EDGE::HEURISTIC_SETUP &&
            m_rdg_node_to_heuristic_setup_count[src] >= RTM_CFG::RTM_MAX_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE) {
            if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS && debug_enabled())
                rtm_dbg_print("Skip adding heuristic setup constraint for node %d - Count: %d", src,
                              m_rdg_node_to_heuristic_setup_count[src]);
            if (out_edge != nullptr)
                *out_edge = nullptr;
            return false;
        }
        const RBF_EDGE record = RBF_EDGE::make_setup(src, dst, weight, slack, edge1, edge2, super_ct, type);
        if (part == nullptr) {
            e = insert_edge_record(record);
        } else {
            // The id counted for this range; the destination list takes the edge later.
            RTM_CHECK_TEXT(part->taken < part->num_ids, "new edges of the range as counted");
            const uint32_t id = part->first_id + static_cast<uint32_t>(part->taken++);
            // Pages hold 256 edges: id 600 is slot 88 of page 2. The page was made before the
            // threads started, so taking an edge here does not resize m_pages.
            e = &m_pages[id >> 8][id & 255u];
            RTM_ASSERT(e->m_id == -1);
            *e = record;
            // Set after the record is copied in, because the copy overwrites the whole edge. A
            // link of -1 ends a list.
            e->m_id = static_cast<int32_t>(id);
            e->m_next_fanout = -1;
            e->m_next_fanin = -1;
            m_bf_src_edges.push_front(src, dst, e);
            mark_edge_super_cts_dirty(*e, part->dirty_super_cts);
        }
        result = true;
        if (cap && type == RBF_EDGE::HEURISTIC_SETUP) {
            ++m_rdg_node_to_heuristic_setup_count[src];
            if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS && debug_enabled())
                rtm_dbg_print("Added heuristic setup constraint for node %d - Count: %d", src,
                              m_rdg_node_to_heuristic_setup_count[src]);
        }
    }
    // An update adds its atoms to those the edge already has, so the set covers the replaced path
    // as well. A refused or unchanged constraint adds none.
    if (result && atoms != nullptr && !atoms->empty()) {
        if (part != nullptr) {
            // Just the pointer is kept, so the queued record must keep its atoms alive until the
            // ranges are merged.
            part->atoms.emplace_back(static_cast<uint32_t>(e->m_id), atoms);
        } else {
            RTM_ATOM_SET &set = m_constraint_atoms[static_cast<uint32_t>(e->m_id)];
            set.insert(atoms->begin(), atoms->end());
        }
    }
    if (out_edge != nullptr)
        *out_edge = e;
    // A new edge was written to the Graphviz stream when it was stored; an updated one is written here.
    if (result && updated && m_dot_stream)
        print_dot_edge(*e);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Setup records inserted on several threads

const RBF_EDGE *RTM_CONSTRAINT_GRAPH::find_setup_edge(uint32_t src, uint32_t dst, int32_t weight,
                                                      int16_t super_ct) const
{
    // The edges of a source hang either from the list head or, when the head is -1, in an inner
    // map keyed by destination. Nothing is changed here, so the counting pass can call this from
    // several threads.
    int32_t id = m_bf_src_edges.get_head(src).m_first;
    if (id == -1) {
        if (const RBF_EDGE_LIST_INNER_MAP *inner = m_bf_src_edges.get_inner_map(src)) {
            auto it = inner->find(dst);
            id = it == inner->end() ? -1 : it->second.m_first;
        }
    }
    // A list reached from the head can mix destinations, so the destination is compared as well.
    while (id != -1) {
        const RBF_EDGE &e = m_pages[static_cast<uint32_t>(id) >> 8][static_cast<uint32_t>(id) & 255u];
        if (e.m_dst == dst && e.m_weight == weight && e.m_super_ct == super_ct && RBF_EDGE::is_setup(e.get_type()))
            return &e;
        id = e.m_next_fanout;
    }
    return nullptr;
}

// Returns false before changing anything if the conditions do not suit threads, and the records
// then still have to be inserted. When it returns true, the records of m_merge_heads have been
// handled and num_new_edges has been increased.
bool RTM_CONSTRAINT_GRAPH::insert_queued_timing_in_parallel(std::vector<uint64_t> &num_new_edges)
{
    // Below this many records one thread is about as fast.
    constexpr size_t MIN_RECORDS = 4096;
    size_t total = 0;
    for (const auto &[first, last] : m_merge_heads)
        total += static_cast<size_t>(last - first);
    const int threads = tbb::this_task_arena::max_concurrency();
    // A free id would break the consecutive numbering that the ranges rely on, and the Graphviz
    // stream and the dumps print edges as they are inserted, which threads would mix up.
    if (threads < 2 || total < MIN_RECORDS || !m_free_ids.empty() || m_dot_stream || RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS ||
        RTM_CFG::RTM_DUMP_UPDATED_TIMING_CONSTRAINTS || debug_enabled())
        return false;
    const uint32_t num_nodes = get_num_nodes();

    // Ranges of source nodes with about the same number of records. Each list is sorted by source
    // first, so a range is a slice of every list.
    auto records_below = [&](uint32_t src) {
        // A binary search in each sorted list finds its share, so no records are walked.
        size_t n = 0;
        for (const auto &[first, last] : m_merge_heads)
            n += static_cast<size_t>(
                std::partition_point(first, last, [src](const RBF_QUEUED_EDGE_INFO &q) { return q.m_edge.m_src < src; }) -
                first);
        return n;
    };
    // Eight ranges per thread even out the load, but small queues get fewer: 10000 records on 16
    // threads give min(128, 19 + 1) = 20 ranges.
    const size_t num_ranges = std::min<size_t>(static_cast<size_t>(threads) * 8, total / 512 + 1);
    std::vector<uint32_t> bounds{0};
    for (size_t k = 1; k < num_ranges; ++k) {
        // Searches for the lowest source bound with at least this many records below it, starting
        // at the previous bound so that the bounds ascend.
        const size_t want = total * k / num_ranges;
        uint32_t lo = bounds.back(), hi = num_nodes;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (records_below(mid) >= want)
                hi = mid;
            else
                lo = mid + 1;
        }
        // A source with very many records can satisfy several targets with the same bound. Such
        // repeats are dropped, which leaves fewer ranges but keeps a source's records together in
        // one range.
        if (lo > bounds.back())
            bounds.push_back(lo);
    }
    const size_t num_parts = bounds.size();
    std::vector<TIMING_INSERT_PART> parts(num_parts);
    // Cuts each list at the bounds. A slice starts where the last one ended, and the final range
    // takes the rest, so no record is lost or handled twice.
    for (const auto &[first, last] : m_merge_heads) {
        const RBF_QUEUED_EDGE_INFO *begin = first;
        for (size_t p = 0; p < num_parts; ++p) {
            const RBF_QUEUED_EDGE_INFO *end = last;
            if (p + 1 < num_parts) {
                const uint32_t upper = bounds[p + 1];
                end = std::partition_point(begin, last,
                                           [upper](const RBF_QUEUED_EDGE_INFO &q) { return q.m_edge.m_src < upper; });
            }
            if (begin != end)
                parts[p].records.emplace_back(begin, end);
            begin = end;
        }
    }

    // Pass 1: the new edges of each range. A record makes one unless a setup edge of the same
    // source, destination, weight and clock transfer exists (from before or from an earlier
    // record) or the source's heuristic cap refuses it. A match only turns from heuristic into
    // setup, when a setup record meets it, which gives its source one heuristic constraint back.
    const bool cap = RTM_CFG::RTM_CAP_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE;
    const uint32_t max_heuristic = static_cast<uint32_t>(RTM_CFG::RTM_MAX_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE);
    tbb::parallel_for(size_t(0), num_parts, [&](size_t p) {
        // Merging advances the heads, so this pass works on a copy and leaves the original slices
        // for the second pass.
        QUEUE_MERGE heads = parts[p].records;
        // The setup edges met so far with the current source and destination: (weight, clock
        // transfer, type); the records of one pair of ends are adjacent.
        struct MET
        {
            int16_t weight;
            int16_t super_ct;
            RBF_EDGE::EDGE_TYPE type;
        };
        std::vector<MET> met;
        uint32_t src = UINT32_MAX, dst = UINT32_MAX;
        int64_t heuristics = 0;
        size_t made = 0;
        while (const RBF_QUEUED_EDGE_INFO *q = next_merged(heads)) {
            const RBF_EDGE &r = q->m_edge;
            RTM_CHECK_TEXT(r.is_setup(), "edge.is_setup()");
            RTM_CHECK_TEXT(r.m_src < num_nodes && r.m_dst < num_nodes, "record.m_src < get_num_nodes() && record.m_dst < get_num_nodes()");
            if (r.m_src != src) {
                src = r.m_src;
                // Starts from the graph's count and follows it locally; the shared counts stay
                // unchanged until the second pass.
                heuristics = m_rdg_node_to_heuristic_setup_count[src];
                // Forces the list of met edges to be cleared even if the new source begins with
                // the same destination, as in 3 -> 9 followed by 4 -> 9.
                dst = UINT32_MAX;
            }
            if (r.m_dst != dst) {
                dst = r.m_dst;
                met.clear();
            }
            auto it = std::find_if(met.begin(), met.end(), [&](const MET &m) {
                return m.weight == r.m_weight && m.super_ct == r.m_super_ct;
            });
            // The graph is asked only if no earlier record has the key. An edge found there joins
            // the list, so that a later change of its type is remembered although the graph still
            // shows the old one.
            if (it == met.end()) {
                if (const RBF_EDGE *e = find_setup_edge(src, dst, r.m_weight, r.m_super_ct))
                    it = met.insert(met.end(), MET{r.m_weight, r.m_super_ct, e->get_type()});
            }
            const RBF_EDGE::EDGE_TYPE type = r.get_type();
            if (it != met.end()) {
                // With a cap of 2 and two heuristic edges, a setup record that meets one of them
                // lowers the count to 1, and the next new heuristic record is accepted.
                if (type == RBF_EDGE::SETUP) {
                    if (cap && it->type == RBF_EDGE::HEURISTIC_SETUP)
                        --heuristics;
                    it->type = RBF_EDGE::SETUP;
                }
                continue;
            }
            if (cap && type == RBF_EDGE::HEURISTIC_SETUP) {
                // A refused record is not remembered, so a later record with the same key can
                // still make the edge if it is a setup one or a place has become free.
                if (heuristics >= max_heuristic)
                    continue;
                ++heuristics;
            }
            met.push_back(MET{r.m_weight, r.m_super_ct, type});
            ++made;
        }
        parts[p].num_ids = made;
    });

    // The ids, in the order one thread would hand them out (no id is free here), and the pages
    // they need, made (and their memory touched) on all threads.
    size_t num_new = 0;
    for (TIMING_INSERT_PART &part : parts) {
        // With m_next_id at 1000 and counts of 3, 0 and 5, the ranges start at 1000, 1003 and
        // 1003, and the next free id is 1008.
        part.first_id = m_next_id + static_cast<uint32_t>(num_new);
        num_new += part.num_ids;
    }
    // Edge ids are stored as int32_t, with -1 meaning none.
    RTM_CHECK_TEXT(m_next_id + num_new <= static_cast<uint64_t>(INT32_MAX), "edge ids left");
    if (num_new != 0) {
        // From m_next_id 1000, 100 new edges end at id 1099 and need pages 3 and 4. The first page
        // may already hold older edges, so existing pages are kept.
        const uint32_t first_page = m_next_id >> 8, last_page = static_cast<uint32_t>(m_next_id + num_new - 1) >> 8;
        // Grown before the threads start, because resizing moves the page pointers they use.
        if (last_page >= m_pages.size())
            m_pages.resize(last_page + 1);
        tbb::parallel_for(first_page, last_page + 1, [&](uint32_t page) {
            if (!m_pages[page])
                m_pages[page] = std::make_unique<RBF_EDGE[]>(PAGE_SIZE);
        });
    }

    // Pass 2: each range into the source lists.
    tbb::parallel_for(size_t(0), num_parts, [&](size_t p) {
        TIMING_INSERT_PART &part = parts[p];
        part.dirty_super_cts.resize(m_num_superct);
        part.num_new_edges.assign(num_new_edges.size(), 0);
        QUEUE_MERGE heads = part.records;
        // Merges in the same order as the counting pass, so that each match and cap decision comes
        // out the same and the reserved ids fit.
        while (const RBF_QUEUED_EDGE_INFO *q = next_merged(heads)) {
            const RBF_EDGE &edge = q->m_edge;
            RBF_EDGE *out = nullptr;
            // True for updates as well, so count_timing_edge also sees records that changed an
            // existing edge.
            if (add_or_update_timing_constraint(edge.m_src, edge.m_dst, edge.get_stored_weight(), edge.get_type(),
                                                edge.m_edge1, edge.m_edge2, &out, edge.get_setup_slack(),
                                                edge.m_super_ct, q->m_atoms.get(), &part))
                count_timing_edge(part.num_new_edges, edge);
        }
        // Fewer edges than counted would leave reserved ids without an edge.
        RTM_CHECK_TEXT(part.taken == part.num_ids, "new edges of the range as counted");
    });

    // Pass 3: the new edges into the destination lists, in id order, by ranges of destinations.
    if (num_new != 0) {
        const size_t num_dst_ranges = std::min<size_t>(static_cast<size_t>(threads) * 8, num_nodes);
        // Rounded up so that the last node still falls into a range: 1000 nodes in 128 ranges give
        // a span of 8, and node 999 goes to range 124.
        const uint64_t span = (static_cast<uint64_t>(num_nodes) + num_dst_ranges - 1) / num_dst_ranges;
        std::vector<std::vector<std::vector<uint32_t>>> by_dst(num_parts);
        // Each task fills just its own by_dst entry, so no locking is needed.
        tbb::parallel_for(size_t(0), num_parts, [&](size_t p) {
            by_dst[p].resize(num_dst_ranges);
            for (size_t k = 0; k < parts[p].num_ids; ++k) {
                const uint32_t id = parts[p].first_id + static_cast<uint32_t>(k);
                by_dst[p][get_edge(id)->m_dst / span].push_back(id);
            }
        });
        // One task owns a range of destinations, so no two threads push onto the same list. Going
        // through the parts in order keeps the ids ascending, and push_front leaves the newest
        // edge in front, as one thread would.
        tbb::parallel_for(size_t(0), num_dst_ranges, [&](size_t d) {
            for (size_t p = 0; p < num_parts; ++p)
                for (uint32_t id : by_dst[p][d]) {
                    RBF_EDGE *e = get_edge(id);
                    m_bf_dst_edges.push_front(e->m_src, e->m_dst, e);
                }
        });
    }

    // What the ranges kept, in their order.
    for (TIMING_INSERT_PART &part : parts) {
        // Runs on one thread, since the atom sets, histogram and statistics are shared by the
        // ranges.
        for (const auto &[id, atoms] : part.atoms)
            m_constraint_atoms[id].insert(atoms->begin(), atoms->end());
        for (int32_t error : part.heuristic_errors)
            m_heuristic_error_histogram.add(error);
        for (size_t c = 0; c < part.counters.size(); ++c)
            if (part.counters[c] != 0)
                rtm_stat_add(static_cast<RTM_STAT_COUNTER>(c), part.counters[c]);
        for (uint32_t k = 0; k < m_num_superct; ++k)
            if (part.dirty_super_cts[k])
                m_dirty_super_cts.set(k);
        for (size_t k = 0; k < num_new_edges.size(); ++k)
            num_new_edges[k] += part.num_new_edges[k];
    }
    if (num_new != 0) {
        // Moved on at the end, because the first ids and page numbers above were worked out from
        // its old value.
        m_next_id += static_cast<uint32_t>(num_new);
        rtm_stat_set(rtm_stat_constraints, m_next_id);
    }
    return true;
}

// Hold constraints of the constraint graph: direct inserts, the queue of the parallel hold pass,
// its sorted insertion, and orphaned edges.
#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include <tbb/parallel_for_each.h>
#include <tbb/parallel_sort.h>

#include "host/support/gen/gen_profiler.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_constraint_graph_queues.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "timing/rtm_hold_paths.h"

namespace {

// Gives a slot its name for the error texts. Without a slot manager on the dual graph it falls
// back to the bare slot id, so reporting an error never depends on the manager.
std::string slot_text(const RTM_DUAL_GRAPH &graph, int32_t slot_id)
{
    const RTM_HIPI_SLOT_MGR *mgr = graph.get_hipi_slot_mgr();
    if (mgr == nullptr)
        return std::to_string(slot_id);
    return mgr->get_slot_from_slot_id(slot_id).get_string(*mgr);
}

// A direct insert prints when any of these flags is on, whatever its hold type; insert_queued_hold
// instead matches the static and dynamic flags against the type of each record.
bool hold_verbose()
{
    return RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS || RTM_CFG::RTM_STATIC_HOLD_VERBOSE || RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE;
}

} // namespace

// Turns a hold limit between two slots into one constraint edge that runs backwards, from the node
// after the destination slot to the node before the source slot. It returns true only when a
// direct insert created a new edge; false covers a queued request, an edge that already existed
// and a skipped pair. The refused flag tells the skipped pair apart from the other two.
bool RTM_CONSTRAINT_GRAPH::add_hold_constraint(int32_t src_slot_id, int32_t dst_slot_id, RBF_EDGE::EDGE_TYPE type,
                                               int32_t num_reg, int32_t max_reg, int32_t slack, int32_t super_ct,
                                               RBF_EDGE **out_edge, bool over_placeholder, bool *refused)
{
    if (out_edge != nullptr)
        *out_edge = nullptr;
    // Starts as true so that both early returns below report a refusal; it is cleared once the end
    // nodes have passed the host and self-loop tests.
    if (refused != nullptr)
        *refused = true;
    RTM_CHECK_TEXT(RBF_EDGE::is_hold(type), "RBF_EDGE::is_hold(hold_type)");
    const RDG_EDGE_ID src_edge_id = m_dual_graph.get_rdg_edge_id_of_slot_id(src_slot_id);
    if (src_edge_id == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find source slot %s in dual graph", slot_text(m_dual_graph, src_slot_id).c_str());
    const RDG_EDGE_ID dst_edge_id = m_dual_graph.get_rdg_edge_id_of_slot_id(dst_slot_id);
    if (dst_edge_id == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find dest slot %s in dual graph", slot_text(m_dual_graph, dst_slot_id).c_str());
    const RDG_EDGE &src_edge = m_dual_graph.get_edge(src_edge_id);
    const RDG_EDGE &dst_edge = m_dual_graph.get_edge(dst_edge_id);
    const int32_t src = dst_edge.get_dst_node_id();
    const int32_t dst = src_edge.get_src_node_id();
    // The weight is the number of registers the path may still gain: with num_reg 1 and max_reg 3
    // it is 2. A path already over its limit gets a negative weight, for example 1 - 3 = -2.
    int32_t weight = max_reg - num_reg;
    if (RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS)
        weight += RBF_EDGE::RELAXATION_OFFSET;
    const int32_t host = checked_host_node_id();
    // A host-to-host pair is also a self loop. Testing it first only gives it a debug text of its
    // own; the outcome is the same.
    if (src == host && dst == host) {
        rtm_dbg_print("Skipping hold constraint from/to host %d -> %d (src of %d to dst of %d) num_reg %d", src, dst,
                      src_edge_id, dst_edge_id, num_reg);
        return false;
    }
    // An edge from a node to itself would compare a retiming value with itself, so no retiming
    // could change whether it is met.
    if (src == dst) {
        rtm_dbg_print("Skipping hold constraint that is a self loop %d -> %d (src of %d to dst of %d) num_reg %d", src,
                      dst, src_edge_id, dst_edge_id, num_reg);
        return false;
    }
    if (refused != nullptr)
        *refused = false;
    const RBF_EDGE record = RBF_EDGE::make_hold(static_cast<uint32_t>(src), static_cast<uint32_t>(dst), weight, slack,
                                                src_edge_id, dst_edge_id, super_ct, type);
    // While queueing, the graph stays untouched and the caller gets false with a null out_edge,
    // because no edge exists until the queue is inserted. Kind 2 is the value for which
    // add_queued_constraints_non_timing writes no m_edge_info entry.
    if (m_queueing) {
        queue_constraint(record, nullptr, 2, over_placeholder);
        return false;
    }
    // From here on the shared graph is changed without a lock, so a multi-threaded caller has to
    // go through the queue.
    RTM_CHECK_TEXT(!rtm_is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    if (hold_verbose())
        rtm_dbg_print("added hold constraint %d -> %d (src of %d to dst of %d) num_reg %d max_reg %d", src, dst,
                      src_edge_id, dst_edge_id, num_reg, max_reg);
    const bool inserted = insert_or_update_hold(record, out_edge);
    // A dynamic hold path whose constraint the graph already holds: the solution should have met it.
    if (!inserted && type == RBF_EDGE::DYNAMIC_HOLD)
        rtm_stat_add(rtm_stat_dyn_hold_should_already_be_fixed);
    return inserted;
}

// Returns true only for a newly created edge, but hands the edge out in both cases, which lets
// insert_queued_hold tag an edge that was already there.
bool RTM_CONSTRAINT_GRAPH::insert_or_update_hold(const RBF_EDGE &record, RBF_EDGE **out_edge)
{
    // The weight is part of the key: requests of different weights between the same nodes are
    // separate edges (the tighter one decides feasibility, each keeps its own cost). Of two
    // requests with one key, the edge keeps the smaller slack and its slot edges.
    RBF_EDGE *e = find_edge(record.m_src, record.m_dst, record.get_type(), record.m_weight, record.m_super_ct);
    if (e == nullptr) {
        e = insert_edge_record(record);
        if (out_edge != nullptr)
            *out_edge = e;
        return true;
    }
    // The test is strict: slack -40 replaces -25, while an equal slack keeps the slot edges that
    // came first. Slack and slot edges change together, so the edge keeps naming the path its
    // slack came from.
    if (record.m_slack_value < e->m_slack_value) {
        e->m_slack_value = record.m_slack_value;
        e->m_edge1 = record.m_edge1;
        e->m_edge2 = record.m_edge2;
        mark_edge_super_cts_dirty(*e);
        if (m_dot_stream)
            print_dot_edge(*e);
    }
    if (out_edge != nullptr)
        *out_edge = e;
    return false;
}

// Stores its own copy of the record and of the atom list, so the caller's list need not outlive
// the call. Nothing is looked up in the graph here; duplicates are resolved later, at insertion.
void RTM_CONSTRAINT_GRAPH::queue_constraint(const RBF_EDGE &edge, const RTM_ATOM_LIST *atoms, int32_t exception_kind,
                                            bool over_placeholder)
{
    RBF_QUEUED_EDGE_INFO info;
    info.m_edge = edge;
    // The id and the two list links only mean something for an edge that sits in the graph, so the
    // copy must not carry them along.
    info.m_edge.m_id = -1;
    info.m_edge.m_next_fanout = -1;
    info.m_edge.m_next_fanin = -1;
    // An empty list is stored as a null pointer, which the sort order treats as size 0.
    if (atoms != nullptr && !atoms->empty())
        info.m_atoms = std::make_unique<RTM_ATOM_LIST>(*atoms);
    info.m_exception_kind = exception_kind;
    info.m_over_placeholder = over_placeholder;
    // Each worker appends to a list of its own and needs no lock. The order across threads is then
    // arbitrary, which is why the records are sorted before insertion.
    if (rtm_is_multi_threaded())
        m_thread_queues->lists.local().push_back(std::move(info));
    else
        m_queued.push_back(std::move(info));
}

// Sums the serial list and the per-thread lists. The sizes are read without a lock, so no thread
// may be appending meanwhile. After sort_queued_constraints the count is 0, as the records have
// moved to m_sorted_queues.
size_t RTM_CONSTRAINT_GRAPH::get_num_queued_constraints() const
{
    size_t n = m_queued.size();
    for (const auto &list : m_thread_queues->lists)
        n += list.size();
    return n;
}

// Orders records by content alone: the edge, then the number of atoms, the atom ids and the two
// flags. Both the sort of each list and the merge use it, and they must agree for the merged
// sequence to be ordered.
bool RTM_CONSTRAINT_GRAPH::rbf_queued_edge_info_less(const RBF_QUEUED_EDGE_INFO &a, const RBF_QUEUED_EDGE_INFO &b)
{
    if (!(a.m_edge == b.m_edge))
        return a.m_edge < b.m_edge;
    const size_t na = a.m_atoms ? a.m_atoms->size() : 0;
    const size_t nb = b.m_atoms ? b.m_atoms->size() : 0;
    // The shorter atom list goes first, so the loop below can index both lists up to na.
    if (na != nb)
        return na < nb;
    for (size_t i = 0; i < na; ++i) {
        // Ids are compared rather than pointers, since addresses may differ from run to run and
        // would change the insertion order.
        const unsigned x = (*a.m_atoms)[i]->get_id();
        const unsigned y = (*b.m_atoms)[i]->get_id();
        if (x != y)
            return x < y;
    }
    // Records equal so far differ at most in what the passes do after the insertion; order them
    // too, so that the result never depends on the order of appending.
    if (a.m_exception_kind != b.m_exception_kind)
        return a.m_exception_kind < b.m_exception_kind;
    return a.m_over_placeholder < b.m_over_placeholder;
}

// Ends the queueing phase and prepares the merge: the lists move to m_sorted_queues, each is
// sorted on its own, and m_merge_heads gets one range per list. All workers must have finished
// appending.
void RTM_CONSTRAINT_GRAPH::sort_queued_constraints()
{
    GEN_PROFILER profiler("RTM", "sort_queued_constraints");
    m_queueing = false;
    m_sorted_queues.clear();
    if (!m_queued.empty())
        m_sorted_queues.push_back(std::move(m_queued));
    // A moved-from vector has unspecified contents, so a fresh one is assigned before the next
    // queueing phase uses it.
    m_queued = std::vector<RBF_QUEUED_EDGE_INFO>();
    for (auto &list : m_thread_queues->lists)
        if (!list.empty())
            m_sorted_queues.push_back(std::move(list));
    m_thread_queues->lists.clear();
    size_t total = 0;
    for (const auto &list : m_sorted_queues)
        total += list.size();
    rtm_dbg_print("number of queued constraints %lu", static_cast<unsigned long>(total));
    // The lists are independent and can be sorted side by side. Lists of 500 records or more are
    // also split up internally; shorter ones use the plain sort.
    tbb::parallel_for_each(m_sorted_queues.begin(), m_sorted_queues.end(), [](std::vector<RBF_QUEUED_EDGE_INFO> &list) {
        if (list.size() >= 500)
            tbb::parallel_sort(list.begin(), list.end(), rbf_queued_edge_info_less);
        else
            std::sort(list.begin(), list.end(), rbf_queued_edge_info_less);
    });
    // The ranges point straight into the sorted lists, so m_sorted_queues must not change until
    // the merge is over.
    m_merge_heads.clear();
    for (const auto &list : m_sorted_queues)
        if (!list.empty())
            m_merge_heads.emplace_back(list.data(), list.data() + list.size());
}

// One step of a k-way merge. With lists (3, 7) and (5), three calls yield 3, 5 and 7, and a fourth
// returns null. The record stays in its list; only the range start moves.
const RTM_CONSTRAINT_GRAPH::RBF_QUEUED_EDGE_INFO *RTM_CONSTRAINT_GRAPH::next_merged(QUEUE_MERGE &heads)
{
    // A handful of lists (one per thread): the smallest head is found by a scan. Equal records
    // are alike in everything the insertion reads; the lower list goes first all the same.
    const RBF_QUEUED_EDGE_INFO *best = nullptr;
    size_t best_at = 0;
    for (size_t k = 0; k < heads.size(); ++k) {
        const RBF_QUEUED_EDGE_INFO *head = heads[k].first;
        if (best == nullptr || rbf_queued_edge_info_less(*head, *best)) {
            best = head;
            best_at = k;
        }
    }
    if (best == nullptr)
        return nullptr;
    // A used-up range is removed at once, so every head that the scan dereferences is a real
    // record.
    if (++heads[best_at].first == heads[best_at].second)
        heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(best_at));
    return best;
}

// The returned pointer is valid until release_queued_constraints; null means that the queue is
// used up.
const RTM_CONSTRAINT_GRAPH::RBF_QUEUED_EDGE_INFO *RTM_CONSTRAINT_GRAPH::next_queued_constraint()
{
    return next_merged(m_merge_heads);
}

void RTM_CONSTRAINT_GRAPH::release_queued_constraints()
{
    // The heads go first because they point into the lists freed next. Shrinking asks for the
    // memory back, as a plain clear keeps the capacity.
    m_merge_heads.clear();
    m_sorted_queues.clear();
    m_sorted_queues.shrink_to_fit();
    m_queued.clear();
    m_queued.shrink_to_fit();
}

void RTM_CONSTRAINT_GRAPH::add_queued_constraints_hold(RTM_HOLD &hold) { insert_queued_hold(&hold, nullptr); }

void RTM_CONSTRAINT_GRAPH::add_queued_constraints_hold(uint64_t &counter) { insert_queued_hold(nullptr, &counter); }

// Drops the queue without inserting anything. The thread lists need their own clear, since
// release_queued_constraints leaves them alone.
void RTM_CONSTRAINT_GRAPH::discard_queued_constraints()
{
    m_queueing = false;
    release_queued_constraints();
    m_thread_queues->lists.clear();
}

// Inserts the merged queue serially. Exactly one of hold and counter is set by the two public
// forms, and it receives the number of new edges; repeated requests are not counted.
void RTM_CONSTRAINT_GRAPH::insert_queued_hold(RTM_HOLD *hold, uint64_t *counter)
{
    RTM_CHECK_TEXT(!rtm_is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    sort_queued_constraints();
    GEN_PROFILER profiler("RTM", "add_queued_constraints");
    // The dynamic hold constraints this batch inserted: a request that meets one of them repeats a
    // path of this collection; one that meets an older one names a path the solution should
    // already have fixed.
    std::set<const RBF_EDGE *> new_dynamic;
    while (const RBF_QUEUED_EDGE_INFO *next = next_queued_constraint()) {
        const RBF_QUEUED_EDGE_INFO &q = *next;
        const RBF_EDGE &edge = q.m_edge;
        RTM_CHECK_TEXT(edge.is_hold(), "edge.is_hold()");
        RBF_EDGE *inserted = nullptr;
        const bool is_new = insert_or_update_hold(edge, &inserted);
        if (edge.get_type() == RBF_EDGE::DYNAMIC_HOLD) {
            if (is_new)
                new_dynamic.insert(inserted);
            else
                rtm_stat_add(new_dynamic.count(inserted) ? rtm_stat_dyn_hold_duplicates_skipped
                                                         : rtm_stat_dyn_hold_should_already_be_fixed);
        }
        if (is_new) {
            if (hold)
                hold->add_to_num_constraints(1);
            if (counter)
                ++*counter;
            if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS ||
                (RTM_CFG::RTM_STATIC_HOLD_VERBOSE && edge.get_type() == RBF_EDGE::STATIC_HOLD) ||
                (RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE && edge.get_type() == RBF_EDGE::DYNAMIC_HOLD))
                rtm_dbg_print("added hold constraint %d -> %d (src of %d to dst of %d) weight %d", edge.m_src,
                              edge.m_dst, edge.m_edge1, edge.m_edge2, edge.get_stored_weight());
        }
        // This also runs for a request that met an existing edge. If an equal edge was inserted
        // first by a record without the flag, the flagged one must still register it.
        if (hold && q.m_over_placeholder && inserted != nullptr)
            hold->record_hipi_reg_constraint(inserted);
    }
    release_queued_constraints();
}

// Inserts queued constraints that are neither setup nor hold, in merged order, and adds one to
// counter for each new edge.
void RTM_CONSTRAINT_GRAPH::add_queued_constraints_non_timing(uint64_t &counter)
{
    RTM_CHECK_TEXT(!rtm_is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    sort_queued_constraints();
    GEN_PROFILER profiler("RTM", "add_queued_constraints");
    while (const RBF_QUEUED_EDGE_INFO *next = next_queued_constraint()) {
        const RBF_QUEUED_EDGE_INFO &q = *next;
        const RBF_EDGE &edge = q.m_edge;
        RTM_CHECK_TEXT(!edge.is_setup() && !edge.is_hold(), "!edge.is_setup() && !edge.is_hold()");
        RBF_EDGE *out = nullptr;
        const bool is_new = add_non_timing_edge(edge.m_src, edge.m_dst, edge.get_stored_weight(), edge.get_type(),
                                                edge.m_edge1, edge.m_edge2, &out, q.m_atoms.get());
        // The entry is written for existing edges too, so with several records for one edge the
        // last in sorted order decides its kind.
        if (out != nullptr && q.m_exception_kind != 2 && m_edge_info != nullptr)
            (*m_edge_info)[static_cast<uint32_t>(out->m_id)] = RBF_EDGE_INFO::make_exception(q.m_exception_kind);
        if (is_new) {
            ++counter;
            if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS)
                rtm_dbg_print("added non-timing constraint %s %d -> %d (src of %d to dst of %d) weight %d",
                              RBF_EDGE::type_name(edge.get_type()), edge.m_src, edge.m_dst, edge.m_edge1, edge.m_edge2,
                              edge.get_stored_weight());
        }
    }
    release_queued_constraints();
}

// The super clock transfer indexes num_new_edges, so the caller must size the vector beforehand; a
// negative or too large value is caught here.
void RTM_CONSTRAINT_GRAPH::count_timing_edge(std::vector<uint64_t> &num_new_edges, const RBF_EDGE &edge)
{
    RTM_CHECK_TEXT(edge.get_super_ct() >= 0 && static_cast<size_t>(edge.get_super_ct()) < num_new_edges.size(),
                   "edge.get_super_ct() < num_new_edges.size()");
    ++num_new_edges[static_cast<size_t>(edge.get_super_ct())];
}

void RTM_CONSTRAINT_GRAPH::add_queued_constraints_timing(std::vector<uint64_t> &num_new_edges)
{
    RTM_CHECK_TEXT(!rtm_is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    sort_queued_constraints();
    GEN_PROFILER profiler("RTM", "add_queued_constraints");
    // A true result means that the queue has been dealt with, and the serial loop below then does
    // not run at all.
    const bool parallel = insert_queued_timing_in_parallel(num_new_edges);
    while (const RBF_QUEUED_EDGE_INFO *next = parallel ? nullptr : next_queued_constraint()) {
        const RBF_QUEUED_EDGE_INFO &q = *next;
        const RBF_EDGE &edge = q.m_edge;
        RTM_CHECK_TEXT(edge.is_setup(), "edge.is_setup()");
        RBF_EDGE *out = nullptr;
        if (add_or_update_timing_constraint(edge.m_src, edge.m_dst, edge.get_stored_weight(), edge.get_type(),
                                            edge.m_edge1, edge.m_edge2, &out, edge.get_setup_slack(), edge.m_super_ct,
                                            q.m_atoms.get())) {
            count_timing_edge(num_new_edges, edge);
            if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS)
                rtm_dbg_print("added %s constraint [%d] %d -> %d (dst of %d to src of %d) cost %d, slack %d, ct %d",
                              RBF_EDGE::type_name(edge.get_type()), out != nullptr ? out->m_id : 0, edge.m_src,
                              edge.m_dst, edge.m_edge1, edge.m_edge2, -1, edge.m_slack_value, edge.get_super_ct());
        }
    }
    release_queued_constraints();
}

// Takes an edge out of both adjacency lists but keeps its record and id. The order matters: the
// clock transfers are marked while m_super_ct still names them, and the edge is unlinked before
// its links are reset.
void RTM_CONSTRAINT_GRAPH::orphan_edge(RBF_EDGE &edge)
{
    mark_edge_super_cts_dirty(edge);
    m_bf_src_edges.remove(edge);
    m_bf_dst_edges.remove(edge);
    edge.m_next_fanout = -1;
    edge.m_next_fanin = -1;
    edge.set_type(RBF_EDGE::DISABLED);
    // The large offset and the disabled type keep the leftover record from acting as a tight
    // constraint if it is met by id.
    edge.set_stored_weight(RBF_EDGE::RELAXATION_OFFSET);
    edge.m_super_ct = RBF_EDGE::ALL_CLOCK_TRANSFERS;
}

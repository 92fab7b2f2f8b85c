// Storage, adjacency, lookup and insertion of the constraint graph (see rtm_constraint_graph.h).
#include "graphs/rtm_constraint_graph.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <sstream>

#include "graphs/rtm_constraint_graph_queues.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/tdb/tdb_defs.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow_state.h"
#include "core/rtm_hold.h"

// ---------------------------------------------------------------------------------------------
// RTM_HISTOGRAM

RTM_HISTOGRAM::RTM_HISTOGRAM(int32_t min_value, int32_t max_value, int32_t width)
    : m_width(width > 0 ? width : 1), m_min(min_value), m_max(max_value)
{
    // Bucket 0 counts values below the minimum and the last bucket those from the maximum up. With
    // range 0 to 100 and width 10 there are 100 / 10 + 2 = 12 buckets.
    RTM_ASSERT(min_value <= max_value);
    // A wide span with narrow buckets would take gigabytes for a debug table: the buckets widen so
    // that there are at most MAX_BUCKETS of them.
    const int64_t span = static_cast<int64_t>(max_value) - min_value;
    // The division rounds up, so span / m_width is at most MAX_BUCKETS - 2 afterwards and the two
    // open-ended buckets still fit.
    if (span / m_width + 2 > MAX_BUCKETS)
        m_width = static_cast<int32_t>((span + MAX_BUCKETS - 3) / (MAX_BUCKETS - 2));
    m_bucket_count = static_cast<int32_t>(span / m_width + 2);
    m_counts.assign(static_cast<size_t>(m_bucket_count), 0);
}

void RTM_HISTOGRAM::add(int32_t x)
{
    size_t bucket;
    // With minimum 0 and width 10, -1 goes to bucket 0, 0 to bucket 1 and 25 to bucket 3. The
    // subtraction is done in 64 bits because the distance between two int32_t values can overflow
    // 32.
    if (x < m_min)
        bucket = 0;
    else if (x < m_max)
        bucket = static_cast<size_t>((static_cast<int64_t>(x) - m_min) / m_width + 1);
    else
        bucket = static_cast<size_t>(m_bucket_count - 1);
    if (bucket >= m_counts.size())
        bucket = m_counts.size() - 1;
    ++m_counts[bucket];
}

std::string RTM_HISTOGRAM::to_string() const
{
    std::ostringstream os;
    os << "< " << m_min << ": " << m_counts[0] << "\n";
    // The label is the exclusive upper bound of the bucket: with minimum 0 and width 10, bucket 1
    // prints as "< 10" and holds 0 to 9.
    for (int32_t i = 1; i <= m_bucket_count - 2; ++i)
        os << "< " << (m_min + static_cast<int64_t>(i) * m_width) << ": " << m_counts[static_cast<size_t>(i)] << "\n";
    os << ">= " << m_max << ": " << m_counts[static_cast<size_t>(m_bucket_count - 1)] << "\n";
    return os.str();
}

// ---------------------------------------------------------------------------------------------
// RBF_EDGE_LIST

RBF_EDGE_LIST::RBF_EDGE_LIST(RTM_CONSTRAINT_GRAPH &graph, uint8_t direction, uint32_t num_nodes)
    : m_heads(num_nodes), m_inner_maps(num_nodes), m_direction(direction), m_graph(graph)
{
}

// Returns the list head under which edges between node1 and other are kept. A node starts with one
// plain list for all partners; once that grows past the threshold it gets a map with one list per
// partner. An empty plain head together with an existing map marks the hashed form, so the two
// must not both hold edges.
RBF_EDGE_LIST_HEAD *RBF_EDGE_LIST::move_node_list_to_hash(uint32_t node1, uint32_t other, bool insert)
{
    const int32_t threshold = RTM_CFG::RTM_EDGE_HASH_TABLE_THRESHOLD;
    RBF_EDGE_LIST_HEAD &h = m_heads[node1];
    std::unique_ptr<RBF_EDGE_LIST_INNER_MAP> &inner_ptr = m_inner_maps[node1];
    if (h.m_first == -1) {
        // operator[] creates the partner's entry if it is absent, so even a lookup or a removal
        // can leave an empty entry behind. Iterators have to skip those.
        if (inner_ptr)
            return &(*inner_ptr)[other];
        // A threshold below 1 puts the node in hashed form at its first access, so its plain list
        // is never filled.
        if (threshold < 1) {
            inner_ptr = std::make_unique<RBF_EDGE_LIST_INNER_MAP>();
            return &(*inner_ptr)[other];
        }
        return &h;
    }
    // A negative threshold widened to 64 bits unsigned never triggers the move.
    if (insert && static_cast<uint64_t>(h.m_length) > static_cast<uint64_t>(static_cast<int64_t>(threshold))) {
        // The length is tested before the new edge is added: with a threshold of 4, the sixth
        // insertion finds five edges and triggers the move.
        RTM_CHECK_TEXT(!inner_ptr, "!m_hash_of_hashes.exists(node1)");
        inner_ptr = std::make_unique<RBF_EDGE_LIST_INNER_MAP>();
        RBF_EDGE_LIST_INNER_MAP &inner = *inner_ptr;
        int32_t id = h.m_first;
        while (id != -1) {
            RBF_EDGE *e = m_graph.get_edge(id);
            RTM_ASSERT(e != nullptr);
            // The successor is saved first because the same link field is rewritten for the
            // partner's list. Pushing to the front reverses the order per partner: 7, 5, 3 with 7
            // and 3 sharing a partner becomes 3, 7 and a separate 5.
            const int32_t next = link_of(*e);
            RBF_EDGE_LIST_HEAD &entry = inner[other_of(*e)];
            link_of(*e) = entry.m_first;
            entry.m_first = e->m_id;
            ++entry.m_length;
            id = next;
        }
        // Clearing the plain head switches the node to hashed form; otherwise the next access
        // would still follow the old first edge.
        h = RBF_EDGE_LIST_HEAD{};
        return &inner[other];
    }
    return &h;
}

void RBF_EDGE_LIST::push_front(uint32_t src, uint32_t dst, RBF_EDGE *edge)
{
    RTM_ASSERT(edge != nullptr);
    // Direction 0 files the edge under its source and links it through the fanout field, direction
    // 1 under its destination through the fanin field. One edge can therefore be in both lists at
    // once.
    const uint32_t key = m_direction == 0 ? src : dst;
    const uint32_t other = m_direction == 0 ? dst : src;
    RBF_EDGE_LIST_HEAD *entry = move_node_list_to_hash(key, other, true);
    link_of(*edge) = entry->m_first;
    entry->m_first = edge->m_id;
    ++entry->m_length;
}

// The lists are singly linked, so the predecessor is found by walking from the head. The edge's
// endpoints must still be those it was linked with, since they select the list; an edge that is
// not in it fails the check below.
void RBF_EDGE_LIST::remove(const RBF_EDGE &edge)
{
    RTM_CHECK_TEXT(edge.m_src != static_cast<uint32_t>(RDG_INVALID_NODE_ID), "src != RDG_INVALID_NODE_ID");
    RTM_CHECK_TEXT(edge.m_dst != static_cast<uint32_t>(RDG_INVALID_NODE_ID), "dst != RDG_INVALID_NODE_ID");
    RBF_EDGE_LIST_HEAD *entry = move_node_list_to_hash(key_of(edge), other_of(edge), false);
    RBF_EDGE *prev = nullptr;
    int32_t curr_id = entry->m_first;
    while (curr_id != -1 && curr_id != edge.m_id) {
        prev = m_graph.get_edge(curr_id);
        RTM_CHECK_TEXT(prev != nullptr, "curr != nullptr");
        curr_id = link_of(*prev);
    }
    RTM_CHECK_TEXT(curr_id != -1, "it != edges->end()");
    const int32_t next = link_of(const_cast<RBF_EDGE &>(edge));
    if (prev == nullptr)
        entry->m_first = next;
    else
        link_of(*prev) = next;
    // The head may now be empty. In hashed form its map entry stays, and the node does not return
    // to a plain list.
    --entry->m_length;
}

RBF_EDGE_LIST_ITERATOR RBF_EDGE_LIST::begin(uint32_t node) const
{
    RBF_EDGE_LIST_ITERATOR it;
    it.m_graph = &m_graph;
    it.m_direction = m_direction;
    const RBF_EDGE_LIST_HEAD &h = m_heads[node];
    // The map is consulted only when the plain head is empty, the same test that
    // move_node_list_to_hash() uses. An empty node without a map falls through to the plain case
    // and starts at id -1.
    const RBF_EDGE_LIST_INNER_MAP *inner = h.m_first == -1 ? get_inner_map(node) : nullptr;
    if (inner == nullptr) {
        it.m_edge_id = h.m_first;
        return it;
    }
    it.m_hash_mode = true;
    it.m_entry = inner->begin();
    it.m_entry_end = inner->end();
    it.skip_empty_entries();
    return it;
}

RBF_EDGE_LIST_ITERATOR RBF_EDGE_LIST::end(uint32_t node) const
{
    RBF_EDGE_LIST_ITERATOR it;
    it.m_graph = &m_graph;
    it.m_direction = m_direction;
    // Repeats the choice of form made in begin(), so both ends of a loop agree on it as long as
    // the node's list does not change form in between.
    it.m_hash_mode = m_heads[node].m_first == -1 && is_in_hash(node);
    return it;
}

// Stops at the first partner that has edges and loads its first edge id, or -1 when the map is
// exhausted. The current entry is tested too, so callers step past a finished one first.
void RBF_EDGE_LIST_ITERATOR::skip_empty_entries()
{
    while (m_entry != m_entry_end && m_entry->second.m_first == -1)
        ++m_entry;
    m_edge_id = m_entry != m_entry_end ? m_entry->second.m_first : -1;
}

RBF_EDGE_LIST_ITERATOR &RBF_EDGE_LIST_ITERATOR::operator++()
{
    // Advancing an iterator that is already at the end does nothing.
    if (m_edge_id == -1)
        return *this;
    // The successor is read from the current edge only now, so that edge must still be in the
    // store when the iterator advances.
    const RBF_EDGE *e = m_graph->get_edge(m_edge_id);
    RTM_CHECK_TEXT(e != nullptr, "curr != nullptr");
    m_edge_id = m_direction == 0 ? e->m_next_fanout : e->m_next_fanin;
    if (m_edge_id == -1 && m_hash_mode) {
        ++m_entry;
        skip_empty_entries();
    }
    return *this;
}

// ---------------------------------------------------------------------------------------------
// RTM_CONSTRAINT_GRAPH: life

RTM_CONSTRAINT_GRAPH::RTM_CONSTRAINT_GRAPH(const RTM_DUAL_GRAPH &dual_graph, RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                           RBF_EDGE_INFO_MAP *edge_info)
    : m_dual_graph(dual_graph),
      m_host_node_id(dual_graph.has_host_node() ? dual_graph.get_host_node_id() : RDG_INVALID_NODE_ID),
      m_bf_src_edges(*this, 0, dual_graph.get_num_nodes()),
      m_bf_dst_edges(*this, 1, dual_graph.get_num_nodes()),
      m_dont_touch_mgr(dont_touch_mgr),
      m_edge_info(edge_info),
      m_heuristic_error_histogram(RTM_CFG::RTM_HEURISTIC_ERROR_HIST_MIN, RTM_CFG::RTM_HEURISTIC_ERROR_HIST_MAX,
                                  RTM_CFG::RTM_HEURISTIC_ERROR_HIST_SIZE)
{
    // The per-node tables are indexed directly by dual graph node id and sized once here, like the
    // heads of both edge lists. Nodes start without a super_ct.
    const uint32_t n = dual_graph.get_num_nodes();
    m_relevant_cts.resize(n);
    m_rdg_node_to_super_ct.assign(n, SUPER_CT_INVALID);
    m_rdg_node_to_super_ct_local_index.assign(n, {-1, -1});
    m_thread_queues = std::make_unique<THREAD_QUEUES>();
    common_setup();
}

void RTM_CONSTRAINT_GRAPH::common_setup()
{
    GEN_PROFILER profiler("RTM", "common_setup");
    m_iteration = 0;
    // The structural base constraints are added by their builders after construction.
    m_rdg_node_to_heuristic_setup_count.assign(m_dual_graph.get_num_nodes(), 0);
    // The counter type's maximum must lie above the configured limit, so that a node's count can
    // reach the limit without wrapping.
    RTM_ASSERT(std::numeric_limits<HEURISTIC_SETUP_CONSTRAINTS_COUNT_TYPE>::max() >
               RTM_CFG::RTM_MAX_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE);
    m_broken_long_paths = std::make_unique<RTM_LONG_PATH_INFO>();
    // Once the stream is open, insert_edge_record() also prints each new edge to it.
    if (RTM_CFG::RTM_DUMP_GRAPHS && RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT)
        open_dot_stream();
}

RTM_CONSTRAINT_GRAPH::~RTM_CONSTRAINT_GRAPH()
{
    // The reports come first, while the edge store, the stream and the long path info still exist.
    rtm_dbg_print("Heuristic error histogram:\n%s", m_heuristic_error_histogram.to_string().c_str());
    if (RTM_CFG::RTM_DUMP_GRAPHS)
        dump(FIO_PATH("constraint_graph_final"));
    if (RTM_CFG::RTM_DUMP_INTERNAL_STATS)
        dump_internal_stats();
    close_dot_stream();
    m_broken_long_paths.reset();
}

// The graph keeps ownership; the pointer is good until the graph is destroyed.
RTM_LONG_PATH_INFO *RTM_CONSTRAINT_GRAPH::get_broken_long_paths() const
{
    RTM_ASSERT(m_broken_long_paths);
    return m_broken_long_paths.get();
}

// ---------------------------------------------------------------------------------------------
// Store and adjacency

RBF_EDGE &RTM_CONSTRAINT_GRAPH::allocate_edge(uint32_t &id)
{
    // Freed ids are handed out again before the counter grows, so an id identifies an edge only
    // while that edge is alive.
    if (!m_free_ids.empty()) {
        id = *m_free_ids.begin();
        m_free_ids.erase(m_free_ids.begin());
    } else {
        id = m_next_id++;
    }
    // The upper bits select the page and the low 8 bits the slot: id 600 is page 2, slot 88.
    // Growing m_pages moves only the page pointers, so RBF_EDGE pointers held elsewhere stay
    // valid.
    const uint32_t page = id >> 8;
    if (page >= m_pages.size())
        m_pages.resize(page + 1);
    if (!m_pages[page])
        m_pages[page] = std::make_unique<RBF_EDGE[]>(PAGE_SIZE);
    RBF_EDGE &val = m_pages[page][id & 255u];
    // The slot must not be occupied: its debug id has to read as illegal before it is given out.
    RTM_ASSERT(val.get_debug_id() == TDB_ILLEGAL_ID);
    val.m_id = static_cast<int32_t>(id);
    return val;
}

// The edge's own endpoints and id must be set before this call, because the lists store the id and
// later read the endpoints back from the edge when they move to a map or remove it.
void RTM_CONSTRAINT_GRAPH::link_edge(RBF_EDGE *edge, uint32_t src, uint32_t dst)
{
    m_bf_src_edges.push_front(src, dst, edge);
    m_bf_dst_edges.push_front(src, dst, edge);
    // This follows the id counter, so it does not rise when an edge reuses a freed id.
    rtm_stat_set(rtm_stat_constraints, m_next_id);
}

// Returns the first match in list order, or null. A plain list mixes edges to all partners of the
// key node, so the predicate has to test the partner itself and cannot rely on 'other'.
template <class PRED>
RBF_EDGE *RTM_CONSTRAINT_GRAPH::find_in_list(RBF_EDGE_LIST &list, uint32_t key, uint32_t other, PRED &&pred)
{
    RBF_EDGE_LIST_HEAD *entry = list.move_node_list_to_hash(key, other, false);
    int32_t id = entry->m_first;
    while (id != -1) {
        RBF_EDGE *e = get_edge(id);
        RTM_CHECK_TEXT(e != nullptr, "curr != nullptr");
        if (pred(*e))
            return e;
        id = list.get_direction() == 0 ? e->m_next_fanout : e->m_next_fanin;
    }
    return nullptr;
}

// The weight is part of the identity here: two edges between the same nodes that differ only in
// weight count as different constraints.
RBF_EDGE *RTM_CONSTRAINT_GRAPH::find_edge(uint32_t src, uint32_t dst, int type, int32_t weight, int16_t super_ct)
{
    return find_in_list(m_bf_src_edges, src, dst, [&](const RBF_EDGE &e) {
        return e.m_dst == dst && e.m_weight == weight && e.get_type() == type && e.m_super_ct == super_ct;
    });
}

RBF_EDGE *RTM_CONSTRAINT_GRAPH::find_edge_any_weight(uint32_t src, uint32_t dst, int type, int16_t super_ct)
{
    return find_in_list(m_bf_src_edges, src, dst, [&](const RBF_EDGE &e) {
        return e.m_dst == dst && e.get_type() == type && e.m_super_ct == super_ct;
    });
}

RBF_EDGE *RTM_CONSTRAINT_GRAPH::find_edge_host_aware(uint32_t src, uint32_t dst, int type, int16_t super_ct)
{
    RTM_ASSERT(m_host_node_id != RDG_INVALID_NODE_ID);
    if (static_cast<RDG_NODE_ID>(src) != m_host_node_id)
        return find_edge_any_weight(src, dst, type, super_ct);
    return find_in_list(m_bf_dst_edges, dst, src, [&](const RBF_EDGE &e) {
        return e.m_dst == dst && e.get_type() == type && e.m_super_ct == super_ct;
    });
}

RBF_EDGE *RTM_CONSTRAINT_GRAPH::find_edge_matching_type(uint32_t src, uint32_t dst, bool (*type_predicate)(int),
                                                        int32_t weight, int16_t super_ct)
{
    return find_in_list(m_bf_src_edges, src, dst, [&](const RBF_EDGE &e) {
        return e.m_dst == dst && e.m_weight == weight && e.m_super_ct == super_ct && type_predicate(e.get_type());
    });
}

// Adds the record without looking for a duplicate; callers that want none must search first, as
// add_non_timing_edge() does.
RBF_EDGE *RTM_CONSTRAINT_GRAPH::insert_edge_record(const RBF_EDGE &record)
{
    RTM_ASSERT(record.m_src < get_num_nodes() && record.m_dst < get_num_nodes());
    uint32_t id = 0;
    RBF_EDGE &e = allocate_edge(id);
    // The assignment overwrites the whole slot, including the id set by allocate_edge(), so the id
    // and both links are set again before the edge is linked.
    e = record;
    e.m_id = static_cast<int32_t>(id);
    e.m_next_fanout = -1;
    e.m_next_fanin = -1;
    link_edge(&e, e.m_src, e.m_dst);
    mark_edge_super_cts_dirty(e);
    if (m_dot_stream)
        print_dot_edge(e);
    return &e;
}

bool RTM_CONSTRAINT_GRAPH::add_non_timing_edge(uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type,
                                               int32_t edge1, int32_t edge2, RBF_EDGE **out_edge,
                                               const RTM_ATOM_LIST *atoms)
{
    RTM_ASSERT(! RBF_EDGE::is_setup(type) && ! RBF_EDGE::is_hold(type));
    // edge1 and edge2 are not compared, so a repeated constraint keeps the pair stored with the
    // first one.
    RBF_EDGE *e = find_edge(src, dst, type, weight, RBF_EDGE::ALL_CLOCK_TRANSFERS);
    bool is_new = false;
    if (e == nullptr) {
        e = insert_edge_record(RBF_EDGE(src, dst, weight, edge1, edge2, type));
        is_new = true;
    }
    // Atoms accumulate per edge id: adding the same constraint with atom a and then with atom b
    // leaves one edge with both, and the second call returns false.
    if (atoms != nullptr && !atoms->empty()) {
        RTM_ATOM_SET &set = m_constraint_atoms[static_cast<uint32_t>(e->m_id)];
        set.insert(atoms->begin(), atoms->end());
    }
    if (out_edge != nullptr)
        *out_edge = e;
    return is_new;
}

bool RTM_CONSTRAINT_GRAPH::add_constraint_edge(uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type,
                                               int32_t edge1, int32_t edge2, RBF_EDGE **out_edge,
                                               const RTM_ATOM_LIST *atoms)
{
    // While queueing, the edge is only recorded for later. The result true then does not tell
    // whether it is new, and *out_edge is not written.
    if (m_queueing) {
        queue_constraint(RBF_EDGE(src, dst, weight, edge1, edge2, type), atoms);
        return true;
    }
    // Direct insertion changes the shared pages, lists and atom table without a lock here, so it
    // must not happen in a multi-threaded phase.
    RTM_CHECK_TEXT(!RTM_FLOW_STATE::is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    return add_non_timing_edge(src, dst, weight, type, edge1, edge2, out_edge, atoms);
}

void RTM_CONSTRAINT_GRAPH::get_recorded_set_of_constraint(const RBF_EDGE *constraint, RTM_ATOM_SET &out) const
{
    RTM_ASSERT(constraint);
    auto it = m_constraint_atoms.find(static_cast<uint32_t>(constraint->m_id));
    // A recorded set replaces the contents of 'out'. If nothing was recorded, 'out' keeps what the
    // caller had in it.
    if (it != m_constraint_atoms.end())
        out = it->second;
}

// Both ends must belong; an edge that crosses the component's border is not part of it.
bool RTM_CONSTRAINT_GRAPH::is_edge_in_component(const RBF_EDGE &edge, int super_ct) const
{
    return is_rdg_node_in_super_ct(edge.m_src, super_ct) && is_rdg_node_in_super_ct(edge.m_dst, super_ct);
}

// ---------------------------------------------------------------------------------------------
// Relevant clock transfers and cycle texts

void RTM_CONSTRAINT_GRAPH::add_relevant_cts(uint32_t node_id, const ZTL_BOOL_VECTOR &relevant_cts)
{
    ZTL_BOOL_VECTOR &mine = m_relevant_cts[node_id];
    // A node's vector may grow but never shrink: a shorter argument fails this check. Bits are
    // merged by union, so {1,0} and {0,0,1} give {1,0,1}.
    RTM_CHECK_TEXT(relevant_cts.size() >= mine.size(), "relevant_cts.size() >= m_relevant_cts[id].size()");
    mine.resize(relevant_cts.size(), false);
    for (uint32_t i = 0; i < relevant_cts.size(); ++i) {
        if (relevant_cts[i])
            mine.set(i);
    }
}

bool RTM_CONSTRAINT_GRAPH::is_ct_relevant(uint32_t node_id, uint32_t ct) const
{
    const ZTL_BOOL_VECTOR &set = m_relevant_cts[node_id];
    // An index past the end counts as not relevant, which also covers nodes whose vector is still
    // empty.
    return ct < set.size() && set[ct];
}

std::string RTM_CONSTRAINT_GRAPH::cycle_nodes_to_string(const RTM_NEGATIVE_CYCLE &cycle) const
{
    std::string text;
    char buffer[32];
    for (uint64_t entry : cycle) {
        // Only the low 32 bits of a cycle entry are the edge id; the cast drops the upper half.
        const RBF_EDGE *e = get_edge(static_cast<int64_t>(static_cast<uint32_t>(entry)));
        RTM_ASSERT(e != nullptr);
        // Printing just the source of each edge names every node of a simple cycle once: edges 4
        // to 9, 9 to 2 and 2 to 4 give " 4 9 2".
        std::snprintf(buffer, sizeof buffer, " %d", static_cast<int>(e->m_src));
        text += buffer;
    }
    return text;
}

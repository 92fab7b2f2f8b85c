// Emitter-accepter sets: the walk that grows the set of one keeper (forward from emitters to
// accepters, backward from accepters to further emitters, through combinational nodes both ways),
// and the state of the parallel discovery that commits every set exactly once.
//
// Two forms of the walk are members of RTM_DUAL_GRAPH_BUILDER: find_ea_set_from_keeper (parallel
// discovery: fills an EA_SET and gives up at the first node a committed set owns) and
// traverse_from_keeper (serial discovery: plain id lists, reports whether the set is clean). The
// discovery itself (new_flow / old_flow) lives in rtm_ea_discovery.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "h/ztl_open_address_int_map_sys.h"
#include "h/ztl_tiny_vector_sys.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "netlist/rtm_rnl_netlist.h"

// One entry of the traversal stack.
struct EA_TRAVERSAL_FRAME
{
    RNL_EDGE_ITERATOR m_fanout_it, m_fanout_end;
    RNL_EDGE_ITERATOR m_fanin_it, m_fanin_end;
    RNL_NODE m_node;
    int m_mode = FORWARD_TRAVERSAL;

    EA_TRAVERSAL_FRAME(RNL_NODE node, const RTM_RNL_NETLIST &view, int mode, bool boundary);

    bool fanout_used_up() const { return m_fanout_it.id() == m_fanout_end.id(); }
    bool fanin_used_up() const { return m_fanin_it.id() == m_fanin_end.id(); }
    bool range_used_up(int mode) const { return mode == FORWARD_TRAVERSAL ? fanout_used_up() : fanin_used_up(); }
    RNL_EDGE_ITERATOR &current(int mode) { return mode == FORWARD_TRAVERSAL ? m_fanout_it : m_fanin_it; }
};

// Frames stay in place while new ones are appended.
using EA_TRAVERSAL_STACK = std::deque<EA_TRAVERSAL_FRAME>;

void traverse_ea_stack_push(EA_TRAVERSAL_STACK &stack, RNL_NODE node, const RTM_RNL_NETLIST &view, int mode,
                            bool boundary);

// A set as the parallel search grows it.
struct EA_SET
{
    OPEN_ADDRESS_INT_SET emitters;
    OPEN_ADDRESS_INT_SET accepters;
    OPEN_ADDRESS_INT_SET internal_nodes;
    uint8_t vlat_flags[4] = {0, 0, 0, 0};
    std::vector<std::pair<uint32_t, int>> vlat_edges; // (view edge id, vlat type); only with vlat info
    uint8_t hit_unvisitable = 0;
    uint8_t hit_scc = 0;

    void release()
    {
        vlat_edges.clear();
        vlat_edges.shrink_to_fit();
        internal_nodes.release();
        accepters.release();
        emitters.release();
    }
};

// {smallest keeper id, whether it is an accepter}; the same whatever keeper the set was grown from.
struct EA_SET_KEY
{
    uint32_t k = 0x7fffffff;
    bool from_accepters = false;
};

// The parallel discovery's shared state: the committed sets (handed to the builder), the taken
// bits by view node id, the commit lock and the committed count.
struct PRL_EA_SCRATCH
{
    EA_SEARCH_SCRATCH sets;
    std::unique_ptr<std::atomic<uint8_t>[]> taken_as_emitter;
    std::unique_ptr<std::atomic<uint8_t>[]> taken_as_accepter;
    std::unique_ptr<std::atomic<uint8_t>[]> taken_as_internal;
    size_t num_nodes = 0;
    std::atomic<uint8_t> lock{0};
    uint64_t committed_count = 0;

    void reset(size_t n);
    static bool is_taken(const std::unique_ptr<std::atomic<uint8_t>[]> &bits, size_t n, uint32_t id)
    {
        return id < n && bits[id].load(std::memory_order_relaxed) != 0;
    }
    bool emitter_taken(uint32_t id) const { return is_taken(taken_as_emitter, num_nodes, id); }
    bool accepter_taken(uint32_t id) const { return is_taken(taken_as_accepter, num_nodes, id); }
    bool internal_taken(uint32_t id) const { return is_taken(taken_as_internal, num_nodes, id); }
};

// One parallel build.
struct PRL_DUAL_GRAPH_CONTEXT
{
    PRL_EA_SCRATCH scratch;
    const ZTL_HASH_SET_LITE<uint32_t> *dt_node_set = nullptr;
};

// True when the set was new and is now committed; false when an equal set was committed first.
// A set without emitters and accepters is a thrown runtime error.
bool commit_ea_set(PRL_EA_SCRATCH &scratch, EA_SET &set, bool keep_internal_nodes);

// The serial round's visited map: node id -> role (0 combinational, 1 accepter, 2 emitter, 3 both).
using EA_VISITED_MAP = ZTL_HASH_LITE<uint32_t, uint8_t>;

// The first keeper's dual-graph edge reached from node (forward along fan-outs, else along own-kind
// fan-ins) in depth-first order, passing over skipped edges; null id when none.
RDG_EDGE_ID rdg_find_rdg_edge_from_rnl_node(const RTM_DUAL_GRAPH &graph, RNL_NODE node, bool forward,
                                            ZTL_HASH_SET_LITE<uint32_t> &visited, const RTM_SKIP *skip);
RDG_EDGE_ID rdg_walk_with_visited_set(const RTM_DUAL_GRAPH &graph, RNL_NODE node, bool forward, const RTM_SKIP *skip);
// The emitter-accepter set that holds a combinational node: the source of the nearest slot edge
// forward, else the destination of the nearest one backward; edge receives the edge found (-1
// with no answer). A null node or a keeper site is an internal error.
RDG_NODE_ID rdg_get_rdg_node_of_rnl_node(const RTM_DUAL_GRAPH &graph, RNL_NODE node, const RTM_SKIP *skip,
                                         RDG_EDGE_ID &edge);

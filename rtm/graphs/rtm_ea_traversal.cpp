// The emitter-accepter walk of one keeper, in its parallel and serial forms, the set key, the
// commit of the parallel discovery and the nearest-slot search.
#include "graphs/rtm_ea_traversal.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "host/support/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_ram.h"
#include "restrictions/rtm_skip.h"
#include "device/rtm_vlat_info.h"

namespace {

bool dump2()
{
    return RTM_CFG::RTM_ENABLE_DUAL_GRAPH_GEN_DUMP2;
}

// Messages for single edges and next nodes also need debug level 2, since they are far more
// numerous than those for pushes and pops.
bool dump2_level2()
{
    return RTM_CFG::RTM_ENABLE_DUAL_GRAPH_GEN_DUMP2 && MSG_D::debug_level("RTM") >= 2;
}

// An id outside the vector counts as not flagged, so a negative id or a vector that was never
// filled reads as false instead of being an invalid access.
bool flag_at(const std::vector<uint8_t> &v, int id)
{
    return id >= 0 && static_cast<size_t>(id) < v.size() && v[static_cast<size_t>(id)] != 0;
}

// Eases a busy wait: a pause instruction on x86, elsewhere the thread gives up its time slice.
inline void cpu_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The iteration order of a hash set depends on its layout. Sorting makes a record the same
// whichever keeper or thread found the set.
void fill_sorted(std::vector<uint32_t> &out, const OPEN_ADDRESS_INT_SET &set)
{
    out.clear();
    out.reserve(set.size());
    for (const auto &slot : set)
        out.push_back(static_cast<uint32_t>(slot.first));
    std::sort(out.begin(), out.end());
}

} // namespace

// Opens the edge ranges that may be walked from a node. An internal node gets both; a boundary
// keeper gets only the one for its mode, and the other stays at its default, which has to read as
// used up.
EA_TRAVERSAL_FRAME::EA_TRAVERSAL_FRAME(RNL_NODE node, const RTM_RNL_NETLIST &view, int mode, bool boundary)
    : m_node(node), m_mode(mode)
{
    RTM_CHECK_TEXT(!m_node.is_null(), "m_node");
    RTM_CHECK_TEXT(m_mode == FORWARD_TRAVERSAL || m_mode == BACKWARD_TRAVERSAL,
                   "m_mode == FORWARD_TRAVERSAL || m_mode == BACKWARD_TRAVERSAL");
    // Following a keeper on both sides would run through the register into the neighbouring set
    // and merge the two.
    if (!boundary || mode == FORWARD_TRAVERSAL) {
        RNL_EDGE_RANGE r = view.fanout_edges(node);
        m_fanout_it = r.b;
        m_fanout_end = r.e;
    }
    if (!boundary || mode == BACKWARD_TRAVERSAL) {
        RNL_EDGE_RANGE r = view.fanin_edges(node);
        m_fanin_it = r.b;
        m_fanin_end = r.e;
    }
}

// The parallel search goes on using its references to the current frame and iterator after a push,
// so it relies on a stack that does not move its elements when it grows.
void traverse_ea_stack_push(EA_TRAVERSAL_STACK &stack, RNL_NODE node, const RTM_RNL_NETLIST &view, int mode,
                            bool boundary)
{
    if (dump2())
        rtm_dbg_print("push %s %d", boundary ? "boundary" : "", node.is_null() ? -1 : node.get_id());
    stack.emplace_back(node, view, mode, boundary);
}

// ---------------------------------------------------------------------------------------------
// Key and commit

EA_SET_KEY RTM_DUAL_GRAPH_BUILDER::make_ea_set_key(const EA_SET &set)
{
    // The key is the smallest keeper id in the set plus the side it came from. It does not depend
    // on the start keeper, so two walks that find the same set get the same key. An empty set has
    // no such id.
    if (set.emitters.empty() && set.accepters.empty())
        throw std::runtime_error("Can't make key for empty EA set");
    // The start value is the largest 32-bit signed number, so an empty side never beats a real id.
    // Emitters 9 and 4 with accepter 12 give k = 4 from the emitters; emitter 12 with accepter 5
    // gives k = 5 from the accepters. On a tie the emitter side is chosen.
    uint32_t e = 0x7fffffff, a = 0x7fffffff;
    for (const auto &slot : set.emitters)
        e = std::min(e, static_cast<uint32_t>(slot.first));
    for (const auto &slot : set.accepters)
        a = std::min(a, static_cast<uint32_t>(slot.first));
    EA_SET_KEY key;
    key.k = std::min(e, a);
    key.from_accepters = a < e;
    return key;
}

// Takes no lock and replaces the arrays, so it must run before any search thread starts.
void PRL_EA_SCRATCH::reset(size_t n)
{
    sets.committed[0].clear();
    sets.committed[1].clear();
    num_nodes = n;
    taken_as_emitter.reset(new std::atomic<uint8_t>[n]);
    taken_as_accepter.reset(new std::atomic<uint8_t>[n]);
    taken_as_internal.reset(new std::atomic<uint8_t>[n]);
    // Before C++20 the array's default initialization leaves the atomics without a value, hence
    // the explicit zeros. Relaxed stores suffice because the threads are started later.
    for (size_t i = 0; i < n; ++i) {
        taken_as_emitter[i].store(0, std::memory_order_relaxed);
        taken_as_accepter[i].store(0, std::memory_order_relaxed);
        taken_as_internal[i].store(0, std::memory_order_relaxed);
    }
    committed_count = 0;
}

// Stores a finished set unless its key is already there; the first commit wins and later ones get
// false. The caller's set is partly consumed: its latency edges are moved out, and its internal
// nodes are released unless they are to be kept.
bool commit_ea_set(PRL_EA_SCRATCH &scratch, EA_SET &set, bool keep_internal_nodes)
{
    if (set.emitters.empty() && set.accepters.empty())
        throw std::runtime_error("Illegal operation: Trying to commit empty emitter-accepter set");
    // Computed before the lock is taken, which keeps the locked part shorter.
    const EA_SET_KEY key = RTM_DUAL_GRAPH_BUILDER::make_ea_set_key(set);

    uint8_t expected = 0;
    for (unsigned delay = 1; !scratch.lock.compare_exchange_weak(expected, 1, std::memory_order_acquire);) {
        // A failed exchange writes the value it saw into expected. Without the reset, the next try
        // would compare against 1 and could take a lock that is held.
        expected = 0;
        // Waits 1, 2, 4, 8 and 16 pauses on successive failures. After that delay is 32, and each
        // further failure yields the thread.
        if (delay <= 16) {
            for (unsigned i = 0; i < delay; ++i)
                cpu_pause();
            delay *= 2;
        } else {
            std::this_thread::yield();
        }
    }
    auto &map = scratch.sets.committed[key.from_accepters ? 1 : 0];
    // The lookup creates an empty record for a new key. A filled one means that another thread has
    // committed this set. The set is known not to be empty, so a new record does not stay empty.
    EA_SET_RECORD &record = map[key.k];
    if (!record.empty()) {
        scratch.lock.store(0, std::memory_order_release);
        return false;
    }
    // Sets are disjoint within each role, so an id that is already flagged here breaks the
    // partition. Writers hold the lock, and readers outside it use the flags only to give up
    // early, so relaxed access is enough.
    auto mark = [&](std::unique_ptr<std::atomic<uint8_t>[]> &bits, const OPEN_ADDRESS_INT_SET &ids) {
        for (const auto &slot : ids) {
            const uint32_t id = static_cast<uint32_t>(slot.first);
            RTM_ASSERT(id < scratch.num_nodes);
            const bool committed_ref = bits[id].load(std::memory_order_relaxed) != 0;
            RTM_ASSERT(!committed_ref);
            bits[id].store(1, std::memory_order_relaxed);
        }
    };
    mark(scratch.taken_as_emitter, set.emitters);
    mark(scratch.taken_as_accepter, set.accepters);
    mark(scratch.taken_as_internal, set.internal_nodes);
    // The internal nodes are released after they are flagged, because other walks need the flags
    // to stop early even when the ids are not stored. The record's list then comes out empty.
    if (!keep_internal_nodes)
        set.internal_nodes.release();
    fill_sorted(record.emitters, set.emitters);
    fill_sorted(record.accepters, set.accepters);
    fill_sorted(record.internals, set.internal_nodes);
    for (int i = 0; i < 4; ++i)
        record.vlat_flags[i] = set.vlat_flags[i];
    record.vlat_edge_vec = std::move(set.vlat_edges);
    // Brings the moved-from vector back to a definite empty state.
    set.vlat_edges.clear();
    record.hit_unvisitable = set.hit_unvisitable != 0;
    record.hit_scc = set.hit_scc != 0;
    ++scratch.committed_count;
    // The release store pairs with the acquire in the loop above, so the next thread to hold the
    // lock sees the complete record and the new count.
    scratch.lock.store(0, std::memory_order_release);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Parallel search

bool RTM_DUAL_GRAPH_BUILDER::find_ea_set_from_keeper(PRL_DUAL_GRAPH_CONTEXT &context, EA_SET *out_ea_set,
                                                     RNL_NODE start_keeper_node, int start_dir) const
{
    // Grows the set until nothing new turns up: forwards from emitters to accepters, backwards
    // from accepters to further emitters. Shared state is only read. False means that part of the
    // set is already committed, and the partial result must then not be used; true means that the
    // walk ran to its end.
    RTM_CHECK_TEXT(!start_keeper_node.is_null(), "start_keeper_node");
    RTM_CHECK_TEXT(m_hipi_slot_mgr->is_node_keeper_site(start_keeper_node),
                   "m_hipi_slot_mgr.is_node_keeper_site(start_keeper_node)");
    RTM_CHECK_TEXT(out_ea_set != nullptr, "out_ea_set");
    RTM_CHECK_TEXT(start_dir == FORWARD_TRAVERSAL || start_dir == BACKWARD_TRAVERSAL,
                   "start_dir == BACKWARD_TRAVERSAL");
    const RTM_RNL_NETLIST &v = view();
    const PRL_EA_SCRATCH &scratch = context.scratch;
    EA_SET &set = *out_ea_set;
    // Clears everything except vlat_edges, so the caller hands in a fresh set, as the discovery
    // loop does.
    set.hit_unvisitable = 0;
    set.hit_scc = 0;
    set.emitters.release();
    set.accepters.release();
    set.internal_nodes.release();
    for (uint8_t &f : set.vlat_flags)
        f = 0;

    const uint32_t start_id = static_cast<uint32_t>(start_keeper_node.get_id());
    if (start_dir == FORWARD_TRAVERSAL) {
        if (scratch.emitter_taken(start_id))
            return false;
        set.emitters.insert(static_cast<int32_t>(start_id));
    } else {
        if (scratch.accepter_taken(start_id))
            return false;
        set.accepters.insert(static_cast<int32_t>(start_id));
    }
    EA_TRAVERSAL_STACK stack;
    // The start keeper is a boundary: only the side given by start_dir is opened.
    traverse_ea_stack_push(stack, start_keeper_node, v, start_dir, true);
    while (!stack.empty()) {
        EA_TRAVERSAL_FRAME &frame = stack.back();
        if (frame.fanout_used_up() && frame.fanin_used_up()) {
            stack.pop_back();
            continue;
        }
        const int mode = frame.m_mode;
        RNL_EDGE_ITERATOR &it = frame.current(mode);
        const int32_t end_id = mode == FORWARD_TRAVERSAL ? frame.m_fanout_end.id() : frame.m_fanin_end.id();
        // Handles the whole range of one direction in a single turn and pushes new neighbours as
        // it goes. The serial walk takes one edge per turn instead.
        for (; it.id() != end_id; ++it) {
            RNL_EDGE e = *it;
            RTM_CHECK_TEXT(!e.is_null(), "rnl_edge");
            const int eid = e.get_id();
            // Loop edges and unvisitable edges are not followed, but they do not make the walk
            // fail. The set is still complete and carries the flags into its record.
            if (flag_at(m_is_scc_edge, eid)) {
                set.hit_scc = 1;
                continue;
            }
            if (flag_at(m_is_unvisitable_edge, eid)) {
                set.hit_unvisitable = 1;
                continue;
            }
            if (flag_at(m_is_skipped_edge, eid)) {
                bool vlat = false;
                // The stored flag says only that the edge is skipped. The query is repeated to
                // learn whether it is a variable-latency edge, and its answer has to agree with
                // the flag.
                if (!rtm_skip_is_skip_edge(*m_skip, e, &vlat)) {
                    RTM_CHECK_TEXT(false, "skip");
                    return false;
                }
                if (vlat) {
                    const int t = get_vlat_type_of_skipped_edge(e, mode, *m_skip, *m_hipi_slot_mgr);
                    if (t != NO_VLAT) {
                        set.vlat_flags[t] = 1;
                        if (m_vlat_info)
                            set.vlat_edges.emplace_back(static_cast<uint32_t>(eid), t);
                    }
                }
                // With the option off, a skipped edge is recorded as above and then followed like
                // an ordinary one.
                if (RTM_CFG::RTM_SKIP_VLAT_EDGES)
                    continue;
            }
            RNL_NODE next = mode == FORWARD_TRAVERSAL ? v.get_dst_node(e) : v.get_src_node(e);
            RTM_CHECK_TEXT(!next.is_null(), "next_node");
            const int nid = next.get_id();
            if (flag_at(m_is_useless_node, nid)) {
                RNL_NODE other = mode == FORWARD_TRAVERSAL ? v.get_src_node(e) : v.get_dst_node(e);
                rtm_dbg_print("WARNING: Hit skipped node %s from %s", rnl_node_name(next, v).c_str(),
                              rnl_node_name(other, v).c_str());
            }
            if (m_hipi_slot_mgr->is_node_keeper_site(next)) {
                const bool as_accepter = mode == FORWARD_TRAVERSAL;
                // Tests the role in which the keeper is reached here. Being taken in the other
                // role is normal, since its other side belongs to another set.
                if (as_accepter ? scratch.accepter_taken(static_cast<uint32_t>(nid))
                                : scratch.emitter_taken(static_cast<uint32_t>(nid)))
                    return false;
                OPEN_ADDRESS_INT_SET &role = as_accepter ? set.accepters : set.emitters;
                // Only a new member is pushed, which ends the walk on loops and shared paths. The
                // direction turns round at a keeper: with 4 and 9 both driving 12, the walk goes
                // forwards from 4 to 12, then backwards from 12, where 4 is known and 9 is new.
                if (role.insert(nid))
                    traverse_ea_stack_push(stack, next, v, 1 - mode, true);
            } else {
                if (scratch.internal_taken(static_cast<uint32_t>(nid)))
                    return false;
                // An internal node keeps the direction but has both ranges open, so its other
                // inputs and outputs are explored as well.
                if (set.internal_nodes.insert(nid))
                    traverse_ea_stack_push(stack, next, v, mode, false);
            }
        }
        // Relies on the two modes being 0 and 1. A boundary frame has nothing in the other
        // direction and is popped on its next turn; an internal node then walks its second range.
        frame.m_mode = 1 - mode;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Serial round

bool RTM_DUAL_GRAPH_BUILDER::traverse_from_keeper(RNL_NODE start_keeper_node, std::vector<uint32_t> &emitters,
                                                  std::vector<uint32_t> &accepters, int starting_mode,
                                                  ZTL_HASH_LITE<uint32_t, uint8_t> &visited, uint8_t vlat_flags[4],
                                                  bool &hit_scc)
{
    // The serial counterpart of the parallel search. The caller passes empty lists, an empty
    // visited table and hit_scc = false, since none of them is cleared here. False reports a loop
    // edge or an unvisitable edge on the way; the walk does not stop there, and the lists hold all
    // it reached.
    RTM_CHECK_TEXT(!start_keeper_node.is_null(), "rnl_node != nullptr");
    RTM_CHECK_TEXT(m_hipi_slot_mgr->is_node_keeper_site(start_keeper_node),
                   "m_hipi_slot_mgr.is_node_keeper_site(reg_node)");
    RTM_CHECK_TEXT(starting_mode == FORWARD_TRAVERSAL || starting_mode == BACKWARD_TRAVERSAL,
                   "starting_mode == BACKWARD_TRAVERSAL");
    const RTM_RNL_NETLIST &v = view();
    bool result = true;
    for (int i = 0; i < 4; ++i)
        vlat_flags[i] = 0;
    const uint32_t start_id = static_cast<uint32_t>(start_keeper_node.get_id());
    // Values in visited: 0 for an internal node, 1 for an accepter, 2 for an emitter, 3 for a
    // keeper that is both in this set.
    if (starting_mode == BACKWARD_TRAVERSAL) {
        accepters.push_back(start_id);
        visited.insert(start_id, 1);
    } else {
        emitters.push_back(start_id);
        visited.insert(start_id, 2);
    }
    EA_TRAVERSAL_STACK stack;
    traverse_ea_stack_push(stack, start_keeper_node, v, starting_mode, true);
    while (!stack.empty()) {
        EA_TRAVERSAL_FRAME &frame = stack.back();
        if (dump2())
            rtm_dbg_print("top %d/%s", frame.m_node.get_id(), rnl_node_name(frame.m_node, v).c_str());
        // When the current direction is used up, the frame turns to the other one and is popped
        // only if that has nothing left either.
        if (frame.range_used_up(frame.m_mode)) {
            frame.m_mode = 1 - frame.m_mode;
            if (frame.range_used_up(frame.m_mode)) {
                if (dump2())
                    rtm_dbg_print("pop %d", frame.m_node.get_id());
                stack.pop_back();
                continue;
            }
        }
        const int mode = frame.m_mode;
        RNL_EDGE_ITERATOR &it = frame.current(mode);
        RNL_EDGE e = *it;
        RTM_CHECK_TEXT(!e.is_null(), "rnl_edge");
        int eid = e.get_id();
        const bool scc = flag_at(m_is_scc_edge, eid);
        const bool unvisitable = flag_at(m_is_unvisitable_edge, eid);
        if (scc) {
            hit_scc = true;
            result = false;
            if (dump2())
                rtm_dbg_print("unsuccessful: scc edge %d", eid);
        }
        if (unvisitable) {
            result = false;
            if (dump2())
                rtm_dbg_print("unsuccessful: unvisitable edge %d", eid);
            // Passes a whole run of unvisitable edges in one go, so the message appears once for
            // each run.
            while (!frame.range_used_up(mode) && flag_at(m_is_unvisitable_edge, (*it).get_id()))
                ++it;
            continue;
        }
        if (flag_at(m_is_skipped_edge, eid)) {
            bool vlat = false;
            const bool skipped = rtm_skip_is_skip_edge(*m_skip, e, &vlat);
            // The stored flag and the fresh query must agree, as in the parallel search.
            RTM_CHECK_TEXT(skipped, "skip");
            if (vlat) {
                // Recorded under the id the set's node will get.
                const int t = record_vlat_edge(static_cast<RDG_NODE_ID>(m_rdg->get_num_nodes()), e, mode);
                if (t != NO_VLAT)
                    vlat_flags[t] = 1;
            }
            if (RTM_CFG::RTM_SKIP_VLAT_EDGES) {
                if (dump2_level2())
                    rtm_dbg_print("skipping edge %d", eid);
                ++it;
                continue;
            }
        } else if (RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS &&
                   rtm_is_ram_internal_edge(e, m_hipi_slot_mgr)) {
            // An edge inside a single-clock RAM is not crossed, so the logic on its two sides
            // stays in separate sets. The bridge node is noted instead, in one map for each
            // direction, and add_ram_rw_latency_pairs joins the two entries later.
            RNL_NODE sc_node = mode == FORWARD_TRAVERSAL ? v.get_dst_node(e) : v.get_src_node(e);
            RTM_CHECK_TEXT(!sc_node.is_null() && is_single_clock_ram_bridge_node(sc_node, *m_hipi_slot_mgr),
                           "is_single_clock_ram_bridge_node(sc_node, m_hipi_slot_mgr)");
            // The id that the node for this set will get, since the caller adds it right after the
            // walk.
            const int32_t next_rdg_id = static_cast<int32_t>(m_rdg->get_num_nodes());
            if (mode == BACKWARD_TRAVERSAL)
                m_backward_sc_ram_map[static_cast<uint32_t>(sc_node.get_id())] = next_rdg_id;
            else
                m_forward_sc_ram_map[static_cast<uint32_t>(sc_node.get_id())] = next_rdg_id;
            ++it;
            continue;
        }
        RNL_NODE next = mode == FORWARD_TRAVERSAL ? v.get_dst_node(e) : v.get_src_node(e);
        RTM_CHECK_TEXT(!next.is_null(), "next_node");
        const uint32_t nid = static_cast<uint32_t>(next.get_id());
        if (flag_at(m_is_useless_node, static_cast<int>(nid))) {
            RNL_NODE other = mode == FORWARD_TRAVERSAL ? v.get_src_node(e) : v.get_dst_node(e);
            rtm_dbg_print("WARNING: Hit skipped node %s from %s", rnl_node_name(next, v).c_str(),
                          rnl_node_name(other, v).c_str());
        }
        if (dump2_level2())
            rtm_dbg_print("next node %d/%s, (edge_id %d)", static_cast<int>(nid), rnl_node_name(next, v).c_str(), eid);
        // Advanced before the push: the frame must go on with the next edge once it is on top
        // again, and the iterator is not touched after the stack has grown.
        ++it;
        uint8_t role = 0;
        const bool keeper = m_hipi_slot_mgr->is_node_keeper_site(next);
        if (keeper) {
            // The id is appended on each arrival, before the visited lookup, so the lists can hold
            // repeats. From emitter 4 forwards to 12 and back over the same edge, the emitters
            // read 4, 4.
            if (mode == BACKWARD_TRAVERSAL) {
                emitters.push_back(nid);
                role = 2;
                if (dump2())
                    rtm_dbg_print("added to emitters %d", static_cast<int>(nid));
            } else {
                accepters.push_back(nid);
                role = 1;
                if (dump2())
                    rtm_dbg_print("added to accepters %d", static_cast<int>(nid));
            }
        }
        auto found = visited.find(nid);
        if (found == visited.end()) {
            visited.insert(nid, role);
            if (keeper)
                traverse_ea_stack_push(stack, next, v, 1 - mode, true);
            else
                traverse_ea_stack_push(stack, next, v, mode, false);
        } else if ((found->second == 1 && role == 2) || (found->second == 2 && role == 1)) {
            // The keeper is both emitter and accepter of this set, as with a register whose output
            // feeds back to its own input. Its first frame opened one side only, so it is pushed
            // again for the other. With value 3 it is not pushed a third time.
            found->second = 3;
            traverse_ea_stack_push(stack, next, v, 1 - mode, true);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Nearest slot

RDG_EDGE_ID rdg_find_rdg_edge_from_rnl_node(const RTM_DUAL_GRAPH &graph, RNL_NODE node, bool forward,
                                            ZTL_HASH_SET_LITE<uint32_t> &visited, const RTM_SKIP *skip)
{
    // Nodes already in visited are not entered, the start node included, so a set carried over
    // from an earlier call narrows the search.
    const RTM_HIPI_SLOT_MGR *mgr = graph.get_hipi_slot_mgr();
    RTM_ASSERT(mgr != nullptr);
    const RTM_RNL_NETLIST &v = *mgr->get_rnl_netlist();
    // Passed on to the skip test of each edge. It is true in prediction or depopulation mode and
    // whenever the extended cut transfers are switched off; without skip data it is false and has
    // no use.
    const bool wc = skip && (skip->is_prediction_mode() || skip->is_depopulation_mode() ||
                             !RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS);
    // Depth first with an explicit stack (the depth follows the longest combinational path): each
    // frame walks its node's edges in list order, and the first keeper edge found anywhere below
    // is the answer, as a recursive walk would find it.
    struct FRAME
    {
        RNL_EDGE_ITERATOR next, end;
    };
    std::vector<FRAME> stack;
    // Enters a node: a keeper answers (its edge may be null), a combinational node gets a frame.
    auto enter = [&](RNL_NODE n, RDG_EDGE_ID &found) {
        // Marking a node on entry means that paths which meet again, and cycles, are walked once.
        // In these cases found stays as it was and the search goes on.
        if (n.is_null() || !visited.insert(static_cast<uint32_t>(n.get_id())).second)
            return false;
        if (mgr->is_node_keeper_site(n)) {
            // A keeper ends its path whether or not its slot has an edge. If there is none, the
            // search continues on the remaining branches.
            found = graph.get_rdg_edge_id_of_slot_id(mgr->get_anchor_id_of_keeper(n));
            return found != RDG_INVALID_EDGE_ID;
        }
        const RNL_EDGE_RANGE range = forward ? v.fanout_edges(n) : v.fanin_edges(n);
        stack.push_back({range.begin(), range.end()});
        return false;
    };
    RDG_EDGE_ID found = RDG_INVALID_EDGE_ID;
    // Answers at once if the start node is itself a keeper with an edge.
    if (enter(node, found))
        return found;
    while (!stack.empty()) {
        FRAME &top = stack.back();
        if (!(top.next != top.end)) {
            stack.pop_back();
            continue;
        }
        const RNL_EDGE e = *top.next;
        // The step comes before enter is called, because its push_back may move the frames and
        // leave top dangling. For the same reason top is not used after that call.
        ++top.next;
        if (e.is_null())
            continue;
        if (skip && skip->skip_rnl_edge(e, wc, true, false, true))
            continue;
        if (enter(forward ? v.get_dst_node(e) : v.get_src_node(e), found))
            return found;
    }
    return RDG_INVALID_EDGE_ID;
}

// Starts each walk with an empty set. The caller below walks both ways from one node; with a
// shared set the second walk would end at its own start.
RDG_EDGE_ID rdg_walk_with_visited_set(const RTM_DUAL_GRAPH &graph, RNL_NODE node, bool forward, const RTM_SKIP *skip)
{
    ZTL_HASH_SET_LITE<uint32_t> visited;
    return rdg_find_rdg_edge_from_rnl_node(graph, node, forward, visited, skip);
}

// Finds the dual-graph node whose logic contains a combinational node. A slot found forwards takes
// the results of that logic and is an out-edge, so its source is the answer; one found backwards
// is an in-edge, so its destination is. The edge used is handed back as well.
RDG_NODE_ID rdg_get_rdg_node_of_rnl_node(const RTM_DUAL_GRAPH &graph, RNL_NODE node, const RTM_SKIP *skip,
                                         RDG_EDGE_ID &edge)
{
    const RTM_HIPI_SLOT_MGR *mgr = graph.get_hipi_slot_mgr();
    RTM_ASSERT(mgr != nullptr);
    RTM_CHECK_TEXT(!node.is_null(), "rnl_node != nullptr");
    // A keeper lies between two dual-graph nodes and so has no single answer.
    RTM_CHECK_TEXT(!mgr->is_node_keeper_site(node), "!m_hipi_slot_mgr.is_node_keeper_site(rnl_node)");
    edge = rdg_walk_with_visited_set(graph, node, true, skip);
    if (edge != RDG_INVALID_EDGE_ID) {
        const RDG_NODE_ID src = graph.get_edge(edge).get_src_node_id();
        // An edge without a valid source does not end the lookup; the backward walk gets its turn
        // and overwrites edge.
        if (src != RDG_INVALID_NODE_ID)
            return src;
    }
    edge = rdg_walk_with_visited_set(graph, node, false, skip);
    if (edge != RDG_INVALID_EDGE_ID) {
        const RDG_NODE_ID dst = graph.get_edge(edge).get_dst_node_id();
        if (dst != RDG_INVALID_NODE_ID)
            return dst;
    }
    // The backward walk may have left an edge without a valid destination. It is reset so that an
    // invalid node comes with an invalid edge.
    edge = RDG_INVALID_EDGE_ID;
    return RDG_INVALID_NODE_ID;
}

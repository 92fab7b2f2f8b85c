// Constraints from the netlist around register sites: pinned don't-touch sites and nodes, the tied
// register sites of paired blocks (RAM, LUTRAM, MAC), timing exceptions, the bounds next to
// buried block registers from the depth of don't-care registers around them, the records of what
// Fast Forward relaxed, and the latency ties of add-pipelining groups and variable-latency domains.
#include <climits>
#include <deque>
#include <map>
#include <string>

#include <tbb/parallel_for.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/put/put_processor_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "flow/rtm_flow_state.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_ram.h"
#include "solver/rtm_retiming_solution.h"
#include "netlist/rtm_rnl_netlist.h"

namespace {

// Host don't-touch reasons set by the block pass: a block clocked by two clocks, and a block pair
// with only one register site in the dual graph.
constexpr int DT_REASON_DUAL_CLOCK_BLOCK = 19;
constexpr int DT_REASON_BLOCK_PAIR_OUTSIDE_GRAPH = 23;
// Host port types of the LUTRAM write-enable path.
constexpr int OTERM_TYPE_REG_OUT = 10;
constexpr int ITERM_TYPE_LUTRAM_WREN = 41;

// Either switch turns on the messages of add_block_constraints, while find_pair_node looks only at
// the narrower connectivity switch, so a dump of the timing constraints alone prints the ties
// without the search behind them.
bool block_verbose()
{
    return RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH_VERBOSE || RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS;
}

// A null node yields a printable placeholder, so message code can pass a missing node without a
// test of its own.
std::string node_name(const TDB_NODE *n)
{
    return n ? tdb_node_name(n, n->get_netlist()) : std::string("(null)");
}

// A null atom and an atom with no instance name both give an empty path. The result goes into
// messages, so an empty string does no more than leave a gap in the text.
std::string atom_path(const CDB_ATOM_NODE *atom)
{
    if (atom == nullptr || atom->get_instance_name() == nullptr)
        return std::string();
    return atom->get_instance_name()->get_hpath_to_root();
}

// The only fanout edge's destination, or null.
TDB_NODE *single_fanout_dst(const TDB_NODE *n)
{
    // Two or more fanouts give null just as none does. A null input is accepted too, which lets
    // calls be chained: the result of one hop can be passed straight in for the next.
    if (n == nullptr || n->fanout_edges_size() != 1)
        return nullptr;
    TDB_EDGE *e = *n->begin_fanout();
    return e ? e->get_dst_node() : nullptr;
}

// For callers that cannot work without a slot manager. The latency functions further down fetch
// the manager themselves instead, because they accept a graph that has none.
const RTM_HIPI_SLOT_MGR &slot_mgr_of(const RTM_DUAL_GRAPH &g)
{
    const RTM_HIPI_SLOT_MGR *mgr = g.get_hipi_slot_mgr();
    RTM_CHECK_TEXT(mgr != nullptr, "hipi_slot_mgr");
    return *mgr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Don't-touch pass

void RTM_CONSTRAINT_GRAPH::add_dont_touch_constraints()
{
    RTM_CHECK_TEXT(m_dont_touch_mgr != nullptr, "m_dont_touch_mgr");
    const uint32_t num_edges = m_dual_graph.get_num_edges();
    for (uint32_t id = 0; id < num_edges; ++id) {
        const RDG_EDGE &e = m_dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        // A don't-touch slot is one register site, so the constraint is placed through the
        // dual-graph edge that stands for it. Whole don't-touch nodes are handled separately in
        // the second loop.
        if (m_dont_touch_mgr->is_slot_dont_touch(static_cast<int>(e.get_hipi_slot_id())))
            add_edge_unmovable_constraint(e);
    }
    const RDG_NODE_ID host = checked_host_node_id();
    const uint32_t h = static_cast<uint32_t>(host);
    const uint32_t num_nodes = m_dual_graph.get_num_nodes();
    for (uint32_t n = 0; n < num_nodes; ++n) {
        // The host is the reference that the other nodes are pinned to. Pinning it as well would
        // only add edges from the host to itself.
        if (static_cast<RDG_NODE_ID>(n) == host || !m_dont_touch_mgr->is_rdg_node_dont_touch(static_cast<RDG_NODE_ID>(n)))
            continue;
        if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS) {
            rtm_dbg_print("added bellman dont_touch constraint %d -> %d", n, h);
            rtm_dbg_print("added bellman dont_touch constraint %d -> %d", h, n);
        }
        // Each of the two zero-weight edges limits the difference between n and the host in one
        // direction. Together they leave 0 as the only possible difference, so dropping either one
        // would let the node move one way.
        add_direct_edge(n, h, 0, RBF_EDGE::DONT_TOUCH, -1, -1);
        add_direct_edge(h, n, 0, RBF_EDGE::DONT_TOUCH, -1, -1);
    }
}

// ---------------------------------------------------------------------------------------------
// Block constraints

TDB_NODE *RTM_CONSTRAINT_GRAPH::find_pair_node(const TDB_NODE *node) const
{
    // The search is meaningful only with the connectivity option on. add_block_constraints returns
    // early when it is off, and any other caller has to test the option in the same way.
    RTM_CHECK_TEXT(RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH,
                   "RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH");
    if (node == nullptr)
        return nullptr;
    const bool verbose = RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH_VERBOSE;
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr_of(m_dual_graph);
    const CDB_ATOM_NODE *atom = node->get_atom();
    TDB_NODE *result = nullptr;
    if (node->is_reg() && atom != nullptr && (atom->is_lutram() || atom->is_ram() || CUT_HIPI_UTIL::is_a_mac(atom))) {
        // For a register inside a RAM, LUTRAM or MAC, the partner is a buried register of the
        // block that has no netlist connection to this one. The missing connection is why the
        // constraint graph needs an explicit tie between them.
        result = rtm_find_unconnected_buried_peer(node, &mgr);
        if (result == nullptr) {
            if (verbose)
                rtm_dbg_print("No matching unconnected pair found for node %s", node_name(node).c_str());
            return nullptr;
        }
    } else if (RTM_CFG::RTM_FIX_LUTRAM_DATAIN_CONNECTIVITY_IN_CONSTRAINT_GRAPH && node->is_reg() && atom != nullptr &&
               rtm_atom_is_lab_ff(atom)) {
        // For an ordinary LAB register, follow at most two hops, each of which must be the sole
        // fanout. If the first hop fails, d1 is null and d2 becomes null as well.
        TDB_NODE *d1 = single_fanout_dst(node);
        TDB_NODE *d2 = single_fanout_dst(d1);
        // The path has to stop at the first or second hop. For example, node -> d1 -> d2 qualifies
        // when d2 drives nothing, but not when d2 drives a further node. The atom netlist must
        // then confirm that the register feeds a single LUTRAM.
        const bool ends = (d1 != nullptr && d1->fanout_edges_empty()) || (d2 != nullptr && d2->fanout_edges_empty());
        if (!ends || !rtm_is_hipi_reg_with_single_lutram_fanout(atom))
            return nullptr;
        // From here the walk uses the atom netlist rather than the timing netlist: the register
        // output's first fanout pin leads to the LUTRAM atom, whose write-enable pin is then
        // mapped back to a timing node.
        const CDB_ATOM_OTERM *oterm = atom->get_output_term_by_type(OTERM_TYPE_REG_OUT);
        RTM_CHECK_TEXT(oterm != nullptr, "oterm");
        const CDB_ATOM_ITERM *iterm = oterm->get_first_fanout(CDB_TRAVERSE_HIER);
        RTM_CHECK_TEXT(iterm != nullptr, "iterm");
        const CDB_ATOM_NODE *lutram = iterm->get_atom();
        const TDB_NETLIST *nl = node->get_netlist();
        const CDB_ATOM_ITERM *wren = lutram ? lutram->get_input_term_by_type(ITERM_TYPE_LUTRAM_WREN) : nullptr;
        const TDB_NODE *w = wren && nl ? nl->get_tdb_node_from_iterm(wren) : nullptr;
        const TDB_NETLIST_CELL *w_cell = w && nl ? nl->get_cell_from_tdb_node(w) : nullptr;
        if (w != nullptr && !w->fanout_edges_empty() && w_cell != nullptr) {
            // Take the first register driven by the write-enable pin that lies in the same cell as
            // the pin. The cell test keeps a register elsewhere in the design from being chosen as
            // the partner.
            for (auto it = w->begin_fanout(); it != w->end_fanout(); ++it) {
                TDB_NODE *dst = (*it) ? (*it)->get_dst_node() : nullptr;
                if (dst != nullptr && dst->is_reg() && nl->get_cell_from_tdb_node(dst) == w_cell) {
                    result = dst;
                    break;
                }
            }
        }
        // The result is still null when the write-enable pin is absent, has no fanout or cell, or
        // reaches no register of its own cell. This message is printed whether or not the verbose
        // switch is set.
        if (result == nullptr) {
            rtm_dbg_print("wren (ena) on lutram %s not connected to buried register; looking for any buried register",
                          atom_path(lutram).c_str());
            const TDB_NETLIST_CELL *cell = nl ? nl->get_cell_from_tdb_node(node) : nullptr;
            RTM_CHECK_TEXT(cell != nullptr, "cell != nullptr");
            std::vector<TDB_NODE *> buried;
            rtm_get_buried_nodes_of_cell(cell, nl, &mgr, buried);
            for (TDB_NODE *b : buried)
                if (b != nullptr && nl->get_cell_from_tdb_node(b) == cell) {
                    result = b;
                    break;
                }
            if (result == nullptr) {
                rtm_dbg_print("wren (ena) and clocks on lutram %s doesn't exist or not connected",
                              atom_path(lutram).c_str());
                return nullptr;
            }
        }
    } else {
        return nullptr;
    }
    if (verbose)
        rtm_dbg_print("Found node pair %s %s", node_name(node).c_str(), node_name(result).c_str());
    return result;
}

// Walks the live timing nodes and asks find_pair_node for a partner, then maps both nodes to their
// register sites in the dual graph. Two sites are tied together, a lone site is pinned, and a pair
// with no site at all is left alone.
void RTM_CONSTRAINT_GRAPH::add_block_constraints()
{
    if (!RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH)
        return;
    GEN_PROFILER profiler("RTM", "add_block_constraints");
    RTM_CHECK_TEXT(!RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS,
                   "!RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    const bool verbose = block_verbose();
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr_of(m_dual_graph);
    const TDB_NETLIST *nl = mgr.get_tdb_netlist();
    const RTM_RNL_NETLIST *view = mgr.get_rnl_netlist();
    RTM_CHECK_TEXT(nl != nullptr && view != nullptr, "tdb_netlist");
    HIPI::UTIL hipi_util;
    // Goes from keeper to anchor slot to dual-graph edge. A keeper without a slot (negative id)
    // and a slot without an edge both end as null, so the code below needs to tell apart only
    // present and absent sites.
    auto site_edge = [&](RNL_NODE keeper) -> const RDG_EDGE * {
        const int slot_id = mgr.get_anchor_id_of_keeper(keeper);
        const RDG_EDGE_ID id = slot_id < 0 ? RDG_INVALID_EDGE_ID : m_dual_graph.get_rdg_edge_id_of_slot_id(slot_id);
        return id == RDG_INVALID_EDGE_ID ? nullptr : &m_dual_graph.get_edge(id);
    };
    // The reason goes to the don't-touch manager, if there is one, for later queries such as the
    // slot test in add_ram_dsp_bounded_constraints. The constraint is also added here, so the pin
    // in this graph does not wait for another add_dont_touch_constraints pass.
    auto pin_slot = [&](int reason, int slot_id) {
        if (slot_id < 0)
            return;
        if (m_dont_touch_mgr != nullptr)
            m_dont_touch_mgr->add_dont_touch_reason(RTM_DONT_TOUCH(reason, slot_id));
        add_slot_unmovable_constraint(slot_id);
    };
    // Null means that no clock is known. The comparison below needs two non-null clocks, so a
    // register without clock edges does not make its block count as dual-clock.
    auto clock_of = [&](const TDB_NODE *keeper) -> const CDB_ATOM_OTERM * {
        if (keeper->deprecated_clock_edges_size() == 0)
            return nullptr;
        return get_keeper_clock_oterm(keeper, &hipi_util);
    };
    const int count = nl->get_node_count();
    for (int id = 0; id < count; ++id) {
        const TDB_NODE *n = nl->get_live_node(id);
        if (n == nullptr)
            continue;
        const TDB_NODE *q = find_pair_node(n);
        if (q == nullptr)
            continue;
        const RNL_NODE a = view->get_rnl_node_of_tdb_node(n);
        if (a.is_null()) {
            RTM_CHECK_TEXT(false, "rnl_node");
            return;
        }
        const RNL_NODE b = view->get_rnl_node_of_tdb_node(q);
        RTM_CHECK_TEXT(!b.is_null(), "rnl_pair_node");
        const RDG_EDGE *e = site_edge(a);
        const RDG_EDGE *f = site_edge(b);
        const std::string nn = verbose ? node_name(n) : std::string();
        const std::string qn = verbose ? node_name(q) : std::string();
        if (e != nullptr && f != nullptr) {
            if (verbose)
                rtm_dbg_print("adding connectivity constraint between %s -> %s)", nn.c_str(), qn.c_str());
            // The tie is added before the clocks are compared and stays in place if the pair turns
            // out to have two clocks. Pinning comes on top of the tie and does not replace it.
            tie_edges(*e, *f);
            const CDB_ATOM_OTERM *cn = clock_of(n);
            const CDB_ATOM_OTERM *cq = clock_of(q);
            // Clocks are compared by their driving output terminal, so two registers fed from the
            // same terminal count as one clock domain. When the terminals differ, both sites are
            // pinned.
            if (cn != nullptr && cq != nullptr && cn != cq) {
                if (verbose)
                    rtm_dbg_print("Marking dual-clock block as DT due to %s -> %s)", nn.c_str(), qn.c_str());
                pin_slot(DT_REASON_DUAL_CLOCK_BLOCK, mgr.get_anchor_id_of_keeper(a));
                pin_slot(DT_REASON_DUAL_CLOCK_BLOCK, mgr.get_anchor_id_of_keeper(b));
            }
        } else if (e != nullptr) {
            if (verbose)
                rtm_dbg_print("secondary of pair %s / %s is not in dual graph; mark primary as DT", nn.c_str(),
                              qn.c_str());
            // With only one site in the graph there is no second edge to tie it to. Moving the
            // visible register alone would break the pair, so it is held where it is.
            pin_slot(DT_REASON_BLOCK_PAIR_OUTSIDE_GRAPH, static_cast<int>(e->get_hipi_slot_id()));
        } else if (f != nullptr) {
            if (verbose)
                rtm_dbg_print("primary of pair %s / %s is not in dual graph; mark secondary as DT", nn.c_str(),
                              qn.c_str());
            pin_slot(DT_REASON_BLOCK_PAIR_OUTSIDE_GRAPH, static_cast<int>(f->get_hipi_slot_id()));
        } else if (verbose) {
            // Neither register has a site that retiming could move, so there is nothing to tie or
            // pin.
            rtm_dbg_print("neither pair %s / %s is in dual graph; ignoring", nn.c_str(), qn.c_str());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Exception constraints

bool RTM_CONSTRAINT_GRAPH::add_exception_constraint(uint32_t src, uint32_t dst, RDG_EDGE_ID rdg_edge_id, int32_t kind,
                                                    RBF_EDGE **out_edge)
{
    RBF_EDGE record(src, dst, 0, rdg_edge_id, -1, RBF_EDGE::EXCEPTION);
    // While queueing, true means that the request was queued, not that a new edge exists, and
    // out_edge is left unwritten. A caller that needs the edge pointer must therefore run outside
    // queueing mode.
    if (m_queueing) {
        queue_constraint(record, nullptr, kind);
        return true;
    }
    // Direct insertion changes the shared graph at once, so it must not happen while worker
    // threads are running. Workers have to take the queueing branch above.
    RTM_CHECK_TEXT(!RTM_FLOW_STATE::is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    bool is_new = false;
    RBF_EDGE *e = add_direct_edge(src, dst, 0, RBF_EDGE::EXCEPTION, rdg_edge_id, -1, &is_new);
    if (out_edge != nullptr)
        *out_edge = e;
    // The kind is recorded as the queue's flush records it, so both passes leave the same dumps.
    if (m_edge_info != nullptr && e != nullptr)
        (*m_edge_info)[static_cast<uint32_t>(e->m_id)] = RBF_EDGE_INFO::make_exception(kind);
    return is_new;
}

// Adds a pair of opposing zero-weight edges for each register site in a non-default subdomain,
// which fixes the difference between its two end nodes. Workers either queue their requests for
// one flush at the end or, in serial mode, add them directly.
void RTM_CONSTRAINT_GRAPH::add_exception_constraints()
{
    GEN_PROFILER profiler("RTM", "add_exception_constraints");
    RTM_CHECK_TEXT(RTM_CFG::RTM_PIPELINE_FP_IN_FFC, "RTM_CFG::RTM_PIPELINE_FP_IN_FFC");
    // A function-local static is initialised once, so the option is read on the first call and
    // later changes to it have no effect in the same process.
    static const bool parallel = rtm_cfg_is_on("rtm_parallel_exception_constraints", true);
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr_of(m_dual_graph);
    const RTM_RNL_NETLIST *view = mgr.get_rnl_netlist();
    RTM_CHECK_TEXT(view != nullptr, "rnl_netlist");
    PUT_SCOPED_PARALLEL_CLAIM claim(true, 1, 0);
    if (parallel) {
        // Queueing has to be on before the multi-threaded flag is set and the loop starts.
        // Otherwise a worker would reach the direct path of add_exception_constraint and fail its
        // single-thread check.
        start_queueing_constraints();
        RTM_FLOW_STATE::set_multi_threaded(true);
    } else {
        // Without queueing, handle inserts into the graph from inside the same parallel_for, so
        // this mode relies on the claim to keep that loop to one thread.
        claim.start();
    }
    const uint32_t num_edges = m_dual_graph.get_num_edges();
    auto handle = [&](uint32_t id) {
        const RDG_EDGE &e = m_dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        // The slot id is the id of its anchor node in the netlist view.
        const RNL_NODE node = view->get_node(static_cast<int>(e.get_hipi_slot_id()));
        // Sites in the default subdomain, and slots without a node in the view, get no exception
        // edges.
        if (node.is_null() || !rnl_node_is_in_non_default_subdomain(node, *view))
            return;
        const RDG_NODE_ID s = e.get_src_node_id();
        const RDG_NODE_ID t = e.get_dst_node_id();
        RTM_CHECK_TEXT(s != RDG_INVALID_NODE_ID, "src_rdg_node_id != RDG_INVALID_NODE_ID");
        RTM_CHECK_TEXT(t != RDG_INVALID_NODE_ID, "dst_rdg_node_id != RDG_INVALID_NODE_ID");
        rtm_dbg_print("added exception constraint %d -> %d", s, t);
        rtm_dbg_print("added exception constraint %d -> %d", t, s);
        // Both directions carry the same dual-graph edge id, so the last argument is what tells
        // them apart in the edge info: 0 for source to destination, 1 for the reverse.
        add_exception_constraint(static_cast<uint32_t>(s), static_cast<uint32_t>(t), e.get_id(), 0);
        add_exception_constraint(static_cast<uint32_t>(t), static_cast<uint32_t>(s), e.get_id(), 1);
    };
    try {
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, num_edges, 1), [&](const tbb::blocked_range<uint32_t> &r) {
            for (uint32_t id = r.begin(); id != r.end(); ++id)
                handle(id);
        });
    } catch (...) {
        // The flag is static state of the flow, so it would outlive this call. It has to be
        // cleared before the exception leaves, or later direct insertions would fail their
        // single-thread check.
        if (parallel)
            RTM_FLOW_STATE::set_multi_threaded(false);
        throw;
    }
    if (parallel) {
        // parallel_for returns only after its workers have finished, so the queue is complete
        // here. The flag is cleared first because the flush changes the graph from this one
        // thread.
        RTM_FLOW_STATE::set_multi_threaded(false);
        uint64_t counter = 0;
        add_queued_constraints_non_timing(counter);
    }
}

// ---------------------------------------------------------------------------------------------
// RAM/DSP bounded constraints

int32_t RTM_CONSTRAINT_GRAPH::get_dont_care_depth(RDG_NODE_ID start, bool forward, const RTM_FLOW_STATE &flow_state,
                                                  std::set<uint32_t> &visited) const
{
    return get_dont_care_depth(start, forward, flow_state.power_up_map(), visited);
}

// Searches outwards from start and returns how many don't-care registers were crossed when the
// first register that does care is met. INT_MAX means none was met within the depth limit. With
// start -> don't care -> don't care -> care, the nodes get depths 0, 1 and 2 and the result is 2;
// with a limit of 2 the last node is not expanded and the result is INT_MAX.
int32_t RTM_CONSTRAINT_GRAPH::get_dont_care_depth(RDG_NODE_ID start, bool forward, const RTM_POWER_UP_MAP *power_up_map,
                                                  std::set<uint32_t> &visited) const
{
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr_of(m_dual_graph);
    const bool verbose = RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE;
    const bool cache = RTM_CFG::RTM_RAM_DSP_CACHE_DONT_CARE_NODES;
    const int32_t max_depth = RTM_CFG::RTM_RAM_DSP_BOUNDED_SEARCH_DEPTH;
    std::map<uint32_t, int32_t> depth_of;
    std::deque<uint32_t> queue;
    std::vector<uint32_t> depth0_nodes;
    depth_of[static_cast<uint32_t>(start)] = 0;
    queue.push_back(static_cast<uint32_t>(start));
    while (!queue.empty()) {
        const uint32_t x = queue.front();
        queue.pop_front();
        auto found = depth_of.find(x);
        RTM_CHECK_TEXT(found != depth_of.end(), "visited.exists(cur_node_id)");
        const int32_t d = found->second;
        // Nodes at the limit are not expanded, which bounds the cost of the search. Nodes in
        // visited were already shown by an earlier search to lead to no caring register, so a
        // start node found there gives INT_MAX at once.
        if (d >= max_depth || visited.count(x) != 0)
            continue;
        // Only depth-0 nodes qualify for the cache, because they were expanded with the full depth
        // budget. A node at depth 1 had one level less to spend, so finding nothing behind it
        // proves less than a search started there would.
        if (cache && d == 0)
            depth0_nodes.push_back(x);
        const RDG_NODE &node = m_dual_graph.get_node(static_cast<RDG_NODE_ID>(x));
        auto it = forward ? node.begin_out_edges(m_dual_graph) : node.begin_in_edges(m_dual_graph);
        auto end = forward ? node.end_out_edges(m_dual_graph) : node.end_in_edges(m_dual_graph);
        for (; it != end; ++it) {
            const RDG_EDGE &e = m_dual_graph.get_edge(*it);
            const uint32_t y = static_cast<uint32_t>(forward ? e.get_dst_node_id() : e.get_src_node_id());
            const int slot_id = static_cast<int>(e.get_hipi_slot_id());
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
            if (verbose)
                rtm_dbg_print(forward ? "Visiting (fwd) slot (%d)%s" : "Visiting (bwd) slot (%d)%s", slot_id,
                              slot.get_string(mgr).c_str());
            const RTM_NODE_TYPE type = slot.get_type();
            // Input-terminal and RE slots are crossed at no cost, so the neighbour keeps depth d.
            // Slot types matched by neither branch, buried registers among them, end the path.
            if (type == RTM_NODE_TYPE_ITERM || type == RTM_NODE_TYPE_RE) {
                if (depth_of.emplace(y, d).second)
                    queue.push_back(y);
            } else if (type == RTM_NODE_TYPE_FF || slot.is_hipi_pre_placed()) {
                // The default iterator stands in when there is no map. The check tests the map
                // pointer first, so that iterator is never compared with end(). A register reached
                // by the search must have an entry in the map.
                auto pu = power_up_map ? power_up_map->find(static_cast<uint32_t>(slot_id)) : RTM_POWER_UP_MAP::const_iterator();
                RTM_CHECK_TEXT(power_up_map != nullptr && !power_up_map->empty() && pu != power_up_map->end(),
                               "Failed to find reg powers_up state for slot!");
                // This register cares about its power-up value, so d counts only the don't-care
                // registers crossed before it. A caring register right next to start gives 0.
                if (!pu->second.m_dont_care)
                    return d;
                // emplace refuses a node that already has a depth, so its first depth stands and
                // each node is queued once. That is also what ends the search on a graph with
                // loops.
                if (depth_of.emplace(y, d + 1).second)
                    queue.push_back(y);
            }
        }
    }
    // Reached only when the search ran out without meeting a caring register. The early return
    // above skips this step, since nodes of a successful search must not be remembered as dead
    // ends.
    if (cache)
        visited.insert(depth0_nodes.begin(), depth0_nodes.end());
    return INT_MAX;
}

void RTM_CONSTRAINT_GRAPH::add_ram_dsp_bounded_constraints(const RTM_FLOW_STATE &flow_state)
{
    add_ram_dsp_bounded_constraints(flow_state.power_up_map());
}

// For each buried block register that is not pinned, measures the don't-care depth forwards from
// the edge's destination and backwards from its source, and turns each finite depth into a bound
// on that node.
void RTM_CONSTRAINT_GRAPH::add_ram_dsp_bounded_constraints(const RTM_POWER_UP_MAP *power_up_map)
{
    GEN_PROFILER profiler("RTM", "add_ram_dsp_bounded_constraints");
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr_of(m_dual_graph);
    // The two directions need separate visited sets: a node with no caring register ahead of it
    // may still have one behind it.
    std::set<uint32_t> seen, fwd_visited, bwd_visited;
    const uint32_t num_edges = m_dual_graph.get_num_edges();
    for (uint32_t id = 0; id < num_edges; ++id) {
        const RDG_EDGE &e = m_dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        const int slot_id = static_cast<int>(e.get_hipi_slot_id());
        // A don't-touch site is already held in place, so no search is spent on it.
        if (m_dont_touch_mgr != nullptr && m_dont_touch_mgr->is_slot_dont_touch(slot_id))
            continue;
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
        if (slot.get_type() != RTM_NODE_TYPE_BURIED)
            continue;
        const uint32_t u = static_cast<uint32_t>(e.get_src_node_id());
        const uint32_t v = static_cast<uint32_t>(e.get_dst_node_id());
        int32_t f = -1;
        // A value of -1 means that the node was already in seen and no search was run. Like
        // INT_MAX, it adds no bound.
        if (seen.insert(v).second)
            f = get_dont_care_depth(static_cast<RDG_NODE_ID>(v), true, power_up_map, fwd_visited);
        // The forward depth is passed negated and the backward depth below as it is: a depth of 2
        // becomes -2 here and 2 there. A depth of 0 is a real result and gives a bound of 0,
        // unlike -1 and INT_MAX.
        if (f != -1 && f != INT_MAX)
            add_bounded_constraint(static_cast<RDG_NODE_ID>(v), false, -f, -1, -1);
        int32_t b = -1;
        if (seen.insert(u).second)
            b = get_dont_care_depth(static_cast<RDG_NODE_ID>(u), false, power_up_map, bwd_visited);
        if (b != -1 && b != INT_MAX)
            add_bounded_constraint(static_cast<RDG_NODE_ID>(u), true, b, -1, -1);
        if (RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE)
            rtm_dbg_print("Dont Care depth for slot (%d)%s is forward %d, backward %d", slot_id,
                          slot.get_string(mgr).c_str(), f, b);
    }
}

// ---------------------------------------------------------------------------------------------
// Fast Forward records

void RTM_CONSTRAINT_GRAPH::add_ffc_edge(RBF_EDGE *edge, const std::vector<CDB_ATOM_NODE *> &atoms)
{
    RTM_CHECK_TEXT(edge != nullptr, "edge");
    // Recording the same edge again appends it to the list a second time, while its atoms are
    // merged into the entry kept under the edge id. The list holds plain pointers, so the edges
    // must outlive it.
    m_ffc_relaxed_edges.push_back(edge);
    m_ffc_edge_atoms[static_cast<uint32_t>(edge->get_id())].insert(atoms.begin(), atoms.end());
}

void RTM_CONSTRAINT_GRAPH::record_broadcast_oterm(const CDB_ATOM_OTERM *oterm)
{
    RTM_CHECK_TEXT(oterm != nullptr && oterm->get_atom() != nullptr, "broadcast_oterm");
    // The terminal is stored by atom id, usage and literal index rather than by pointer, so the
    // record can be read without the terminal object.
    m_ffc_relaxed_broadcast_oterms.insert(
        std::make_tuple(static_cast<int64_t>(oterm->get_atom()->get_id()), static_cast<int32_t>(oterm->get_any_usage_as()),
                        static_cast<int32_t>(oterm->get_literal_index())));
}

// ---------------------------------------------------------------------------------------------
// Latency and add-pipelining constraints

bool RTM_CONSTRAINT_GRAPH::get_latency_group_of_edge(const RDG_EDGE &rdg_edge, const RTM_ZSF *zsf,
                                                     std::string &group) const
{
    // An edge counts as a group member only if it holds at least one register and its atom may be
    // modified. Without a ZSF there are no groups, and a missing slot manager is likewise answered
    // with false.
    if (rdg_edge.get_reg_count() < 1 || zsf == nullptr)
        return false;
    const RTM_HIPI_SLOT_MGR *mgr = m_dual_graph.get_hipi_slot_mgr();
    if (mgr == nullptr)
        return false;
    const CDB_ATOM_NODE *atom =
        mgr->get_slot_from_slot_id(static_cast<int>(rdg_edge.get_hipi_slot_id())).get_atom_node(*mgr);
    if (atom == nullptr || !atom->is_modifiable())
        return false;
    int32_t value = 0;
    // The value returned beside the group name is dropped. Both callers need only the name, as
    // add_latency_constraints works out the register count from the solution.
    return get_add_pipelining_group(zsf, atom->get_instance_name(), value, group);
}

// Chains the edges of each group so that their end nodes move together. With members 3, 8 and 11,
// edge 8 is tied to 3 and 11 to 8, which makes all three equal without tying every pair. No
// solution is needed, because no register count is set.
void RTM_CONSTRAINT_GRAPH::add_tied_latency_constraints(const RTM_ZSF *zsf)
{
    GEN_PROFILER profiler("RTM", "add_tied_latency_constraints");
    std::map<std::string, const RDG_EDGE *> last_of_group;
    const RTM_HIPI_SLOT_MGR *mgr = m_dual_graph.get_hipi_slot_mgr();
    auto path_of = [&](const RDG_EDGE &e) {
        return atom_path(mgr ? mgr->get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id())).get_atom_node(*mgr)
                             : nullptr);
    };
    const uint32_t num_edges = m_dual_graph.get_num_edges();
    for (uint32_t id = 0; id < num_edges; ++id) {
        const RDG_EDGE &p = m_dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        std::string group;
        if (!get_latency_group_of_edge(p, zsf, group))
            continue;
        auto found = last_of_group.find(group);
        if (found == last_of_group.end()) {
            last_of_group.emplace(group, &p);
            continue;
        }
        const RDG_EDGE *q = found->second;
        RTM_CHECK_TEXT(q != nullptr, "prev_edge != nullptr");
        rtm_dbg_print("Tying registers in group %s for %s and %s", group.c_str(), path_of(p).c_str(),
                      path_of(*q).c_str());
        const uint32_t sp = static_cast<uint32_t>(p.get_src_node_id()), dp = static_cast<uint32_t>(p.get_dst_node_id());
        const uint32_t sq = static_cast<uint32_t>(q->get_src_node_id()), dq = static_cast<uint32_t>(q->get_dst_node_id());
        // Four zero-weight edges make the two sources equal and the two destinations equal. Both
        // ends are needed: if only one end were tied, the two edges could still gain different
        // numbers of registers.
        add_direct_edge(sq, sp, 0, RBF_EDGE::LATENCY, q->get_id(), p.get_id());
        add_direct_edge(sp, sq, 0, RBF_EDGE::LATENCY, p.get_id(), q->get_id());
        add_direct_edge(dq, dp, 0, RBF_EDGE::LATENCY, q->get_id(), p.get_id());
        add_direct_edge(dp, dq, 0, RBF_EDGE::LATENCY, p.get_id(), q->get_id());
        // The current edge becomes the end of the chain, so the next member is tied to it and not
        // to the first one.
        found->second = &p;
    }
}

// Fixes each group at one register change taken from an existing solution: the largest change
// among its edges. The first loop finds that maximum, and edges are added only afterwards, since a
// later member may still raise it.
void RTM_CONSTRAINT_GRAPH::add_latency_constraints(const RTM_RETIMING_SOLUTION *current_solution, const RTM_ZSF *zsf)
{
    GEN_PROFILER profiler("RTM", "add_latency_constraints");
    struct ENTRY
    {
        int32_t max = 0;
        std::vector<const RDG_EDGE *> edges;
    };
    ZTL_HASH_LITE<std::string, ENTRY> groups;
    const uint32_t num_edges = m_dual_graph.get_num_edges();
    for (uint32_t id = 0; id < num_edges; ++id) {
        const RDG_EDGE &e = m_dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        std::string group;
        if (!get_latency_group_of_edge(e, zsf, group))
            continue;
        // The solution is required only once a group member turns up, so a design without groups
        // may pass null.
        RTM_CHECK_TEXT(current_solution != nullptr, "current_solution != nullptr");
        // The change on an edge is the destination's value minus the source's. With 1 at the
        // source and 3 at the destination, the edge gains 2 registers.
        const int32_t d = (*current_solution)[static_cast<size_t>(e.get_dst_node_id())] -
                          (*current_solution)[static_cast<size_t>(e.get_src_node_id())];
        auto found = groups.find(group);
        if (found == groups.end()) {
            ENTRY entry;
            // The first member sets the maximum directly instead of being compared with the
            // initial 0. A group with changes -2 and -1 therefore ends at -1, not at 0.
            entry.max = d;
            entry.edges.push_back(&e);
            groups.insert(group, entry);
        } else {
            found->second.max = std::max(found->second.max, d);
            found->second.edges.push_back(&e);
        }
    }
    for (const auto &g : groups) {
        const int32_t l = g.second.max;
        rtm_dbg_print("Setting number of additional registers to %d for group %s", l, g.first.c_str());
        RTM_LATENCY_GROUP record;
        record.original_num_additional_reg = l;
        for (const RDG_EDGE *e : g.second.edges) {
            const uint32_t u = static_cast<uint32_t>(e->get_src_node_id());
            const uint32_t v = static_cast<uint32_t>(e->get_dst_node_id());
            // The weights l and -l on opposing edges leave exactly l as the difference. If the
            // group's changes are 1 and 2, l is 2 and the first edge is also brought up to 2.
            RBF_EDGE *fwd = add_direct_edge(u, v, l, RBF_EDGE::LATENCY, e->get_id(), -1);
            // The reverse weight has to fit a short. It is large only when l is strongly negative:
            // l = -40000 would need 40000, above the limit of 32767.
            RTM_CHECK_TEXT(-l <= SHRT_MAX, "weight <= SHRT_MAX");
            RBF_EDGE *rev = nullptr;
            add_non_timing_edge(v, u, -l, RBF_EDGE::LATENCY, e->get_id(), -1, &rev);
            // The record holds the edges in pairs, forward then reverse, for each member of the
            // group.
            record.edges.push_back(fwd);
            record.edges.push_back(rev);
        }
        // A group name that is already in the map keeps its earlier record, including the original
        // register count.
        if (m_latency_constraints_map.find(g.first) == m_latency_constraints_map.end())
            m_latency_constraints_map.insert(g.first, record);
    }
}

// Gives all nodes of one variable-latency type the same retiming value. The first node found of
// each type is the anchor and later ones are tied to it: with input nodes 4, 9 and 13, both 9 and
// 13 are tied to 4.
void RTM_CONSTRAINT_GRAPH::add_domain_latency_constraints()
{
    if (!RTM_CFG::RTM_ADD_DOMAIN_LATENCY_CONSTRAINTS)
        return;
    RDG_NODE_ID anchors[2] = {RDG_INVALID_NODE_ID, RDG_INVALID_NODE_ID};
    const RDG_VLAT_TYPE types[2] = {IN_VLAT, OUT_VLAT};
    for (const RDG_NODE &node : m_dual_graph.get_nodes()) {
        for (int k = 0; k < 2; ++k) {
            // The two types are tested independently and have separate anchors, so input and
            // output nodes are not tied to each other unless one node is of both types.
            if (!node.is_variable_latency_type(types[k]))
                continue;
            if (anchors[k] == RDG_INVALID_NODE_ID) {
                // The anchor gets no edge of its own, so a type with a single node adds no
                // constraint.
                anchors[k] = node.get_id();
                continue;
            }
            const uint32_t a = static_cast<uint32_t>(anchors[k]);
            const uint32_t n = static_cast<uint32_t>(node.get_id());
            add_direct_edge(a, n, 0, RBF_EDGE::LATENCY, -1, -1);
            add_direct_edge(n, a, 0, RBF_EDGE::LATENCY, -1, -1);
        }
    }
}

// Atom/timing-netlist mismatch search and repair (see the header).
#include "netlist/rtm_tdb_atom_mismatch.h"
#include "graphs/rtm_constraint_graph.h"

#include <atomic>
#include <cstdarg>
#include <deque>
#include <string>
#include <unordered_set>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/stl_sprintf.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/put/put_processor_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_switches.h"
#include "device/rtm_clock_map.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_ea_traversal.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_rnl_netlist.h"

namespace {

// Finds atom inputs whose connection in the atom netlist has no matching path in the timing
// netlist, and compensates in the constraint graph by tying dual-graph nodes together or marking
// them don't-touch. find_and_fix_mismatches runs check_atom_mismatches over the collected atoms;
// that classifies the inputs, repairs the mismatched ones, and then ties the nodes of register or
// block atoms to one another. On the way, a timing node is translated to its RNL node and from
// there to a dual-graph node and edge, with -1 meaning that there is none. Atoms may be handled on
// several threads, so the warning counters are atomic, and in parallel mode constraints are queued
// and added after the loop.
constexpr int PORT_CARRY_IN = DB_IPORT_CARRY_IN; // 2
constexpr int PORT_CARRY_OUT = DB_OPORT_CARRY_OUT; // 0
constexpr int PORT_LUTRAM_DATA_IN = 83;
constexpr int PORT_CARRY_OUT_ALT = 252;
constexpr int PORT_CARRY_IN_ALT = 273;
constexpr int FANIN_KIND_SYNCH = 1;
constexpr int FANIN_KIND_ASYNCH_COMB = 2;
// The kinds combine as bits: 3 is 1 | 2, so this one covers both synchronous and asynchronous or
// combinational fan-in.
constexpr int FANIN_KIND_ALL = 3;
// Bounds the breadth-first search of find_rdg_node_in_fanin_cone; the direct sources of the start
// atom do not count towards it.
constexpr int FANIN_CONE_LIMIT = 100;
constexpr int DT_REASON_DUAL_CLOCK_RAM = 19;
constexpr int DT_REASON_DUAL_CLOCK_BLOCK = 21;

bool verbose() { return RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_VERBOSE; }
bool extra_verbose() { return RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_EXTRA_VERBOSE; }
bool report_only() { return RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_REPORT_ONLY; }

// The arguments are evaluated only when the switch is on, so the name strings built in the calls
// cost nothing in a quiet run. For the same reason an argument must not have a side effect the
// algorithm needs. The do/while wrapper lets the macro stand as one statement in an unbraced if or
// else.
#define MM_V(...)                                                                                                      \
    do {                                                                                                               \
        if (verbose())                                                                                                 \
            rtm_dbg_print(__VA_ARGS__);                                                                                \
    } while (0)
#define MM_XV(...)                                                                                                     \
    do {                                                                                                               \
        if (extra_verbose())                                                                                           \
            rtm_dbg_print(__VA_ARGS__);                                                                                \
    } while (0)

bool parallel_pass_on()
{
    // Read once, on the first call, and then kept for the life of the process; a later change of
    // the setting has no effect. Initialisation of a function-local static is thread-safe, which
    // matters for the two switches below, as they are read from inside the parallel loop.
    static const bool s_on = cfg_is_on("rtm_parallel_find_and_fix_mismatches", true);
    return s_on;
}

bool tie_failure_dt_on()
{
    static const bool s_on = cfg_is_on("rtm_tdb_atom_edge_mismatch_constraints_tie_failure_dt", true);
    return s_on;
}

bool clock_invert_check_on()
{
    static const bool s_on = cfg_is_on("rtm_tdb_atom_clock_invert_mismatch", true);
    return s_on;
}

// Per-kind counters of the message limit, and per-kind totals.
std::atomic<int> s_limit_counters[RTM_MISMATCH_WARN_COUNT];
// Counted apart from the limit counters, because a total must also grow when nothing is printed.
std::atomic<int> s_totals[RTM_MISMATCH_WARN_COUNT];

// A counted warning: printed while its kind's counter is at most 10 (with the limit enforced).
void counted_warning(RTM_MISMATCH_WARNING kind, int line, const std::string &text)
{
    // The total is raised before the log check, so rtm_mismatch_warning_count does not depend on
    // whether debug logs are written.
    ++s_totals[kind];
    if (!rtm_dbg_should_write_debug_logs())
        return;
    // With the limit enforced the counter is raised first, so the first message sees 1, the tenth
    // sees 10 and is followed by the limit notice, and the eleventh sees 11 and is dropped.
    // Without enforcement the counter is just read; starting from 0 it stays there and all
    // messages are printed.
    const int count = RTM_CFG::RTM_DBG_MSG_LIMIT_ENFORCED ? ++s_limit_counters[kind] : s_limit_counters[kind].load();
    if (count <= 10)
        rtm_dbg_print("%s", text.c_str());
    if (count == 10)
        rtm_dbg_print("WARNING: message limit (%d) reached for %s, %d", 10, "rtm_tdb_atom_mismatch", line);
}

void internal_warning(int line, const std::string &text)
{
    rtm_internal_warning("rtm_tdb_atom_mismatch", line, "%s", text.c_str());
}

// The RNL view belongs to the slot manager and is reached through it, so node ids, slot ids and
// keeper types used here all refer to the same netlist.
const RTM_RNL_NETLIST &view_of(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx) { return *ctx.hipi_slot_mgr->get_rnl_netlist(); }

RNL_NODE rnl_of(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node)
{
    return node ? view_of(ctx).get_rnl_node_of_tdb_node(node) : RNL_NODE();
}

// The timing node an RNL node stands for (null for an engine node that mirrors none).
TDB_NODE *tdb_of(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RNL_NODE node)
{
    // A null RNL node is filtered out here, so callers may pass the result of a failed lookup
    // straight in.
    return node.is_null() ? nullptr : view_of(ctx).get_tdb_node(node);
}

bool is_keeper_site(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RNL_NODE node)
{
    // Any type other than UNKNOWN makes the node a keeper site. Such a node is represented in the
    // dual graph by the edge of its slot, while other nodes are looked up in node_map.
    return ctx.hipi_slot_mgr->get_node_type(node.get_id()) != RTM_NODE_TYPE_UNKNOWN;
}

// The dual-graph edge of a keeper site's slot; -1 when the slot has none.
RDG_EDGE_ID slot_edge_of(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RNL_NODE keeper)
{
    const RNL_NODE anchor = ctx.hipi_slot_mgr->get_anchor_of_keeper_site(keeper);
    if (anchor.is_null())
        return -1;
    return ctx.dual_graph->get_rdg_edge_id_of_slot_id(anchor.get_id());
}

int node_map_entry(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RNL_NODE node)
{
    // The id is checked against the size of the map, so a missing map and a node outside its range
    // both give -1, the same answer as a node mapped to nothing.
    const int id = node.get_id();
    if (!ctx.node_map || id < 0 || static_cast<size_t>(id) >= ctx.node_map->size())
        return -1;
    return (*ctx.node_map)[static_cast<size_t>(id)];
}

// Translates an RNL node to a dual-graph node. A keeper site sits on an edge and thus has two
// candidate nodes: from_src picks the one at the edge's source, otherwise the destination is
// taken. For a slot edge 4 -> 9 the result is 4 with from_src and 9 without. For a node that is
// not a keeper from_src has no influence.
RDG_NODE_ID rdg_node_of_rnl_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RNL_NODE node, bool from_src)
{
    if (node.is_null())
        return -1;
    if (is_keeper_site(ctx, node)) {
        const RDG_EDGE_ID e = slot_edge_of(ctx, node);
        if (e < 0)
            return -1;
        const RDG_EDGE &edge = ctx.dual_graph->get_edge(e);
        return from_src ? edge.get_src_node_id() : edge.get_dst_node_id();
    }
    return node_map_entry(ctx, node);
}

bool is_oterm_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RNL_NODE node)
{
    const TDB_NODE *t = tdb_of(ctx, node);
    return t && t->get_oterm();
}

bool has_vlat_flag(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RDG_NODE_ID n)
{
    // The range check lets callers pass -1, which counts as not flagged.
    return n >= 0 && ctx.dual_graph->get_node(n).m_vlat_types != 0;
}

std::string tdb_name(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *n)
{
    return n ? tdb_node_name(n, ctx.tdb_netlist) : std::string("<none>");
}

std::string atom_name(const CDB_ATOM_NODE *a) { return a ? a->get_string_hpath() : std::string("<none>"); }

const char *iport(const CDB_ATOM_ITERM *t) { return dsym_enum_to_string(t->get_port_type()); }
const char *oport(const CDB_ATOM_OTERM *t) { return t ? dsym_enum_to_string(t->get_port_type()) : "<none>"; }

// The keeper node of the slot of a dual-graph edge, by name.
std::string slot_node_name(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RDG_EDGE_ID e)
{
    if (e < 0 || !ctx.dual_graph->is_valid_edge_id(e))
        return "<none>";
    // UINT32_MAX is the value of an edge that carries no slot; it has to be tested before the cast
    // to int below, which would turn it into a node index.
    const uint32_t slot = ctx.dual_graph->get_edge(e).get_hipi_slot_id();
    if (slot == UINT32_MAX)
        return "<none>";
    const RNL_NODE anchor = view_of(ctx).get_node(static_cast<int>(slot));
    if (anchor.is_null())
        return "<none>";
    RNL_NODE keeper = ctx.hipi_slot_mgr->get_keeper_site_of_anchor(anchor);
    // Without a keeper site the anchor itself supplies the name, so the message still points at a
    // place in the netlist.
    if (keeper.is_null())
        keeper = anchor;
    return rnl_node_name(keeper, view_of(ctx));
}

TDB_NODE *live_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, int id)
{
    TDB_NODE *n = ctx.tdb_netlist->get_live_node(id);
    // The ids come from a cell's own pin lists, so a dead node here means that the cell and the
    // netlist disagree, and the check reports it instead of passing null on.
    RTM_CHECK_TEXT(n != nullptr, "tdb_node");
    return n;
}

TDB_NETLIST_CELL *cell_of(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom)
{
    return ctx.tdb_netlist->get_cell_from_atom_id(atom->get_id());
}

// Cut edges and edges flagged as SCC are not followed, so the connectivity walk of buried nodes
// does not count a path that exists only through them.
bool edge_followed(const TDB_EDGE *e) { return !e->is_cut() && (e->get_flags() & TDB_EDGE_FLAG_SCC) == 0; }

bool tdb_has_fanout(const TDB_NODE *n) { return !n->fanout_edges_empty(); }

// Tie or, with rtm_dt_not_tie at the places that allow it, a constant don't-touch of both.
void constant_dt(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RDG_NODE_ID n)
{
    // Both guards sit here so that callers need not repeat them: in report-only mode nothing is
    // changed, and a node id of -1 is dropped.
    if (report_only() || n < 0)
        return;
    // The node is recorded in two places, as don't-touch with the manager and as unmovable in the
    // constraint graph; the two belong together and should be kept in step.
    ctx.dont_touch_mgr->add_rdg_node_dont_touch_bit34(n);
    ctx.constraint_graph->add_node_unmovable_constraint(n);
}

// Central place for ties between two dual-graph nodes, with the edges ea and eb saying where on
// each node the tie applies. In report-only mode it does nothing. When the caller permits it and
// rtm_dt_not_tie is set, both nodes are pinned instead of tied, and the edges are then not used.
void tie(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RDG_NODE_ID a, RDG_NODE_ID b, RDG_EDGE_ID ea, RDG_EDGE_ID eb,
         bool dt_not_tie_allowed)
{
    if (report_only())
        return;
    if (dt_not_tie_allowed && RTM_INI::rtm_dt_not_tie) {
        constant_dt(ctx, a);
        constant_dt(ctx, b);
        return;
    }
    ctx.constraint_graph->add_zero_weight_tie(a, b, ea, eb);
}

CDB_ATOM_NODE *source_atom(const CDB_ATOM_OTERM *o) { return o ? o->get_atom() : nullptr; }

} // namespace

// ---------------------------------------------------------------- mapping

RDG_NODE_ID rtm_mismatch_rdg_node_of_tdb_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node,
                                              bool from_src)
{
    // A timing node without an RNL node gives -1, just like an RNL node without a dual-graph node,
    // so callers cannot tell the two cases apart.
    const RNL_NODE n = rnl_of(ctx, node);
    return n.is_null() ? -1 : rdg_node_of_rnl_node(ctx, n, from_src);
}

// Walks backwards from the node, one step at a time, until a source has a dual-graph node. Only
// the first fan-in edge of a node is followed, so this traces one path and not the whole cone. It
// gives up with -1 at a node without fan-in, at an atom output that has no dual-graph node, or on
// meeting a node again.
RDG_NODE_ID nearest_source_rdg_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node)
{
    const RTM_RNL_NETLIST &view = view_of(ctx);
    RNL_NODE n = rnl_of(ctx, node);
    std::unordered_set<int> visited;
    // Inserting into visited is also the loop test: a node met for the second time ends the walk,
    // which keeps a combinational loop from running forever.
    while (!n.is_null() && visited.insert(n.get_id()).second) {
        auto it = view.begin_fanin(n);
        if (it == RNL_EDGE_ITERATOR())
            return -1;
        const RNL_NODE src = view.get_src_node(*it);
        if (src.is_null())
            return -1;
        // The source's own node is tried before the output test below, so an atom output that does
        // have a dual-graph node is still accepted.
        const RDG_NODE_ID r = rdg_node_of_rnl_node(ctx, src, true);
        if (r != -1)
            return r;
        if (is_oterm_node(ctx, src))
            return -1;
        n = src;
    }
    return -1; // a combinational loop without RDG node
}

// Returns one edge touching the node, for ties where no exact slot edge is known. With prefer_out
// an outgoing edge wins if there is one, otherwise an incoming edge is tried first; the other
// direction serves as fallback. A node with in edge 3 and no out edge gives 3 either way, and an
// isolated node or a negative id gives -1.
RDG_EDGE_ID first_adjacent_rdg_edge(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RDG_NODE_ID id, bool prefer_out)
{
    if (id < 0)
        return -1;
    const RTM_DUAL_GRAPH &g = *ctx.dual_graph;
    const RDG_NODE &n = g.get_node(id);
    if ((prefer_out && !n.out_edges_empty()) || n.in_edges_empty())
        return n.out_edges_empty() ? -1 : *n.begin_out_edges(g);
    return *n.begin_in_edges(g);
}

namespace {

// Depth-first search inside one cell for the slot edge that borders dual-graph node n. Going
// forward the edge must start at n, going backward it must end there. The starting node itself is
// not tested, just its neighbours onward. The visited set is shared by the whole recursion, so a
// new search needs a fresh one.
RDG_EDGE_ID find_slot_edge_in_cell(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RNL_NODE node, RDG_NODE_ID n,
                                   bool forward, std::unordered_set<int> &visited)
{
    if (!visited.insert(node.get_id()).second)
        return -1;
    const RTM_RNL_NETLIST &view = view_of(ctx);
    const TDB_NODE *own = tdb_of(ctx, node);
    const int cell = own ? own->get_cell_id() : TDB_ILLEGAL_ID;
    auto step = [&](RNL_NODE next) -> RDG_EDGE_ID {
        RTM_CHECK_TEXT(!next.is_null(), "next_node");
        const TDB_NODE *t = tdb_of(ctx, next);
        // Leaving the cell ends this branch. A start node that has no timing node has no known
        // cell either, and then all its neighbours are refused.
        if (!t || cell == TDB_ILLEGAL_ID || t->get_cell_id() != cell)
            return -1;
        if (is_keeper_site(ctx, next)) {
            const RDG_EDGE_ID e = slot_edge_of(ctx, next);
            if (e >= 0) {
                const RDG_EDGE &edge = ctx.dual_graph->get_edge(e);
                if ((forward ? edge.get_src_node_id() : edge.get_dst_node_id()) == n)
                    return e;
                // A keeper with a slot edge is a border: if its edge does not touch n on the
                // wanted side, the search must not pass through it to a slot lying further on. A
                // keeper without a slot edge is walked through like any other node.
                return -1;
            }
        }
        return find_slot_edge_in_cell(ctx, next, n, forward, visited);
    };
    if (forward) {
        for (RNL_EDGE e : view.fanout_edges(node)) {
            const RDG_EDGE_ID r = step(view.get_dst_node(e));
            if (r != -1)
                return r;
        }
    } else {
        for (RNL_EDGE e : view.fanin_edges(node)) {
            const RDG_EDGE_ID r = step(view.get_src_node(e));
            if (r != -1)
                return r;
        }
    }
    return -1;
}

} // namespace

// Picks the edge of rdg_node at which a tie for this pin should act. First choice is a slot edge
// found inside the pin's own cell. Next comes an edge that passes the slot test below, then simply
// the first edge in the preferred direction. Outputs prefer incoming edges and the other kinds
// prefer outgoing ones. The node id must be valid and must have at least one edge, otherwise the
// closing check fails; a null timing node just skips the first stage.
RDG_EDGE_ID choose_rdg_edge(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node, RDG_NODE_ID rdg_node,
                            int term_kind)
{
    const RTM_DUAL_GRAPH &g = *ctx.dual_graph;
    if (node) {
        const RNL_NODE n = rnl_of(ctx, node);
        if (!n.is_null()) {
            std::unordered_set<int> visited;
            RDG_EDGE_ID e = find_slot_edge_in_cell(ctx, n, rdg_node, term_kind != RTM_MISMATCH_TERM_OUTPUT, visited);
            if (e == -1 && term_kind == RTM_MISMATCH_TERM_BURIED) {
                // The backward search needs its own set, since the forward one has already marked
                // the start node and would make this call return -1 at once.
                std::unordered_set<int> visited2;
                e = find_slot_edge_in_cell(ctx, n, rdg_node, false, visited2);
            }
            if (e != -1)
                return e;
        }
    }
    const RDG_NODE &rn = g.get_node(rdg_node);
    auto qualifies = [&](RDG_EDGE_ID e) {
        const uint32_t slot = g.get_edge(e).get_hipi_slot_id();
        if (slot == UINT32_MAX)
            return true;
        const uint8_t kind = ctx.hipi_slot_mgr->get_keeper_byte_of_anchor(static_cast<int>(slot));
        // Edges without a slot were accepted above; of the others, those whose anchor has the
        // keeper type RE are passed over in these two rounds. They can still be returned by the
        // fallback below when nothing else exists.
        return kind == RTM_NODE_TYPE_UNKNOWN || kind != RTM_NODE_TYPE_RE;
    };
    const bool out_first = term_kind != RTM_MISMATCH_TERM_OUTPUT;
    for (int pass = 0; pass < 2; ++pass) {
        // For an input out_first is true, so pass 0 scans the out edges and pass 1 the in edges.
        // For an output it is false, and the comparison reverses the order: in edges in pass 0,
        // out edges in pass 1.
        const bool outs = (pass == 0) == out_first;
        auto b = outs ? rn.begin_out_edges(g) : rn.begin_in_edges(g);
        auto e = outs ? rn.end_out_edges(g) : rn.end_in_edges(g);
        for (; b != e; ++b)
            if (qualifies(*b))
                return *b;
    }
    if (term_kind != RTM_MISMATCH_TERM_OUTPUT) {
        if (!rn.out_edges_empty())
            return *rn.begin_out_edges(g);
        RTM_CHECK_TEXT(!rn.in_edges_empty(), "!rdg_node.in_edges_empty()");
        return *rn.begin_in_edges(g);
    }
    if (!rn.in_edges_empty())
        return *rn.begin_in_edges(g);
    RTM_CHECK_TEXT(!rn.out_edges_empty(), "!rdg_node.out_edges_empty()");
    return *rn.begin_out_edges(g);
}

// Finds the dual-graph node and edge of a pin and records the pair in map. The result says whether
// a node was found, not whether the map grew: a pin whose edge is already in seen returns true
// without an entry. Callers wanting the pair regardless of earlier pins must pass an empty seen
// set, as tie_timing_nodes does.
bool find_rdg_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node, int term_kind,
                   RTM_RDG_NODE_TO_EDGE_MAP &map, RTM_RDG_EDGE_SET &seen)
{
    MM_XV("          Finding rdg node for %s (type %d)", tdb_name(ctx, node).c_str(), term_kind);
    RNL_NODE n = rnl_of(ctx, node);
    if (n.is_null())
        return false;
    const RTM_RNL_NETLIST &view = view_of(ctx);
    if (!is_keeper_site(ctx, n) && node_map_entry(ctx, n) == -1) {
        const TDB_NODE *t = tdb_of(ctx, n);
        const CDB_ATOM_OTERM *o = t ? t->get_oterm() : nullptr;
        if (o && CUT_ATOM_UTIL::is_hipi_marked_reg(o->get_atom())) {
            // A marked register that has no dual-graph node of its own may be represented by what
            // feeds it. For a register or latch the synchronous fan-in is left out of the count,
            // for anything else all fan-in counts.
            const uint32_t kind = n.is_reg_or_latch() ? FANIN_KIND_ASYNCH_COMB : FANIN_KIND_ALL;
            auto it = view.begin_fanin(n, kind);
            if (it != RNL_EDGE_ITERATOR()) {
                const RNL_EDGE first = *it;
                // The source replaces the node only when there is exactly one such edge. With two
                // or more the choice would be arbitrary, so the original node is kept and the
                // normal lookup goes on.
                if (!(++it != RNL_EDGE_ITERATOR())) {
                    const RNL_NODE src = view.get_src_node(first);
                    if (!src.is_null())
                        n = src;
                }
            }
        }
    }
    RDG_NODE_ID rdg = -1;
    RDG_EDGE_ID edge = -1;
    if (!is_keeper_site(ctx, n)) {
        rdg = node_map_entry(ctx, n);
        // A node_map miss is handed to the general dual-graph lookup, whereas a hit still needs an
        // edge, which choose_rdg_edge selects. It is given the original timing node, even if n was
        // replaced by its source above.
        if (rdg == -1)
            rdg = rdg_get_rdg_node_of_rnl_node(*ctx.dual_graph, n, ctx.skip, edge);
        else
            edge = choose_rdg_edge(ctx, node, rdg, term_kind);
    } else {
        edge = slot_edge_of(ctx, n);
        if (edge >= 0) {
            const RDG_EDGE &e = ctx.dual_graph->get_edge(edge);
            if (term_kind == RTM_MISMATCH_TERM_INPUT || term_kind == RTM_MISMATCH_TERM_OUTPUT) {
                // For a keeper site the pin lies on the slot edge, and for cell inputs and outputs
                // the node behind the slot stands for it.
                rdg = e.get_dst_node_id();
            } else if (term_kind == RTM_MISMATCH_TERM_BURIED) {
                // A buried keeper is represented by the source node if nothing feeds that node,
                // and otherwise by the destination. With slot edge 4 -> 9, node 4 is taken when it
                // has no in edges, else 9.
                rdg = ctx.dual_graph->get_node(e.get_src_node_id()).in_edges_empty() ? e.get_src_node_id()
                                                                                      : e.get_dst_node_id();
            } else {
                RTM_CHECK_TEXT(false, "node_type == ::TDB_OPIN_TYPE");
            }
        }
    }
    if (rdg == -1) {
        MM_XV("            Failed to find rdg node for %s", tdb_name(ctx, node).c_str());
        return false;
    }
    // An edge is used once per seen set, so pins that share a slot do not give repeated entries.
    // Nodes with a vlat flag are exempt and are recorded even on a seen edge. An edge of -1 is not
    // put into seen, so pins without a known edge do not block one another.
    const bool was_seen = seen.count(edge) != 0;
    if (!was_seen || has_vlat_flag(ctx, rdg)) {
        map.emplace(rdg, edge);
        if (edge != -1) {
            MM_XV("            Found node %d, edge %d", rdg, edge);
            if (!seen.insert(edge).second)
                MM_XV("              (Already seen edge %d, but node %d is vlat)", edge, rdg);
        }
    } else {
        MM_XV("            Already seen edge %d; skipping node %d", edge, rdg);
    }
    return true;
}

// Looks for any dual-graph node that can stand for the atom when the exact pin has none. The order
// is inputs, buried nodes, outputs with inputs_first, and the reverse without it, so buried nodes
// come second either way. The first hit is returned, and an atom without a timing cell gives -1.
RDG_NODE_ID find_substitute_rdg_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom,
                                     bool inputs_first)
{
    const TDB_NETLIST_CELL *cell = cell_of(ctx, atom);
    if (!cell)
        return -1;
    auto by_rule = [&](const TDB_NODE *n) {
        const RNL_NODE r = rnl_of(ctx, n);
        if (r.is_null())
            return -1;
        if (is_keeper_site(ctx, r)) {
            const RDG_EDGE_ID e = slot_edge_of(ctx, r);
            // Buried nodes and outputs take the source side of a slot edge, while the inputs below
            // ask for the destination side.
            return e < 0 ? -1 : ctx.dual_graph->get_edge(e).get_src_node_id();
        }
        return node_map_entry(ctx, r);
    };
    auto inputs = [&]() -> RDG_NODE_ID {
        for (int id : cell->inputs()) {
            const TDB_NODE *n = live_node(ctx, id);
            MM_XV("          --> trying iterm %s", tdb_name(ctx, n).c_str());
            // A clock pin must not represent the atom: its node would belong to the clock and not
            // to the data path being tied.
            if (n->get_iterm() && CUT_ATOM_UTIL::is_iterm_clock(n->get_iterm())) {
                MM_XV("              skipping clock");
                continue;
            }
            const RDG_NODE_ID r = rtm_mismatch_rdg_node_of_tdb_node(ctx, n, false);
            if (r != -1)
                return r;
        }
        return -1;
    };
    auto outputs = [&]() -> RDG_NODE_ID {
        for (int id : cell->outputs()) {
            const TDB_NODE *n = live_node(ctx, id);
            MM_XV("          --> trying oterm %s", tdb_name(ctx, n).c_str());
            const RDG_NODE_ID r = by_rule(n);
            if (r != -1)
                return r;
        }
        return -1;
    };
    RDG_NODE_ID r = inputs_first ? inputs() : outputs();
    if (r != -1)
        return r;
    for (int id : cell->buried()) {
        const TDB_NODE *n = live_node(ctx, id);
        if (is_skipped_buried_node(ctx, n))
            continue;
        MM_XV("          --> trying buried %s", tdb_name(ctx, n).c_str());
        r = by_rule(n);
        if (r != -1)
            return r;
    }
    return inputs_first ? outputs() : inputs();
}

// Breadth-first search back through the atoms for the closest one that offers a dual-graph node.
// At most one node is inserted into out, because the search returns on the first hit; out stays as
// it was on failure. Duplicate atoms may be queued, but are dropped when taken off the queue.
void find_rdg_node_in_fanin_cone(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *start,
                                 bool inputs_first, std::set<RDG_NODE_ID> &out)
{
    std::deque<const CDB_ATOM_NODE *> queue{start};
    std::unordered_set<unsigned> visited;
    int counter = 0;
    while (!queue.empty()) {
        const CDB_ATOM_NODE *atom = queue.front();
        queue.pop_front();
        if (!visited.insert(atom->get_id()).second)
            continue;
        const RDG_NODE_ID r = find_substitute_rdg_node(ctx, atom, inputs_first);
        if (r != -1) {
            MM_XV("    Found rdg node %d", r);
            out.insert(r);
            return;
        }
        if (!atom->has_fanin()) {
            MM_XV("    Failed to find rdg set at %s", atom_name(atom).c_str());
            continue;
        }
        for (const CDB_ATOM_ITERM *t : atom->iterms()) {
            if (!rtm_iterm_source_has_non_constant_fanin(t) || rtm_is_clock_or_async_iterm(t))
                continue;
            // Reaching the limit stops further queueing, yet atoms already queued are still
            // examined. If the start atom has 4 usable inputs, those 4 are queued at no charge and
            // up to 100 more may follow from deeper levels.
            if (counter >= FANIN_CONE_LIMIT)
                break;
            if (atom != start)
                ++counter;
            const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
            RTM_CHECK_TEXT(src != nullptr, "oterm");
            RTM_CHECK_TEXT(src->get_atom() != nullptr, "src_atom");
            queue.push_back(src->get_atom());
        }
    }
    MM_V("Failed to recursively find rdg node for %s", atom_name(start).c_str());
}

// Collects the dual-graph nodes of a cell's inputs, buried nodes and outputs into three maps, and
// the distinct sources of its clock pins. The result is false if a register or block has a
// connected pin for which no node was found and none of the accepted exceptions applies. A missing
// cell yields true with empty maps. The maps may be partly filled when the result is false, and
// tie_atom_together uses them even then.
bool find_all_rdg_nodes_in_cell(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom,
                                RTM_RDG_NODE_TO_EDGE_MAP &in, RTM_RDG_NODE_TO_EDGE_MAP &buried,
                                RTM_RDG_NODE_TO_EDGE_MAP &out, std::set<const CDB_ATOM_OTERM *> &clocks)
{
    MM_XV("    Finding all rdg nodes in cell");
    const TDB_NETLIST_CELL *cell = cell_of(ctx, atom);
    if (!cell)
        return true;
    // One set serves all three groups, which makes the order matter: an edge claimed by an input
    // is not recorded again for a buried node or output, unless its node has a vlat flag.
    RTM_RDG_EDGE_SET seen;
    bool result = true;
    const bool reg_or_block = rtm_atom_is_reg_or_block(atom);
    for (int id : cell->inputs()) {
        const TDB_NODE *n = live_node(ctx, id);
        const CDB_ATOM_ITERM *t = n->get_iterm();
        if (t && CUT_ATOM_UTIL::is_iterm_clock(t)) {
            if (const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER))
                clocks.insert(src);
            continue;
        }
        if (t && rtm_is_async_clear_iterm(t))
            continue;
        // The lookup must come first in this condition because it also fills the map; the later
        // terms decide whether a failed lookup matters.
        if (!find_rdg_node(ctx, n, RTM_MISMATCH_TERM_INPUT, in, seen) && reg_or_block && t &&
            rtm_iterm_source_has_non_constant_fanin(t) && !cell_iterm_may_lack_rdg_node(n, t, atom)) {
            MM_V("        *** no rdg node, but iterm %s is connected", tdb_name(ctx, n).c_str());
            result = false;
        }
    }
    for (int id : cell->buried()) {
        const TDB_NODE *n = live_node(ctx, id);
        if (is_skipped_buried_node(ctx, n))
            continue;
        if (!find_rdg_node(ctx, n, RTM_MISMATCH_TERM_BURIED, buried, seen) && reg_or_block &&
            buried_node_is_connected(n)) {
            MM_V("        *** no rdg node, but buried %s is connected", tdb_name(ctx, n).c_str());
            result = false;
        }
    }
    for (int id : cell->outputs()) {
        const TDB_NODE *n = live_node(ctx, id);
        if (!find_rdg_node(ctx, n, RTM_MISMATCH_TERM_OUTPUT, out, seen) && reg_or_block &&
            rtm_oterm_is_connected(n->get_oterm()) && !is_carry_chain_to_dead_end(n)) {
            MM_V("        *** no rdg node, but oterm %s is connected", tdb_name(ctx, n).c_str());
            result = false;
        }
    }
    return result;
}

// ---------------------------------------------------------------- connectivity tests

namespace {

// Walks the fan-in backwards from an input looking for the given output. Atoms that are
// pass-through may be crossed; reaching the output of another kind of atom ends the search at this
// node.
bool iterm_reaches_oterm_rec(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RNL_NODE node, RNL_NODE target,
                             std::unordered_set<int> &visited)
{
    if (!visited.insert(node.get_id()).second)
        return false;
    const RTM_RNL_NETLIST &view = view_of(ctx);
    for (RNL_EDGE e : view.fanin_edges(node)) {
        const RNL_NODE src = view.get_src_node(e);
        if (src.is_null())
            continue;
        // The target is compared before the output test below, because the target is itself an
        // atom output and would otherwise be taken for the end of the search.
        if (src == target)
            return true;
        const TDB_NODE *t = tdb_of(ctx, src);
        if (t && t->get_oterm() && t->get_oterm()->get_atom() && !t->get_oterm()->get_atom()->is_pass_through())
            return false;
        if (iterm_reaches_oterm_rec(ctx, src, target, visited))
            return true;
    }
    return false;
}

// Forward search from a to b that passes only through nodes without an input or output terminal,
// that is, buried ones. The path thus stays inside the cell, and a route leading out and back in
// does not count.
bool tdb_path_exists_rec(const TDB_NODE *a, const TDB_NODE *b, std::unordered_set<int> &visited)
{
    if (!visited.insert(a->get_id()).second)
        return false; // guards against a cycle of buried nodes
    for (auto it = a->begin_fanout(); it != a->end_fanout(); ++it) {
        const TDB_NODE *d = (*it)->get_dst_node();
        if (!d)
            continue;
        if (d == b)
            return true;
        if (!d->get_iterm() && !d->get_oterm() && tdb_path_exists_rec(d, b, visited))
            return true;
    }
    return false;
}

// Tells whether a buried node leads to something truly connected in the given direction. A keeper
// counts at once, a terminal is judged by its connection in the atom netlist, and another buried
// node is searched in turn. The start node is not judged itself, which leaves its keeper status to
// the caller.
bool reaches_connected_rec(const TDB_NODE *n, bool forward, std::unordered_set<int> &visited)
{
    if (!visited.insert(n->get_id()).second)
        return false;
    auto answer = [&](const TDB_NODE *m) {
        if (!m)
            return false;
        if (m->is_keeper())
            return true;
        if (m->get_oterm())
            return rtm_oterm_is_connected(m->get_oterm());
        if (m->get_iterm())
            return rtm_iterm_source_has_non_constant_fanin(m->get_iterm());
        return reaches_connected_rec(m, forward, visited);
    };
    if (forward) {
        for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
            if (edge_followed(*it) && answer((*it)->get_dst_node()))
                return true;
    } else {
        // The backward scan starts at the synchronous edges, so fan-in that the node orders before
        // them is not looked at.
        for (auto it = n->begin_synch_edges(); it != n->end_fanin(); ++it)
            if (edge_followed(*it) && answer((*it)->get_src_node()))
                return true;
    }
    return false;
}

// Decides whether a buried node may be left out because it lies in a LAB location. Nodes that are
// not buried, and registers, are not skipped. The location comes from the slot manager, or else
// from the timing netlist; if neither knows it, the node is skipped when one of its fan-out nodes
// would be.
bool skipped_by_location(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *n, const HIPI::UTIL &util,
                         std::unordered_set<int> &visited)
{
    if (!visited.insert(n->get_id()).second)
        return false;
    if (!n->is_sta_type(TDB_STA_TYPE_BURIED) || n->is_reg())
        return false;
    DEV_GLOBAL_ID gid = DEV_ILLEGAL_GLOBAL_ID;
    const RNL_NODE r = rnl_of(ctx, n);
    if (!r.is_null())
        gid = ctx.hipi_slot_mgr->get_node_gid(r);
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
        gid = ctx.tdb_netlist->get_re_gid_for_node(n);
    // A known location settles the matter, whichever way it falls; the fan-out is consulted only
    // for nodes without one.
    if (gid != DEV_ILLEGAL_GLOBAL_ID)
        return util.get_hipi_loc_type(gid) == HIPI::HIPI_LOC_LAB;
    for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
        if (const TDB_NODE *d = (*it)->get_dst_node(); d && skipped_by_location(ctx, d, util, visited))
            return true;
    return false;
}

const HIPI::UTIL &hipi_util(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx)
{
    if (ctx.hipi_util)
        return *ctx.hipi_util;
    // When the context supplies no utility object, each thread builds its own on first use, so the
    // parallel loop does not share one between threads.
    thread_local HIPI::UTIL s_util;
    return s_util;
}

} // namespace

bool iterm_reaches_oterm(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *iterm_node,
                         const TDB_NODE *oterm_node)
{
    RTM_CHECK_TEXT(iterm_node != nullptr, "iterm_tdb_node");
    RTM_CHECK_TEXT(oterm_node != nullptr, "oterm_tdb_node");
    const RNL_NODE i = rnl_of(ctx, iterm_node);
    const RNL_NODE o = rnl_of(ctx, oterm_node);
    if (i.is_null() || o.is_null())
        return false;
    std::unordered_set<int> visited;
    // Runs on the RNL view, so a pin missing there counts as unreachable and makes classify_iterm
    // go on to its later tests.
    return iterm_reaches_oterm_rec(ctx, i, o, visited);
}

bool tdb_path_exists(const TDB_NODE *from, const TDB_NODE *to)
{
    RTM_CHECK_TEXT(from != nullptr, "iterm_tdb_node");
    RTM_CHECK_TEXT(to != nullptr, "oterm_tdb_node");
    std::unordered_set<int> visited;
    return tdb_path_exists_rec(from, to, visited);
}

// Demands a path from each input to each output, not just one path per input: with inputs A and B
// and outputs X and Y, a missing B to Y is enough for false. Inputs without fan-out are tolerated
// where iterm_may_lack_fanout allows it, and an atom without a timing cell counts as connected.
bool cell_is_internally_connected(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom)
{
    const TDB_NETLIST_CELL *cell = cell_of(ctx, atom);
    if (!cell)
        return true;
    for (int qid : cell->inputs()) {
        const TDB_NODE *q = live_node(ctx, qid);
        if (!tdb_has_fanout(q)) {
            if (iterm_may_lack_fanout(q, q->get_iterm(), atom))
                continue;
            MM_V("No fanout from iterm %s", tdb_name(ctx, q).c_str());
            return false;
        }
        for (int sid : cell->outputs()) {
            const TDB_NODE *s = live_node(ctx, sid);
            if (!tdb_path_exists(q, s)) {
                MM_V("No connectivity from %s to %s", tdb_name(ctx, q).c_str(), tdb_name(ctx, s).c_str());
                return false;
            }
        }
    }
    return true;
}

bool is_dead_end_carry_in(const TDB_NODE *node, const CDB_ATOM_ITERM *iterm, const CDB_ATOM_NODE *atom)
{
    // This is a carry input that is wired up but leads nowhere in the timing netlist. It is an
    // accepted case, used as an exception by the two tests below and as the end condition of
    // is_carry_chain_to_dead_end.
    return node && iterm && atom && atom->is_lcell_comb() && iterm->is_used_as(PORT_CARRY_IN) &&
           node->fanout_edges_empty();
}

bool iterm_may_lack_fanout(const TDB_NODE *node, const CDB_ATOM_ITERM *iterm, const CDB_ATOM_NODE *atom)
{
    // Three cases are accepted: a carry input that ends here, an atom none of whose outputs is
    // connected, and the data input of a LUTRAM.
    return is_dead_end_carry_in(node, iterm, atom) || !rtm_atom_has_connected_oterm(atom) ||
           (atom && iterm && atom->is_lutram() && iterm->get_port_type() == PORT_LUTRAM_DATA_IN);
}

bool cell_iterm_may_lack_rdg_node(const TDB_NODE *node, const CDB_ATOM_ITERM *iterm, const CDB_ATOM_NODE *atom)
{
    // Unlike the fan-out test, this one does not excuse an atom with unconnected outputs, but it
    // does excuse paired LUTRAM inputs.
    return is_dead_end_carry_in(node, iterm, atom) || is_paired_lutram_iterm(node, iterm) ||
           (atom && iterm && atom->is_lutram() && iterm->get_port_type() == PORT_LUTRAM_DATA_IN);
}

// Recognises a LUTRAM input on port type 41 or 42 that has no synchronous edges while the atom's
// two inputs of these types share a source. Sources X and X give true, X and Y give false, and a
// lone input gives false.
bool is_paired_lutram_iterm(const TDB_NODE *node, const CDB_ATOM_ITERM *iterm)
{
    if (!node || !iterm || !node->synch_edges_empty())
        return false;
    const CDB_ATOM_NODE *atom = iterm->get_atom();
    const int pt = iterm->get_port_type();
    if (!atom || !atom->is_lutram() || (pt != 41 && pt != 42))
        return false;
    const CDB_ATOM_OTERM *first = nullptr;
    bool have_first = false;
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        if (t->get_port_type() != 41 && t->get_port_type() != 42)
            continue;
        const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
        if (!have_first) {
            if (src) {
                first = src;
                have_first = true;
            }
            continue;
        }
        // The first driven input is the reference and the next one of these types decides, even if
        // it is undriven, in which case null differs from the reference and the answer is false.
        return src == first;
    }
    return false;
}

// True for a combinational cell whose output is used although none of the listed inputs has a
// changing source, so the output behaves as a constant. Such a source needs no timing path, and
// classify_iterm skips the inputs it drives.
bool is_constant_driven_lcell(const CDB_ATOM_NODE *atom)
{
    if (!atom || !atom->is_lcell_comb())
        return false;
    if (!rtm_atom_output_has_fanout(atom, 8) && !rtm_atom_output_has_fanout(atom, 0))
        return false;
    // The last entry, 2, is the carry input; leaving it out would make a cell that depends only on
    // its carry look constant.
    for (int pt : {12, 13, 14, 15, 16, 17, 18, 2}) {
        const CDB_ATOM_ITERM *t = atom->get_input_term_by_type(pt, 0);
        if (t && rtm_iterm_source_has_non_constant_fanin(t))
            return false;
    }
    return true;
}

// A marked register in a location of carry-chain type may be fed from another input terminal
// instead of from an atom output. A path back to the output is then not expected, and the input is
// not treated as a mismatch. Only the first fan-in edge is examined.
bool is_expected_hipi_input(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node,
                            const CDB_ATOM_ITERM *, const CDB_ATOM_NODE *atom)
{
    if (!atom || !node || !CUT_ATOM_UTIL::is_hipi_marked_reg(atom))
        return false;
    if (hipi_util(ctx).get_lab_hipi_type(atom->get_location_index()) != HIPI::LAB_HIPI_TYPE::CARRY_CHAIN)
        return false;
    auto it = node->begin_fanin();
    if (it == node->end_fanin())
        return false;
    const TDB_NODE *src = (*it)->get_src_node();
    return src && src->get_iterm();
}

// Follows a carry chain from an output: carry out, carry in of the next cell, that cell's carry
// out, and so on. It holds if the chain stops at a carry input without fan-out, as in A.cout ->
// B.cin -> B.cout -> C.cin with nothing behind C.cin. Any branch, or a pin that is not a carry
// pin, gives false, as does a chain that closes on itself.
bool is_carry_chain_to_dead_end(const TDB_NODE *node)
{
    std::unordered_set<int> visited;
    while (node && visited.insert(node->get_id()).second) {
        const CDB_ATOM_OTERM *o = node->get_oterm();
        if (!o || !o->get_atom() || !o->get_atom()->is_lcell_comb() || !o->is_used_as(PORT_CARRY_OUT) ||
            node->fanout_edges_size() != 1)
            return false;
        const TDB_NODE *d = (*node->begin_fanout())->get_dst_node();
        if (!d)
            return false;
        const CDB_ATOM_ITERM *i = d->get_iterm();
        const CDB_ATOM_NODE *b = i ? i->get_atom() : nullptr;
        // The dead end has to be tested before the single fan-out test below, which a pin with no
        // fan-out would fail.
        if (is_dead_end_carry_in(d, i, b))
            return true;
        if (!b || !b->is_lcell_comb() || !i->is_used_as(PORT_CARRY_IN) || d->fanout_edges_size() != 1)
            return false;
        node = (*d->begin_fanout())->get_dst_node();
    }
    return false;
}

bool buried_node_reaches_connected(const TDB_NODE *node, bool forward)
{
    std::unordered_set<int> visited;
    return reaches_connected_rec(node, forward, visited);
}

bool buried_node_is_connected(const TDB_NODE *node)
{
    const bool f = buried_node_reaches_connected(node, true);
    const bool b = buried_node_reaches_connected(node, false);
    // An ordinary buried node matters only if it lies between two connected ends. A keeper is an
    // end in its own right, so one connected side is enough.
    return node->is_keeper() ? (f || b) : (f && b);
}

bool is_skipped_buried_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node)
{
    std::unordered_set<int> visited;
    return skipped_by_location(ctx, node, hipi_util(ctx), visited);
}

// ---------------------------------------------------------------- classification

RTM_ITERM_CHECK_RESULT classify_iterm(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_ITERM *t,
                                      const CDB_ATOM_NODE *atom)
{
    RTM_ITERM_CHECK_RESULT r;
    r.itn = ctx.tdb_netlist->get_tdb_node_from_iterm(t);
    r.src = t->get_source(CDB_TRAVERSE_HIER);
    r.otn = r.src ? ctx.tdb_netlist->get_tdb_node_from_oterm(r.src) : nullptr;
    MM_XV("    ITERM: %s (tdb %s); OTERM: %s [%s] (tdb %s)", iport(t), tdb_name(ctx, r.itn).c_str(), oport(r.src),
          r.src && r.src->get_atom() ? r.src->get_atom()->get_string_hpath().c_str() : "<none",
          tdb_name(ctx, r.otn).c_str());
    // Has to run before the next test, which returns for clock inputs and would leave their
    // polarity unchecked.
    check_clock_inversion(ctx, t, r.itn, atom);
    if (is_paired_lutram_iterm(r.itn, t) || CUT_ATOM_UTIL::is_iterm_clock(t)) {
        MM_XV("        Skipping uninteresting iterm");
        return r;
    }
    r.rdg_i = r.itn ? rtm_mismatch_rdg_node_of_tdb_node(ctx, r.itn, true) : -1;
    if (!rtm_iterm_source_has_non_constant_fanin(t)) {
        MM_XV("      iterm is not truly connected, so skipping checks");
        return r;
    }
    if (!r.src) {
        MM_XV("      no oterm, so skipping checks");
        return r;
    }
    // The input has a source, but one whose value cannot change, so a missing timing path has no
    // consequence here.
    if (is_constant_driven_lcell(r.src->get_atom())) {
        MM_XV("      iterm is not truly connected, so skipping checks");
        return r;
    }
    // Both parts are needed: the input must lead back to its source and also have fan-out. An
    // input that has the path but drives nothing inside its cell goes on as a mismatch and is met
    // by the no-fan-out branch of repair_iterm.
    if (r.itn && r.otn && iterm_reaches_oterm(ctx, r.itn, r.otn) && tdb_has_fanout(r.itn)) {
        MM_XV("      iterm is connected in tdb netlist, so skipping further checks");
        r.kind = RTM_ITERM_CHECK::CONNECTED;
        return r;
    }
    if (r.itn && is_expected_hipi_input(ctx, r.itn, t, atom)) {
        MM_XV("      expected no path back to oterm, so skipping checks");
        return r;
    }
    r.kind = RTM_ITERM_CHECK::MISMATCH;
    return r;
}

// Compares the polarity of the clock path in the timing netlist with the inversion recorded on the
// atom's clock pin, for the registers that the pin drives. It only reports and changes no
// constraint. Registers with neither synchronous edges nor fan-out are passed over.
bool check_clock_inversion(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_ITERM *t, const TDB_NODE *itn,
                           const CDB_ATOM_NODE *atom)
{
    if (!clock_invert_check_on() || !CUT_ATOM_UTIL::is_iterm_clock(t) || !itn ||
        itn->fanin_edges_size(FANIN_KIND_ALL) == 0 || !rtm_atom_is_lab_or_hipi_ff(atom))
        return false;
    bool reported = false;
    for (auto it = itn->begin_fanout(); it != itn->end_fanout(); ++it) {
        const TDB_EDGE *e = *it;
        const TDB_NODE *w = e->get_dst_node();
        if (!w || !w->is_reg() || (w->synch_edges_empty() && w->fanout_edges_empty()))
            continue;
        const int path = rtm_is_clock_path_inverted(e, ctx.tdb_netlist, &hipi_util(ctx), false);
        // An inverted path with an inverted pin agrees, as does a plain path with a plain pin;
        // only a known polarity that differs goes further.
        if (path == RTM_CLOCK_POLARITY_UNKNOWN || (path == RTM_CLOCK_INVERTED) == t->is_inverted())
            continue;
        const std::string &wname = w->get_name();
        const std::string full = tdb_name(ctx, w);
        auto ends_nff = [](const std::string &s) { return s.size() >= 5 && s.compare(s.size() - 5, 5, "__nff") == 0; };
        if (ends_nff(wname) || ends_nff(full))
            continue;
        const TDB_NODE *s = e->get_src_node();
        const std::string edge_text =
            (s ? tdb_name(ctx, s) : std::string("<null>")) + " => " + (w ? full : std::string("<null>"));
        internal_warning(__LINE__, stl_sprintf("ERROR: clock path to edge %s is %s while iterm is %s", edge_text.c_str(),
                                               path == RTM_CLOCK_INVERTED ? "INVERTED" : "NOT INVERTED",
                                               t->is_inverted() ? "INVERTED" : "NOT INVERTED"));
        reported = true;
    }
    return reported;
}

// ---------------------------------------------------------------- repair

bool may_tie_iterm_to_oterm(const CDB_ATOM_ITERM *t, const CDB_ATOM_OTERM *o)
{
    const CDB_ATOM_NODE *a = t->get_atom();
    const CDB_ATOM_NODE *s = o->get_atom();
    if (RTM_CFG::RTM_FIX_LUTRAM_DATAIN_CONNECTIVITY_IN_CONSTRAINT_GRAPH && rtm_atom_is_lab_or_hipi_ff(s) &&
        a->is_lutram() && t->get_port_type() == PORT_LUTRAM_DATA_IN) {
        MM_V("Found LUTRAM DATA_IN special case: tying %s to %s", atom_name(s).c_str(), atom_name(a).c_str());
        return true;
    }
    if (s && s->is_lcell_comb() && a->is_lcell_comb() &&
        ((o->is_used_as(PORT_CARRY_OUT) && t->is_used_as(PORT_CARRY_IN)) ||
         (o->is_used_as(PORT_CARRY_OUT_ALT) && t->is_used_as(PORT_CARRY_IN_ALT)))) {
        MM_V("Found cout/cin special case: tying %s to %s", atom_name(s).c_str(), atom_name(a).c_str());
        return true;
    }
    if (rtm_atom_type_is_248_or_95(a))
        return false;
    // Past the special cases a tie is allowed when the source is missing or when one of the two
    // atoms is not a register or block. If both are, the single remaining case is a combinational
    // reader with no connected output.
    if (!s || !rtm_atom_is_reg_or_block(a) || !rtm_atom_is_reg_or_block(s))
        return true;
    return a->is_lcell_comb() && !rtm_atom_has_connected_oterm(a);
}

bool is_expected_unmatched_pair(const CDB_ATOM_ITERM *t, const CDB_ATOM_OTERM *o)
{
    // The result affects how loudly a missing partner is reported, and for a lone output also
    // whether its node is pinned.
    return may_tie_iterm_to_oterm(t, o) || is_constant_driven_lcell(o->get_atom());
}

// Ties two timing nodes, using the passed node ids where the lookup gives none. The two sides
// differ: an id passed for a is kept and the lookup contributes its edge, whereas b is replaced by
// the node found for y. Edges that remain unknown come from first_adjacent_rdg_edge. The tie is
// not convertible into a don't-touch, as the last argument is false.
void tie_timing_nodes(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *x, RDG_NODE_ID a, const TDB_NODE *y,
                      RDG_NODE_ID b)
{
    RDG_EDGE_ID ea = -1, eb = -1;
    if (x) {
        RTM_RDG_NODE_TO_EDGE_MAP map;
        RTM_RDG_EDGE_SET seen;
        find_rdg_node(ctx, x, RTM_MISMATCH_TERM_INPUT, map, seen);
        if (!map.empty()) {
            ea = map.begin()->second;
            if (a == -1)
                a = map.begin()->first;
        }
    }
    if (ea == -1)
        ea = first_adjacent_rdg_edge(ctx, a, true);
    if (y) {
        RTM_RDG_NODE_TO_EDGE_MAP map;
        RTM_RDG_EDGE_SET seen;
        find_rdg_node(ctx, y, RTM_MISMATCH_TERM_INPUT, map, seen);
        if (!map.empty()) {
            b = map.begin()->first;
            eb = map.begin()->second;
        }
    }
    if (eb == -1)
        eb = first_adjacent_rdg_edge(ctx, b, true);
    tie(ctx, a, b, ea, eb, false);
}

namespace {

void report_unmatched(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RTM_MISMATCH_WARNING kind, int line,
                      const std::string &text, bool expected)
{
    (void)ctx;
    // An internal warning is raised only if that switch is on and the case is not an expected one;
    // everything else goes through the counted and limited channel.
    if (!RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_IE || expected)
        counted_warning(kind, line, stl_sprintf("%s: %s", expected ? "Warning" : "WARNING", text.c_str()));
    else
        internal_warning(line, text);
}

// Handles one mismatched input. It first finds a dual-graph node for either end, using a
// substitute from the same atom where the exact pin has none. An input without fan-out is then
// dealt with separately. After that the outcome depends on which nodes exist: both, only the
// output's, only the input's, or neither.
void repair_iterm(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom, const CDB_ATOM_ITERM *t,
                  const RTM_ITERM_CHECK_RESULT &c)
{
    const CDB_ATOM_NODE *src_atom = source_atom(c.src);
    const std::string a_name = atom_name(atom), s_name = atom_name(src_atom);
    const char *a_port = iport(t);
    const char *s_port = oport(c.src);
    MM_XV("      *** tdb/atom mismatch");
    RDG_NODE_ID rdg_i = c.rdg_i;
    if (!c.itn || rdg_i == -1) {
        MM_XV("        *** %s iterm tdb node; %s iterm rdg node; looking for substitute", c.itn ? "YES" : "NO",
              rdg_i != -1 ? "YES" : "NO");
        // Inputs are tried first here, and likewise for the source atom below, so a replacement is
        // taken from the input side of an atom if it has one.
        rdg_i = find_substitute_rdg_node(ctx, atom, true);
        MM_XV("          *** found %d", rdg_i);
    }
    RDG_NODE_ID rdg_o = c.otn ? rtm_mismatch_rdg_node_of_tdb_node(ctx, c.otn, false) : -1;
    if (rdg_o == -1) {
        MM_XV("        *** %s oterm tdb node; %s oterm rdg node; looking for substitute", c.otn ? "YES" : "NO", "NO");
        rdg_o = src_atom ? find_substitute_rdg_node(ctx, src_atom, true) : -1;
        MM_XV("          *** found %d", rdg_o);
    }
    // An input without fan-out.
    if (c.itn && !tdb_has_fanout(c.itn) && !iterm_may_lack_fanout(c.itn, t, atom)) {
        const std::string text =
            stl_sprintf("iterm %s [%s] rdg node %d has no fanout; path from oterm %s [%s] suspect", a_name.c_str(),
                        a_port, rdg_i, s_name.c_str(), s_port);
        if (RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_IE)
            internal_warning(__LINE__, text);
        else
            counted_warning(RTM_MISMATCH_WARN_NO_FANOUT, __LINE__, stl_sprintf("Warning: %s", text.c_str()));
        if (!report_only()) {
            // The nearest node on the actual fan-in path is preferred to that of the atom
            // netlist's source, which serves as the fallback.
            RDG_NODE_ID n = nearest_source_rdg_node(ctx, c.itn);
            if (n == -1)
                n = rdg_o;
            // Returning depends on a tie being requested. In report-only mode, with the switch
            // off, or with a node missing, control falls through to the general cases below, which
            // may report the same input again.
            if (RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_TIE_WHEN_MISSING && rdg_i != -1 && n != -1) {
                // If the nearest node is the source's own node, the tie is made between the timing
                // pins, which gives more exact edges. For an intermediate node no timing pin is at
                // hand, so adjacent edges are used, and rtm_dt_not_tie may turn this tie into two
                // pinned nodes.
                if (n == rdg_o) {
                    MM_V("Tying iterm %s [%s] and source oterm %s) [%s] together", a_name.c_str(), a_port,
                         s_name.c_str(), s_port);
                    tie_timing_nodes(ctx, c.itn, rdg_i, c.otn, n);
                } else {
                    MM_V("Tying iterm %s [%s] rdg nod %d and nearest source rdg node %d together", a_name.c_str(),
                         a_port, rdg_i, n);
                    tie(ctx, rdg_i, n, first_adjacent_rdg_edge(ctx, rdg_i, true), first_adjacent_rdg_edge(ctx, n, false),
                        true);
                }
                return;
            }
        }
    }
    if (rdg_o != -1 && rdg_i == -1) {
        const std::string text = stl_sprintf("oterm %s [%s] rdg node %d has no matching iterm %s [%s] rdg node",
                                             s_name.c_str(), s_port, rdg_o, a_name.c_str(), a_port);
        const bool e = c.src && is_expected_unmatched_pair(t, c.src);
        report_unmatched(ctx, RTM_MISMATCH_WARN_NO_MATCHING_ITERM, __LINE__, text, e);
        // A lone output node has nothing to be tied to, so it is pinned, except where the missing
        // partner is expected.
        if (!e) {
            MM_V("Marking oterm %s [%s] rdg node %d as constant DT", s_name.c_str(), s_port, rdg_o);
            constant_dt(ctx, rdg_o);
        }
    } else if (rdg_o != -1 && rdg_i != -1) {
        if (c.src && may_tie_iterm_to_oterm(t, c.src)) {
            MM_V("Tying iterm %s [%s] and oterm %s [%s] together", a_name.c_str(), a_port, s_name.c_str(), s_port);
            tie_timing_nodes(ctx, c.itn, rdg_i, c.otn, rdg_o);
        } else {
            const std::string text = stl_sprintf("No path from iterm %s [%s] back to oterm %s [%s] or no fanout",
                                                 a_name.c_str(), a_port, s_name.c_str(), s_port);
            if (RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_IE)
                internal_warning(__LINE__, text);
            else
                counted_warning(RTM_MISMATCH_WARN_NO_PATH, __LINE__, stl_sprintf("WARNING: %s", text.c_str()));
            MM_V("Marking iterm %s [%s] and oterm %s [%s] as constant DT", a_name.c_str(), a_port, s_name.c_str(),
                 s_port);
            // No tie is permitted between these two, so both ends are pinned and the connection
            // keeps its present register placement.
            constant_dt(ctx, rdg_i);
            constant_dt(ctx, rdg_o);
        }
    } else if (rdg_o == -1 && rdg_i == -1) {
        counted_warning(RTM_MISMATCH_WARN_NO_RDG_NODE, __LINE__,
                        stl_sprintf("Warning: iterm %s [%s] and oterm %s [%s] have no rdg node; ignoring",
                                    a_name.c_str(), a_port, s_name.c_str(), s_port));
    } else {
        const std::string text = stl_sprintf("iterm %s [%s] rdg node %d has no matching oterm %s [%s] rdg node",
                                             a_name.c_str(), a_port, rdg_i, s_name.c_str(), s_port);
        const bool e = c.src && is_expected_unmatched_pair(t, c.src);
        report_unmatched(ctx, RTM_MISMATCH_WARN_NO_MATCHING_OTERM, __LINE__, text, e);
        std::set<RDG_NODE_ID> cone;
        // With no node at the source atom the search goes further back, and it now prefers
        // outputs, since those lie closest to the reading input.
        if (src_atom)
            find_rdg_node_in_fanin_cone(ctx, src_atom, false, cone);
        if (!cone.empty()) {
            const RDG_NODE_ID cn = *cone.begin();
            MM_V("Tying iterm %s [%s] to fanin cone", a_name.c_str(), a_port);
            // The cone node is the driving side and gets an edge chosen as for an output, while
            // the input's node gets one chosen as for an input. No timing node is passed, so the
            // in-cell search is left out.
            tie(ctx, cn, rdg_i, choose_rdg_edge(ctx, nullptr, cn, RTM_MISMATCH_TERM_OUTPUT),
                choose_rdg_edge(ctx, nullptr, rdg_i, RTM_MISMATCH_TERM_INPUT), true);
        } else {
            MM_V("Marking iterm %s [%s] as constant DT (cone set is empty)", a_name.c_str(), a_port);
            constant_dt(ctx, rdg_i);
        }
    }
}

} // namespace

void check_atom_mismatches(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, CDB_ATOM_NODE *atom)
{
    MM_XV("  ATOM: %s [%s]", atom_name(atom).c_str(), rtm_atom_wysiwyg_type_name(atom).c_str());
    // All inputs are dealt with before the atom itself, so the early return below for flip-flops
    // and logic cells does not skip their repair.
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        const RTM_ITERM_CHECK_RESULT c = classify_iterm(ctx, t, atom);
        if (c.kind == RTM_ITERM_CHECK::MISMATCH)
            repair_iterm(ctx, atom, t, c);
    }
    if (rtm_atom_is_lab_or_hipi_ff(atom) || atom->is_lcell_comb()) {
        // One of the three tests is enough to leave. The path search comes last because it is the
        // most expensive, pairing inputs with outputs, and the short circuit avoids it where
        // possible.
        if (CUT_LCELL_UTIL::atom_is_arithmetic_mode_lcell(atom) || rtm_atom_has_connected_oterm(atom) ||
            cell_is_internally_connected(ctx, atom)) {
            MM_XV("    is FF/LCELL; not tying nodes together");
            return;
        }
        const std::string text = stl_sprintf("Missing internal connectivity of atom %s", atom_name(atom).c_str());
        if (RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_IE)
            internal_warning(__LINE__, text);
        else
            counted_warning(RTM_MISMATCH_WARN_MISSING_INTERNAL, __LINE__, "WARNING: " + text);
    }
    if (rtm_atom_is_reg_or_block(atom))
        tie_atom_together(ctx, atom);
}

// Makes the dual-graph nodes of one atom act as a unit. Atoms with several clocks first get their
// slots pinned. If some connected pin has no node, the nodes that were found are pinned and no
// ties are made, unless a vlat flag excuses the gap or the switch is off. Otherwise neighbouring
// groups of nodes are tied together.
void tie_atom_together(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, CDB_ATOM_NODE *atom)
{
    MM_V("  Tying atom together");
    RTM_RDG_NODE_TO_EDGE_MAP in, buried, out;
    std::set<const CDB_ATOM_OTERM *> clocks;
    bool all = find_all_rdg_nodes_in_cell(ctx, atom, in, buried, out, clocks);
    const bool reg_or_block = rtm_atom_is_reg_or_block(atom);
    const RTM_DUAL_GRAPH &g = *ctx.dual_graph;

    // Several clocks: pin the block's buried slots.
    if (reg_or_block && clocks.size() > 1) {
        MM_V("      atom %s has multiple clocks; marking as DT", atom_name(atom).c_str());
        const int reason = atom->is_ram() || atom->is_lutram() ? DT_REASON_DUAL_CLOCK_RAM : DT_REASON_DUAL_CLOCK_BLOCK;
        bool marked = false, passed_own = false, any = false;
        // Buried slots are visited first, then inputs and outputs. With the skip switch on, slots
        // of another kind are passed over; with it off, any entry that has a slot is pinned.
        for (const RTM_RDG_NODE_TO_EDGE_MAP *m : {&buried, &in, &out}) {
            for (const auto &[node, edge] : *m) {
                (void)node;
                any = true;
                RTM_CHECK_TEXT(g.is_valid_edge_id(edge), "is_valid_edge_id(edge_id)");
                const uint32_t slot = g.get_edge(edge).get_hipi_slot_id();
                const int s = slot == UINT32_MAX ? -1 : static_cast<int>(slot);
                const uint8_t kind = s < 0 ? 0 : ctx.hipi_slot_mgr->get_keeper_byte_of_anchor(s);
                if ((s < 0 || kind != RTM_NODE_TYPE_BURIED) &&
                    RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_DUAL_CLOCK_SKIP_NON_BURIED) {
                    if (s >= 0) {
                        const TDB_NODE *t = tdb_of(ctx, view_of(ctx).get_node(s));
                        // Remembers that a skipped slot belonged to this very atom. If nothing was
                        // marked in the end, that is worth an internal warning, because the atom
                        // does have a slot of its own and none was pinned.
                        if (t && t->get_atom() == atom)
                            passed_own = true;
                    }
                    continue;
                }
                if (s < 0)
                    continue; // an edge without slot has nothing to pin
                MM_XV("        Marking %s as dual-clock DT", slot_node_name(ctx, edge).c_str());
                if (!report_only()) {
                    // Runs inside the parallel loop, hence the locked variant of the call. As with
                    // constant_dt, the manager and the constraint graph are both told.
                    ctx.dont_touch_mgr->add_dont_touch_reason_locked(RTM_DONT_TOUCH(reason, s));
                    ctx.constraint_graph->add_slot_unmovable_constraint(s);
                }
                // Set in report-only mode too, so that such a run does not warn about a missing
                // slot merely because nothing was changed.
                marked = true;
            }
        }
        if (!marked && passed_own && any)
            internal_warning(__LINE__, stl_sprintf("Failed to find DT edge for dual-clock %s", atom_name(atom).c_str()));
    }

    // The union is needed to count distinct nodes across the groups and to pin them all; the three
    // separate maps are kept, since the ties depend on the grouping.
    RTM_RDG_NODE_TO_EDGE_MAP all_nodes = in;
    for (const auto &[n, e] : buried)
        all_nodes.emplace(n, e);
    for (const auto &[n, e] : out)
        all_nodes.emplace(n, e);

    if (!all && reg_or_block) {
        for (const auto &[n, e] : all_nodes) {
            (void)e;
            // One flagged node among those found is enough to accept the incomplete result for the
            // whole atom.
            if (has_vlat_flag(ctx, n)) {
                MM_XV("      Failed to find RDG nodes for all tdb nodes, but vlat, so ok");
                all = true;
                break;
            }
        }
    }
    if (!all && reg_or_block && tie_failure_dt_on()) {
        MM_XV("      Failed to find RDG nodes for all tdb nodes; marking as DT");
        for (const auto &[n, e] : all_nodes) {
            MM_XV("        Marking %s (rdg_node_id %d) as constant DT", slot_node_name(ctx, e).c_str(), n);
            constant_dt(ctx, n);
        }
        // Pinned nodes need no ties, so the atom is finished. With the switch off, control goes on
        // and ties whatever nodes were found.
        return;
    }
    if (all_nodes.size() <= 1) {
        MM_XV("      %lu node(s); no tying-together needed", static_cast<unsigned long>(all_nodes.size()));
        return;
    }
    MM_XV("      Tying all rdg nodes in atom together:");
    const RTM_RDG_NODE_TO_EDGE_MAP *sets[3] = {&in, &buried, &out};
    bool tied_pair = false;
    for (size_t i = 0; i < 3; ++i) {
        if (sets[i]->empty())
            continue;
        size_t j = i + 1;
        // Skips empty groups, so inputs are tied straight to outputs when there are no buried
        // nodes.
        while (j < 3 && sets[j]->empty())
            ++j;
        if (j < 3) {
            MM_XV("        Tying set %lu to set %lu", static_cast<unsigned long>(i), static_cast<unsigned long>(j));
            // The full cross product links the members of a group through the next one. With
            // inputs {1, 2}, buried {5} and outputs {7, 8} the ties are 1-5, 2-5, 5-7 and 5-8,
            // which join all five nodes without a direct tie between 1 and 2.
            for (const auto &[p, ep] : *sets[i])
                for (const auto &[q, eq] : *sets[j]) {
                    MM_XV("          Tying %d/%s and %d/%s", p, slot_node_name(ctx, ep).c_str(), q,
                          slot_node_name(ctx, eq).c_str());
                    tie(ctx, p, q, ep, eq, false);
                }
            // Keeps the last non-empty group from being chained below, as its members are already
            // joined through the group before it.
            tied_pair = true;
        } else if (!tied_pair) {
            size_t non_empty = 0;
            for (const auto *s : sets)
                non_empty += s->empty() ? 0 : 1;
            RTM_CHECK_TEXT(non_empty == 1, "num_non_empty_sets == 1");
            RTM_CHECK_TEXT(!sets[i]->empty(), "!sets[i]->empty()");
            auto it = sets[i]->begin();
            // With a single group there is no neighbour to go through, so consecutive entries are
            // chained: nodes 3, 4 and 9 give the ties 3-4 and 4-9. At least two entries exist
            // here, because smaller unions returned earlier.
            auto prev = it++;
            for (; it != sets[i]->end(); prev = it++) {
                MM_XV("        Tying %d/%d and %d/%d", prev->first, prev->second, it->first, it->second);
                tie(ctx, prev->first, it->first, prev->second, it->second, false);
            }
        }
    }
}

// Entry point of the pass over the whole atom netlist. Both modes run the same loop and differ in
// the claim, the constraint queue and the multi-threaded flag around it.
void find_and_fix_mismatches(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx)
{
    GEN_PROFILER profiler("RTM", "find_and_fix_mismatches");
    MM_V("handle_tdb_atom_connectivity_mismatches:");
    PUT_SCOPED_PARALLEL_CLAIM claim(true, 1);
    const bool parallel = parallel_pass_on();
    if (parallel) {
        // Queueing has to be on before the first worker runs, so that constraints from different
        // threads are not added to the graph while the loop is in progress.
        ctx.constraint_graph->start_queueing_constraints();
        RTM_FLOW_STATE::set_multi_threaded(true);
    } else {
        claim.start();
    }
    // The atoms are collected into a vector up front, as the parallel loop needs indexed access to
    // split the work.
    const std::vector<CDB_ATOM_NODE *> atoms = rtm_collect_hier_atoms(*ctx.atom_netlist);
    try {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, atoms.size(), 1),
                          [&](const tbb::blocked_range<size_t> &r) {
                              for (size_t i = r.begin(); i != r.end(); ++i)
                                  check_atom_mismatches(ctx, atoms[i]);
                          },
                          tbb::auto_partitioner());
    } catch (...) {
        // The flag is global state, so it is reset before the exception travels on; otherwise
        // later code would still believe it runs on several threads.
        if (parallel)
            RTM_FLOW_STATE::set_multi_threaded(false);
        throw;
    }
    if (parallel) {
        RTM_FLOW_STATE::set_multi_threaded(false);
        // Runs after the loop has ended and the flag is cleared, so the queued constraints are
        // inserted from this one thread.
        ctx.constraint_graph->add_queued_constraints_non_timing();
    }
}

int rtm_mismatch_warning_count(RTM_MISMATCH_WARNING kind)
{
    // A kind outside the valid range gives 0 instead of reading past the array. The total covers
    // counted warnings, including those not printed, but not internal warnings.
    return kind >= 0 && kind < RTM_MISMATCH_WARN_COUNT ? s_totals[kind].load() : 0;
}

void rtm_mismatch_reset_warning_counts()
{
    // Resets both arrays, so the message limit starts afresh together with the totals. The
    // counters are cleared one by one, so this should not run during a pass.
    for (int k = 0; k < RTM_MISMATCH_WARN_COUNT; ++k) {
        s_limit_counters[k] = 0;
        s_totals[k] = 0;
    }
}

// This and the methods below forward to the wrapped graph without logic of their own. They offer
// the operations which the pass calls on its constraint graph; the report-only and -1 checks have
// already been made by the helpers above.
void RTM_MISMATCH_GRAPH_CONSTRAINTS::add_zero_weight_tie(RDG_NODE_ID a, RDG_NODE_ID b, RDG_EDGE_ID edge_a,
                                                         RDG_EDGE_ID edge_b)
{
    m_graph.add_zero_weight_tie(a, b, edge_a, edge_b);
}

void RTM_MISMATCH_GRAPH_CONSTRAINTS::add_node_unmovable_constraint(RDG_NODE_ID node)
{
    m_graph.add_node_unmovable_constraint(node);
}

void RTM_MISMATCH_GRAPH_CONSTRAINTS::add_slot_unmovable_constraint(int32_t hipi_slot_id)
{
    m_graph.add_slot_unmovable_constraint(hipi_slot_id);
}

void RTM_MISMATCH_GRAPH_CONSTRAINTS::start_queueing_constraints() { m_graph.start_queueing_constraints(); }

void RTM_MISMATCH_GRAPH_CONSTRAINTS::add_queued_constraints_non_timing()
{
    // Hands over the member m_num_queued_inserted as well, which the caller of this method does
    // not see.
    m_graph.add_queued_constraints_non_timing(m_num_queued_inserted);
}

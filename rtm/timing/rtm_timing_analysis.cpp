// The timing-analysis object's base (see rtm_timing_analysis.h): construction from the run's
// objects, the constraint counter, the worst-case slack vector, and the constraint history with
// its verification, comparison and fast-forward atoms.
#include "timing/rtm_timing_analysis.h"

#include <algorithm>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_common_timing_analysis.h"

// Gathers borrowed pointers from the flow state into one record, which the analysis object copies
// and reads through small accessors. The accessors assert what must be present and answer "NULL",
// a null pointer or zero where absence is allowed. The worst-slack and cross-clock calls go to the
// slack collector, whose pointer starts null and must be set before them. The history functions
// work on walked paths: one recomputes a path edge by edge, two compare a pair of paths entry by
// entry, and on disagreement they print the entries through dump_history.
RTM_TIMING_ANALYSIS_RUN rtm_timing_analysis_run(const RTM_FLOW_STATE &flow_state)
{
    RTM_TIMING_ANALYSIS_RUN run;
    run.dual_graph = flow_state.dual_graph();
    run.constraint_graph = flow_state.constraint_graph();
    run.skip = flow_state.m_skip.get();
    run.dont_touch_mgr = flow_state.m_dont_touch_mgr.get();
    run.hipi_slot_mgr = flow_state.hipi_slot_mgr();
    // The engine netlist may be absent, and the host netlist is reached only through it, so its
    // absence leaves this pointer null too.
    run.tdb_netlist = flow_state.rnl_netlist() ? flow_state.rnl_netlist()->get_tdb_netlist() : nullptr;
    run.tdb_netlist_mgr = flow_state.tdb_netlist_mgr();
    run.corner_mgr = flow_state.m_corner_mgr.get();
    run.clock_map = flow_state.m_clock_map.get();
    run.delay_model = flow_state.m_delay_model.get();
    run.zsf = flow_state.m_zsf.get();
    run.atom_netlist = flow_state.m_atom_netlist;
    run.dynamic_hold = flow_state.m_dynamic_hold.get();
    // Copied by value, so a later change in the flow state is not seen until a new record is
    // installed with set_run.
    run.is_in_early_rtm = flow_state.is_in_early_rtm();
    return run;
}

bool rtm_cfg_union_setup_hold() { return RTM_CFG::RTM_UNION_SETUP_HOLD; }

// Stores only the record and the variable-latency pointer. The rest keeps its in-class defaults,
// so the slack collector is still null after construction.
RTM_TIMING_ANALYSIS::RTM_TIMING_ANALYSIS(const RTM_TIMING_ANALYSIS_RUN &run, RTM_VARIABLE_LATENCY *variable_latency)
    : m_run(run), m_variable_latency(variable_latency)
{
}

// Releases the members that own storage, such as the site memo. The objects behind the raw
// pointers, including the slack collector and the run's objects, are not deleted here.
RTM_TIMING_ANALYSIS::~RTM_TIMING_ANALYSIS() = default;

void RTM_TIMING_ANALYSIS::set_timing_constraint_threshold(const RTM_SLACK_VEC &threshold)
{
    m_timing_constraint_threshold = threshold;
}

// The collector fills a fresh vector that is returned by value, so a caller may alter it without
// touching the collector.
RTM_SLACK_VEC RTM_TIMING_ANALYSIS::get_wc_slack_vec() const
{
    RTM_ASSERT(m_common_timing_analysis != nullptr);
    RTM_SLACK_VEC out;
    m_common_timing_analysis->get_wc_slack_vec_per_sct(out);
    return out;
}

void RTM_TIMING_ANALYSIS::add_cross_clock_constraints_and_dont_touches()
{
    RTM_ASSERT(m_common_timing_analysis != nullptr);
    // The node map pointer is handed on as it stands; it starts out null and is not checked here.
    m_common_timing_analysis->add_cross_clock_constraints_and_dont_touches(m_run.constraint_graph,
                                                                           m_node_to_rdg_node_id);
}

void RTM_TIMING_ANALYSIS::count_constraint_added()
{
    // The count is read only after the pass's workers have joined.
    m_num_constraints_added.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Access to the run's objects

const RTM_RNL_NETLIST &RTM_TIMING_ANALYSIS::view() const
{
    // The view is reached through the slot manager, not through a pointer of its own in the run,
    // so node names and history checks on view nodes need a slot manager that already has its
    // netlist.
    RTM_ASSERT(m_run.hipi_slot_mgr != nullptr && m_run.hipi_slot_mgr->get_rnl_netlist() != nullptr);
    return *m_run.hipi_slot_mgr->get_rnl_netlist();
}

const RTM_HIPI_SLOT_MGR &RTM_TIMING_ANALYSIS::slot_mgr() const
{
    RTM_ASSERT(m_run.hipi_slot_mgr != nullptr);
    return *m_run.hipi_slot_mgr;
}

// A const method can return a mutable graph because the run holds only a pointer to it; searches
// may therefore add constraints from const code.
RTM_CONSTRAINT_GRAPH &RTM_TIMING_ANALYSIS::graph() const
{
    RTM_ASSERT(m_run.constraint_graph != nullptr);
    return *m_run.constraint_graph;
}

bool RTM_TIMING_ANALYSIS::rtm_view() const { return view().is_rtm_based(); }

std::string RTM_TIMING_ANALYSIS::node_name(const TDB_NODE *node) const
{
    return node ? tdb_node_name(node, m_run.tdb_netlist) : std::string("NULL");
}

std::string RTM_TIMING_ANALYSIS::node_name(RNL_NODE node) const
{
    return node.is_null() ? std::string("NULL") : rnl_node_name(node, view());
}

std::string RTM_TIMING_ANALYSIS::edge_name(const TDB_EDGE *edge) const
{
    if (!edge)
        return "NULL";
    // Names follow the signal direction whatever the walk direction, so a backward walk still
    // prints "source => destination".
    return node_name(edge->get_src_node()) + " => " + node_name(edge->get_dst_node());
}

const TDB_CORNER *RTM_TIMING_ANALYSIS::setup_corner() const
{
    // This and setup_corner_index must describe the same corner: verify_history times host edges
    // with the pointer and engine edges with the index. Without a corner manager they give null
    // and 0.
    return m_run.corner_mgr ? m_run.corner_mgr->get_setup_corner() : nullptr;
}

int RTM_TIMING_ANALYSIS::setup_corner_index() const
{
    return m_run.corner_mgr ? static_cast<int>(m_run.corner_mgr->get_setup_index()) : 0;
}

bool RTM_TIMING_ANALYSIS::is_keeper_site(RNL_NODE node) const
{
    // The null test comes first so that a null handle never reaches the slot manager.
    return !node.is_null() && slot_mgr().is_node_keeper_site(node);
}

RTM_HIPI_SLOT RTM_TIMING_ANALYSIS::slot_of(RNL_NODE keeper) const
{
    // Expects a keeper site; verify_history tests is_keeper_site before asking for the slot.
    return RTM_HIPI_SLOT::make_keeper_slot(keeper, slot_mgr());
}

const TDB_NODE *RTM_TIMING_ANALYSIS::far_node(const TDB_EDGE *edge, int dir)
{
    // The edge must not be null. A direction other than RTM_TA_BACKWARD counts as forward: for an
    // edge from a to b, backward gives a and forward gives b.
    return dir == RTM_TA_BACKWARD ? edge->get_src_node() : edge->get_dst_node();
}

// ---------------------------------------------------------------------------------------------
// Constraint history

void RTM_TIMING_ANALYSIS::dump_history(const CONSTRAINT_HISTORY_VEC &history, const char *title) const
{
    rtm_dbg_print("%s", title);
    for (size_t i = 0; i < history.size(); ++i) {
        const CONSTRAINT_HISTORY_ENTRY &e = history[i];
        // Columns after the index and name: accumulated delay, register count, length of the Fast
        // Forward atom list.
        rtm_dbg_print("    %lu: %s %d %d %d", static_cast<unsigned long>(i), node_name(e.get_node()).c_str(),
                      e.get_delay(), e.get_num_reg(), e.get_num_fast_forward_atoms());
    }
}

void RTM_TIMING_ANALYSIS::verify_history(const CONSTRAINT_HISTORY_VEC &history, int dir) const
{
    // With fewer than two entries there is no edge between entries to recompute.
    if (history.size() < 2)
        return;
    const RTM_RNL_NETLIST &v = view();
    const RTM_NETLIST *rtm = v.get_rtm_netlist();
    // The first entry's delay is taken as the base and is not itself checked; only the growth from
    // it is. With a base of 100 and steps of 30 and 0, the next two entries must both hold 130.
    int32_t delay = history[0].get_delay();
    int32_t num_reg = 0;
    const TDB_EDGE *prev_tdb = nullptr;
    bool prev_mapped = false;
    for (size_t i = 0; i + 1 < history.size(); ++i) {
        const RNL_NODE a = history[i].get_node(), b = history[i + 1].get_node();
        // Entries are in walking order, so going backward the later entry drives the earlier one.
        // Edge lookups need the real source and destination.
        const RNL_NODE src = dir == RTM_TA_BACKWARD ? b : a;
        const RNL_NODE dst = dir == RTM_TA_BACKWARD ? a : b;
        RNL_EDGE edge;
        const TDB_EDGE *tdb_edge = nullptr;
        // An engine edge is preferred when both nodes are engine records. Its host mirror may be
        // missing, which leaves tdb_edge null and rules out the micro-delay case below.
        if (rtm && src.is_rtm() && dst.is_rtm()) {
            const RTM_EDGE *e = rtm->find_edge(src.rtm(), dst.rtm());
            if (e) {
                edge = RNL_EDGE::of(e);
                tdb_edge = rtm->get_tdb_edge_if_mirrored(e);
            }
        }
        // Otherwise both ends are mapped to host nodes and the edge is looked up there. This also
        // covers two engine nodes with no engine edge between them.
        if (edge.is_null()) {
            const TDB_NODE *s = v.get_tdb_node(src), *d = v.get_tdb_node(dst);
            RTM_CHECK_TEXT(s != nullptr, "src_tdb_node");
            RTM_CHECK_TEXT(d != nullptr, "dst_tdb_node");
            TDB_EDGE *e = s->fanout_edges_find_edge_with_destination(d);
            if (!e) {
                dump_history(history, "verify history:");
                RTM_INTERNAL_ERROR("Could not find edge from %s to %s", node_name(src).c_str(), node_name(dst).c_str());
            }
            tdb_edge = e;
            edge = RNL_EDGE::of(e);
        }
        int32_t step = 0;
        const bool mapped = tdb_edge != nullptr;
        // Needs host edges on both sides of the register, so it cannot apply at the first entry,
        // where prev_mapped is still false.
        if (a.is_reg() && mapped && prev_mapped) {
            // A flip-flop passed on the walk: its micro delay between its input and output edge.
            const TDB_EDGE *in = dir == RTM_TA_BACKWARD ? tdb_edge : prev_tdb;
            // Going backward, the edge just reached enters the register and the previous one
            // leaves it; going forward, the roles swap.
            const TDB_EDGE *out = dir == RTM_TA_BACKWARD ? prev_tdb : tdb_edge;
            bool counted = true;
            if (is_keeper_site(a)) {
                // A keeper site whose slot is of ITERM or RE type, or is a hipi placeholder, adds
                // no micro delay. Registers that are not keeper sites stay counted.
                const RTM_HIPI_SLOT slot = slot_of(a);
                counted = slot.get_type() != RTM_NODE_TYPE_ITERM && slot.get_type() != RTM_NODE_TYPE_RE &&
                          !slot.is_hipi_placeholder();
            }
            step = counted ? get_ff_micro_delay(in, out) : 0;
        } else if (a.is_keeper() || b.is_keeper()) {
            step = 0;
        } else if (edge.is_rtm()) {
            // rtm cannot be null here, since an engine edge is only stored after a lookup through
            // it.
            step = rtm->get_edge_delay(edge.rtm(), TDB_MAX, TDB_DELAY_EDGE_BOTH, setup_corner_index());
        } else {
            step = edge.tdb()->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, setup_corner());
        }
        // Both values are at the limits of int32_t and would wreck the running sum, so such a step
        // counts as zero.
        if (step == CONSTRAINT_HISTORY_ENTRY::NO_DELAY || step == 0x7fffffff)
            step = 0;
        delay += step;
        const CONSTRAINT_HISTORY_ENTRY &next = history[i + 1];
        // The match must be exact, so the searches have to add up delays by the same rules as this
        // loop.
        if (delay != next.get_delay()) {
            dump_history(history, "verify history:");
            RTM_INTERNAL_ERROR("delay mismatch: %d != %d, for edge %s to %s, delay %d", delay, next.get_delay(),
                               node_name(src).c_str(), node_name(dst).c_str(), step);
        }
        if (num_reg != next.get_num_reg()) {
            dump_history(history, "verify history:");
            RTM_INTERNAL_ERROR("num_reg mismatch: %d != %d, for edge %s to %s", num_reg, next.get_num_reg(),
                               node_name(src).c_str(), node_name(dst).c_str());
        }
        // Counted after the comparison, because an entry's count excludes its own node. For
        // entries X, keeper R, Y, the expected counts are 0 at R and 1 at Y; X is not counted even
        // if it is a keeper.
        if (b.is_keeper())
            ++num_reg;
        prev_tdb = tdb_edge;
        prev_mapped = mapped;
    }
}

bool RTM_TIMING_ANALYSIS::compare_constraint_history_vec(const CONSTRAINT_HISTORY_VEC &a,
                                                         const CONSTRAINT_HISTORY_VEC &b) const
{
    // Equal sizes are settled first so that one index is valid in both vectors below.
    if (a.size() != b.size()) {
        rtm_dbg_print("size mismatch: history_1 %lu != history_2 %lu", static_cast<unsigned long>(a.size()),
                      static_cast<unsigned long>(b.size()));
        dump_history(a, "history_1:");
        dump_history(b, "history_2:");
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Equality covers the node, delay, register count and atom count, and the first difference
        // ends the comparison.
        if (!(a[i] == b[i])) {
            dump_history(a, "history_1:");
            dump_history(b, "history_2:");
            rtm_dbg_print("History mismatch on entry %lu", static_cast<unsigned long>(i));
            return false;
        }
    }
    return true;
}

bool RTM_TIMING_ANALYSIS::compare_tdb_rtm_history_vec(const CONSTRAINT_HISTORY_VEC &tdb_history,
                                                      const CONSTRAINT_HISTORY_VEC &rtm_history) const
{
    // Only meaningful with both settings on; the check guards against calling it in other
    // configurations.
    RTM_CHECK_TEXT(RTM_CFG::RTM_NETLIST_TEST_COMPARE && RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES,
                   "RTM_CFG::RTM_NETLIST_TEST_COMPARE && RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES");
    if (tdb_history.size() != rtm_history.size()) {
        rtm_dbg_print("size mismatch: tdb %lu != rtm %lu", static_cast<unsigned long>(tdb_history.size()),
                      static_cast<unsigned long>(rtm_history.size()));
        dump_history(tdb_history, "tdb history:");
        dump_history(rtm_history, "rtm history:");
        return false;
    }
    for (size_t i = 0; i < tdb_history.size(); ++i) {
        const CONSTRAINT_HISTORY_ENTRY &r = rtm_history[i];
        // Only the node is translated to its host node; the delay and both counts are carried over
        // unchanged, so they must agree exactly between the two walks.
        const CONSTRAINT_HISTORY_ENTRY mapped(RNL_NODE::of(view().get_tdb_node(r.get_node())), r.get_delay(),
                                              r.get_num_reg(), r.get_num_fast_forward_atoms());
        if (!(tdb_history[i] == mapped)) {
            dump_history(tdb_history, "tdb history:");
            dump_history(rtm_history, "rtm history:");
            rtm_dbg_print("History mismatch on entry %lu", static_cast<unsigned long>(i));
            return false;
        }
    }
    return true;
}

void RTM_TIMING_ANALYSIS::collect_fast_forward_atom(RNL_NODE node, RTM_FAST_FORWARD_ATOMS &atoms) const
{
    if (node.is_null())
        return;
    const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, view());
    if (!atom)
        return;
    // Either condition is enough to keep the atom: an insufficiently registered DSP or an
    // unregistered RAM.
    if (!CUT_HIPI_UTIL::is_dsp_not_sufficiently_registered(atom) && !CUT_HIPI_UTIL::is_unregistered_ram_node(atom))
        return;
    // New atoms go to the end and repeats are dropped, so an atom count stored in a history entry
    // still marks the leading part of the list known at that entry.
    if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end())
        atoms.push_back(atom);
}

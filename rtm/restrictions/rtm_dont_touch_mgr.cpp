// The don't-touch manager: storage, merging, queries, the driver caches and the list print.
#include "restrictions/rtm_dont_touch_mgr.h"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include <oneapi/tbb/parallel_sort.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/design/zhd/zhd.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "restrictions/rtm_dont_touch_lock.h"
#include "config/rtm_cfg_switches.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "netlist/rtm_ram.h"
#include "graphs/rtm_rbf_edge.h"
#include "restrictions/rtm_skip.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "config/rtm_zsf.h"

using namespace RTM_CFG;

// slot_meets_mask() tests a slot's raw reason bits against one of these two masks: this one
// normally, and rtm_dont_touch_ffc_mask while rtm_cfg_fast_forward_flow is set. Both are plain
// mutable globals, so a change affects every manager at once and must not run alongside readers.
uint64_t rtm_dont_touch_standard_mask = RTM_STATIC::DONT_TOUCH_MASK_B;
uint64_t rtm_dont_touch_ffc_mask = RTM_STATIC::DONT_TOUCH_MASK_C;

// Clears bit 19 from the fast-forward mask only. From then on a slot whose reasons are just bit 19
// no longer meets that mask, while one with bit 19 plus another masked bit still does. Calling it
// again changes nothing.
void rtm_dont_touch_ffc_mask_allow_dual_clock_rams() { rtm_dont_touch_ffc_mask &= ~(uint64_t{1} << 19); }

namespace {

// Edges that no walk follows: cut edges and edges of strongly connected components.
constexpr uint32_t WALK_SKIPPED_EDGE_FLAGS = 0x20000001u;
// Reasons 51 and 52 have their own statistics counter in add_dont_touch_reason(). They are stored
// and merged like other reasons.
constexpr uint64_t USELESS_REASONS = (uint64_t{1} << 51) | (uint64_t{1} << 52);

// The feature is off if its main switch is off, in depopulation mode whatever the switches say,
// and in prediction mode unless the RACAD switch is on too. So main on, RACAD off and prediction
// mode gives true, and the same switches outside both modes give false.
bool extended_cut_transfers_off(const RTM_SKIP &skip)
{
    return !RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS || skip.is_depopulation_mode() ||
           (skip.is_prediction_mode() && !RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS_RACAD);
}

// Two requirements from edges, the smaller first.
std::pair<RTM_DT_REQUIREMENT, RTM_DT_REQUIREMENT> ordered_requirements(RNL_EDGE edge_1, int32_t req_1, RNL_EDGE edge_2,
                                                                       int32_t req_2, const RTM_HIPI_SLOT_MGR &slots)
{
    // Sorting makes the stored pair independent of argument order, so adding (x, y) and adding (y,
    // x) build the same m_req_1 and m_req_2. Requirements that compare equal stay in the order
    // given.
    RTM_DT_REQUIREMENT a(edge_1, req_1, slots);
    RTM_DT_REQUIREMENT b(edge_2, req_2, slots);
    if (b < a)
        a.swap(b);
    return {std::move(a), std::move(b)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Skip tests used by Fast Forward and the dual-graph builder

bool rtm_is_skipped_node(const RTM_SKIP &skip, RNL_EDGE edge)
{
    // Nearly the condition of extended_cut_transfers_off(), but prediction mode turns the check on
    // here even when the RACAD switch is on. The two are therefore not interchangeable.
    const bool wc_slack_check =
        skip.is_prediction_mode() || skip.is_depopulation_mode() || !RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS;
    if (edge.is_rtm())
        return skip.skip_rtm_edge(edge.rtm(), wc_slack_check, true, false, true);
    return skip.skip_tdb_edge(edge.tdb(), wc_slack_check, true, false, true);
}

// A skip caused by the clock-as-data rule returns true with both output flags left false, so a
// caller can tell it from a skip for max slack. Both flag pointers are optional.
bool rtm_skip_tdb_edge_for_dual_graph(const RTM_SKIP &skip, const TDB_EDGE *edge, bool *is_max_slack,
                                      bool *is_deadend)
{
    // The flags are reset before anything can return, since the clock-as-data return below never
    // reaches the call that would fill them.
    if (is_max_slack)
        *is_max_slack = false;
    if (is_deadend)
        *is_deadend = false;
    if (RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH && edge &&
        is_clk_as_data_arc_in_non_ff(edge, edge->get_netlist()))
        return true;
    return skip.skip_tdb_edge(edge, extended_cut_transfers_off(skip), false, true, false, is_max_slack, is_deadend);
}

// ---------------------------------------------------------------------------------------------
// Global-net drivers

bool atom_has_clock_input(const CDB_ATOM_NODE *atom)
{
    // The expansion walks in cache_global_net_drivers() use this test as their boundary: an atom
    // with a clock input counts as sequential and is not entered. A null atom is an error here,
    // not a "no".
    RTM_CHECK_TEXT(atom != nullptr, "node");
    for (const CDB_ATOM_ITERM *t : atom->iterms())
        if (CUT_ATOM_UTIL::is_iterm_clock(t))
            return true;
    return false;
}

// Rebuilds the set from scratch. The first pass records the source of each global input term. If
// rtm_expand_global_nets_to_keepers is on, a second pass adds the outputs met while walking back
// and forth through combinational atoms, starting at each driver found by the first pass.
void cache_global_net_drivers(RTM_GLOBAL_NET_DRIVERS &set)
{
    GEN_PROFILER profile("RTM", "cache_global_net_drivers");
    set.clear();

    // Each step tolerates null, so without a design, top partition or netlist the scan is skipped
    // and the set stays empty.
    const ZHD_DESIGN *design = ZHD_ROOT::get()->get_design("");
    const ZHD_PARTITION *top = design ? design->get_top_partition() : nullptr;
    const CDB_ATOM_NETLIST *netlist = top ? top->get_netlist() : nullptr;

    unsigned long num_global_iterms = 0;
    if (netlist)
        for (CDB_ATOM_NODE *atom : netlist->nodes(CDB_TRAVERSE_HIER))
            for (const CDB_ATOM_ITERM *t : atom->iterms()) {
                if (!t->is_global())
                    continue;
                // Counted before the source is looked up, so the total includes global terms
                // without a driver. The set holds a driver once: one net feeding ten global terms
                // adds 1 to the set and 10 to this count.
                ++num_global_iterms;
                if (const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER))
                    set.insert(src);
            }
    rtm_dbg_print("Found %u nets driving %lu global iterms", set.size(), num_global_iterms);

    if (!cfg_is_on("rtm_expand_global_nets_to_keepers", false))
        return;

    // Snapshot first: the walks below insert into the set.
    std::vector<const CDB_ATOM_OTERM *> snapshot;
    snapshot.reserve(set.size());
    for (const CDB_ATOM_OTERM *o : set)
        snapshot.push_back(o);

    std::vector<const CDB_ATOM_NODE *> stack;
    ZTL_HASH_SET_LITE<const CDB_ATOM_NODE *> visited;
    for (const CDB_ATOM_OTERM *member : snapshot) {
        const CDB_ATOM_NODE *start = member->get_node();
        // A driver that sits on a clocked atom stays in the set from the first pass, but nothing
        // is expanded from it.
        if (!start || atom_has_clock_input(start))
            continue;
        // Backward: record every driving output term; enter combinational drivers only.
        stack.assign(1, start);
        while (!stack.empty()) {
            const CDB_ATOM_NODE *x = stack.back();
            stack.pop_back();
            // An atom can be pushed several times before it is popped, for instance by
            // reconvergent paths. Testing here, at the pop, handles it once and also ends the walk
            // on combinational loops.
            if (!visited.insert(x).second)
                continue;
            for (const CDB_ATOM_ITERM *t : x->iterms())
                if (const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER)) {
                    set.insert(src);
                    // The output of a clocked driver has already been recorded on the line above;
                    // only the walk stops there. The path thus includes the register that launches
                    // it but not the logic in front of that register.
                    if (!atom_has_clock_input(src->get_node()))
                        stack.push_back(src->get_node());
                }
        }
        // The start atom is in the set after the backward walk. Without this clear the forward
        // walk would drop it at its first pop and find nothing.
        visited.clear();
        // Forward: record the output terms of combinational atoms and enter their combinational
        // fan-out.
        stack.assign(1, start);
        while (!stack.empty()) {
            const CDB_ATOM_NODE *x = stack.back();
            stack.pop_back();
            if (!visited.insert(x).second)
                continue;
            // Every output of an entered atom is recorded, not just the one on the path. In
            // contrast to the backward walk, a clocked atom at the far end adds nothing, because
            // its outputs lie beyond the path.
            for (const CDB_ATOM_OTERM *o : x->oterms()) {
                set.insert(o);
                for (auto it = o->begin_iterm_fanout(CDB_TRAVERSE_HIER), e = o->end_iterm_fanout(CDB_TRAVERSE_HIER);
                     it != e; ++it)
                    if (!atom_has_clock_input((*it)->get_node()))
                        stack.push_back((*it)->get_node());
            }
        }
        visited.clear();
    }
    rtm_dbg_print("Found %u nets in paths through global routing (post-expansion)", set.size());
}

RTM_GLOBAL_NET_DRIVERS construct_global_net_driver_set()
{
    RTM_GLOBAL_NET_DRIVERS set;
    cache_global_net_drivers(set);
    return set;
}

// Clock terms answer false even if their net is in the set, so the result speaks only of global
// nets used as data or control. The source is looked up with the same hierarchical traversal that
// filled the set, which is what makes the pointers comparable.
bool is_iterm_driven_by_global_net(const RTM_GLOBAL_NET_DRIVERS &set, const CDB_ATOM_ITERM *iterm)
{
    if (!iterm || CUT_ATOM_UTIL::is_iterm_clock(iterm))
        return false;
    const CDB_ATOM_OTERM *src = iterm->get_source(CDB_TRAVERSE_HIER);
    return src != nullptr && set.contains(src);
}

// ---------------------------------------------------------------------------------------------
// Timing-exception test

bool RTM_DONT_TOUCH_MGR::NON_FALSE_PATH_EXCEPTION_CALLBACK::take_slack(const STA_SLACK_CALCULATOR_HELPER &h)
{
    // Returns before either flag is touched, so a clock-to-clk exception on its own never makes a
    // node count as having an exception.
    if (h.is_clk_to_clk_exception())
        return true;
    // Max-skew constraints count only if the caller asked for them in the constructor or the
    // global switch is on. Min/max and multicycle constraints always count.
    const bool exception = h.is_minmax_constraint() || h.is_multicycle_constraint() ||
                           (h.is_max_skew_constraint() && (m_count_max_skew || RTM_MAX_SKEW_IS_DONT_TOUCH));
    if (exception)
        m_has_exception = true;
    // This test sits between the two flags on purpose of their meaning: a latency-insensitive
    // false path must not set m_has_exception_or_false_path, yet a real exception seen on the same
    // slack has already set m_has_exception above.
    if (h.is_latency_insensitive_false_path())
        return false;
    if (exception || h.is_false_path_constraint()) {
        m_has_exception_or_false_path = true;
        return true;
    }
    return false;
}

// Picks one of two rules. In a fast-forward or emulated fast-forward flow outside node mode, only
// exceptions other than false paths count. Otherwise false paths and max skew count as well, as
// decided through count_max_skew. The edges on both sides of the node are visited to collect the
// answer.
bool tdb_node_has_timing_exception(const TDB_NODE *node, const TDB_NETLIST *tdb, const RTM_ZSF *zsf,
                                   const STA_SLACK_CALCULATOR *calc, bool node_mode)
{
    RTM_CHECK_TEXT(node != nullptr, "tdb_node != nullptr");
    const bool ffc_flow = zsf && (zsf->is_fast_forward_flow() || zsf->is_fast_forward_emulate_enabled());
    bool count_max_skew = false;
    if (node_mode || !ffc_flow) {
        // Without support for latency-insensitive false paths the slacks are not walked at all:
        // any membership beyond the default subdomain counts as an exception, and calc may be null
        // on this route.
        if (!RTM_SUPPORT_LATENCY_INSENSITIVE_FALSE_PATH)
            return !is_node_only_in_default_subdomain(node, true);
        count_max_skew = true;
    }
    RTM_CHECK_TEXT(calc != nullptr, "slack_calculator");
    (void)tdb; // the calculator walks the node's own netlist
    RTM_DONT_TOUCH_MGR::NON_FALSE_PATH_EXCEPTION_CALLBACK cb(count_max_skew);
    for (auto it = node->begin_fanout(), end = node->end_fanout(); it != end; ++it)
        calc->iterate_over_edge_slacks(cb, *it);
    // For a register or latch only the synchronous fan-ins are examined, so an exception that
    // applies just to another kind of input, such as an asynchronous one, is not found from the
    // fan-in side. Other nodes use all fan-ins.
    const uint32_t kind = node->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ALL;
    for (auto it = node->begin_fanin(kind), end = node->end_fanin(); it != end; ++it)
        calc->iterate_over_edge_slacks(cb, *it);
    return count_max_skew ? cb.m_has_exception_or_false_path : cb.m_has_exception;
}

// ---------------------------------------------------------------------------------------------
// Construction

RTM_DONT_TOUCH_MGR::RTM_DONT_TOUCH_MGR(const RTM_SKIP *skip, const RTM_ZSF *zsf, const RTM_CORNER_MGR *corner_mgr,
                                       const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, CDB_ATOM_NETLIST *atom_netlist,
                                       bool racad_mode, bool depop_mode, bool is_in_early_rtm)
    : m_lock(std::make_unique<RTM_DONT_TOUCH_LOCK>()), m_global_net_drivers(construct_global_net_driver_set()),
      m_zsf(zsf), m_skip(skip), m_corner_mgr(corner_mgr), m_hipi_slot_mgr(hipi_slot_mgr),
      m_rnl_netlist(hipi_slot_mgr ? hipi_slot_mgr->get_rnl_netlist() : nullptr), m_atom_netlist(atom_netlist),
      m_racad_mode(racad_mode), m_depop_mode(depop_mode), m_is_in_early_rtm(is_in_early_rtm)
{
    // This lock guards only the lazy creation of the slack calculator. Inserts use m_lock instead,
    // so the two never wait for each other.
    InitializeCriticalSectionAndSpinCount(&m_slack_calculator_lock, 4000);
    if (m_is_in_early_rtm && RTM_EARLY_RETIMER_PR_PARTITION_IS_DONT_TOUCH) {
        m_has_pr_partition = ZHD_DESIGN_UTILS::has_pr_partition(ZHD_ROOT::get()->get_design(""));
        if (m_has_pr_partition)
            rtm_dbg_print("Design has PR partitions");
    }
    // Needs m_atom_netlist and m_hipi_slot_mgr, both set by the initializer list.
    find_pll_drivers();
}

// The manager owns the calculator that get_slack_calculator() created. If none was ever requested
// the pointer is null and the delete does nothing. No thread may still be using the calculator or
// its lock at this point.
RTM_DONT_TOUCH_MGR::~RTM_DONT_TOUCH_MGR()
{
    delete m_slack_calculator.load();
    DeleteCriticalSection(&m_slack_calculator_lock);
}

// ---------------------------------------------------------------------------------------------
// PLL drivers

void RTM_DONT_TOUCH_MGR::find_pll_drivers()
{
    // Starts empty on each call, so a repeated call replaces the result. Without an atom netlist
    // the set stays empty.
    m_pll_drivers.clear();
    if (!m_atom_netlist)
        return;
    const TDB_NETLIST *tdb = m_hipi_slot_mgr ? m_hipi_slot_mgr->get_tdb_netlist() : nullptr;
    // Shared by all PLLs: a driver already examined for one is not walked again for the next.
    // Nothing is lost, as the results go into one common set that does not say which PLL a driver
    // feeds.
    ZTL_HASH_SET_LITE<const CDB_ATOM_NODE *> visited;
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (atom->get_atom_type() != CDB_ATOM_TYPE::PLL && atom->get_atom_type() != CDB_ATOM_TYPE::PLL_ALT)
            continue;
        rtm_dbg_print("Found PLL %s", atom->get_string_hpath().c_str());
        find_pll_drivers_of_atom(tdb, atom, m_pll_drivers, visited);
    }
}

// Walks backward from the atom's inputs until it meets atoms that own a keeper node, and records
// those. For register -> LUT -> PLL, the LUT has no keeper, so the recursion goes through it,
// finds the register, records its id and goes no further back. The atom passed in is not recorded
// itself.
void RTM_DONT_TOUCH_MGR::find_pll_drivers_of_atom(const TDB_NETLIST *tdb, const CDB_ATOM_NODE *atom,
                                                  ZTL_HASH_SET_LITE<uint32_t> &set,
                                                  ZTL_HASH_SET_LITE<const CDB_ATOM_NODE *> &visited)
{
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
        const CDB_ATOM_NODE *driver = src ? src->get_node() : nullptr;
        // The driver is marked before it is examined, which ends the recursion on loops and keeps
        // atoms without a timing cell from being looked up twice.
        if (!driver || !visited.insert(driver).second)
            continue;
        const TDB_NETLIST_CELL *cell = tdb ? tdb->get_cell_from_atom_id(driver->get_id()) : nullptr;
        if (!cell)
            continue;
        // One live keeper among the cell's input, output or buried nodes is enough. Ids with no
        // live node are passed over.
        bool has_keeper = false;
        for (const auto *list : {&cell->inputs(), &cell->outputs(), &cell->buried()})
            for (TDB_NODE_ID_TYPE id : *list) {
                const TDB_NODE *n = tdb->get_live_node(id);
                has_keeper |= n && (n->get_flags() & TDB_NODE_FLAGS_KEEPER) != 0;
            }
        if (!has_keeper) {
            find_pll_drivers_of_atom(tdb, driver, set, visited);
            continue;
        }
        set.insert(driver->get_id());
        rtm_dbg_print("    Found driver %s", driver->get_string_hpath().c_str());
    }
}

bool RTM_DONT_TOUCH_MGR::is_pll_driver(const CDB_ATOM_NODE *atom) const
{
    return atom && m_pll_drivers.contains(atom->get_id());
}

// ---------------------------------------------------------------------------------------------
// Insertion

void RTM_DONT_TOUCH_MGR::check_node_mode() const
{
    // The timing-node store is used only in these two modes. The methods that read or fill it call
    // this first, so use in another mode is reported instead of looking like an empty store.
    RTM_CHECK_TEXT(m_racad_mode || m_depop_mode, "m_racad_mode || m_depop_mode");
}

// Files the entry in one of three maps, keyed by dual-graph node, timing node or slot. If the key
// already has an entry the two are merged, so reasons accumulate and none replaces another. Takes
// no lock; parallel callers go through add_dont_touch_reason_locked().
void RTM_DONT_TOUCH_MGR::add_dont_touch_reason(const RTM_DONT_TOUCH &dt)
{
    const bool node_mode = is_node_mode();
    const RTM_DONT_TOUCH::TYPE_GROUP group = RTM_DONT_TOUCH::get_type_group_of_reasons(dt.m_types, node_mode);
    ENTRY_MAP *map;
    int32_t key;
    // An explicit id decides first, and the group of the reason types only when no id is set. An
    // entry whose reasons belong to dual-graph nodes but that lacks the id is sent in here so that
    // the checks below report it, rather than landing among the slots.
    if (dt.m_rdg_node_id != RDG_INVALID_NODE_ID ||
        (dt.m_tdb_node_id == TDB_ILLEGAL_ID && group == RTM_DONT_TOUCH::RDG_NODE_ID_TYPE)) {
        RTM_CHECK_TEXT(dt.m_tdb_node_id == TDB_ILLEGAL_ID, "m_tdb_node_id == TDB_ILLEGAL_ID");
        RTM_CHECK_TEXT(dt.get_rdg_node_id() != RDG_INVALID_NODE_ID, "dt.get_rdg_node_id() != RDG_INVALID_NODE_ID");
        RTM_CHECK_TEXT(dt.get_hipi_slot_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID,
                       "dt.get_hipi_slot_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID");
        map = &m_rdg_node_dont_touch;
        key = dt.m_rdg_node_id;
    } else if (dt.m_tdb_node_id != TDB_ILLEGAL_ID || group == RTM_DONT_TOUCH::TDB_NODE_ID_TYPE) {
        check_node_mode();
        map = &m_tdb_node_dont_touch;
        key = dt.get_tdb_node_id();
    } else {
        map = &m_hipi_slot_dont_touch;
        key = dt.m_hipi_slot_id;
    }

    auto found = map->find(key);
    if (found != map->end()) {
        RTM_DONT_TOUCH &stored = found->second;
        // Printed before the merge, while the new and the stored reasons can still be told apart.
        if (RTM_DONT_TOUCH_VERBOSE)
            rtm_dbg_print("Additional dont_touch reason: <%s> <%s>",
                          dt.to_string(m_hipi_slot_mgr, nullptr, nullptr, false).c_str(),
                          stored.to_string(m_hipi_slot_mgr, nullptr, nullptr, false).c_str());
        stored.merge(dt);
        return;
    }
    map->insert(key, dt);
    // Statistics count first inserts only, as a merge has returned by now. A first entry with bits
    // 30 and 51 raises both counters; one that starts with bit 51 and gains bit 30 later raises
    // only the useless one.
    const uint64_t bits = dt.m_types.to_ullong();
    if (bits & ~USELESS_REASONS)
        rtm_stat_add(rtm_stat_dont_touch_nodes);
    if (bits & USELESS_REASONS)
        rtm_stat_add(rtm_stat_dont_touch_useless_nodes);
}

// All inserts that may overlap must come through a locking call, as the plain adders do not look
// at the mutex. The lookups do not take it either, so they belong before or after a parallel
// insert phase.
void RTM_DONT_TOUCH_MGR::add_dont_touch_reason_locked(const RTM_DONT_TOUCH &dt)
{
    tbb::spin_mutex::scoped_lock guard(*m_lock);
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_rdg_node_reason(int type, RDG_NODE_ID id, CDB_ATOM_NODE *atom)
{
    RTM_DONT_TOUCH dt(type, id, atom, {});
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_rdg_node_dont_touch_bit34_unlocked(RDG_NODE_ID id) { add_rdg_node_reason(34, id, nullptr); }
// tbb::spin_mutex is not recursive, so a thread that already holds the lock must call the unlocked
// form; calling this one would spin forever on its own lock.
void RTM_DONT_TOUCH_MGR::add_rdg_node_dont_touch_bit34(RDG_NODE_ID id)
{
    tbb::spin_mutex::scoped_lock guard(*m_lock);
    add_rdg_node_reason(34, id, nullptr);
}
void RTM_DONT_TOUCH_MGR::add_rdg_node_dont_touch_bit33(RDG_NODE_ID id) { add_rdg_node_reason(33, id, nullptr); }
void RTM_DONT_TOUCH_MGR::add_rdg_node_dont_touch_bit35(RDG_NODE_ID id) { add_rdg_node_reason(35, id, nullptr); }
void RTM_DONT_TOUCH_MGR::add_rdg_node_dont_touch_bit42(RDG_NODE_ID id) { add_rdg_node_reason(42, id, nullptr); }
void RTM_DONT_TOUCH_MGR::add_rdg_node_dont_touch_bit45(RDG_NODE_ID id) { add_rdg_node_reason(45, id, nullptr); }
void RTM_DONT_TOUCH_MGR::add_rdg_node_dont_touch_bit46(RDG_NODE_ID id, CDB_ATOM_NODE *atom)
{
    add_rdg_node_reason(46, id, atom);
}
void RTM_DONT_TOUCH_MGR::add_rdg_node_dont_touch_bit54(RDG_NODE_ID id, CDB_ATOM_NODE *atom)
{
    add_rdg_node_reason(54, id, atom);
}

// Gets the timing node from either kind of netlist view. In a record-based view the node must be a
// record that has a timing node; a null node, or a record without one, fails the final check,
// since there would be no id to file the reason under.
const TDB_NODE *RTM_DONT_TOUCH_MGR::tdb_node_of_adder(RNL_NODE node) const
{
    const TDB_NODE *tdb_node = nullptr;
    if (m_rnl_netlist && m_rnl_netlist->is_rtm_based()) {
        RTM_CHECK_TEXT(node.is_rtm(), "tdb_node");
        tdb_node = node.is_null() ? nullptr : node.rtm()->get_tdb_node();
    } else {
        tdb_node = node.tdb();
    }
    RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node");
    return tdb_node;
}

// The transfer id and side are set before the entry is filed, so that both a first insert and a
// merge see them. The two node variants below do the same with reason 30.
void RTM_DONT_TOUCH_MGR::add_slot_cross_clk_dont_touch(int slot_id, int ct_id, bool ct_on_fanout)
{
    RTM_DONT_TOUCH dt(RTM_DONT_TOUCH_REASONS::CROSS_CLK_TRANSFER_REG, slot_id);
    dt.m_cross_clk_info = {ct_id, ct_on_fanout};
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_rdg_node_cross_clk_dont_touch(RDG_NODE_ID id, CDB_ATOM_NODE *atom, int ct_id,
                                                           bool ct_on_fanout)
{
    RTM_DONT_TOUCH dt(30, id, atom, {});
    dt.m_cross_clk_info = {ct_id, ct_on_fanout};
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_tdb_node_cross_clk_dont_touch(RNL_NODE node, int ct_id, bool ct_on_fanout)
{
    RTM_DONT_TOUCH dt(30, tdb_node_of_adder(node), {});
    dt.m_cross_clk_info = {ct_id, ct_on_fanout};
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_slot_multi_ct_dont_touch(int slot_id, std::span<const uint32_t> cts)
{
    add_dont_touch_reason(RTM_DONT_TOUCH(RTM_DONT_TOUCH_REASONS::MULTI_CLK_TRANSFERS_REG, slot_id, cts));
}

void RTM_DONT_TOUCH_MGR::add_rdg_node_multi_ct_dont_touch(RDG_NODE_ID id, CDB_ATOM_NODE *atom,
                                                          std::span<const uint32_t> cts)
{
    add_dont_touch_reason(RTM_DONT_TOUCH(32, id, atom, cts));
}

void RTM_DONT_TOUCH_MGR::add_tdb_node_multi_ct_dont_touch(RNL_NODE node, std::span<const uint32_t> cts)
{
    add_dont_touch_reason(RTM_DONT_TOUCH(32, tdb_node_of_adder(node), cts));
}

// The requirement is built with the slot manager, so this and the other requirement adders need a
// manager constructed with a non-null hipi_slot_mgr.
void RTM_DONT_TOUCH_MGR::add_multi_req_dont_touch(int slot_id, RNL_EDGE edge, int32_t req)
{
    RTM_DONT_TOUCH dt(RTM_DONT_TOUCH_REASONS::MULTI_REQS_REG_1, slot_id);
    dt.m_req_1 = RTM_DT_REQUIREMENT(edge, req, *m_hipi_slot_mgr);
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_slot_two_req_dont_touch(int slot_id, RNL_EDGE edge_1, int32_t req_1, RNL_EDGE edge_2,
                                                     int32_t req_2)
{
    RTM_DONT_TOUCH dt(RTM_DONT_TOUCH_REASONS::MULTI_REQS_REG_2, slot_id);
    // The pair is stored smaller first, so the entry does not depend on the order in which the
    // caller met the two edges.
    std::tie(dt.m_req_1, dt.m_req_2) = ordered_requirements(edge_1, req_1, edge_2, req_2, *m_hipi_slot_mgr);
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_rdg_node_multi_req_dont_touch(RDG_NODE_ID id, CDB_ATOM_NODE *atom, RNL_EDGE edge,
                                                           int32_t req)
{
    RTM_DONT_TOUCH dt(27, id, atom, {});
    dt.m_req_1 = RTM_DT_REQUIREMENT(edge, req, *m_hipi_slot_mgr);
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_tdb_node_multi_req_dont_touch(RNL_NODE node, RNL_EDGE edge, int32_t req)
{
    RTM_DONT_TOUCH dt(27, tdb_node_of_adder(node), {});
    dt.m_req_1 = RTM_DT_REQUIREMENT(edge, req, *m_hipi_slot_mgr);
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_rdg_node_two_req_dont_touch(RDG_NODE_ID id, CDB_ATOM_NODE *atom, RNL_EDGE edge_1,
                                                         int32_t req_1, RNL_EDGE edge_2, int32_t req_2)
{
    RTM_DONT_TOUCH dt(28, id, atom, {});
    std::tie(dt.m_req_1, dt.m_req_2) = ordered_requirements(edge_1, req_1, edge_2, req_2, *m_hipi_slot_mgr);
    add_dont_touch_reason(dt);
}

void RTM_DONT_TOUCH_MGR::add_tdb_node_two_req_dont_touch(RNL_NODE node, RNL_EDGE edge_1, int32_t req_1,
                                                         RNL_EDGE edge_2, int32_t req_2)
{
    RTM_DONT_TOUCH dt(28, tdb_node_of_adder(node), {});
    std::tie(dt.m_req_1, dt.m_req_2) = ordered_requirements(edge_1, req_1, edge_2, req_2, *m_hipi_slot_mgr);
    add_dont_touch_reason(dt);
}

// Collects the atoms behind a dual-graph node, each once and in the order added. A node without an
// atom returns before the map is indexed, so no empty list is created and get_rdg_node_atoms()
// keeps answering null for it.
void RTM_DONT_TOUCH_MGR::add_rdg_node_atom(RNL_NODE node, RDG_NODE_ID id)
{
    RTM_ASSERT(m_rnl_netlist != nullptr);
    CDB_ATOM_NODE *atom = atom_of_rnl_node(node, *m_rnl_netlist);
    if (!atom)
        return;
    ATOM_LIST &list = m_rdg_node_atoms[id];
    if (std::find(list.begin(), list.end(), atom) == list.end())
        list.push_back(atom);
}

// ---------------------------------------------------------------------------------------------
// Lookups

namespace {

// Returns a copy, so changing out does not alter the store. On a miss out keeps its former
// contents, so callers must look at the result first. An entry is returned even if it is not
// don't-touch at present.
bool copy_entry(const RTM_DONT_TOUCH_MGR::ENTRY_MAP &map, int32_t key, RTM_DONT_TOUCH &out)
{
    auto it = map.find(key);
    if (it == map.end())
        return false;
    out = it->second;
    return true;
}

// Having an entry is not enough: the entry's own is_dont_touch() must also agree. A missing key
// simply means false.
bool unmasked_in(const RTM_DONT_TOUCH_MGR::ENTRY_MAP &map, int32_t key)
{
    auto it = map.find(key);
    return it != map.end() && it->second.is_dont_touch();
}

// Gives the ids of entries that are currently don't-touch, replacing what out held. Sorting frees
// callers from the map's iteration order, and because keys are unique, the unstable parallel sort
// still has just one possible result.
template <class ID>
void collect_dont_touch_ids(const RTM_DONT_TOUCH_MGR::ENTRY_MAP &map, std::vector<ID> &out)
{
    out.clear();
    for (const auto &kv : map)
        if (kv.second.is_dont_touch())
            out.push_back(static_cast<ID>(kv.first));
    tbb::parallel_sort(out.begin(), out.end());
}

} // namespace

bool RTM_DONT_TOUCH_MGR::get_slot_dont_touch(const RTM_HIPI_SLOT &slot, RTM_DONT_TOUCH &out) const
{
    return copy_entry(m_hipi_slot_dont_touch, slot.get_id(), out);
}

bool RTM_DONT_TOUCH_MGR::get_slot_dont_touch_by_id(int slot_id, RTM_DONT_TOUCH &out) const
{
    return copy_entry(m_hipi_slot_dont_touch, slot_id, out);
}

bool RTM_DONT_TOUCH_MGR::get_rdg_node_dont_touch(RDG_NODE_ID id, RTM_DONT_TOUCH &out) const
{
    return copy_entry(m_rdg_node_dont_touch, id, out);
}

bool RTM_DONT_TOUCH_MGR::get_tdb_node_dont_touch(int32_t tdb_node_id, RTM_DONT_TOUCH &out) const
{
    check_node_mode();
    return copy_entry(m_tdb_node_dont_touch, tdb_node_id, out);
}

// Tests only that an entry exists. is_tdb_node_dont_touch() can answer false for the same id when
// the entry is there but its is_dont_touch() says no.
bool RTM_DONT_TOUCH_MGR::has_tdb_node_dont_touch(int32_t tdb_node_id) const
{
    check_node_mode();
    return m_tdb_node_dont_touch.contains(tdb_node_id);
}

RTM_DONT_TOUCH &RTM_DONT_TOUCH_MGR::find_slot_dont_touch(const RTM_HIPI_SLOT &slot)
{
    return find_slot_dont_touch_by_id(slot.get_id());
}

// Gives the stored entry itself, so edits through the reference change what later queries see. The
// entry must exist; a missing one fails the check and is not created.
RTM_DONT_TOUCH &RTM_DONT_TOUCH_MGR::find_slot_dont_touch_by_id(int slot_id)
{
    auto it = m_hipi_slot_dont_touch.find(slot_id);
    RTM_CHECK_TEXT(it != m_hipi_slot_dont_touch.end(), "has_slot_dont_touch(slot_id)");
    return it->second;
}

RTM_DONT_TOUCH &RTM_DONT_TOUCH_MGR::find_rdg_node_dont_touch(RDG_NODE_ID id)
{
    auto it = m_rdg_node_dont_touch.find(id);
    RTM_CHECK_TEXT(it != m_rdg_node_dont_touch.end(), "has_rdg_node_dont_touch(rdg_node_id)");
    return it->second;
}

void RTM_DONT_TOUCH_MGR::get_dont_touch_slot_ids(std::vector<int> &out) const
{
    collect_dont_touch_ids(m_hipi_slot_dont_touch, out);
}

void RTM_DONT_TOUCH_MGR::get_dont_touch_rdg_node_ids(std::vector<RDG_NODE_ID> &out) const
{
    collect_dont_touch_ids(m_rdg_node_dont_touch, out);
}

// Null means that no atom was recorded for the node. A non-null result points into the manager's
// own list, so it must not be used while atoms are being added.
const RTM_DONT_TOUCH_MGR::ATOM_LIST *RTM_DONT_TOUCH_MGR::get_rdg_node_atoms(RDG_NODE_ID id) const
{
    auto it = m_rdg_node_atoms.find(id);
    return it == m_rdg_node_atoms.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// Don't-touch tests

bool RTM_DONT_TOUCH_MGR::is_slot_dont_touch(int slot_id) const { return unmasked_in(m_hipi_slot_dont_touch, slot_id); }

bool RTM_DONT_TOUCH_MGR::is_rdg_node_dont_touch(RDG_NODE_ID id) const { return unmasked_in(m_rdg_node_dont_touch, id); }

bool RTM_DONT_TOUCH_MGR::is_tdb_node_dont_touch(int32_t tdb_node_id) const
{
    check_node_mode();
    return unmasked_in(m_tdb_node_dont_touch, tdb_node_id);
}

// A keeper is answered by the slot that anchors it, in any mode. Other nodes have entries only in
// node mode, so outside it the answer is false without touching the timing-node store, whose mode
// check would fail.
bool RTM_DONT_TOUCH_MGR::is_rnl_node_or_tdb_node_dont_touch(RNL_NODE node) const
{
    if (m_hipi_slot_mgr->is_node_keeper_site(node))
        return is_slot_dont_touch(m_hipi_slot_mgr->get_anchor_id_of_keeper(node));
    if (!is_node_mode())
        return false;
    const TDB_NODE *tdb_node = m_rnl_netlist->get_tdb_node(node);
    RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
    return is_tdb_node_dont_touch(tdb_node->get_id());
}

// Compares the raw reason bits with a global mask and ignores the entry's own is_dont_touch(), so
// it can differ from is_slot_dont_touch() for the same slot.
bool RTM_DONT_TOUCH_MGR::slot_meets_mask(int slot_id) const
{
    auto it = m_hipi_slot_dont_touch.find(slot_id);
    if (it == m_hipi_slot_dont_touch.end())
        return false;
    const uint64_t mask = rtm_cfg_fast_forward_flow ? rtm_dont_touch_ffc_mask : rtm_dont_touch_standard_mask;
    return (it->second.m_types.to_ullong() & mask) != 0;
}

// Covers keeper sites only and goes by the global mask. Null nodes and non-keepers give false,
// even in node mode, where is_rnl_node_or_tdb_node_dont_touch() would look at the timing node.
bool RTM_DONT_TOUCH_MGR::is_rnl_node_dont_touch(RNL_NODE node) const
{
    if (node.is_null() || !m_hipi_slot_mgr->is_node_keeper_site(node))
        return false;
    return slot_meets_mask(m_hipi_slot_mgr->get_anchor_id_of_keeper(node));
}

// One match is enough, either on a slot of an adjacent edge or on the node's own entry. The two
// parts use different tests: slots go by the global mask, the node by its entry's is_dont_touch().
bool RTM_DONT_TOUCH_MGR::is_rdg_node_or_edge_slot_dont_touch(const RTM_DUAL_GRAPH &graph, RDG_NODE_ID id) const
{
    const RDG_NODE &node = graph.get_node(id);
    for (auto it = node.begin_out_edges(graph), e = node.end_out_edges(graph); it != e; ++it)
        if (slot_meets_mask(static_cast<int>(graph.get_edge(*it).get_hipi_slot_id())))
            return true;
    for (auto it = node.begin_in_edges(graph), e = node.end_in_edges(graph); it != e; ++it)
        if (slot_meets_mask(static_cast<int>(graph.get_edge(*it).get_hipi_slot_id())))
            return true;
    return is_rdg_node_dont_touch(id);
}

// Gathers the unmasked reasons of the edge's node and of the slots on all its in and out edges.
// The node is the edge's source, or its destination when the source is the host node; an edge with
// the host at both ends fails the check.
CUT_DEV_HIPI_DONT_TOUCH_REASONS RTM_DONT_TOUCH_MGR::get_rdg_node_dont_touch_with_edges(const RBF_EDGE &edge,
                                                                                      bool &unfixable,
                                                                                      const RTM_DUAL_GRAPH &graph) const
{
    unfixable = false;
    CUT_DEV_HIPI_DONT_TOUCH_REASONS result;
    RTM_CHECK_TEXT(graph.has_host_node(), "m_host_node_id != RDG_INVALID_NODE_ID");
    const RDG_NODE_ID host = graph.get_host_node_id();
    RDG_NODE_ID rdg_node_id = static_cast<RDG_NODE_ID>(edge.get_src_node_id());
    if (rdg_node_id == host) {
        rdg_node_id = static_cast<RDG_NODE_ID>(edge.get_dst_node_id());
        RTM_CHECK_TEXT(rdg_node_id != host, "rdg_node_id != host_node_id");
    }
    auto take = [&](const RTM_DONT_TOUCH &dt) {
        const CUT_DEV_HIPI_DONT_TOUCH_REASONS unmasked = dt.get_unmasked_types();
        result = result | unmasked;
        // Tested entry by entry, not on the union. A reason makes the result unfixable only if the
        // same entry has it both unmasked and in its keep set. Reason 30 unmasked in one entry and
        // kept but masked in another leaves unfixable false.
        if ((unmasked & dt.m_keep_set).any())
            unfixable = true;
    };
    if (auto it = m_rdg_node_dont_touch.find(rdg_node_id); it != m_rdg_node_dont_touch.end())
        take(it->second);
    const RDG_NODE &node = graph.get_node(rdg_node_id);
    auto take_slots = [&](RDG_EDGE_ID_ITERATOR it, RDG_EDGE_ID_ITERATOR e) {
        for (; it != e; ++it) {
            const int slot_id = static_cast<int>(graph.get_edge(*it).get_hipi_slot_id());
            if (auto found = m_hipi_slot_dont_touch.find(slot_id); found != m_hipi_slot_dont_touch.end())
                take(found->second);
        }
    };
    take_slots(node.begin_in_edges(graph), node.end_in_edges(graph));
    take_slots(node.begin_out_edges(graph), node.end_out_edges(graph));
    return result;
}

bool RTM_HIPI_SLOT::is_unconstrained_wire_slot(const RTM_DONT_TOUCH_MGR &dont_touch_mgr,
                                               const RTM_DUAL_GRAPH &graph) const
{
    if (get_type() != RTM_NODE_TYPE_ITERM && get_type() != RTM_NODE_TYPE_RE)
        return false;
    if (dont_touch_mgr.is_dont_touch(*this))
        return false;
    const RDG_EDGE_ID edge_id = graph.get_rdg_edge_id_of_slot_id(get_id());
    // A slot without a dual-graph edge has no register minimum and so counts as unconstrained.
    // With an edge, a minimum of 0 passes and a minimum of 1 does not.
    return edge_id == RDG_INVALID_EDGE_ID || graph.get_edge(edge_id).get_reg_min() < 1;
}

// ---------------------------------------------------------------------------------------------
// Slack calculator and timing constraints

STA_SLACK_CALCULATOR *RTM_DONT_TOUCH_MGR::get_slack_calculator()
{
    // Double-checked creation: the usual case takes no lock. This acquire load pairs with the
    // release exchange below, so a thread that sees the pointer also sees the fully configured
    // calculator.
    if (STA_SLACK_CALCULATOR *calc = m_slack_calculator.load(std::memory_order_acquire))
        return calc;
    WIN_CRITICAL_SECTION_GUARD guard(&m_slack_calculator_lock);
    // Another thread may have created the calculator while this one waited, hence the second look.
    // Relaxed order is enough because the lock already orders the two threads.
    STA_SLACK_CALCULATOR *calc = m_slack_calculator.load(std::memory_order_relaxed);
    if (!calc) {
        calc = sta_get_db_mgr()->new_slack_calculator();
        if (m_corner_mgr)
            calc->set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, m_corner_mgr->get_models(1), true);
        else
            calc->set_analysis_types(STA_DO_LONG_PATH_ANALYSIS,
                                     std::vector<const TDB_CORNER *>{sta_get_current_tdb_corner()}, true);
        // Published only after set_analysis_types(), since the lock-free path above may hand the
        // pointer out at once. The exchanged value is null here, as checked under the lock, so the
        // delete has nothing to free.
        delete m_slack_calculator.exchange(calc, std::memory_order_release);
    }
    return calc;
}

// Uses the mode and flow the manager was built with. The calculator is requested up front, so the
// first call creates it even if the rule chosen does not need slacks.
bool RTM_DONT_TOUCH_MGR::tdb_node_has_constraints(const TDB_NODE *node, const TDB_NETLIST *tdb)
{
    return tdb_node_has_timing_exception(node, tdb, m_zsf, get_slack_calculator(), is_node_mode());
}

// A record answers from its cached flag, while a timing node is evaluated through the slack
// calculator on each call.
bool RTM_DONT_TOUCH_MGR::rnl_node_has_constraints(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    if (node.is_rtm()) {
        RTM_ASSERT(view.get_rtm_netlist() != nullptr);
        return rtm_node_has_constraints(node.rtm(), *view.get_rtm_netlist());
    }
    return tdb_node_has_constraints(node.tdb(), view.get_tdb_netlist());
}

namespace {

// Whether an edge into node is one of its own fan-ins (a register's data inputs, every fan-in of
// any other node): the edges the has-constraints flag spreads over.
bool is_own_fanin_edge(const RTM_EDGE *edge, const RTM_NODE *node)
{
    // When the node's own kind is ALL every edge passes; otherwise the edge's kind must equal it.
    return node->own_fanin_kind() == RTM_FANIN_KIND_ALL || edge->get_fanin_kind() == node->own_fanin_kind();
}

} // namespace

// Recomputes the has-constraints flag from the timing netlist, for comparison with the cached one.
// A mirror record asks its own timing node, and any other record searches forward for mirrors with
// an exception.
bool RTM_DONT_TOUCH_MGR::host_has_non_false_path_exceptions(const RTM_NODE *node, const RTM_NETLIST &netlist)
{
    const TDB_NETLIST *tdb = netlist.get_tdb_netlist();
    const STA_SLACK_CALCULATOR *calc = get_slack_calculator();
    if (node->is_mirror())
        return tdb_node_has_non_false_path_exceptions(node->get_tdb_node(), tdb, nullptr, calc, false);
    // A record that mirrors no timing node holds the flag of the mirror records it reaches
    // through such records over edges that are neither cut nor in a strongly connected component.
    std::vector<const RTM_NODE *> stack{node};
    std::set<int> visited{node->get_id()};
    while (!stack.empty()) {
        const RTM_NODE *n = stack.back();
        stack.pop_back();
        for (auto it = netlist.begin_fanout(n); it != RTM_NETLIST::end_edges(); ++it) {
            const RTM_EDGE *e = *it;
            const RTM_NODE *dst = netlist.get_dst_node(e);
            // The visited insert has to stay last in this chain. A record refused because of the
            // edge, say one reached through a register's non-data input, is then not marked and
            // can still be reached by a suitable edge.
            if (e->is_cut() || e->is_scc() || !dst || !is_own_fanin_edge(e, dst) || !visited.insert(dst->get_id()).second)
                continue;
            // Mirror records end the search: they are asked but not walked through, so an
            // exception behind a mirror without one is not reported for this node.
            if (!dst->is_mirror())
                stack.push_back(dst);
            else if (dst->get_tdb_node() &&
                     tdb_node_has_non_false_path_exceptions(dst->get_tdb_node(), tdb, nullptr, calc, false))
                return true;
        }
    }
    return false;
}

// The result is the cached flag on every path. The recomputation runs only under
// RTM_NETLIST_TEST_COMPARE and can report a difference, but never changes the answer.
bool RTM_DONT_TOUCH_MGR::rtm_node_has_constraints(const RTM_NODE *node, const RTM_NETLIST &netlist)
{
    RTM_ASSERT(node != nullptr);
    const bool cached = (node->get_flags() & RTM_NODE_FLAG_HAS_CONSTRAINTS) != 0;
    if (!RTM_NETLIST_TEST_COMPARE)
        return cached;
    const TDB_NODE *tdb_node = RTM_NETLIST_EXPAND_TDB_RES ? netlist.tdb_node_from_rtm_node(node) : node->get_tdb_node();
    if (!tdb_node)
        return cached;
    // The cached flag counts timing exceptions other than false paths (and clock groups), spread
    // from each mirror record over the records that mirror no timing node: the host's answer is
    // computed by that rule, not by tdb_node_has_constraints, which counts false paths too.
    const bool host = host_has_non_false_path_exceptions(node, netlist);
    if (host != cached) {
        std::string name;
        tdb_node->get_string_name(tdb_node->get_netlist(), name, 0);
        rtm_dbg_print("has_constraints mismatch: tdb %c != rtm %c for %s", host ? 'Y' : 'N', cached ? 'Y' : 'N',
                      name.c_str());
        // A mismatch is always printed, but it becomes an internal error only if bit 29 of the
        // timing node's flags is clear.
        if (!(tdb_node->get_flags() & (1u << 29)))
            RTM_INTERNAL_ERROR("has_constraints_modify mismatch");
    }
    return cached;
}

void RTM_DONT_TOUCH_MGR::set_racad_zsta_tcl_mode()
{
    RTM_CHECK_TEXT(m_racad_mode, "m_racad_mode");
    rtm_dbg_print("DT_MGR is is racad_zsta_tcl_mode --- ignore atom->is_modifiable() flag");
    m_racad_zsta_tcl_mode = true;
}

// ---------------------------------------------------------------------------------------------
// Walks

bool RTM_DONT_TOUCH_MGR::atom_has_skipped_edge(const CDB_ATOM_NODE *atom) const
{
    // Looks for an edge, on either side of any of the atom's live timing nodes, that the dual
    // graph skips because of max slack. Missing managers, a missing cell and an unsupported RAM
    // mode all give false.
    if (!atom || !m_hipi_slot_mgr || !m_skip)
        return false;
    const TDB_NETLIST *tdb = m_hipi_slot_mgr->get_tdb_netlist();
    if (rtm_get_ram_mode(atom, tdb, m_hipi_slot_mgr) == RTM_RAM_MODE_UNSUPPORTED)
        return false;
    const TDB_NETLIST_CELL *cell = tdb ? tdb->get_cell_from_atom_id(atom->get_id()) : nullptr;
    if (!cell)
        return false;
    auto skipped_for_max_slack = [&](const TDB_EDGE *e) {
        bool max_slack = false;
        // Both parts are needed: an edge can be skipped for other reasons, such as the
        // clock-as-data rule, which returns true and leaves max_slack false.
        return rtm_skip_tdb_edge_for_dual_graph(*m_skip, e, &max_slack, nullptr) && max_slack;
    };
    for (const auto *list : {&cell->inputs(), &cell->outputs(), &cell->buried()})
        for (TDB_NODE_ID_TYPE id : *list) {
            const TDB_NODE *n = tdb->get_live_node(id);
            if (!n)
                continue;
            for (auto it = n->begin_fanout(), end = n->end_fanout(); it != end; ++it)
                if (skipped_for_max_slack(*it))
                    return true;
            for (auto it = n->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL), end = n->end_fanin(); it != end; ++it)
                if (skipped_for_max_slack(*it))
                    return true;
        }
    return false;
}

// Searches forward, then backward, passing through non-timing nodes and stopping at the first
// timing node on each path. The start node is expanded without being tested. Results are appended:
// out is not cleared.
void RTM_DONT_TOUCH_MGR::collect_nearest_timing_nodes(RNL_NODE start, std::vector<RNL_NODE> &out) const
{
    RTM_ASSERT(m_rnl_netlist != nullptr && m_skip != nullptr);
    const RTM_RNL_NETLIST &view = *m_rnl_netlist;
    auto is_timing = [&](RNL_NODE n) -> bool {
        if (n.is_rtm())
            return rtm_is_timing_node(n.rtm()->get_tdb_node());
        return rtm_is_timing_node(n.tdb());
    };
    for (const bool forward : {true, false}) {
        // A fresh set for each direction, since the start node would otherwise block the second
        // search. Timing nodes are never entered here, so one reached over two edges appears twice
        // in out.
        ZTL_HASH_SET_LITE<int32_t> visited;
        std::function<void(RNL_NODE)> search = [&](RNL_NODE x) {
            if (!visited.insert(x.get_id()).second)
                return;
            auto visit = [&](RNL_EDGE e) {
                if (e.get_flags() & WALK_SKIPPED_EDGE_FLAGS)
                    return;
                if (m_skip->skip_rnl_edge(e, true, true, true, false))
                    return;
                const RNL_NODE y = forward ? view.get_dst_node(e) : view.get_src_node(e);
                if (y.is_null())
                    return;
                // A timing node ends its path, which is what makes the result the nearest ones.
                if (is_timing(y))
                    out.push_back(y);
                else
                    search(y);
            };
            if (forward)
                for (RNL_EDGE e : view.fanout_edges(x))
                    visit(e);
            else
                for (RNL_EDGE e : view.fanin_edges(x))
                    visit(e);
        };
        search(start);
    }
}

bool RTM_DONT_TOUCH_MGR::drives_async_clear(const TDB_NODE *start) const
{
    ZTL_HASH_SET_LITE<int32_t> visited;
    std::function<bool(const TDB_NODE *)> walk = [&](const TDB_NODE *node) -> bool {
        // False for a node seen before is correct: if its first visit had found a clear, that call
        // would already have returned true up the whole recursion.
        if (!visited.insert(node->get_id()).second)
            return false;
        for (auto it = node->begin_fanout(), end = node->end_fanout(); it != end; ++it) {
            const TDB_EDGE *e = *it;
            const TDB_NODE *dst = e->get_dst_node();
            // Pins end the path: they are neither counted nor walked through.
            if (!dst || (dst->get_flags() & TDB_NODE_FLAG_PIN))
                continue;
            if (dst->get_flags() & TDB_NODE_FLAGS_REG_OR_LATCH) {
                // Only edges into the asynchronous side of a register matter. Reaching its data
                // input neither counts nor continues the walk, so the search stays within the
                // logic in front of the first registers.
                if (((e->get_flags() & TDB_EDGE_FANIN_MASK) >> TDB_EDGE_FANIN_SHIFT) != TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)
                    continue;
                const CDB_ATOM_NODE *atom = dst->get_atom();
                ACF_ENUM_VALUE_ENUM value = ACF_ENUM_NOT_SET;
                // A register counts unless an assignment is found for it with the value KEEP. With
                // no settings object, no atom or no assignment there is nothing to exempt it, so
                // the answer is true.
                if (!m_zsf || !atom || !m_zsf->get_asynch_clear(atom->get_instance_name(), value) ||
                    value == ACF_ENUM_KEEP)
                    return true;
            } else if (walk(dst)) {
                return true;
            }
        }
        return false;
    };
    // A null start is answered with false before the walk, which dereferences its argument at
    // once.
    return start != nullptr && walk(start);
}

// ---------------------------------------------------------------------------------------------
// The list print

void RTM_DONT_TOUCH_MGR::print_dont_touch_list(const TDB_NETLIST *tdb, const RTM_DOMAIN_MGR *domain_mgr) const
{
    // Prints each stored entry, including those whose is_dont_touch() is currently false, in the
    // map's own order rather than sorted by id.
    rtm_dbg_print("DON'T TOUCH LIST:");
    rtm_dbg_print("  hipi_slot_dont_touch:");
    for (const auto &kv : m_hipi_slot_dont_touch)
        rtm_dbg_print("    %s", kv.second.to_string(m_hipi_slot_mgr, tdb, domain_mgr, false).c_str());
    rtm_dbg_print("  rdg_node_dont_touch:");
    for (const auto &kv : m_rdg_node_dont_touch)
        rtm_dbg_print("    %s", kv.second.to_string(m_hipi_slot_mgr, tdb, domain_mgr, false).c_str());
    // The timing-node section appears in RACAD mode only; in any other mode the print ends after
    // the dual-graph nodes.
    if (!m_racad_mode)
        return;
    rtm_dbg_print("  tdb_node_dont_touch:");
    for (const auto &kv : m_tdb_node_dont_touch)
        rtm_dbg_print("    %s", kv.second.to_string(m_hipi_slot_mgr, tdb, domain_mgr, true).c_str());
}

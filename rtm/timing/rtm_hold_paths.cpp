// Static hold constraints: the backward walks from register sites, their delay terms, the
// constraint requests (direct or queued), and the constraints over placeholder registers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "graphs/rtm_constraint_graph.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "device/rtm_delay_model.h"
#include "graphs/rtm_domain_mgr.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "timing/rtm_hold_paths.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"
#include "restrictions/rtm_skip.h"

namespace {


// Finds register-to-register paths too short to meet hold and turns them into constraint requests.
// apply_global_hold_constraints hands each netlist node to visit_node, and check_node_hold_paths
// sets up the threshold and clock data for an eligible destination. check_hold_path then recurses
// through the fan-in, summing delays and letting the sites farthest back take the constraint
// first. The caller's visited bits and path stack are shared by a whole walk, and every step must
// undo its own changes to them. The same walk can instead record paths or collect those that start
// at a given dual-graph node.
constexpr int HOLD_GRAIN = 4096;
// The selector numbers go unchanged to the RTM netlist's get_edge_delay, while edge_delay
// translates them to TDB_RISE, TDB_FALL or both for timing-database edges.
constexpr int DELAY_SELECTOR_BOTH = 2;
constexpr int DELAY_SELECTOR_RISE = 3;
constexpr int DELAY_SELECTOR_FALL = 6;

// Both sentinels have to be filtered out before any arithmetic: as a signed number DELAY_UNKNOWN
// is -2147483647, so adding it to a path would swamp every real delay.
bool is_no_delay(int32_t d) { return d == RTM_HOLD::DELAY_UNKNOWN || d == RTM_HOLD::DELAY_UNBOUNDED; }

// Types at which the backward walk stops. Input-term and routing-element slots are sites too, but
// the walk continues through them to whatever lies behind.
bool is_end_point_type(int type)
{
    return type == RTM_NODE_TYPE_FF || type == RTM_NODE_TYPE_BURIED || type == RTM_NODE_TYPE_LATCH ||
           type == RTM_NODE_TYPE_FREE_FF;
}

// Narrower than is_end_point_type: latches and free FFs are left out, so a pair with one of those
// at either end can still get a constraint.
bool is_ff_or_buried(int type) { return type == RTM_NODE_TYPE_FF || type == RTM_NODE_TYPE_BURIED; }

// An input-term slot, or a routing-element slot on a LAB input element.
bool slot_is_iterm_or_leim(const RTM_HIPI_SLOT &slot, const RTM_HIPI_SLOT_MGR &mgr)
{
    if (slot.get_type() == RTM_NODE_TYPE_ITERM)
        return true;
    // Without a loaded routing description the element kind cannot be looked up, so the slot
    // counts as not being a LAB input.
    if (slot.get_type() != RTM_NODE_TYPE_RE || mgr.get_dygr() == nullptr)
        return false;
    return mgr.get_dygr()->get_element_enum(slot.get_gid()) == DEV_ELEMENT_LAB_RE;
}

// An input-term slot on the carry input of an arithmetic cell. Routing-element slots on carry
// elements do not exist in the device layer, so with RTM_CARRY_IS_IN_RE no slot is a carry input.
bool slot_is_carry_input(const RTM_HIPI_SLOT &slot, const RTM_HIPI_SLOT_MGR &mgr)
{
    if (RTM_CFG::RTM_CARRY_IS_IN_RE)
        return false;
    const CDB_ATOM_ITERM *iterm = slot.get_iterm(mgr);
    return iterm != nullptr && rtm_is_lcell_carry_iterm(iterm);
}

// A negative depth is clamped to 0, since the cast to size_t would otherwise ask for an enormous
// string.
std::string indent(int depth) { return std::string(static_cast<size_t>(std::max(depth, 0)), ' '); }

// Contribution of one node to num_reg: a register or latch adds 1, anything else 0.
int32_t rl(RNL_NODE node) { return node.is_reg_or_latch() ? 1 : 0; }

} // namespace

bool rtm_is_multi_threaded() { return RTM_FLOW_STATE::is_multi_threaded(); }
void rtm_set_multi_threaded(bool on) { RTM_FLOW_STATE::set_multi_threaded(on); }

bool rtm_is_buried_register(const RTM_HIPI_SLOT_MGR &hipi_slot_mgr, RNL_NODE node)
{
    return node.is_reg() && hipi_slot_mgr.get_node_type(node) == RTM_NODE_TYPE_BURIED;
}

// The pointers are borrowed and must outlive this object. hipi_slot_mgr and corner_mgr are
// dereferenced in the initializer list, so they must not be null. The hold corner is read once
// here and used for every later delay query.
RTM_HOLD::RTM_HOLD(RTM_DUAL_GRAPH *dual_graph, RTM_CONSTRAINT_GRAPH *constraint_graph, const RTM_SKIP *skip,
                   const RTM_CLOCK_MAP *clock_map, const RTM_DOMAIN_MGR *domain_mgr,
                   const RTM_DELAY_MODEL *delay_model, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                   const RTM_CORNER_MGR *corner_mgr)
    : m_dual_graph(dual_graph), m_constraint_graph(constraint_graph), m_skip(skip), m_clock_map(clock_map),
      m_domain_mgr(domain_mgr), m_delay_model(delay_model), m_hipi_slot_mgr(hipi_slot_mgr),
      m_view(hipi_slot_mgr->get_rnl_netlist()), m_hold_corner(static_cast<int32_t>(corner_mgr->get_hold_index())),
      m_corner_mgr(corner_mgr)
{
    DEV_DEVICE *dev_device = DMGR_UTILITY::get_current_device();
    RTM_CHECK_TEXT(dev_device != nullptr, "dev_device");
    m_die_info = dev_device->get_die_info();
    RTM_CHECK_TEXT(m_die_info != nullptr, "m_die_info");
    m_die_info->load_data(3, "");
    m_route_info = m_die_info->get_route_info();
    RTM_CHECK_TEXT(m_route_info != nullptr, "m_route_info");
    m_bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    // The bundle may be absent, in which case the port map stays null; the device and its routing
    // data, by contrast, are mandatory.
    m_port_map_db = m_bundle != nullptr ? m_bundle->get_port_map_db() : nullptr;
}

RTM_HOLD::~RTM_HOLD() = default;

RTM_HOLD::VISITED RTM_HOLD::make_visited() const
{
    // One bit per node, rounded up to whole 32-bit words: 33 nodes give (33 + 31) / 32 = 2 words.
    // The size follows the current node count, so the set must not be reused after the netlist
    // grows.
    return VISITED((static_cast<size_t>(m_view->get_node_count()) + 31) / 32, 0u);
}

RTM_HIPI_SLOT RTM_HOLD::slot_of(RNL_NODE node) const
{
    return RTM_HIPI_SLOT::make_keeper_slot(node, *m_hipi_slot_mgr);
}

// The result can be RDG_INVALID_EDGE_ID when the slot has no edge in the dual graph; callers test
// for it before they call get_edge.
int RTM_HOLD::rdg_edge_of(RNL_NODE node) const
{
    const RTM_HIPI_SLOT slot = slot_of(node);
    return m_dual_graph->get_rdg_edge_id_of_slot_id(slot.get_id());
}

void RTM_HOLD::apply_global_hold_constraints()
{
    GEN_PROFILER profiler("RTM", "apply global hold constraints");
    rtm_get_or_create_a2c_interface();
    const int n = m_view->get_node_count();
    if (RTM_CFG::RTM_PARALLELIZE_ADD_HOLD_TIMING_CONSTRAINTS) {
        rtm_dbg_print("Doing parallel hold constraints");
        // Queueing has to be on before the workers start, because direct inserts into the
        // constraint graph are refused while the multi-threaded flag is set.
        m_constraint_graph->start_queueing_constraints();
        rtm_set_multi_threaded(true);
        if (n > 0) {
            // A range is split only while it is longer than HOLD_GRAIN. Each range allocates a bit
            // set covering the whole netlist, so a much smaller grain would spend more time and
            // memory on those sets.
            tbb::parallel_for(
                tbb::blocked_range<int>(0, n, HOLD_GRAIN),
                [&](const tbb::blocked_range<int> &range) {
                    // Visited bits and the stack belong to one range, so walks on different
                    // threads never touch each other's state. They can be reused from node to node
                    // because each walk leaves them as it found them.
                    VISITED visited = make_visited();
                    PATH_STACK stack;
                    for (int id = range.begin(); id != range.end(); ++id)
                        visit_node(id, visited, stack);
                },
                tbb::auto_partitioner());
        }
        // The flag goes down before the queue is emptied, since the queued constraints are now
        // inserted for real on this thread.
        rtm_set_multi_threaded(false);
        m_constraint_graph->add_queued_constraints_hold(*this);
    } else {
        rtm_dbg_print("Doing serial hold constraints");
        VISITED visited = make_visited();
        PATH_STACK stack;
        for (int id = 0; id < n; ++id)
            visit_node(id, visited, stack);
    }
    rtm_dbg_print("Added %u HOLD constraints", m_num_constraints);
}

// Filters out nodes that are not register sites and, if configured, useless ones. The -1 target
// and null path list select constraint building in check_hold_path.
void RTM_HOLD::visit_node(int id, VISITED &visited, PATH_STACK &stack)
{
    const RNL_NODE node = m_view->get_node(id);
    if (node.is_null() || m_hipi_slot_mgr->get_node_type(node) == RTM_NODE_TYPE_UNKNOWN)
        return;
    if (RTM_CFG::RTM_SKIP_USELESS_NODES && m_skip->is_useless_node(node))
        return;
    check_node_hold_paths(node, visited, stack, -1, nullptr);
}

void RTM_HOLD::check_node_hold_paths(RNL_NODE dst, VISITED &visited, PATH_STACK &stack, int32_t target,
                                     std::vector<RTM_NC_PATH> *paths_of_interest)
{
    const RTM_HIPI_SLOT slot = slot_of(dst);
    const int type = slot.get_type();
    const int32_t dst_rl = rl(dst);
    // The path total must exceed this threshold. It starts as margin plus the slot's own hold
    // requirement, for example 20 + 100 = 120, and may be replaced or reduced below.
    int32_t threshold = RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN + m_delay_model->get_slot_th(slot, m_hold_corner);
    // A placeholder FF is never a destination of its own; walks from other destinations pass over
    // it instead.
    if (type == RTM_NODE_TYPE_FF && slot.is_hipi_placeholder())
        return;
    // A register the retimer may not touch gets no constraint as a destination, as the retimer
    // could not move it to satisfy one.
    if (RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS && dst_rl == 1) {
        const CDB_ATOM_NODE *atom = atom_of_rnl_node(dst, *m_view);
        if (atom != nullptr && rtm_atom_is_retimer_no_touch(atom))
            return;
    }
    if (type != RTM_NODE_TYPE_ITERM && type != RTM_NODE_TYPE_RE) {
        const CDB_ATOM_NODE *atom = atom_of_rnl_node(dst, *m_view);
        // For these four atom kinds the fixed value replaces the whole threshold, margin included.
        // Any other atom keeps the slot-based value and is still walked.
        if (RTM_CFG::RTM_HOLD_STATIC_INCLUDE_NON_HIPI && atom != nullptr) {
            if (atom->is_ff())
                threshold = RTM_CFG::RTM_HOLD_STATIC_FF_TH;
            else if (atom->is_ram())
                threshold = RTM_CFG::RTM_HOLD_STATIC_RAM_TH;
            else if (atom->is_lutram())
                threshold = RTM_CFG::RTM_HOLD_STATIC_LUTRAM_TH;
            else if (CUT_HIPI_UTIL::is_a_mac(atom))
                threshold = RTM_CFG::RTM_HOLD_STATIC_MAC_TH;
        } else if (!(RTM_CFG::RTM_HOLD_FF_IS_TBFF &&
                     (type == RTM_NODE_TYPE_FF || type == RTM_NODE_TYPE_FREE_FF ||
                      (atom != nullptr && atom->is_lutram())))) {
            // Reached when neither route applies. With RTM_HOLD_FF_IS_TBFF set, FF and free FF
            // slots and LUTRAM atoms get past this point with their slot-based threshold, even if
            // non-HIPI atoms are not included.
            return;
        }
    } else {
        if (!RTM_CFG::RTM_HOLD_LEIM_IS_TBFF && slot_is_iterm_or_leim(slot, *m_hipi_slot_mgr))
            return;
        if (!RTM_CFG::RTM_HOLD_CARRY_IS_TBFF && slot_is_carry_input(slot, *m_hipi_slot_mgr))
            return;
    }
    // A destination whose dual-graph edge can hold more than one register is left out;
    // check_hold_path applies the same test to sources.
    const int dst_edge = m_dual_graph->get_rdg_edge_id_of_slot_id(slot.get_id());
    if (dst_edge != RDG_INVALID_EDGE_ID && m_dual_graph->get_edge(dst_edge).get_reg_capacity() > 1)
        return;
    // In this mode get_hold_edge_delay counts only a register's clock-to-output delay beyond the
    // global minimum or maximum, and the destination slot's own delay is taken off the threshold
    // here. The two adjustments depend on the same option and must change together.
    if (RTM_CFG::RTM_HOLD_USE_REGULAR_TCO)
        threshold -= RTM_CFG::RTM_HOLD_USE_MAX_DELAY ? m_delay_model->get_slot_delay_hi(slot, m_hold_corner)
                                                     : m_delay_model->get_slot_delay_lo(slot, m_hold_corner);
    if (RTM_CFG::RTM_STATIC_HOLD_EXTRA_VERBOSE)
        rtm_dbg_print("HOLD check: %s (tid=%d)", rnl_node_name(dst, *m_view).c_str(), dst.get_id());
    const CDB_ATOM_OTERM *clock_oterm = nullptr;
    int32_t clock_delay = DELAY_UNKNOWN;
    if (RTM_CFG::RTM_HOLD_INCLUDE_CLOCK_SKEW) {
        // The destination's clock is looked up once per walk and passed down, so the delays at
        // both ends are measured on the same clock output.
        clock_oterm = get_clock_oterm(dst);
        clock_delay = get_clock_delay(dst, clock_oterm);
    }
    // Marking the destination cuts off any path that loops back to it.
    set_visited(visited, dst.get_id(), true);
    for (RNL_EDGE_ITERATOR it = m_view->begin_fanin(dst, RTM_FANIN_KIND_ALL); it != RNL_EDGE_ITERATOR(); ++it) {
        const RNL_EDGE edge = *it;
        RTM_CHECK_TEXT(!edge.is_null(), "edge != nullptr");
        if (rtm_is_skipped_node(*m_skip, edge))
            continue;
        const RNL_NODE src = m_view->get_src_node(edge);
        if (src.is_null())
            continue;
        const int32_t d = get_hold_edge_delay(edge);
        // Each entry pairs a node with the delay of the fan-in edge being followed out of it, so
        // the bottom of the stack is always dst and the source is not yet on it.
        stack.emplace_back(dst, d);
        // num_reg starts with both ends counted: an FF fed directly by another FF begins at 2, an
        // FF fed by plain logic at 1.
        check_hold_path(dst, clock_oterm, clock_delay, src, edge, threshold, d, dst_rl + rl(src), false, visited, stack,
                        target, paths_of_interest, 1);
        stack.pop_back();
    }
    set_visited(visited, dst.get_id(), false);
}

// Judges the path from node to dst, then tries the sites behind node before node itself. Take a
// threshold of 100 and an input-term site at total 60 with an FF behind it. If the FF's total is
// 130, it meets hold and returns false, so the input term requests a constraint with slack -40. If
// it is 90, the FF requests one with slack -10 and returns true, and the input term adds nothing.
bool RTM_HOLD::check_hold_path(RNL_NODE dst, const CDB_ATOM_OTERM *dst_clock_oterm, int32_t dst_clock_delay,
                               RNL_NODE node, RNL_EDGE edge, int32_t threshold, int32_t delay, int32_t num_reg,
                               bool over_placeholder, VISITED &visited, PATH_STACK &stack, int32_t target,
                               std::vector<RTM_NC_PATH> *paths_of_interest, int depth)
{
    const std::string ind = indent(depth);
    // The bits mark only the nodes on the current path, because each step clears its own on the
    // way out. A node can therefore be reached again along another branch, while a loop ends here.
    if (is_visited(visited, node.get_id())) {
        if (RTM_CFG::RTM_STATIC_HOLD_VERBOSE)
            rtm_dbg_print("%sHOLD check loop detected: %s (tid=%d) to %s (tid=%d); cum_delay %d, num_reg %d",
                          ind.c_str(), rnl_node_name(node, *m_view).c_str(), node.get_id(),
                          rnl_node_name(dst, *m_view).c_str(), dst.get_id(), delay, num_reg);
        return false;
    }
    const int node_type = m_hipi_slot_mgr->get_node_type(node);
    const bool is_site = node_type != RTM_NODE_TYPE_UNKNOWN;
    int32_t d_clock = 0;
    if (RTM_CFG::RTM_HOLD_INCLUDE_CLOCK_SKEW && is_site && !is_no_delay(dst_clock_delay)) {
        const int32_t node_clock_delay = get_clock_delay(node, dst_clock_oterm);
        // A source clocked later than the destination helps hold: clock delays of 300 at the
        // source and 250 at dst add 50 to the total. If either delay is unknown the skew stays 0.
        if (!is_no_delay(node_clock_delay))
            d_clock = node_clock_delay - dst_clock_delay;
    }
    // Taken afresh for each candidate source and not passed on, so the clock-to-output delay of a
    // nearer site is not added to paths from sites behind it.
    const int32_t tco = RTM_CFG::RTM_HOLD_USE_ADVANCED_TCO ? get_tco(node, edge) : 0;
    const int32_t tot = delay + d_clock + tco;
    const int32_t slack = tot - threshold;
    if (RTM_CFG::RTM_STATIC_HOLD_EXTRA_VERBOSE)
        rtm_dbg_print("%sHOLD check: %s (tid=%d) to %s (tid=%d); delay %d, d_clock %d tco %d, Th %d, tot %d, slack %d, "
                      "num_reg %d",
                      ind.c_str(), rnl_node_name(node, *m_view).c_str(), node.get_id(),
                      rnl_node_name(dst, *m_view).c_str(), dst.get_id(), delay, d_clock, tco, threshold, tot, slack,
                      num_reg);
    bool met = false;
    // The comparison is strict: a total equal to the threshold has slack 0 and is still treated as
    // failing. Outside record mode a met path ends the walk here, and the false result leaves the
    // constraint to a failing site nearer dst.
    if (tot > threshold) {
        if (!m_record_paths)
            return false;
        // In record mode a met path needs a source site to be logged. At a plain logic node the
        // walk goes on with met set until it finds one.
        if (is_site && (is_end_point_type(node_type) || node_type == RTM_NODE_TYPE_ITERM ||
                        node_type == RTM_NODE_TYPE_RE)) {
            record_path(node, stack, false);
            return false;
        }
        met = true;
    }
    RTM_HIPI_SLOT node_slot;
    bool end_point = false;
    if (is_site) {
        node_slot = slot_of(node);
        // A placeholder does not stop the walk, whatever its type. The flag is passed by value, so
        // it marks this node and the sources behind it but not sibling branches.
        if (RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI && node_slot.is_hipi_placeholder())
            over_placeholder = true;
        else
            end_point = is_end_point_type(node_type);
        // Returning before the fan-in loop means that nothing behind such a site is examined
        // through it either.
        const int node_edge = m_dual_graph->get_rdg_edge_id_of_slot_id(node_slot.get_id());
        if (node_edge != RDG_INVALID_EDGE_ID && m_dual_graph->get_edge(node_edge).get_reg_capacity() > 1)
            return false;
    }
    bool result = false;
    if (!end_point || met) {
        set_visited(visited, node.get_id(), true);
        for (RNL_EDGE_ITERATOR it = m_view->begin_fanin(node, RTM_FANIN_KIND_ALL); it != RNL_EDGE_ITERATOR(); ++it) {
            const RNL_EDGE e = *it;
            RTM_CHECK_TEXT(!e.is_null(), "edge != nullptr");
            if (rtm_is_skipped_node(*m_skip, e))
                continue;
            const RNL_NODE src = m_view->get_src_node(e);
            if (src.is_null())
                continue;
            const int32_t d = get_hold_edge_delay(e);
            stack.emplace_back(node, d);
            // All fan-in branches are walked, since |= does not short-circuit; each branch may
            // need its own constraint even after another has succeeded.
            result |= check_hold_path(dst, dst_clock_oterm, dst_clock_delay, src, e, threshold, delay + d,
                                      num_reg + rl(src), over_placeholder, visited, stack, target, paths_of_interest,
                                      depth + 1);
            stack.pop_back();
        }
        set_visited(visited, node.get_id(), false);
        // A site farther back has taken the constraint, so this node must not add a second one for
        // the same stretch.
        if (result)
            return true;
        if (met)
            return false;
    }
    // Plain logic cannot be the end of a constraint; the answer from behind goes on to the caller.
    if (!is_site)
        return result;

    // The path from node to dst fails hold and no register site behind node took the constraint.
    if (RTM_CFG::RTM_STATIC_HOLD_VERBOSE)
        rtm_dbg_print("%s--> Hold violation from %s (tid=%d) to %s (tid=%d); delay %d (t_hold %d) slack %d, num_reg %d",
                      ind.c_str(), rnl_node_name(node, *m_view).c_str(), node.get_id(),
                      rnl_node_name(dst, *m_view).c_str(), dst.get_id(), tot, threshold, slack, num_reg);
    if (RTM_CFG::RTM_STATIC_HOLD_EXTRA_VERBOSE) {
        rtm_dbg_print("%sHold path:", ind.c_str());
        // The node is pushed only for this printout and popped again, because the code below adds
        // the source itself and would otherwise list it twice.
        stack.emplace_back(node, 0);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            rtm_dbg_print("%s  %s %s delay %3d %s", ind.c_str(), it->first.is_reg_or_latch() ? "REG" : "   ",
                          m_hipi_slot_mgr->get_node_type(it->first) != RTM_NODE_TYPE_UNKNOWN &&
                                  rtm_slot_can_hold_register(*m_hipi_slot_mgr, 0, it->first)
                              ? "SLOT"
                              : "    ",
                          it->second,
                          rnl_node_name(it->first, *m_view).c_str());
        stack.pop_back();
    }
    const RTM_HIPI_SLOT dst_slot = slot_of(dst);
    // No constraint is requested between two slots that are both FF or buried. The result is false
    // here, so a failing site nearer dst still gets its chance.
    if (is_ff_or_buried(node_slot.get_type()) && is_ff_or_buried(dst_slot.get_type()))
        return result;
    if (m_record_paths) {
        // Paths are recorded between register sites that can take a register; a path from a
        // terminal (a design port) is left out of the logs.
        const int t = node_slot.get_type();
        if (t == RTM_NODE_TYPE_FF || t == RTM_NODE_TYPE_FREE_FF || t == RTM_NODE_TYPE_ITERM || t == RTM_NODE_TYPE_RE ||
            t == RTM_NODE_TYPE_BURIED || t == RTM_NODE_TYPE_LATCH)
            record_path(node, stack, true);
        // Returning false lets each failing site nearer dst record its own path as well, unlike
        // constraint building, where the farthest site settles it.
        return result;
    }
    if (target == -1) {
        // Source and destination are different nodes of one slot, so there is no pair to
        // constrain. Returning true counts the path as handled and keeps nearer sites from adding
        // one.
        if (node_slot.get_id() == dst_slot.get_id())
            return true;
        RBF_EDGE *added = nullptr;
        bool refused = false;
        // Only constraints that cross or start at a placeholder are remembered, and only when they
        // may have to be withdrawn later by clear_hipi_reg_hold_constraints.
        const bool record_placeholder =
            RTM_CFG::RTM_HOLD_STATIC_CLEAR_HIPI_REG_CONSTRAINTS_ON_FAILURE && over_placeholder;
        // Slack is zero or negative here, as paths that meet hold have already returned. The
        // refused flag is kept apart from the return value because a duplicate also reports no
        // insertion.
        const bool inserted = m_constraint_graph->add_hold_constraint(
            node_slot.get_id(), dst_slot.get_id(), RBF_EDGE::STATIC_HOLD, num_reg, 1, slack,
            RBF_EDGE::ALL_CLOCK_TRANSFERS, &added, record_placeholder, &refused);
        // A refused request (self loop, host to host) leaves the path to the sites ahead, in both
        // modes; a request the graph already holds counts as taken, as a queued one does, so
        // serial and parallel runs agree.
        if (refused)
            return false;
        if (inserted)
            ++m_num_constraints;
        if (record_placeholder)
            record_hipi_reg_constraint(added);
        return true;
    }
    RTM_CHECK_TEXT(paths_of_interest != nullptr, "paths_of_interest");
    const int node_edge = m_dual_graph->get_rdg_edge_id_of_slot_id(node_slot.get_id());
    // Collecting does not change the result, so sites nearer dst are still tested against target
    // and one walk can yield several paths.
    if (node_edge != RDG_INVALID_EDGE_ID && m_dual_graph->get_edge(node_edge).get_src_node_id() == target) {
        if (RTM_CFG::RTM_STATIC_HOLD_VERBOSE)
            rtm_dbg_print("%sFound path of interest src_node_id = %d, edge_id = %d, src_node = %s", ind.c_str(), target,
                          node_edge, rnl_node_name(node, *m_view).c_str());
        RTM_NC_PATH path;
        RTM_NC_PATH_NODE first;
        first.m_node = node;
        first.m_flags = 1;
        path.push_back(first);
        // The stack runs from dst towards the source; reading it backwards gives a path in signal
        // order, ending with dst.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            RTM_NC_PATH_NODE p;
            p.m_node = it->first;
            p.m_flags = 1;
            path.push_back(p);
        }
        paths_of_interest->push_back(std::move(path));
    }
    return result;
}

// Keeps each edge once, so it is not orphaned twice, and ignores a null edge, which means that no
// new edge was handed back. The edges are not owned and must stay valid until the list is cleared.
void RTM_HOLD::record_hipi_reg_constraint(RBF_EDGE *edge)
{
    if (edge == nullptr ||
        std::find(m_hipi_reg_hold_constraints.begin(), m_hipi_reg_hold_constraints.end(), edge) !=
            m_hipi_reg_hold_constraints.end())
        return;
    if (RTM_CFG::RTM_STATIC_HOLD_VERBOSE)
        rtm_dbg_print("Added hold constraint over hipi reg: %s", edge->to_string().c_str());
    m_hipi_reg_hold_constraints.push_back(edge);
}

// Returns true when there was something to clear, even if every edge turned out to be disabled
// already. The list is emptied, so a second call in a row returns false.
bool RTM_HOLD::clear_hipi_reg_hold_constraints()
{
    if (m_hipi_reg_hold_constraints.empty())
        return false;
    rtm_dbg_print("Clearing %lu hipi reg hold constraints", static_cast<unsigned long>(m_hipi_reg_hold_constraints.size()));
    for (RBF_EDGE *edge : m_hipi_reg_hold_constraints) {
        if (RTM_CFG::RTM_STATIC_HOLD_VERBOSE)
            rtm_dbg_print("    %s", edge->to_string().c_str());
        // Disabled edges are dropped from the list without being orphaned.
        if (edge->get_type() != RBF_EDGE::DISABLED)
            m_constraint_graph->orphan_edge(*edge);
    }
    m_hipi_reg_hold_constraints.clear();
    return true;
}

// Goes from the node's dual-graph edge to the clock transfers relevant at that edge's destination,
// then through the first clock of the pair to a clock output. Returns null if any of these steps
// finds nothing.
const CDB_ATOM_OTERM *RTM_HOLD::get_clock_oterm(RNL_NODE node) const
{
    const int edge_id = rdg_edge_of(node);
    if (edge_id == RDG_INVALID_EDGE_ID) {
        rtm_dbg_print("get_clock_oterm: No rdge edge for node %d:%s", node.get_id(), rnl_node_name(node, *m_view).c_str());
        return nullptr;
    }
    const ZTL_BOOL_VECTOR &cts =
        m_constraint_graph->get_relevant_cts(static_cast<uint32_t>(m_dual_graph->get_edge(edge_id).get_dst_node_id()));
    int ct = -1;
    // Only the lowest-numbered relevant transfer is used, even if the register takes part in
    // several.
    for (uint32_t i = 0; i < cts.size(); ++i)
        if (cts[i]) {
            ct = static_cast<int>(i);
            break;
        }
    if (ct < 0) {
        rtm_dbg_print("get_clock_oterm: No relevant CTs for node %d:%s", node.get_id(),
                      rnl_node_name(node, *m_view).c_str());
        return nullptr;
    }
    const int32_t clock_id = m_domain_mgr->get_stored_pair(ct).first;
    const auto &oterms = m_clock_map->get_clock_id_to_oterm_vec();
    // An id outside the clock map's table stops the run, whereas a valid clock without outputs
    // merely yields null.
    RTM_CHECK_TEXT(clock_id >= 0 && static_cast<size_t>(clock_id) < oterms.size(),
                   "clock_id < m_clock_id_to_oterm_vec.size()");
    if (oterms[static_cast<size_t>(clock_id)].empty()) {
        rtm_dbg_print("No clock oterms for clock id %d for tdb node %d:%s", clock_id, node.get_id(),
                      rnl_node_name(node, *m_view).c_str());
        return nullptr;
    }
    return oterms[static_cast<size_t>(clock_id)].front();
}

int32_t RTM_HOLD::get_clock_delay(RNL_NODE node, const CDB_ATOM_OTERM *clock_oterm) const
{
    if (clock_oterm == nullptr) {
        rtm_dbg_print("get_clock_delay: No clock oterm");
        return DELAY_UNKNOWN;
    }
    const int edge_id = rdg_edge_of(node);
    if (edge_id == RDG_INVALID_EDGE_ID) {
        rtm_dbg_print("get_clock_delay: No rdge edge for node %d:%s", node.get_id(), rnl_node_name(node, *m_view).c_str());
        return DELAY_UNKNOWN;
    }
    if (m_clock_map == nullptr)
        return DELAY_UNKNOWN;
    RTM_CHECK_TEXT(m_hold_corner >= 0 && m_hold_corner < m_corner_mgr->get_num_corners(), "i < m_corners.size()");
    const TDB_CORNER *corner = m_corner_mgr->get_corner(m_hold_corner);
    const RTM_HIPI_SLOT slot =
        m_hipi_slot_mgr->get_slot_from_slot_id(static_cast<int>(m_dual_graph->get_edge(edge_id).get_hipi_slot_id()));
    const TDB_NETLIST *tdb = m_view->get_tdb_netlist();
    // The early and late delays are averaged into one figure, so 200 and 260 give 230. If either
    // is a sentinel the result is unknown, and the sum is formed in 64 bits so that two large
    // values cannot overflow.
    const int32_t early = m_clock_map->get_clock_delay(tdb, clock_oterm, slot, true, corner);
    const int32_t late = m_clock_map->get_clock_delay(tdb, clock_oterm, slot, false, corner);
    if (is_no_delay(early) || is_no_delay(late))
        return DELAY_UNKNOWN;
    return static_cast<int32_t>((static_cast<int64_t>(early) + late) / 2);
}

int32_t RTM_HOLD::edge_delay(RNL_EDGE edge, bool use_max, int selector) const
{
    const int maxmin = use_max ? TDB_MAX : TDB_MIN;
    if (edge.is_rtm())
        return m_view->get_rtm_netlist()->get_edge_delay(edge.rtm(), maxmin, selector, m_hold_corner);
    const TDB_DELAY_EDGE which = selector == DELAY_SELECTOR_RISE   ? TDB_RISE
                                 : selector == DELAY_SELECTOR_FALL ? TDB_FALL
                                                                   : TDB_DELAY_EDGE_BOTH;
    return edge.tdb()->get_delay(static_cast<TDB_MAXMIN>(maxmin), which, m_corner_mgr->get_corner(m_hold_corner));
}

// Delay that one edge adds to the running path total. Edges out of a register carry only a
// clock-to-output term, edges into a register carry nothing, and the remaining edges carry their
// interconnect or cell delay.
int32_t RTM_HOLD::get_hold_edge_delay(RNL_EDGE edge) const
{
    const RNL_NODE src = m_view->get_src_node(edge);
    const RNL_NODE dst = m_view->get_dst_node(edge);
    // Edges touching a placeholder count as zero, so a path across one is judged on its other
    // edges alone.
    if (RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI) {
        for (RNL_NODE n : {src, dst})
            if (m_hipi_slot_mgr->get_node_type(n) != RTM_NODE_TYPE_UNKNOWN && slot_of(n).is_hipi_placeholder())
                return 0;
    }
    int32_t value = 0;
    if (src.is_reg()) {
        if (RTM_CFG::RTM_HOLD_USE_REGULAR_TCO) {
            // Only the excess over the global value counts: a register at 95 with a global minimum
            // of 80 adds 15.
            value = get_tco(src, edge) - (RTM_CFG::RTM_HOLD_USE_MAX_DELAY ? m_delay_model->get_global_max_tco(m_hold_corner)
                                                                         : m_delay_model->get_global_min_tco(m_hold_corner));
        } else if (!RTM_CFG::RTM_HOLD_USE_ADVANCED_TCO && RTM_CFG::RTM_RAM_BLOCK_HOLD_TCO > 0) {
            // RAM blocks get a fixed extra here, but not in advanced mode, where check_hold_path
            // adds get_tco separately.
            const CDB_ATOM_NODE *atom = atom_of_rnl_node(src, *m_view);
            value = atom != nullptr && atom->is_ram() ? static_cast<int32_t>(RTM_CFG::RTM_RAM_BLOCK_HOLD_TCO) : 0;
        }
    } else if (dst.is_reg()) {
        value = 0;
    } else if (RTM_CFG::RTM_HOLD_USE_MAX_OF_RF_DELAY) {
        const int32_t a = edge_delay(edge, RTM_CFG::RTM_HOLD_USE_MAX_DELAY, DELAY_SELECTOR_RISE);
        const int32_t b = edge_delay(edge, RTM_CFG::RTM_HOLD_USE_MAX_DELAY, DELAY_SELECTOR_FALL);
        // If one transition has no delay the other is used; if both lack one, the sentinel passes
        // through and becomes 0 below.
        value = is_no_delay(a) ? b : is_no_delay(b) ? a : std::max(a, b);
    } else {
        value = edge_delay(edge, RTM_CFG::RTM_HOLD_USE_MAX_DELAY, DELAY_SELECTOR_BOTH);
    }
    if (is_no_delay(value))
        value = 0;
    const float scale = RTM_CFG::RTM_HOLD_DELAY_SCALING_FACTOR;
    // Rounds toward zero: 15 scaled by 0.9 is 13.5 and becomes 13.
    if (scale != 1.0f)
        value = static_cast<int32_t>(std::trunc(static_cast<float>(value) * scale));
    return value;
}

// Delay at the start of a path. A site that is not a register uses its slot delay, a register uses
// the delays on its outgoing edge, and plain logic or a placeholder register gives 0.
int32_t RTM_HOLD::get_tco(RNL_NODE node, RNL_EDGE edge) const
{
    const bool is_site = m_hipi_slot_mgr->get_node_type(node) != RTM_NODE_TYPE_UNKNOWN;
    if (!node.is_reg()) {
        if (!is_site)
            return 0;
        const RTM_HIPI_SLOT slot = slot_of(node);
        return RTM_CFG::RTM_HOLD_USE_MAX_DELAY ? m_delay_model->get_slot_delay_hi(slot, m_hold_corner)
                                               : m_delay_model->get_slot_delay_lo(slot, m_hold_corner);
    }
    if (RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI && is_site && slot_of(node).is_hipi_placeholder())
        return 0;
    const TDB_EDGE *tdb_edge = m_view->get_tdb_edge(edge);
    RTM_CHECK_TEXT(tdb_edge != nullptr, "tdb_edge");
    int32_t d1 = DELAY_UNKNOWN, d2 = DELAY_UNKNOWN, d3 = DELAY_UNKNOWN, d4 = DELAY_UNKNOWN;
    tdb_edge->get_4_delays(d1, d2, d3, d4, m_corner_mgr->get_corner(m_hold_corner));
    const bool use_max = RTM_CFG::RTM_HOLD_USE_MAX_DELAY;
    // The maximum setting picks the first and third of the four values, the minimum setting the
    // second and fourth.
    const int32_t a = use_max ? d1 : d2;
    const int32_t b = use_max ? d3 : d4;
    if (is_no_delay(a) && is_no_delay(b))
        return 0;
    if (is_no_delay(a))
        return b;
    if (is_no_delay(b))
        return a;
    // With 40 and 55 the result is 55 if either option is set and 40 otherwise, the smaller value
    // being the stricter one for hold.
    if (RTM_CFG::RTM_HOLD_USE_MAX_OF_RF_DELAY || use_max)
        return std::max(a, b);
    return std::min(a, b);
}

void RTM_HOLD::record_path(RNL_NODE src, const PATH_STACK &stack, bool violating)
{
    // The two path lists have no lock, so record mode has to run serially.
    RTM_CHECK_TEXT(!rtm_is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    RTM_HOLD_PATH path;
    path.reserve(stack.size() + 1);
    path.push_back(src);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        path.push_back(it->first);
    (violating ? m_violating_paths : m_satisfying_paths).push_back(std::move(path));
}

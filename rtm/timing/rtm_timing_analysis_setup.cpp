// Setup constraints of one timing node and the heuristic setup constraints around its worst path
// (see rtm_timing_analysis.h).
//
// A heuristic arc estimates the slack the part of the base path up to an intermediate site would
// have with a register there:
//   arc = base slack + base delay - delay to the site + other end's micro delay
//         - the site register's micro delay + clock skew + guard band
// and becomes a HEURISTIC_SETUP constraint between the start site and that site while it stays
// below the heuristic threshold.
#include <algorithm>
#include <cstdlib>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// Marks a clock or micro delay that could not be obtained, and equals -2147483647. Sites whose
// clock delay has this value are skipped, while a missing micro delay counts as 0, so the marker
// must be tested before any arithmetic uses it.
constexpr int32_t NO_NUMBER = static_cast<int32_t>(0x80000001u);

// The first test must stay first: the short circuit keeps the debug settings from being queried
// while the message system is not initialized.
bool setup_debug_on() { return msg_initialized() && MSG_D::debug_messages_enabled() && MSG_D::debug_level("RTM") >= 2; }
bool dump_constraints() { return RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS; }
const char *setup_dir_text(int dir) { return dir == RTM_TA_BACKWARD ? "backward" : "forward"; }

// Narrows a 64-bit sum to the 32-bit slack range by clamping instead of wrapping, so 3000000000
// becomes 2147483647 and not a negative slack. The range is symmetric, so INT32_MIN is never
// returned.
int32_t saturate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, -2147483647, 2147483647));
}

bool is_ff_or_pre_placed(const RTM_HIPI_SLOT &slot)
{
    return slot.get_type() == RTM_NODE_TYPE_FF || slot.is_hipi_pre_placed();
}

} // namespace

// Handles one node in one search direction. Self-timing comes first, then the worst path to
// another timing node gives one SETUP constraint, and the history of that same search feeds the
// heuristic constraints. Returning early at a step drops all later steps but keeps what was
// already added to the graph.
void RTM_TIMING_ANALYSIS::add_timing_constraints_for_node(const TDB_NODE *node, int dir, int32_t super_ct,
                                                          int32_t requirement, const RTM_SLACK &setup_threshold,
                                                          const RTM_SLACK &heuristic_threshold)
{
    const RTM_COMMON_TIMING_ANALYSIS &cta = *m_common_timing_analysis;
    // In skip mode a flip-flop or pre-placed node gets no constraints at all if its atom is on the
    // skipped list. Nodes without an atom carry on as usual.
    if (cta.is_skip_mode()) {
        const CDB_ATOM_NODE *atom = node->get_atom();
        if (atom && cta.is_ff_or_pre_placed_node(node) && cta.is_skipped_atom(atom->get_id()))
            return;
    }
    const RTM_RNL_NETLIST &v = view();
    const RNL_NODE rnl_start = v.get_rnl_node_of_tdb_node(node);
    // Constraints are stored between slots of keeper sites, so any other node has to stop here.
    // The inner test just picks the message: an internal warning for a node that is not a timing
    // node, a debug line for one that is.
    if (!is_keeper_site(rnl_start)) {
        if (!rtm_is_timing_node(node))
            RTM_INTERNAL_WARNING("Node %s is not a keeper site: num fanout %lu", node_name(node).c_str(),
                                 static_cast<unsigned long>(node->fanout_edges_size()));
        else
            rtm_dbg_print("WARNING: node %s is not a keeper site but is a timing node (likely a clock) so we can't "
                          "create constraints for it",
                          node_name(node).c_str());
        return;
    }
    // This runs before the setup threshold is looked at, so a self-timing arc is added even when
    // the node's worst path to another node is good enough to be left out.
    add_self_timing_constraints(node, dir, super_ct, requirement);

    RTM_FAST_FORWARD_ATOMS atoms;
    // The list starts with what the start node contributes and is then handed to the path search.
    // History entries refer to it by count, as a prefix, so its order must not change afterwards.
    collect_fast_forward_atom(rnl_start, atoms);
    const RTM_NODE_PATHS_RESULT worst = check_node_paths(node, dir, false, super_ct, requirement, true);
    if (!worst.m_edge)
        return;
    // A path whose slack is not below the threshold normally ends the work here. With extended
    // heuristics it continues, because sites beyond the far register may still matter, and the
    // SETUP constraint is then added for this path too.
    if (!(worst.m_slack < setup_threshold) && !m_extended_heuristics)
        return;

    // The worst path to the next timing node.
    CONSTRAINT_HISTORY_VEC history;
    const TDB_NODE *other = nullptr;
    RNL_EDGE last_edge;
    // Both branches must leave the same three results: the path history, the far node as a TDB
    // node, and the last edge wrapped as an RNL_EDGE. Code after the branch no longer depends on
    // which netlist was searched.
    if (rtm_view()) {
        const RTM_EDGE *last = rtm_netlist_setup_search(node, dir, super_ct, requirement, worst.m_edge, history, 0, atoms);
        // Optional cross-check that repeats the search on the TDB netlist. It fills its own
        // history and atom list, so the results used below stay those of the RTM search.
        if (RTM_CFG::RTM_NETLIST_TEST_COMPARE && RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES) {
            CONSTRAINT_HISTORY_VEC tdb_history;
            RTM_FAST_FORWARD_ATOMS tdb_atoms;
            collect_fast_forward_atom(RNL_NODE::of(node), tdb_atoms);
            const TDB_EDGE *tdb_last =
                tdb_setup_search(node, dir, super_ct, requirement, worst.m_edge, tdb_history, 0, tdb_atoms);
            // Together the two checks demand that both searches succeed or both fail. The
            // comparison of far nodes, last edges and histories then needs both edges to exist.
            RTM_CHECK_TEXT(tdb_last != nullptr || last == nullptr, "last_rtm_edge == nullptr");
            RTM_CHECK_TEXT(tdb_last == nullptr || last != nullptr, "last_rtm_edge != nullptr");
            if (last && tdb_last) {
                const RTM_NETLIST *rtm = v.get_rtm_netlist();
                const RTM_NODE *far = dir == RTM_TA_BACKWARD ? rtm->get_src_node(last) : rtm->get_dst_node(last);
                const TDB_NODE *tdb_other = far_node(tdb_last, dir);
                if (rtm->tdb_node_from_rtm_node(far) != tdb_other)
                    RTM_INTERNAL_ERROR("other_rtm_node %s => %s != other_node %s", rtm->get_node_name(far).c_str(),
                                       node_name(rtm->tdb_node_from_rtm_node(far)).c_str(), node_name(tdb_other).c_str());
                if (rtm->tdb_edge_from_rtm_edge(last) != tdb_last)
                    RTM_INTERNAL_ERROR("rtm edge %s != tdb edge %s", rtm_edge_to_string(last, *rtm).c_str(),
                                       edge_name(tdb_last).c_str());
                RTM_CHECK_TEXT(compare_tdb_rtm_history_vec(tdb_history, history),
                               "compare_constraint_history_vec(tdb_history, history, ...)");
            }
        }
        // Without a last edge there is no far end to constrain, so the node ends here with at most
        // its self-timing constraint.
        if (!last)
            return;
        const RTM_NETLIST *rtm = v.get_rtm_netlist();
        const RTM_NODE *far = dir == RTM_TA_BACKWARD ? rtm->get_src_node(last) : rtm->get_dst_node(last);
        other = far ? rtm->tdb_node_from_rtm_node(far) : nullptr;
        RTM_CHECK_TEXT(other != nullptr, "other_node");
        last_edge = RNL_EDGE::of(last);
    } else {
        TDB_EDGE *last = tdb_setup_search(node, dir, super_ct, requirement, worst.m_edge, history, 0, atoms);
        if (!last)
            return;
        other = far_node(last, dir);
        last_edge = RNL_EDGE::of(last);
    }

    // The constraint runs from the launching site to the capturing one.
    const TDB_NODE *src = dir == RTM_TA_BACKWARD ? other : node;
    // In a backward search the given node captures and the node found launches. In a forward
    // search it is the other way round.
    const TDB_NODE *dst = dir == RTM_TA_BACKWARD ? node : other;
    const RNL_NODE rnl_other = v.get_rnl_node_of_tdb_node(other);
    RTM_CHECK_TEXT(!rnl_other.is_null(), "rnl_other_node");
    RNL_NODE rnl_src = v.get_rnl_node_of_tdb_node(src);
    const RNL_NODE rnl_dst = v.get_rnl_node_of_tdb_node(dst);
    RTM_CHECK_TEXT(!rnl_src.is_null(), "rnl_src_node");
    RTM_CHECK_TEXT(!rnl_dst.is_null(), "rnl_dst_node");
    // A backward search may end on an anchor that is not a keeper site itself but has one, and the
    // launching end is then moved to that site. The far node stays unchanged, so the keeper test
    // further down fails for it and this case gets the SETUP constraint without heuristics.
    if (dir == RTM_TA_BACKWARD && !is_keeper_site(rnl_other) && slot_mgr().anchor_has_keeper_site(rnl_other)) {
        RTM_CHECK_TEXT(src == other, "src_node == other_node");
        RTM_CHECK_TEXT(rnl_src == rnl_other, "rnl_src_node == rnl_other_node");
        rnl_src = slot_mgr().get_keeper_site_of_anchor(rnl_other);
    }
    RTM_CHECK_TEXT(is_keeper_site(rnl_src), "hipi_slot_mgr.is_node_keeper_site(rnl_src_node)");
    RTM_CHECK_TEXT(is_keeper_site(rnl_dst), "hipi_slot_mgr.is_node_keeper_site(rnl_dst_node)");
    const RTM_HIPI_SLOT src_slot = slot_of(rnl_src), dst_slot = slot_of(rnl_dst);

    if (dump_constraints()) {
        auto clock_text = [&](RNL_NODE n) {
            const TDB_NODE *t = v.get_tdb_node(n);
            if (!t || !(t->get_flags() & (TDB_NODE_FLAG_REGISTER | TDB_NODE_FLAG_LATCH)))
                return std::string("N/A");
            return std::to_string(get_register_clock_delay(t, TDB_MAX, setup_corner()));
        };
        rtm_dbg_print("%s search resulted in timing arc (%s) from node %d (%s) to node %d (%s) cs %s %s; rdg_edge %d to %d",
                      setup_dir_text(dir), worst.m_slack.to_string().c_str(), rnl_src.get_id(), node_name(rnl_src).c_str(),
                      rnl_dst.get_id(), node_name(rnl_dst).c_str(), clock_text(rnl_src).c_str(),
                      clock_text(rnl_dst).c_str(), m_run.dual_graph->get_rdg_edge_id_of_slot_id(src_slot.get_id()),
                      m_run.dual_graph->get_rdg_edge_id_of_slot_id(dst_slot.get_id()));
    }
    // The whole atom list goes with this constraint because it covers the complete path. Heuristic
    // constraints end part way along and pass a prefix instead.
    graph().add_timing_constraint(src_slot.get_id(), dst_slot.get_id(), false, RBF_EDGE::SETUP, worst.m_slack,
                                  super_ct, &atoms);

    if (RTM_CFG::RTM_HEURISTIC_CONSTRAINTS && !m_run.is_in_early_rtm && is_keeper_site(rnl_other) &&
        !is_dont_touch_site(rnl_other) && !rnl_other.is_pin()) {
        const uint32_t clocked = TDB_NODE_FLAG_REGISTER | TDB_NODE_FLAG_LATCH;
        // The clock for the estimates comes from the far node if that is a register or latch,
        // otherwise from the start node. If neither is clocked, or no clock output is found, there
        // are no heuristics for this path.
        const TDB_NODE *reg = (other->get_flags() & clocked) ? other : (node->get_flags() & clocked) ? node : nullptr;
        const CDB_ATOM_OTERM *clock_oterm =
            reg ? get_keeper_clock_oterm(reg, m_run.clock_map ? m_run.clock_map->get_hipi_util() : nullptr) : nullptr;
        if (clock_oterm) {
            // Must be read before the history is extended. It is the delay of the real base path,
            // and after the extension the last entry would describe a site beyond the far
            // register.
            const int32_t start_delay = history.empty() ? 0 : history.back().get_delay();
            if (m_extended_heuristics)
                extend_history_past_register(rnl_start, rnl_other, last_edge, clock_oterm, history, dir, super_ct,
                                             requirement, atoms);
            // Runs after the extension, so it receives the extended history together with the
            // delay of the unextended path.
            if (RTM_CFG::RTM_ALL_PATHS_HEURISTIC_CONSTRAINTS)
                get_all_paths(node, other, clock_oterm, history, worst.m_slack, start_delay, dir, super_ct, requirement,
                              setup_threshold, heuristic_threshold);
            RTM_HEURISTIC_CALL call;
            call.origin = rnl_start;
            call.other = rnl_other;
            call.clock_oterm = clock_oterm;
            call.search_name = "simple";
            call.history = &history;
            // A lower bound of 0 lets the walk go all the way back to the entry nearest the start
            // node.
            call.history_lower_bound = 0;
            call.base_slack = worst.m_slack;
            call.start_delay = start_delay;
            call.dir = dir;
            call.super_ct = super_ct;
            call.requirement = requirement;
            call.heuristic_threshold = heuristic_threshold;
            call.atoms = &atoms;
            call.extra_guard = false;
            // Set even if the history was not extended. In that case it still drops sites whose
            // estimated slack is worse than the base slack.
            call.extended = true;
            add_heuristic_and_internal_constraints(call, setup_threshold);
        }
    }
    // Reached only once the SETUP constraint has been added, with or without heuristics. Early
    // returns are not counted.
    count_constraint_added();
}

// Looks for the worst path that leads from the node back to itself, selected by the true passed to
// check_node_paths, and attaches it to one slot instead of a pair. Nothing is added if there is no
// such path or the keeper has no RDG edge.
void RTM_TIMING_ANALYSIS::add_self_timing_constraints(const TDB_NODE *node, int dir, int32_t super_ct,
                                                      int32_t requirement)
{
    const RTM_NODE_PATHS_RESULT self = check_node_paths(node, dir, true, super_ct, requirement, true);
    if (!self.m_edge)
        return;
    const RNL_NODE rnl = view().get_rnl_node_of_tdb_node(node);
    RTM_CHECK_TEXT(!rnl.is_null(), "rnl_node");
    const RDG_EDGE *edge = get_rdg_edge_of_keeper(rnl);
    if (!edge)
        return;
    // The constraint is tied to one end of the keeper's RDG edge: the destination node for a
    // backward search, the source node for a forward one.
    const RDG_NODE_ID rdg_node = dir == RTM_TA_BACKWARD ? edge->get_dst_node_id() : edge->get_src_node_id();
    const RTM_HIPI_SLOT slot = slot_of(rnl);
    if (dump_constraints())
        rtm_dbg_print("%s search resulted in self-timing arc (%s) for node %d (%s); rdg_edge %d", setup_dir_text(dir),
                      self.m_slack.to_string().c_str(), rnl.get_id(), node_name(rnl).c_str(), edge->get_id());
    graph().add_self_timing_constraint(slot.get_id(), rdg_node, self.m_slack, super_ct);
}

// Walks the history from the far end back towards the origin and estimates a slack for each site
// that could hold a register. A continue rejects one site, while a break ends the walk because
// sites nearer the origin are not wanted either. The call must name keeper sites at both ends, and
// its delays must share one zero point with start_delay.
void RTM_TIMING_ANALYSIS::add_heuristic_constraints(const RTM_HEURISTIC_CALL &call)
{
    const CONSTRAINT_HISTORY_VEC &history = *call.history;
    RTM_CHECK_TEXT(history.empty() || call.history_lower_bound < history.size(),
                   "history.empty() || history_lower_bound < history.size()");
    const int dir = call.dir;
    const bool forward = dir != RTM_TA_BACKWARD;
    if (RTM_CFG::RTM_NETLIST_TIMING_ANALYSIS_EXTRA_VERBOSE && setup_debug_on())
        dump_history(history, "History:");
    if (dump_constraints())
        rtm_dbg_print("Add %s heuristic constraints: %s: %s %s %s, base slack %d, starting delay %d", call.search_name,
                      setup_dir_text(dir), node_name(call.origin).c_str(), forward ? "to" : "back from",
                      node_name(call.other).c_str(), call.base_slack.m_value, call.start_delay);
    RTM_ASSERT(is_keeper_site(call.origin) && is_keeper_site(call.other));
    // An empty history has no sites, and the front and back entries read below would not exist.
    if (history.empty())
        return;
    if (is_dont_touch_site(call.other) || call.other.is_pin()) {
        rtm_dbg_print("Skip heuristics because DT or pin on %s", node_name(call.other).c_str());
        return;
    }
    // Clock delay at the far end, against which the skew of the candidate sites is measured. The
    // last argument is true when the site is on the capturing side, which is the case in a forward
    // search.
    const int32_t reference = clock_delay_of_site(call.other, call.clock_oterm, forward);
    if (reference == NO_NUMBER) {
        rtm_dbg_print("Skip heuristics because no clock delay number for %s", node_name(call.other).c_str());
        return;
    }
    const bool cross_sector = RTM_CFG::RTM_HEURISTIC_CONSTRAINTS_CROSS_SECTOR_CHECK && m_run.clock_map;
    const DEV_GLOBAL_ID other_spine =
        cross_sector ? m_run.clock_map->get_cached_spine_tap_re(call.clock_oterm, slot_of(call.other))
                     : DEV_ILLEGAL_GLOBAL_ID;

    int64_t guard = RTM_CFG::RTM_HEURISTIC_GUARDBAND;
    // The extra guard band is left out only when both ends are keepers and the caller did not ask
    // for it. Internal constraints do ask, since they start at a site where the register is merely
    // assumed.
    if (!(call.origin.is_keeper() && call.other.is_keeper() && !call.extra_guard))
        guard += RTM_CFG::RTM_EXTRA_HEURISTIC_CONSTRAINTS_GUARDBAND;
    const int32_t other_delay = call.other.is_keeper() ? get_node_max_delay(call.other, !forward) : 0;
    // Delay covered by the whole history, including an extension. It is split into steps that keep
    // neighbouring constraints apart: with 200 at the front, 4200 at the back and 8 path steps,
    // the span is 4000 and the step 500. The lower limit of 1 avoids a division by zero.
    const int64_t span = std::llabs(static_cast<int64_t>(history.front().get_delay()) - history.back().get_delay());
    const int64_t step = span / std::max<int32_t>(m_heuristic_path_steps, 1);
    RTM_SLACK min_step(NO_NUMBER, call.requirement);
    // The table of smallest steps is optional, but if it is filled it must have an entry for this
    // super_ct.
    if (m_min_heuristic_step.size() != 0) {
        RTM_CHECK_TEXT(m_min_heuristic_step.size() > static_cast<uint32_t>(call.super_ct),
                       "m_min_heuristic_step.size() > super_ct_id");
        min_step = m_min_heuristic_step[static_cast<uint32_t>(call.super_ct)];
    }
    // Largest allowed distance between an estimate and the base slack. A span of 4000 and a
    // setting of 4 give 1000.
    const int64_t fraction_limit = span / std::max<int32_t>(RTM_CFG::RTM_HEURISTIC_MAX_FRACTION_OF_PATH, 1);
    const int32_t orig_slack = call.base_slack.m_value;
    // Starting from the base slack means the first candidate is compared with the real path.
    int64_t last_arc = orig_slack;
    const bool granularity = RTM_CFG::RTM_HEURISTIC_ENABLE_MIN_GRANULARITY && m_heuristic_path_steps > 0;
    const RTM_HIPI_SLOT origin_slot = slot_of(call.origin);
    const bool origin_ff = call.origin.is_keeper() && is_ff_or_pre_placed(origin_slot);
    const char *ext_text = "";

    // The decrement happens inside the test, so the unsigned index never wraps. Three entries and
    // a bound of 0 visit 2, 1 and 0.
    for (size_t k = history.size(); k-- > call.history_lower_bound;) {
        const CONSTRAINT_HISTORY_ENTRY &entry = history[k];
        const RNL_NODE n = entry.get_node();
        // Existing timing nodes are not candidates unless the all-paths mode is on.
        if (!RTM_CFG::RTM_ALL_PATHS_HEURISTIC_CONSTRAINTS && rtm_is_timing_node(view().get_tdb_node(n)))
            continue;
        if (!is_keeper_site(n) || !rtm_slot_can_hold_register(slot_mgr(), 0, n))
            continue;
        const RTM_HIPI_SLOT slot = slot_of(n);
        // A site without a clock delay is dropped even if skew is not used in the sum, since this
        // test does not depend on the clock map setting.
        const int32_t clock_delay = clock_delay_of_site(n, call.clock_oterm, forward);
        if (clock_delay == NO_NUMBER)
            continue;
        if (cross_sector) {
            const DEV_GLOBAL_ID spine = checked_spine_tap_of_site(call.clock_oterm, slot);
            if (spine != other_spine)
                guard += RTM_CFG::RTM_HEURISTIC_CONSTRAINTS_CROSS_SECTOR_GUARDBAND;
        }
        // On a forward path into a flip-flop slot whose node is not a register, the delay is taken
        // from the entry before it, leaving out the edge into that node. This needs a previous
        // entry, which the check below enforces.
        const bool dont_count_last_edge = forward && slot.get_type() == RTM_NODE_TYPE_FF && !n.is_reg();
        RTM_CHECK_TEXT(!dont_count_last_edge || k > 0, "!dont_count_last_edge || i > 0");
        const int32_t entry_delay = dont_count_last_edge ? history[k - 1].get_delay() : entry.get_delay();
        const int32_t new_delay = get_node_max_delay(n, !forward);
        // A later clock helps at the capturing end and hurts at the launching end, hence the
        // swapped signs. With a reference of 1000 and 1200 at the site, a forward search gains 200
        // and a backward one loses 200.
        const int64_t skew = RTM_CFG::RTM_HEURISTIC_CONSTRAINTS_USING_CLOCK_MAP
                                 ? (forward ? static_cast<int64_t>(clock_delay) - reference
                                            : static_cast<int64_t>(reference) - clock_delay)
                                 : 0;
        const int64_t new_part = new_delay == NO_NUMBER ? 0 : new_delay;
        // Summed in 64 bits and clamped at the end so large delays cannot overflow. With slack
        // -500, start delay 3000, entry delay 2000, micro delays 100 and 80, no skew and guard 50,
        // the result is -500 + 3000 - 2000 + 100 - 80 + 50 = 570.
        const int32_t arc = saturate(static_cast<int64_t>(orig_slack) + call.start_delay - entry_delay +
                                     (other_delay == NO_NUMBER ? 0 : other_delay) - new_part + skew + guard);
        const RTM_SLACK arc_slack(arc, call.requirement);
        // Going towards the origin the entry delay shrinks and the estimate tends to rise, so the
        // first site that reaches the threshold ends the walk.
        if (!(arc_slack < call.heuristic_threshold))
            break;
        bool extended_entry = false;
        if (call.extended) {
            // An entry with more delay than the base path lies past the far register. Such a site
            // is kept only if its slack is no better than the base slack, and a site within the
            // base path only if it is no worse. With base -500, an extended -300 and an ordinary
            // -700 are both skipped.
            extended_entry = entry.get_delay() > call.start_delay;
            if (extended_entry ? call.base_slack < arc_slack : arc_slack < call.base_slack)
                continue;
        }
        ext_text = extended_entry ? " (extended)" : "";
        if (granularity) {
            // The distance is taken from the last estimate that passed this test, so small
            // differences add up over skipped sites. With last estimate -500 and step 500, an
            // estimate of -300 is 200 away and can be skipped, while 50 is 550 away and passes.
            const int64_t d = std::llabs(last_arc - arc);
            const RTM_SLACK d_slack(saturate(d), call.requirement);
            // Both limits must be undercut before a site is skipped, so reaching either one is
            // enough to keep it.
            if (d < step && d_slack < min_step) {
                if (setup_debug_on())
                    rtm_dbg_print("Skipping %s %s%s heuristic: %ld < %ld && %s < %s: from %s to %s", call.search_name,
                                  setup_dir_text(dir), ext_text, static_cast<long>(d), static_cast<long>(step),
                                  d_slack.to_string().c_str(), min_step.to_string().c_str(),
                                  node_name(call.origin).c_str(), node_name(n).c_str());
                continue;
            }
            if (setup_debug_on())
                rtm_dbg_print("Including %s %s%s heuristic: %ld >= %ld || %s >= %s from %s to %s", call.search_name,
                              setup_dir_text(dir), ext_text, static_cast<long>(d), static_cast<long>(step),
                              d_slack.to_string().c_str(), min_step.to_string().c_str(), node_name(call.origin).c_str(),
                              node_name(n).c_str());
            last_arc = arc;
        }
        if (RTM_CFG::RTM_HEURISTIC_USE_MAX_FRACTION_OF_PATH) {
            const int64_t d = std::llabs(static_cast<int64_t>(orig_slack) - arc);
            // Too far from the base slack ends the walk instead of skipping one site. With a limit
            // of 1000 and base -500, an estimate of 570 is 1070 away and stops it.
            if (d > fraction_limit) {
                if (setup_debug_on())
                    rtm_dbg_print("Stopping %s %s%s heuristic: %ld < %ld: from %s to %s", call.search_name,
                                  setup_dir_text(dir), ext_text, static_cast<long>(fraction_limit), static_cast<long>(d),
                                  node_name(call.origin).c_str(), node_name(n).c_str());
                break;
            }
            if (setup_debug_on())
                rtm_dbg_print("Continuing %s %s%s heuristic: %ld >= %ld: from %s to %s", call.search_name,
                              setup_dir_text(dir), ext_text, static_cast<long>(fraction_limit), static_cast<long>(d),
                              node_name(call.origin).c_str(), node_name(n).c_str());
        }
        // No constraint is made between a flip-flop or pre-placed origin and a slot of the same
        // kind that is currently not a keeper.
        if (origin_ff && !n.is_keeper() && is_ff_or_pre_placed(slot)) {
            if (setup_debug_on())
                rtm_dbg_print("skipping heuristic constraint between FF %s and bypassed FF %s",
                              node_name(call.origin).c_str(), node_name(n).c_str());
            continue;
        }
        // Restores signal order: the origin launches in a forward search and captures in a
        // backward one.
        const RTM_HIPI_SLOT &from = forward ? origin_slot : slot;
        const RTM_HIPI_SLOT &to = forward ? slot : origin_slot;
        if (dump_constraints())
            rtm_dbg_print("%s search resulted in %s%s heuristic timing arc (%d ==> %d[orig_slack] + %d[start_delay] - "
                          "%d[history[%s]] + %d[other_%s] - %d[new_%s] + %ld[skew(%d,%d)] + %ld[guard]) from node %s to "
                          "node %s; rdg_edge %d to %d",
                          setup_dir_text(dir), call.search_name, ext_text, arc, orig_slack, call.start_delay, entry_delay,
                          dont_count_last_edge ? "i-1" : "i", other_delay, forward ? "tsu" : "tco",
                          static_cast<int32_t>(new_part), forward ? "tsu" : "tco", static_cast<long>(skew), clock_delay,
                          reference, static_cast<long>(guard), node_name(forward ? call.origin : n).c_str(),
                          node_name(forward ? n : call.origin).c_str(),
                          m_run.dual_graph->get_rdg_edge_id_of_slot_id(from.get_id()),
                          m_run.dual_graph->get_rdg_edge_id_of_slot_id(to.get_id()));
        const RTM_FAST_FORWARD_ATOMS &all = *call.atoms;
        RTM_CHECK_TEXT(entry.get_num_fast_forward_atoms() <= static_cast<int32_t>(all.size()),
                       "history[i].get_num_fast_forward_atoms() <= all_fast_forward_atoms.size()");
        // A nonzero count means a register lies between the origin and this site. That can only
        // come from an extended history, and the graph is told through the third argument.
        const bool has_reg = entry.get_num_reg() != 0;
        RTM_CHECK_TEXT(!has_reg || m_extended_heuristics, "(has_reg == 0) || m_extended_heuristics");
        // Passes just the atoms met up to this entry: with five atoms in the list and a count of
        // 3, the first three. A negative count is treated as 0, as it would otherwise point before
        // the start of the list.
        const RTM_FAST_FORWARD_ATOMS prefix(all.begin(),
                                            all.begin() + std::max<int32_t>(entry.get_num_fast_forward_atoms(), 0));
        graph().add_timing_constraint(from.get_id(), to.get_id(), has_reg, RBF_EDGE::HEURISTIC_SETUP, arc_slack,
                                      call.super_ct, &prefix);
    }
}

// Adds the constraints that start at the origin and then, if configured, those between
// intermediate sites. The second pass uses a shallow copy of the call with its own atom list,
// while the history is still shared with the caller.
void RTM_TIMING_ANALYSIS::add_heuristic_and_internal_constraints(const RTM_HEURISTIC_CALL &call,
                                                                   const RTM_SLACK &setup_threshold)
{
    add_heuristic_constraints(call);
    if (!RTM_CFG::RTM_INTERNAL_HEURISTIC_CONSTRAINTS)
        return;
    const RTM_FAST_FORWARD_ATOMS atoms = *call.atoms;
    RTM_HEURISTIC_CALL internal = call;
    internal.atoms = &atoms;
    add_internal_heuristic_constraints(internal, setup_threshold);
}

// Takes intermediate sites of the path in turn as a new origin and runs the heuristic walk again
// over the remaining history. This gives constraints between two assumed registers, which the walk
// from the real start node cannot produce.
void RTM_TIMING_ANALYSIS::add_internal_heuristic_constraints(const RTM_HEURISTIC_CALL &call,
                                                             const RTM_SLACK &setup_threshold)
{
    (void)setup_threshold;
    RTM_CHECK_TEXT(RTM_CFG::RTM_HEURISTIC_CONSTRAINTS && RTM_CFG::RTM_INTERNAL_HEURISTIC_CONSTRAINTS &&
                       !m_run.is_in_early_rtm,
                   "RTM_CFG::RTM_HEURISTIC_CONSTRAINTS && RTM_CFG::RTM_INTERNAL_HEURISTIC_CONSTRAINTS && !early");
    const CONSTRAINT_HISTORY_VEC &history = *call.history;
    if (history.empty())
        return;
    const int dir = call.dir;
    const bool forward = dir != RTM_TA_BACKWARD;
    rtm_dbg_print("Adding inter-heuristic constraints for dir %s %s to %s", setup_dir_text(dir), node_name(call.origin).c_str(),
                  node_name(call.other).c_str());
    // Stricter than the ordinary heuristics, because the far end must be a register here and not
    // just a keeper site.
    if (is_dont_touch_site(call.other) || !call.other.is_reg()) {
        rtm_dbg_print("Skip heuristics because DT or pin on %s", node_name(call.other).c_str());
        return;
    }
    int32_t reference = NO_NUMBER;
    // A keeper origin is read at its own register clock. Any other origin is estimated at its
    // site, on the side opposite to the one used for the far end.
    if (call.origin.is_keeper()) {
        const TDB_NODE *original = view().get_tdb_node(call.origin);
        RTM_CHECK_TEXT(original != nullptr, "original_node != nullptr");
        reference = get_register_clock_delay(original, TDB_MAX, setup_corner());
    } else {
        reference = clock_delay_of_site(call.origin, call.clock_oterm, !forward);
    }
    if (reference == NO_NUMBER) {
        rtm_dbg_print("Skip internal heuristics because no clock delay number for %s", node_name(call.origin).c_str());
        return;
    }
    // Stops at the first entry behind a register, so new origins stay within the base path. The
    // last entry is left out as an origin because at least one entry must remain behind it for the
    // inner walk.
    for (size_t i = 0; i + 1 < history.size() && history[i].get_num_reg() == 0; ++i) {
        const RNL_NODE e = history[i].get_node();
        if (!is_keeper_site(e))
            continue;
        const int32_t clock_delay = clock_delay_of_site(e, call.clock_oterm, !forward);
        if (clock_delay == NO_NUMBER)
            continue;
        // In a backward search the new origin is the capturing end, so the edge into a flip-flop
        // slot is left out by using the previous entry's delay.
        const bool dont_count_last_edge = !forward && slot_of(e).get_type() == RTM_NODE_TYPE_FF;
        RTM_CHECK_TEXT(!dont_count_last_edge || i > 0, "!dont_count_last_edge || i > 0");
        const int32_t g = dont_count_last_edge ? history[i - 1].get_delay() : history[i].get_delay();
        // Here the clock of the start end moves, so the signs are the reverse of those for the far
        // end in add_heuristic_constraints.
        const int64_t skew = forward ? static_cast<int64_t>(reference) - clock_delay
                                     : static_cast<int64_t>(clock_delay) - reference;
        const int32_t micro = get_node_max_delay(e, forward);
        // Slack of the path from the new origin to the far end. Adding the delay already covered
        // lets the remaining entries keep their delays from the old start: -500 with skew 20,
        // covered delay 400, guard 50 and micro delay 80 gives -110.
        const RTM_SLACK base(saturate(static_cast<int64_t>(call.base_slack.m_value) + skew + g +
                                      RTM_CFG::RTM_HEURISTIC_GUARDBAND - (micro == NO_NUMBER ? 0 : micro)),
                             call.base_slack.m_divisor);
        const CONSTRAINT_HISTORY_VEC rest(history.begin() + static_cast<long>(i) + 1, history.end());
        RTM_HEURISTIC_CALL inner = call;
        inner.origin = e;
        inner.search_name = "internal";
        inner.history = &rest;
        // The bound is an index into the full history and moves with the entries cut off. At index
        // 2 a bound of 5 becomes 2, and a bound of 2 becomes 0 instead of wrapping below zero.
        inner.history_lower_bound =
            call.history_lower_bound > i + 1 ? call.history_lower_bound - i - 1 : 0;
        inner.base_slack = base;
        inner.extra_guard = true;
        add_heuristic_constraints(inner);
    }
    rtm_dbg_print("Done adding inter-heuristic constraints");
}

// Continues the path search from the far register and appends what it finds, so that sites beyond
// that register become candidates too. Each early return leaves the history as it was, and the
// caller then works with the base path alone.
void RTM_TIMING_ANALYSIS::extend_history_past_register(RNL_NODE origin, RNL_NODE other, RNL_EDGE last_edge,
                                                       const CDB_ATOM_OTERM *clock_oterm,
                                                       CONSTRAINT_HISTORY_VEC &history, int dir, int32_t super_ct,
                                                       int32_t requirement, RTM_FAST_FORWARD_ATOMS &atoms)
{
    (void)clock_oterm;
    RTM_CHECK_TEXT(RTM_CFG::RTM_HEURISTIC_CONSTRAINTS && !m_run.is_in_early_rtm && m_extended_heuristics,
                   "RTM_CFG::RTM_HEURISTIC_CONSTRAINTS && !early && m_extended_heuristics");
    const RTM_RNL_NETLIST &v = view();
    const TDB_NODE *other_tdb = v.get_tdb_node(other);
    RTM_CHECK_TEXT(is_keeper_site(other) && rtm_is_timing_node(other_tdb), "is_keeper_site(other) && is_timing_node");
    const RNL_NODE src = v.get_src_node(last_edge), dst = v.get_dst_node(last_edge);
    // The onward search and the micro delay lookup work on TDB objects, so both ends of the last
    // edge need one.
    for (RNL_NODE end : {src, dst}) {
        if (!v.get_tdb_node(end)) {
            rtm_dbg_print("%s of edge %s does not have tdb node; skipping extended heuristics",
                          end == src ? "src" : "dst", (node_name(src) + " => " + node_name(dst)).c_str());
            return;
        }
    }
    RTM_ASSERT((dir == RTM_TA_BACKWARD ? v.get_tdb_node(src) : v.get_tdb_node(dst)) == other_tdb);
    const bool forward = dir != RTM_TA_BACKWARD;
    const int32_t v_delay = history.empty() ? 0 : history.back().get_delay();
    rtm_dbg_print("Extended heuristics: %s: %s %s %s, starting delay %d", setup_dir_text(dir), node_name(origin).c_str(),
                  forward ? "to" : "back from", node_name(other).c_str(), v_delay);
    const RTM_HIPI_SLOT slot = slot_of(other);
    const bool dt = is_dont_touch_site(other);
    const RTM_NODE_TYPE type = slot.get_type();
    const bool movable = type == RTM_NODE_TYPE_FF || type == RTM_NODE_TYPE_ITERM || type == RTM_NODE_TYPE_RE ||
                         type == RTM_NODE_TYPE_FREE_FF || type == RTM_NODE_TYPE_I_TERMINAL;
    const bool virt = slot.is_ce_loop_or_qfbk_ff();
    const RDG_EDGE *rdg_edge = get_rdg_edge_of_keeper(other);
    // A missing RDG edge yields -1, which the test below rejects just like a minimum above 0. The
    // path is extended only past a register whose edge may end up with none.
    const int min_reg = rdg_edge ? rdg_edge->get_reg_min() : -1;
    if (dt || !movable || virt || min_reg != 0) {
        rtm_dbg_print("Skipping dt %c movable %c virtual %c min_reg %d", dt ? 'Y' : 'N', movable ? 'Y' : 'N',
                      virt ? 'Y' : 'N', min_reg);
        return;
    }
    // The far node becomes the start of a second search in the same direction. Without an onward
    // edge there is nothing to append.
    const RTM_NODE_PATHS_RESULT next = check_node_paths(other_tdb, dir, false, super_ct, requirement, true);
    if (!next.m_edge) {
        rtm_dbg_print("Hit dead-end from %s, so stopping", node_name(other).c_str());
        return;
    }
    // Delay through the register itself, which joins the two path pieces. It stays 0 for ITERM and
    // RE slots and for placeholders.
    int32_t micro = 0;
    if (type != RTM_NODE_TYPE_ITERM && type != RTM_NODE_TYPE_RE && !slot.is_hipi_placeholder()) {
        const TDB_EDGE *last_tdb = v.get_tdb_edge(last_edge);
        if (!last_tdb && last_edge.is_rtm())
            last_tdb = v.get_rtm_netlist()->tdb_edge_from_rtm_edge(last_edge.rtm());
        // The two edges are passed in signal order, incoming before outgoing, so a backward search
        // has to swap them.
        micro = forward ? get_ff_micro_delay(last_tdb, next.m_edge) : get_ff_micro_delay(next.m_edge, last_tdb);
    }
    if (!far_node(next.m_edge, dir)) {
        rtm_dbg_print("No next node; skipping");
        return;
    }
    // Collected separately so that a failed search leaves no partial entries in the caller's
    // history. The 1 passed below, where the first search passed 0, accounts for the register
    // being crossed.
    CONSTRAINT_HISTORY_VEC more;
    bool ok;
    if (rtm_view())
        ok = rtm_netlist_setup_search(other_tdb, dir, super_ct, requirement, next.m_edge, more, 1, atoms) != nullptr;
    else
        ok = tdb_setup_search(other_tdb, dir, super_ct, requirement, next.m_edge, more, 1, atoms) != nullptr;
    if (!ok) {
        rtm_dbg_print("problem traversing RTM REs for extended heuristics; giving up");
        return;
    }
    if (!more.empty()) {
        // The second search has its own zero point, so its delays are shifted to follow on from
        // the base path. With a base delay of 3000, a register delay of 120 and new delays of 50
        // and 450, the appended values are 3120 and 3520.
        const int32_t first = more.front().get_delay();
        for (const CONSTRAINT_HISTORY_ENTRY &e : more)
            history.emplace_back(e.get_node(), micro + v_delay + (e.get_delay() - first), e.get_num_reg(),
                                 e.get_num_fast_forward_atoms());
    }
    rtm_dbg_print("Extended heuristics with %lu new entries", static_cast<unsigned long>(more.size()));
}

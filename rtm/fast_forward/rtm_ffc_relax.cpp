// One Fast Forward relaxation step: every failing super clock transfer is solved at a raised
// target; on a negative cycle the constraint of the lowest priority class is relaxed by its fixer
// and the transfer is solved again, up to a per-transfer budget. The fixers act on the whole class
// of a restriction: a masked don't-touch reason is masked on every node and slot, a relaxed
// synchronizer class for every synchronizer, and so on.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_vlat_info.h"
#include "fast_forward/rtm_ffc.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_edge_delays.h"
#include "reports/rtm_chain.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_synchronizer.h"
#include "solver/rtm_bf_solver.h"
#include "solver/rtm_nc_analyzer.h"
#include "solver/rtm_retiming_solution.h"

namespace {

// Both the configuration flag and debug level 2 or higher for "rtm" are needed, so neither alone
// turns on the relaxation trace.
bool relax_verbose() { return RTM_CFG::RTM_FAST_FORWARD_VERBOSE && MSG_D::debug_level("rtm") >= 2; }

// Per-transfer budget of fixes while no critical timing path is being fixed.
constexpr int k_max_fixes_per_transfer = 10;

// Builds the text for the debug trace: the source node id of each edge in cycle order, separated
// by spaces. Edges leaving nodes 4, 9 and 12 give "4 9 12". An id that has no edge in the graph is
// skipped, so the text can be shorter than the cycle.
std::string cycle_sources(const RTM_CONSTRAINT_GRAPH &cg, const RTM_NEGATIVE_CYCLE &cycle)
{
    std::string s;
    for (uint64_t id : cycle) {
        // Only the low 32 bits of a cycle entry are the edge id, so the upper half has to be
        // masked off before every lookup.
        const RBF_EDGE *e = cg.get_edge(static_cast<int64_t>(id & 0xffffffffu));
        if (e == nullptr)
            continue;
        if (!s.empty())
            s += " ";
        s += std::to_string(e->get_src_node_id());
    }
    return s;
}

} // namespace

// Saturating addition. The test subtracts on the limit's side because f + step could itself wrap:
// with f five below the 64-bit maximum and step 10, the result is the maximum and not 4.
uint64_t rtm_ffc_add_fmax(uint64_t f, uint64_t step)
{
    return f > std::numeric_limits<uint64_t>::max() - step ? std::numeric_limits<uint64_t>::max() : f + step;
}

// ---------------------------------------------------------------- priority classes

const char *rtm_ffc_priority_name(int priority)
{
    switch (priority) {
    case RTM_FFC_PRIORITY_NONE: return "NONE";
    case DONT_TOUCH_ACLEAR: return "DONT_TOUCH_ACLEAR";
    case DONT_TOUCH_USER: return "DONT_TOUCH_USER";
    case SYNCHRONIZER_FW_ONLY_PRIO: return "SYNCHRONIZER_FW_ONLY_PRIO";
    case VLAT_LIMIT: return "VLAT_LIMIT";
    case POWER_UP: return "POWER_UP";
    case UNREGISTERED_DSP: return "UNREGISTERED_DSP";
    case UNREGISTERED_RAM: return "UNREGISTERED_RAM";
    case DONT_TOUCH_BURIED_FAST_FORWARDABLE: return "DONT_TOUCH_BURIED_FAST_FORWARDABLE";
    case DONT_TOUCH_NON_SLOT_FAST_FORWARDABLE: return "DONT_TOUCH_NON_SLOT_FAST_FORWARDABLE";
    case DONT_TOUCH_BURIED_DUAL_CLOCK_RAM: return "DONT_TOUCH_BURIED_DUAL_CLOCK_RAM";
    case VLAT_RAM_LIMIT: return "VLAT_RAM_LIMIT";
    case RAM_RW_LATENCY_LIMIT: return "RAM_RW_LATENCY_LIMIT";
    case SP_BROADCAST_LIMIT: return "SP_BROADCAST_LIMIT";
    case SP_CAPACITY_LIMIT: return "SP_CAPACITY_LIMIT";
    case CRITICAL_TIMING_PATH: return "CRITICAL_TIMING_PATH";
    // An unlisted value gets a placeholder text and no error, so the debug trace can print a
    // priority that has no name here.
    default: return "<UNKNOWN PRIO?!?!>";
    }
}

CUT_DEV_HIPI_DONT_TOUCH_REASONS rtm_ffc_unfixable_dont_touch_reasons()
{
    // One bit from this set is enough to rule an edge out: get_fixup_priority then returns
    // RTM_FFC_PRIORITY_NONE, and remove_dont_touch_constraints treats its presence as an internal
    // error.
    return CUT_DEV_HIPI_DONT_TOUCH_REASONS(rtm_dont_touch_ffc_mask);
}

// ---------------------------------------------------------------- the step

bool RTM_FFC::relax_step(RTM_SLACK_VEC &targets, uint64_t delta, bool &keep_iterating, bool &pipeline_registers_added,
                         ZTL_BOOL_VECTOR &fixed_scts)
{
    // The return value is true when no edge was relaxed for any transfer, which tells the caller
    // that this step changed no constraint. Targets are raised in place, so the caller sees the
    // new values. keep_iterating and pipeline_registers_added are only ever set to true here, so
    // the caller must initialize them, while fixed_scts is rebuilt from scratch.
    RTM_CONSTRAINT_GRAPH &cg = *m_flow_state.constraint_graph();
    RTM_RETIMING_SOLUTION solution(*m_flow_state.dual_graph());
    RTM_CHECK_TEXT(solution.get_host_node_id() != RDG_INVALID_NODE_ID, "m_host_node_id != RDG_INVALID_NODE_ID");
    // One solver serves all transfers and is built on the same graph that the fixers modify. A
    // relaxation made for one transfer therefore stays in force when later transfers are solved.
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(cg, &solution);
    fixed_scts = ZTL_BOOL_VECTOR();
    fixed_scts.resize(targets.size(), false);
    bool any = false;
    int total = 0;

    for (uint32_t j = 0; j < targets.size(); ++j) {
        // A target that is not below MAX_SLACK is left alone: it is neither solved nor raised, and
        // its entry in fixed_scts stays false.
        if (!(targets[j] < RTM_SLACK::MAX_SLACK))
            continue;
        auto solve = [&](RTM_NEGATIVE_CYCLES &cycles) {
            if (relax_verbose())
                rtm_dbg_print("Fast-Forward: find clock transfer limit for %u with slack %s", j,
                              targets[j].to_string().c_str());
            // The list is emptied before each solve, so the loop below sees only cycles of the
            // current graph and targets, and none that an earlier fix has already broken.
            cycles.clear();
            return solver.solve(targets, cycles, static_cast<int16_t>(j), 1, 100, SKIP_EDGE_DEFAULT());
        };
        RTM_NEGATIVE_CYCLES cycles;
        // A transfer that already meets its target would offer nothing to relax, so its target is
        // raised first and solved again. A transfer that fails here keeps its target, and its
        // cycles go straight to the loop below.
        if (solve(cycles)) {
            const uint64_t f = targets[j].to_fmax_hz();
            // Above 2000000000 the step is a tenth of the current value instead of the fixed
            // delta: 3000000000 moves by 300000000 to 3300000000. At exactly 2000000000 delta
            // still applies.
            const uint64_t step = f > 2000000000ull ? f / 10 : delta;
            const uint64_t raised = rtm_ffc_add_fmax(f, step);
            if (relax_verbose())
                rtm_dbg_print(f > 2000000000ull
                                  ? "Fast-Forward: high freq: increasing clock_transfer[%u] target from %llu to %llu"
                                  : "Fast-Forward: increasing clock_transfer[%u] target from %llu to %llu",
                              j, static_cast<unsigned long long>(f), static_cast<unsigned long long>(raised));
            // A zero frequency or a divisor below 1 is not passed to set_from_fmax_hz; the target
            // then falls to MIN_SLACK. A raised value of 0 arises only when both the old frequency
            // and the step are 0.
            if (raised == 0 || targets[j].m_divisor < 1)
                targets[j].m_value = RTM_SLACK::MIN_SLACK.m_value;
            else
                targets[j].set_from_fmax_hz(raised);
            solve(cycles);
        }
        int fixes = 0, path_fixes = 0;
        size_t next = 0;
        // The loop ends when every cycle of the latest solve has been tried without finding a
        // fixable edge, when a solve returns no cycles, or when the budget check at the bottom
        // breaks out.
        while (next < cycles.size()) {
            const RTM_NEGATIVE_CYCLE cycle = cycles[next++];
            if (relax_verbose()) {
                rtm_dbg_print("Negative cycle: %s", cycle_sources(cg, cycle).c_str());
                rtm_dbg_print("  Details:");
                for (uint64_t id : cycle)
                    if (const RBF_EDGE *e = cg.get_edge(static_cast<int64_t>(id & 0xffffffffu)))
                        rtm_dbg_print("    %s", e->to_string().c_str());
            }
            // The type stays NONE_TYPE unless one of the two options that depend on it is enabled,
            // which saves the cycle analysis. The paths filled in here are later handed to the
            // critical path fixers.
            int nc_type = RTM_CHAIN::NONE_TYPE;
            RTM_NC_ENTRY_PATH_LIST paths;
            if (RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS || RTM_CFG::RTM_ENABLE_INCREASE_SHORT_PATH_FF_CAPACITY)
                nc_type = analyzer().analyze_cycle(cycle, paths);
            const FIX_CANDIDATE candidate = choose_fixup_edge(cycle, nc_type);
            // A cycle without a fixable edge does not end the transfer; the next cycle of the same
            // solve is tried, and no budget is used up.
            if (candidate.second == nullptr)
                continue;
            RBF_EDGE &edge = *candidate.second;
            any = true;
            ++total;
            ++fixes;
            // Both ends of the range are j, so just this transfer is marked as having received a
            // fix.
            fixed_scts.set_range(j, j, true);
            if (relax_verbose())
                rtm_dbg_print("Found edge to fix up [%s]: %s", rtm_ffc_priority_name(candidate.first),
                              edge.to_string().c_str());
            RTM_FFC_RELAXATION relaxation;
            relaxation.m_priority = candidate.first;
            relaxation.m_super_ct = static_cast<int>(j);
            // The edge text is taken before the fixer runs, so the record describes the constraint
            // as it stood when it was chosen, not its relaxed form.
            relaxation.m_edge_text = edge.to_string();
            switch (candidate.first) {
            case DONT_TOUCH_ACLEAR:
            case DONT_TOUCH_USER:
            case DONT_TOUCH_BURIED_FAST_FORWARDABLE:
            case DONT_TOUCH_NON_SLOT_FAST_FORWARDABLE:
            case DONT_TOUCH_BURIED_DUAL_CLOCK_RAM:
                // This is the only class that also stores its reasons in the record; the other
                // records are told apart by priority and edge text.
                relaxation.m_reasons = remove_dont_touch_constraints(edge);
                break;
            case SYNCHRONIZER_FW_ONLY_PRIO:
                relax_synchronizer_fw_only(edge);
                break;
            case VLAT_LIMIT:
            case VLAT_RAM_LIMIT:
                add_vlat_capacity(edge);
                break;
            case POWER_UP:
                RTM_CHECK_TEXT(edge.get_type() == RBF_EDGE::POWER_UP, "fixup_edge->get_type() == RBF_EDGE::POWER_UP");
                if (RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE || RTM_CFG::RTM_FAST_FORWARD_VERBOSE)
                    rtm_dbg_print("Fast-Forward: Removing power-up constraint for edge %u -> %u", edge.get_src_node_id(),
                                  edge.get_dst_node_id());
                // The chosen edge serves only for the check and the trace. The call gets the whole
                // flow state and no edge, so the relaxation is not limited to this one.
                cg.set_power_up_dont_care(m_flow_state);
                break;
            case UNREGISTERED_DSP:
            case UNREGISTERED_RAM:
                RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS, "RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS");
                if (candidate.first == UNREGISTERED_DSP)
                    relax_unregistered_dsp(edge);
                else
                    relax_unregistered_ram(edge);
                keep_iterating = true;
                break;
            case RAM_RW_LATENCY_LIMIT:
                add_ram_rw_latency_capacity(edge);
                break;
            case SP_BROADCAST_LIMIT:
                fix_broadcast_signal(edge);
                break;
            case SP_CAPACITY_LIMIT:
                RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_INCREASE_SHORT_PATH_FF_CAPACITY,
                               "RTM_CFG::RTM_ENABLE_INCREASE_SHORT_PATH_FF_CAPACITY");
                // The fixer takes the cycle instead of the chosen edge, because get_fixup_priority
                // assigns this class from the type of the whole cycle.
                increase_short_path_capacity(nc_type, cycle);
                break;
            case CRITICAL_TIMING_PATH:
                RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS,
                               "RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS");
                if (RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS_USING_DELAYS) {
                    relax_critical_path_using_delays(edge, nc_type, cycle, paths);
                } else {
                    pipeline_critical_path(edge, nc_type, cycle, paths);
                    pipeline_registers_added = true;
                }
                ++path_fixes;
                keep_iterating = true;
                break;
            default:
                RTM_INTERNAL_ERROR("Unsupported FFC constraint %s (%d), priority %d", RBF_EDGE::type_name(edge.get_type()),
                                   static_cast<int>(edge.get_type()), candidate.first);
            }
            m_relaxations.push_back(relaxation);
            // Any fix can break several cycles at once or expose new ones, so the rest of the old
            // list is discarded and the scan restarts at the first cycle of a fresh solve.
            solve(cycles);
            next = 0;
            // Without path fixes the tenth fix ends the transfer, since 10 < 10 is false. Once at
            // least one critical path was fixed, the loop may run past ten fixes until the path
            // fixes reach the batch size: with a batch size of 50, 12 fixes of which 3 are path
            // fixes still continue.
            if (!(fixes < k_max_fixes_per_transfer ||
                  (path_fixes > 0 && path_fixes < RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS_BATCH_SIZE)))
                break;
        }
    }
    if (relax_verbose())
        rtm_dbg_print("Fast-Forward: Broke cycles %d times; did %s", total, any ? "SOMETHING" : "NOTHING");
    return !any;
}

// Asks get_fixup_priority for each edge and ignores negative results, which mark edges that cannot
// be relaxed. Priorities -1, 5, 2, 2 select the third edge. If no edge qualifies, the returned
// pointer is null, and relax_step relies on that to skip the cycle.
RTM_FFC::FIX_CANDIDATE RTM_FFC::choose_fixup_edge(const RTM_NEGATIVE_CYCLE &cycle, int nc_type)
{
    RTM_CONSTRAINT_GRAPH &cg = *m_flow_state.constraint_graph();
    FIX_CANDIDATE best{RTM_FFC_PRIORITY_NONE, nullptr};
    for (uint64_t id : cycle) {
        RBF_EDGE *edge = cg.get_edge(static_cast<int64_t>(id & 0xffffffffu));
        RTM_ASSERT(edge != nullptr);
        const int p = get_fixup_priority(*edge, nc_type);
        // The lowest class wins; among equal classes the first in cycle order.
        if (p >= 0 && (best.second == nullptr || p < best.first))
            best = {p, edge};
    }
    return best;
}

// Classifies by edge type first. Types without a case of their own fall through to the optional
// classes below, which are tried in a fixed order, so the first match hides later ones.
// RTM_FFC_PRIORITY_NONE means the edge must not be relaxed.
int RTM_FFC::get_fixup_priority(RBF_EDGE &edge, int nc_type)
{
    RTM_CONSTRAINT_GRAPH &cg = *m_flow_state.constraint_graph();
    switch (edge.get_type()) {
    case RBF_EDGE::DONT_TOUCH: {
        bool unrelaxable = false;
        const CUT_DEV_HIPI_DONT_TOUCH_REASONS reasons =
            m_flow_state.m_dont_touch_mgr->get_rdg_node_dont_touch_with_edges(edge, unrelaxable, *m_flow_state.dual_graph());
        if (reasons.none())
            RTM_INTERNAL_ERROR("No dont touch reasons for rbf edge %d", edge.get_id());
        // One unfixable reason blocks the edge even when its other reasons could be masked,
        // because masking only those would leave the don't-touch in place.
        if ((reasons & rtm_ffc_unfixable_dont_touch_reasons()).any() || unrelaxable)
            return RTM_FFC_PRIORITY_NONE;
        // An edge can carry several reasons, and the order of these tests decides its class: bits
        // 19 and 1 together give DONT_TOUCH_BURIED_DUAL_CLOCK_RAM, not DONT_TOUCH_USER. The fixer
        // later masks all reasons of the edge, whichever class was picked.
        if (reasons.test(19))
            return DONT_TOUCH_BURIED_DUAL_CLOCK_RAM;
        if (reasons.test(20))
            return DONT_TOUCH_BURIED_FAST_FORWARDABLE;
        // With the option off, this bit makes the edge unfixable even if bit 1, 2 or 41 is also
        // set, because the function returns before testing those.
        if (reasons.test(54))
            return RTM_CFG::RTM_ENABLE_FF_OF_ALL_RAMS_AND_DSPS ? DONT_TOUCH_NON_SLOT_FAST_FORWARDABLE
                                                               : RTM_FFC_PRIORITY_NONE;
        if (reasons.test(1) || reasons.test(2))
            return DONT_TOUCH_USER;
        if (reasons.test(41))
            return DONT_TOUCH_ACLEAR;
        RTM_INTERNAL_ERROR("Unsupported DT reasons in FFC: %s", reasons.get_string().c_str());
        return RTM_FFC_PRIORITY_NONE;
    }
    case RBF_EDGE::SYNCHRONIZER_FW_ONLY:
        return SYNCHRONIZER_FW_ONLY_PRIO;
    case RBF_EDGE::VLAT_LIMIT: {
        const auto [node, direction] = get_vlat_node_and_direction(edge);
        const RTM_VLAT_INFO_NODE &info = m_flow_state.vlat_info()->get_vlat_info_node(static_cast<uint32_t>(node));
        const int32_t current = RTM_CONSTRAINT_GRAPH::min_nonnegative_of_four(info, direction);
        const int32_t maximum = get_max_vlat_limit(info, direction);
        // A negative maximum means that no kind sets an upper bound, so the edge can be relaxed
        // again. Otherwise the limit may grow only up to the maximum: with a maximum of 4, a
        // current limit of 3 can still be raised and 4 cannot.
        if (maximum >= 0 && current >= maximum)
            return RTM_FFC_PRIORITY_NONE;
        // When a RAM read or write entry is among those that set the current limit, the edge gets
        // the separate RAM class, even if another kind ties with it. Both classes use the same
        // fixer.
        if (current == info.get_entry(RAM_READ_VLAT).m_min_regs[direction] ||
            current == info.get_entry(RAM_WRITE_VLAT).m_min_regs[direction])
            return VLAT_RAM_LIMIT;
        return VLAT_LIMIT;
    }
    case RBF_EDGE::RAM_RW_LATENCY_LIMIT:
        RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS,
                       "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
        return RAM_RW_LATENCY_LIMIT;
    case RBF_EDGE::POWER_UP:
        if (!RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE)
            return RTM_FFC_PRIORITY_NONE;
        // Power-up edges that start at the host node are relaxable only with hybrid retiming
        // enabled; other power-up edges skip this condition.
        if (edge.get_src_node_id() == static_cast<uint32_t>(cg.get_host_node_id()) &&
            !RTM_CFG::RTM_ENABLE_CCYCLE_HYBRID_RETIMING)
            return RTM_FFC_PRIORITY_NONE;
        return cg.has_power_up_group(&edge) ? POWER_UP : RTM_FFC_PRIORITY_NONE;
    default:
        break;
    }
    // The DSP test comes before the RAM test, so an edge that covers both kinds of block is
    // relaxed as DSP first. Atoms already relaxed no longer count, so the edge can then come back
    // in the RAM class.
    if (RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS) {
        if (is_unregistered_dsp_constraint(edge))
            return UNREGISTERED_DSP;
        if (is_unregistered_ram_constraint(edge))
            return UNREGISTERED_RAM;
    }
    if (RTM_CFG::RTM_ENABLE_FF_OF_BROADCAST_SIGNALS) {
        if (const CDB_ATOM_OTERM *oterm = get_broadcast_oterm_from_sp_constraint(edge)) {
            // A signal that was already relaxed yields no candidate and only a warning. The return
            // also keeps this edge from being tried as a short path or critical path below.
            if (m_flow_state.constraint_graph()->broadcast_signal_is_relaxed(oterm)) {
                const TDB_NETLIST *tdb = m_flow_state.rnl_netlist()->get_tdb_netlist();
                const TDB_NODE *node = tdb ? tdb->get_tdb_node_from_oterm(oterm) : nullptr;
                RTM_CHECK_TEXT(node != nullptr, "oterm_tdb");
                std::string name;
                node->get_string_name(tdb, name);
                rtm_dbg_print("critical warning: a previously relaxed broadcast signal appeared in nc!");
                rtm_dbg_print("Signal: %s", name.c_str());
                return RTM_FFC_PRIORITY_NONE;
            }
            return SP_BROADCAST_LIMIT;
        }
    }
    // This depends on the cycle alone, so every edge that gets this far in such a cycle receives
    // the same class. It also comes before the critical path test, which therefore sees these
    // cycles only when this option is off.
    if (RTM_CFG::RTM_ENABLE_INCREASE_SHORT_PATH_FF_CAPACITY && nc_type == RTM_CHAIN::SHORT_LONG_TYPE)
        return SP_CAPACITY_LIMIT;
    if (RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS && can_break_long_path(edge, nc_type))
        return CRITICAL_TIMING_PATH;
    return RTM_FFC_PRIORITY_NONE;
}

// A VLAT edge always has the host node at one end, and which end it is gives the direction. With
// host 0, edge 0 -> 7 gives node 7 and direction 0, and edge 7 -> 0 gives node 7 and direction 1.
// An edge without the host, or with the host at both ends, fails a check.
std::pair<RDG_NODE_ID, int> RTM_FFC::get_vlat_node_and_direction(const RBF_EDGE &edge) const
{
    RTM_CHECK_TEXT(edge.get_type() == RBF_EDGE::VLAT_LIMIT, "edge_type == RBF_EDGE::VLAT_LIMIT");
    const uint32_t host = static_cast<uint32_t>(m_flow_state.dual_graph()->get_host_node_id());
    RDG_NODE_ID node;
    int direction;
    if (edge.get_src_node_id() == host) {
        direction = 0;
        node = static_cast<RDG_NODE_ID>(edge.get_dst_node_id());
    } else {
        RTM_CHECK_TEXT(edge.get_dst_node_id() == host, "fixup_edge->get_dst_node_id() == host_node_id");
        direction = 1;
        node = static_cast<RDG_NODE_ID>(edge.get_src_node_id());
    }
    RTM_CHECK_TEXT(static_cast<uint32_t>(node) != host, "vlat_node_id != host_node_id");
    return {node, direction};
}

// Takes the tightest upper bound over the four kinds in one direction, ignoring negative entries,
// which mean no bound. Entries -1, 6, 4, -1 give 4; if all four are negative the result is -1,
// which get_fixup_priority reads as unlimited.
int32_t RTM_FFC::get_max_vlat_limit(const RTM_VLAT_INFO_NODE &info, int direction)
{
    int32_t best = -1;
    for (int kind = 0; kind < 4; ++kind) {
        const int32_t v = info.get_entry(kind).m_max_regs[direction];
        if (v >= 0 && (best < 0 || v < best))
            best = v;
    }
    return best;
}

// ---------------------------------------------------------------- fixers

CUT_DEV_HIPI_DONT_TOUCH_REASONS RTM_FFC::remove_dont_touch_constraints(const RBF_EDGE &edge)
{
    RTM_CHECK_TEXT(edge.get_type() == RBF_EDGE::DONT_TOUCH, "fixup_edge->get_type() == RBF_EDGE::DONT_TOUCH");
    RTM_DONT_TOUCH_MGR &dt_mgr = *m_flow_state.m_dont_touch_mgr;
    RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    bool unrelaxable = false;
    // The reasons are queried again rather than passed in, and the checks that follow repeat the
    // conditions under which get_fixup_priority accepted the edge. The set is also returned for
    // the relaxation record.
    const CUT_DEV_HIPI_DONT_TOUCH_REASONS reasons = dt_mgr.get_rdg_node_dont_touch_with_edges(edge, unrelaxable, dg);
    RTM_CHECK_TEXT(!unrelaxable, "!unfixable");
    if (relax_verbose())
        rtm_dbg_print("Fast-Forward: Removing DT constraints %s for edge %u -> %u", reasons.get_string().c_str(),
                      edge.get_src_node_id(), edge.get_dst_node_id());
    if (reasons.none())
        RTM_INTERNAL_ERROR("No dont touch reasons for rbf edge %d", edge.get_id());
    if ((reasons & rtm_ffc_unfixable_dont_touch_reasons()).any())
        RTM_INTERNAL_ERROR("None FFC reasons in dont-touch edge %d: %s", edge.get_id(), reasons.get_string().c_str());
    // Reasons in an object's keep set are left out of its mask: for reasons 1 and 20 and a keep
    // set holding 1, only 20 is added. Because bits are only ORed in, earlier relaxations survive
    // and masking the same object twice changes nothing.
    auto mask = [&](RTM_DONT_TOUCH &dt) { dt.m_relaxed_mask |= reasons & ~dt.m_keep_set; };
    for (uint32_t n = 0; n < dg.get_num_nodes(); ++n)
        if (dt_mgr.has_rdg_node_dont_touch(static_cast<RDG_NODE_ID>(n)))
            mask(dt_mgr.find_rdg_node_dont_touch(static_cast<RDG_NODE_ID>(n)));
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RDG_EDGE &d = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        // An edge with neither end valid is not connected in the graph, so its slot is not
        // consulted.
        if (d.get_src_node_id() == RDG_INVALID_NODE_ID && d.get_dst_node_id() == RDG_INVALID_NODE_ID)
            continue;
        const int slot = static_cast<int>(d.get_hipi_slot_id());
        if (dt_mgr.has_slot_dont_touch(slot))
            mask(dt_mgr.find_slot_dont_touch_by_id(slot));
    }
    // The constraint graph is updated once, after all node and slot masks are in place; calling it
    // earlier would miss the masks set afterwards.
    m_flow_state.constraint_graph()->relax_dont_touch_constraints();
    return reasons;
}

void RTM_FFC::relax_synchronizer_fw_only(const RBF_EDGE &edge)
{
    RTM_CHECK_TEXT(edge.get_type() == RBF_EDGE::SYNCHRONIZER_FW_ONLY,
                   "fixup_edge->get_type() == RBF_EDGE::SYNCHRONIZER_FW_ONLY");
    if (relax_verbose())
        rtm_dbg_print("Fast-Forward: Relaxing forward-only synchronizer constraints!");
    RTM_ASSERT(m_flow_state.m_synchronizer);
    // The edge is needed only for the type check and is not passed on; the update works from the
    // synchronizer object, which must exist.
    m_flow_state.constraint_graph()->update_synchronizer_fw_only_constraints(*m_flow_state.m_synchronizer);
}

void RTM_FFC::add_vlat_capacity(const RBF_EDGE &edge)
{
    RTM_CHECK_TEXT(edge.get_type() == RBF_EDGE::VLAT_LIMIT, "fixup_edge->get_type() == RBF_EDGE::VLAT_LIMIT");
    if (relax_verbose())
        rtm_dbg_print("Fast-Forward: Adding capacity to vlat %s edge %u -> %u, weight %d)",
                      RBF_EDGE::type_name(edge.get_type()), edge.get_src_node_id(), edge.get_dst_node_id(),
                      edge.get_weight());
    const auto [node, direction] = get_vlat_node_and_direction(edge);
    RTM_VLAT_INFO &vlat_info = *m_flow_state.vlat_info();
    const RTM_VLAT_INFO_NODE &info = vlat_info.get_vlat_info_node(static_cast<uint32_t>(node));
    const int32_t current = RTM_CONSTRAINT_GRAPH::min_nonnegative_of_four(info, direction);
    // The kinds whose limit is the current one, decided before any of them is raised.
    std::vector<int> kinds;
    for (int kind = 0; kind < 4; ++kind)
        if (info.get_entry(kind).m_min_regs[direction] == current)
            kinds.push_back(kind);
    // All tied kinds have to be raised together, since the limit is the smallest of them. With
    // entries 2, 5, 2 and 7 the current limit is 2; raising just one of the two would leave it at
    // 2, while raising both by 1 moves it to 3.
    for (int kind : kinds)
        m_flow_state.constraint_graph()->update_vlat_constraints_ffc(node, kind, direction, 1, vlat_info);
}

void RTM_FFC::add_ram_rw_latency_capacity(const RBF_EDGE &edge)
{
    RTM_CHECK_TEXT(edge.get_type() == RBF_EDGE::RAM_RW_LATENCY_LIMIT,
                   "fixup_edge->get_type() == RBF_EDGE::RAM_RW_LATENCY_LIMIT");
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS,
                   "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    if (relax_verbose())
        rtm_dbg_print("Fast-Forward: Adding capacity to ram latency constraints!");
    // The capacity grows by 1 for the whole list of RAM latency pairs, not only for the pair
    // behind this edge. A larger shortfall is met by being chosen again after the next solve.
    m_flow_state.constraint_graph()->add_ram_wr_latency_capacity(1, m_flow_state.m_ram_latency_pairs.get());
}

// Analyzes the cycle a second time to get its path entries, then adds one register of capacity to
// the dual graph edges behind them. Capacity and constraint weight must move together, or the
// solver would keep working with the old limit.
void RTM_FFC::increase_short_path_capacity(int nc_type, const RTM_NEGATIVE_CYCLE &cycle)
{
    RTM_CHECK_TEXT(nc_type == RTM_CHAIN::SHORT_LONG_TYPE, "nc_type == RTM_CHAIN::SHORT_LONG_TYPE");
    RTM_NC_ENTRY_PATH_LIST paths;
    RTM_NC_SHORT_PATH_RECORDS short_paths;
    analyzer().analyze_cycle_with_paths(cycle, paths, short_paths);
    RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    for (const RTM_NC_ENTRY_PATH &path : paths) {
        for (const RTM_NC_PATH_ENTRY &entry : path) {
            RBF_EDGE *c = entry.m_node_edge ? entry.m_node_edge : entry.m_start_edge;
            // Entries that do not refer to an existing dual graph edge, including those with a
            // negative index, have no capacity to raise.
            if (c == nullptr || c->get_edge1() < 0 || static_cast<uint32_t>(c->get_edge1()) >= dg.get_num_edges())
                continue;
            RDG_EDGE &d = dg.get_edge(static_cast<RDG_EDGE_ID>(c->get_edge1()));
            // An edge with no register capacity stays that way; only locations that can already
            // hold a register are extended.
            if (d.get_reg_capacity() < 1)
                continue;
            // The capacity is stored in 8 bits, so 126 may still grow to 127, while 127 fails the
            // check instead of wrapping to a negative number.
            RTM_CHECK_TEXT(d.get_reg_capacity() + 1 <= std::numeric_limits<int8_t>::max(),
                           "capacity <= std::numeric_limits<int8_t>::max()");
            d.m_reg_capacity = static_cast<int8_t>(d.m_reg_capacity + 1);
            // Only architectural and hold constraints have their weight raised with the capacity.
            // The weight must stay within SHRT_MAX.
            if (c->get_type() == RBF_EDGE::ARCHITECTURAL || c->is_hold()) {
                const int32_t weight = c->get_stored_weight() + 1;
                RTM_CHECK_TEXT(weight <= SHRT_MAX, "weight <= SHRT_MAX");
                c->set_stored_weight(weight);
            }
        }
    }
}

// ---------------------------------------------------------------- unregistered DSP and RAM blocks

std::vector<CDB_ATOM_NODE *> RTM_FFC::collect_unregistered(const RBF_EDGE &edge, bool dsp) const
{
    // Returns the atoms behind a setup constraint that pass two tests: the netlist utility reports
    // them as insufficiently registered, and the zsf object has an entry for their instance name.
    // Other constraint types, or a missing zsf object, give an empty list.
    std::vector<CDB_ATOM_NODE *> kept;
    if (!edge.is_setup())
        return kept;
    RTM_ATOM_SET atoms;
    m_flow_state.constraint_graph()->get_recorded_set_of_constraint(&edge, atoms);
    const RTM_ZSF *zsf = m_flow_state.m_zsf.get();
    for (const CDB_ATOM_NODE *const_atom : atoms) {
        CDB_ATOM_NODE *atom = const_cast<CDB_ATOM_NODE *>(const_atom);
        if (atom == nullptr)
            continue;
        const bool unregistered =
            dsp ? CUT_HIPI_UTIL::is_dsp_not_sufficiently_registered(atom) : CUT_HIPI_UTIL::is_unregistered_ram_node(atom);
        if (!unregistered || zsf == nullptr)
            continue;
        if (dsp ? zsf->get_unregistered_dsp(atom->get_instance_name()) : zsf->get_unregistered_ram(atom->get_instance_name()))
            kept.push_back(atom);
    }
    return kept;
}

// True while at least one atom of the edge has not been relaxed yet. With atoms A and B and only A
// relaxed the edge still qualifies; once both are in m_relaxed_unregistered_atoms it does not,
// which stops relax_step from choosing the same constraint forever.
bool RTM_FFC::is_unregistered_constraint(const RBF_EDGE &edge, bool dsp) const
{
    for (CDB_ATOM_NODE *atom : collect_unregistered(edge, dsp))
        if (!m_relaxed_unregistered_atoms.count(atom))
            return true;
    return false;
}

bool RTM_FFC::is_unregistered_dsp_constraint(const RBF_EDGE &edge) const { return is_unregistered_constraint(edge, true); }
bool RTM_FFC::is_unregistered_ram_constraint(const RBF_EDGE &edge) const { return is_unregistered_constraint(edge, false); }
void RTM_FFC::relax_unregistered_dsp(RBF_EDGE &edge) { relax_unregistered(edge, true); }
void RTM_FFC::relax_unregistered_ram(RBF_EDGE &edge) { relax_unregistered(edge, false); }

// Relaxes every setup edge of the same super clock transfer that has a matching atom, not only the
// chosen one. Otherwise the next solve could fail on a sibling edge and use up another fix.
void RTM_FFC::relax_unregistered(RBF_EDGE &fixup, bool dsp)
{
    RTM_CHECK_TEXT(fixup.is_setup(), "fixup_edge->is_setup()");
    RTM_CONSTRAINT_GRAPH &cg = *m_flow_state.constraint_graph();
    TDB_NETLIST *tdb = m_flow_state.tdb_netlist_mgr() ? rtm_link_tdb_netlist(*m_flow_state.tdb_netlist_mgr()) : nullptr;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        RBF_EDGE *e = cg.get_edge(id);
        // Edges with an already relaxed weight are skipped, so neither the weight nor the ffc edge
        // entry is applied twice when the class is chosen again.
        if (e == nullptr || !e->is_setup() || e->get_super_ct() != fixup.get_super_ct() || e->has_relaxed_weight())
            continue;
        const std::vector<CDB_ATOM_NODE *> kept = collect_unregistered(*e, dsp);
        if (kept.empty())
            continue;
        e->relax_weight();
        cg.add_ffc_edge(e, kept);
        if (relax_verbose())
            rtm_dbg_print("Relaxed unregistered atom constraint (edge %d)!", e->get_id());
        for (CDB_ATOM_NODE *atom : kept) {
            // An atom can appear on many edges, but it is recorded and given its block delays only
            // on its first insertion. DSP and RAM atoms share this set, and it persists across
            // calls.
            if (!m_relaxed_unregistered_atoms.insert(atom).second)
                continue;
            cg.record_ffc_atom(atom);
            if (relax_verbose())
                rtm_dbg_print("        atom %s", atom->get_string_hpath().c_str());
            // The delay update is optional: without a timing netlist or a corner manager the
            // constraint is still relaxed and the atom still recorded.
            if (tdb && m_flow_state.m_corner_mgr)
                rtm_apply_block_tmin_delays(tdb, *m_flow_state.m_corner_mgr, atom);
        }
    }
    // The chosen edge belongs to the class handled by the loop, so it must have been relaxed by
    // now, either here or in an earlier call. If it were not, the same cycle would return after
    // the next solve.
    RTM_CHECK_TEXT(fixup.has_relaxed_weight(), "fixup_edge->has_relaxed_weight()");
}

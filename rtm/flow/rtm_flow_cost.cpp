// Control of the slack-target search and of cost minimisation: the limiting negative cycle of
// each super clock transfer, the heuristic granularity and the MIN_SETUP threshold handed to the
// timing analysis before each constraint update, the set of transfers whose setup cost the flow
// retimer minimises, when hold and setup costs count as minimised, the hold cap; pessimism
// handling of failing setup constraints; and the per-transfer states the reports read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_edge_blocks.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_netlist.h"
#include "solver/rtm_bf_solver.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// Steers the search for a reachable slack per super clock transfer and decides when hold and setup
// costs count as done. Most methods work on the shared flow state: the hold cap records a lowered
// upper bound and a state there, which the pessimism handling, the state update and the
// negative-cycle search read later. The slack vectors are indexed by transfer number, so results
// must keep one entry per transfer. The cost flags have to be initialised before the cost check,
// which turns on delayed minimisation once the retiming limit is reached; the "cost ok" tests then
// tell whether work remains.
bool verbose() { return RTM_CFG::RTM_FLOW_VERBOSE && MSG_D::debug_level("rtm") >= 2; }

// Looser than the test above: it ignores RTM_FLOW_VERBOSE, so the reasons why a cost is not ok can
// be printed at debug level 2 alone.
bool verbose_debug() { return MSG_D::debug_level("rtm") >= 2; }

// floor(x + 0.5), saturated to [-2147483647, 2147483647].
int32_t rnd(double x)
{
    // Halves go towards plus infinity: 2.5 gives 3, while -2.5 gives -2.
    const double r = std::floor(x + 0.5);
    // Both bounds are tested before the cast, because converting a double outside the range of
    // int32_t is undefined behaviour. The lower bound leaves out -2147483648, so a result can be
    // negated without overflow.
    if (r >= 2147483647.0)
        return 2147483647;
    if (r <= -2147483647.0)
        return -2147483647;
    return static_cast<int32_t>(r);
}

} // namespace

// ---------------------------------------------------------------- limiting negative cycles

std::vector<RTM_NEGATIVE_CYCLE> RTM_FLOW::find_limiting_negative_cycles(int32_t delta, int32_t cycles)
{
    // For each transfer, raises its target alone above the worst slack until the solver fails, and
    // keeps the first negative cycle that this failing solve reports. The result has one entry per
    // transfer; an empty cycle means that the transfer was skipped, that the search gave up or
    // that no cycle was reported.
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    // The trial solves get this local solution. Nothing here adds it to the cumulative solution,
    // so a successful trial moves no registers.
    RTM_RETIMING_SOLUTION solution(*fs.dual_graph());
    RTM_ASSERT(solution.get_host_node_id() != RDG_INVALID_NODE_ID);
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(cg, &solution);
    RTM_SLACK_VEC w = rtm_link_get_wc_slack_vec(*fs.timing_analysis());
    std::vector<RTM_NEGATIVE_CYCLE> result;
    for (uint32_t i = 0; i < w.size(); ++i) {
        // State 2 is set when the transfer is at its recorded upper bound and state 3 when the
        // hold cap lowered that bound, so no cycle is searched for. The empty entry must still be
        // added, or the cycles of later transfers would shift to wrong indices.
        if (i < fs.m_sct_states.size() && (fs.m_sct_states[i] == 2 || fs.m_sct_states[i] == 3)) {
            result.emplace_back();
            continue;
        }
        RTM_NEGATIVE_CYCLES found;
        // The delta doubles until a solve fails or it passes the cap; it is kept in 64 bits and the
        // search gives up before it leaves the 32 bits of a slack. A delta below 1 is taken as 1.
        int64_t d = 2 * static_cast<int64_t>(std::max<int32_t>(delta, 1));
        for (;;) {
            // A starting delta of 1500000000 doubles to 3000000000, which no longer fits a slack:
            // the transfer then gets an empty cycle without a single solve.
            if (d > INT32_MAX) {
                rtm_dbg_print("Giving up trying to find negative cycle for super-ct %u", i);
                found.clear();
                break;
            }
            const RTM_SLACK target = w[i] + RTM_SLACK(static_cast<int32_t>(d), w[i].m_divisor);
            rtm_dbg_print("Test solving super clock transfer %u with target: %s", i, target.to_string().c_str());
            const RTM_SLACK saved = w[i];
            // Only entry i is raised for the solve and it is put back straight after, so the other
            // transfers stay at their worst slack and the next target is again computed from the
            // unraised value.
            w[i] = target;
            found.clear();
            const bool ok = solver.solve(w, found, static_cast<int16_t>(i), static_cast<uint32_t>(cycles), 100,
                                         SKIP_EDGE_DEFAULT());
            w[i] = saved;
            rtm_dbg_print("  %ssuccessful solving super clock transfer %u with target: %s", ok ? "" : "un", i,
                          target.to_string().c_str());
            if (!ok)
                break;
            rtm_dbg_print("Trying to find limit failed for super-ct %u with delta of %d (slack %s)", i,
                          static_cast<int32_t>(d), target.to_string().c_str());
            // The cap is tested after the solve, so the last delta tried may exceed it. With a
            // delta of 10 and a cap of 100 the solves use 20, 40, 80 and 160, and the search gives
            // up if 160 still succeeds.
            if (d > RTM_CFG::RTM_MAX_DELTA_FOR_FINDING_NEG_CYCLE) {
                rtm_dbg_print("Giving up trying to find negative cycle for super-ct %u", i);
                found.clear();
                break;
            }
            d *= 2;
            rtm_dbg_print("Trying again with a delta of %lld", static_cast<long long>(d));
        }
        // Every cycle of the failing solve is dumped and analysed if so configured, although only
        // the first one is returned.
        for (const RTM_NEGATIVE_CYCLE &c : found) {
            if (RTM_CFG::RTM_DUMP_NEGATIVE_CYCLES)
                cg.dump_negative_cycle(c);
            if (fs.m_nc_analyzer)
                rtm_link_nc_analyze(*fs.m_nc_analyzer, c);
        }
        result.push_back(found.empty() ? RTM_NEGATIVE_CYCLE() : found.front());
    }
    if (fs.rtm_netlist())
        update_rtm_edge_wc_slacks_from_tdb(*fs.rtm_netlist());
    return result;
}

// ---------------------------------------------------------------- granularity and threshold

void RTM_FLOW::set_heuristic_granularity(const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high)
{
    // Picks for each transfer the smaller of two steps: a share of the low-high gap, and a step
    // proportional to the divisor that grows when the high slack is negative. With minimum
    // granularity off, or wanted for the first call only, it sets the path steps to -1 and leaves
    // the granularity alone.
    RTM_TIMING_ANALYSIS &ta = *m_flow_state->timing_analysis();
    if (!RTM_CFG::RTM_HEURISTIC_ENABLE_MIN_GRANULARITY || RTM_CFG::RTM_HEURISTIC_ENABLE_MIN_GRANULARITY_ONLY_FIRST_CALL) {
        rtm_link_set_heuristic_path_steps(ta, -1);
        return;
    }
    rtm_link_set_heuristic_path_steps(ta, m_heuristic_path_steps);
    RTM_SLACK_VEC step = high;
    for (uint32_t i = 0; i < high.size(); ++i) {
        const int32_t p = high[i].m_divisor;
        const int32_t g = rnd(RTM_CFG::RTM_HEURISTIC_SR_GRANULARITY * static_cast<double>(p));
        // The subtraction is done in 64 bits and capped, since a very negative slack would
        // overflow 32 bits. With divisor 1000, a high slack of -500 gives 1500, while +200 gives
        // 1000 because the result never drops below the divisor.
        const int32_t req = std::max(p, static_cast<int32_t>(std::min<int64_t>(
                                            2147483647, static_cast<int64_t>(p) - high[i].m_value)));
        // Scales the base step g by req / p: with p 1000, g 10 and req 1500 the step is 15. A
        // divisor of zero or less would break the division, so it gets the lowest value instead.
        const int32_t h = p <= 0 ? -2147483647 : rnd(static_cast<double>(req) * g / p);
        int32_t m = 0;
        // Values can be subtracted directly only over the same divisor. Otherwise both slacks are
        // turned into ratios first and the difference is scaled back to the divisor of the high
        // slack.
        if (low[i].m_divisor == high[i].m_divisor)
            m = (high[i] - low[i]).m_value;
        else
            m = rnd(static_cast<double>(p) * (high[i].to_double() - low[i].to_double()));
        // Integer division truncates: a gap of 400 in 4 steps gives 100, but a gap of 3 gives 0. A
        // setting of 0 steps means the whole gap is used, which also avoids dividing by zero.
        m = RTM_CFG::RTM_HEURISTIC_HIGH_LOW_DELTA_STEPS != 0 ? m / RTM_CFG::RTM_HEURISTIC_HIGH_LOW_DELTA_STEPS : m;
        const RTM_SLACK delta_step(m, p), granular(h, p);
        step[i] = delta_step < granular ? delta_step : granular;
        if (verbose())
            rtm_dbg_print("Heuristic granularity[%u]: lo=%d hi=%d => %s; (%f,%d) => %s; req %d; sr %s, slack %d => new "
                          "sr %s; ==> %s",
                          i, low[i].m_value, high[i].m_value, delta_step.to_string().c_str(),
                          static_cast<double>(RTM_CFG::RTM_HEURISTIC_SR_GRANULARITY), p,
                          RTM_SLACK(g, p).to_string().c_str(), req, RTM_SLACK(h, req).to_string().c_str(), h,
                          granular.to_string().c_str(), step[i].to_string().c_str());
    }
    rtm_link_set_slack_granularity(ta, step);
}

RTM_SLACK_VEC compute_min_setup_slack_targets(const RTM_SLACK_VEC &slacks, int32_t abs_slack_target,
                                              bool use_abs_slack_target)
{
    // Starts from a copy, so entries that are not recomputed keep their base slack. With setup
    // minimisation off the whole input comes back unchanged.
    RTM_SLACK_VEC out = slacks;
    if (!RTM_CFG::RTM_MINIMIZE_SETUP_COST)
        return out;
    for (uint32_t i = 0; i < out.size(); ++i) {
        // A transfer strictly above the absolute target keeps its slack as threshold. One exactly
        // on the target is still converted, which agrees with get_setup_minimization_super_cts,
        // where only a value above the target is left out.
        if (use_abs_slack_target && abs_slack_target < slacks[i].m_value) {
            if (verbose())
                rtm_dbg_print("MIN_SETUP cts[%u]: base %s above slack target", i, slacks[i].to_string().c_str());
            continue;
        }
        // The threshold function takes the slack as a ratio to its divisor: -250 over 1000 becomes
        // -0.25. A divisor of zero or less has no ratio, so a hugely negative one stands in.
        const double x = slacks[i].m_divisor > 0 ? static_cast<double>(slacks[i].m_value) / slacks[i].m_divisor
                                                 : -2147483647.0;
        const double t = rtm_link_slack_ratio_to_threshold(x, RTM_CFG::RTM_FLOW_RETIMER_SETUP_COST_EXP,
                                                          RTM_CFG::RTM_FLOW_RETIMER_SETUP_COST);
        // Turns the ratio back into a value over the same divisor; a threshold of 0.05 with
        // divisor 1000 gives 50. Only the value is written, so the divisor of the base slack
        // stays.
        out[i].m_value = rnd(static_cast<double>(slacks[i].m_divisor) * t);
        if (verbose())
            rtm_dbg_print("MIN_SETUP cts[%u]: base %s, new %s", i, slacks[i].to_string().c_str(),
                          out[i].to_string().c_str());
    }
    return out;
}

void RTM_FLOW::set_min_setup_constraint_threshold(const RTM_SLACK_VEC &slacks)
{
    rtm_link_set_timing_constraint_threshold(
        *m_flow_state->timing_analysis(),
        compute_min_setup_slack_targets(slacks, m_flow_state->m_abs_slack_target, m_flow_state->m_use_abs_slack_target));
}

ZTL_BOOL_VECTOR RTM_FLOW::get_setup_minimization_super_cts(const RTM_SLACK_VEC &targets) const
{
    // Returns one bit per target. With setup minimisation off no bit is set; without an absolute
    // slack target all are set; otherwise the transfers already above the target are cleared, as
    // there is no need to spend effort on their setup cost.
    ZTL_BOOL_VECTOR bits;
    bits.resize(targets.size(), false);
    if (!RTM_CFG::RTM_MINIMIZE_SETUP_COST)
        return bits;
    bits.set_all();
    if (!m_flow_state->m_use_abs_slack_target)
        return bits;
    for (uint32_t i = 0; i < targets.size(); ++i) {
        if (targets[i].m_value > m_flow_state->m_abs_slack_target) {
            bits.set_range(i, i, false);
            if (verbose())
                rtm_dbg_print("sct[%u]: slack %s above target; don't minimize setup", i, targets[i].to_string().c_str());
        }
    }
    return bits;
}

// ---------------------------------------------------------------- cost minimisation

void RTM_FLOW::init_cost_minimization()
{
    // Resets the cost flags for a run. A delayed cost starts switched off and check_cost enables
    // it later; a cost that is not delayed follows its configuration from the start. Both
    // "minimized" flags begin false, so a cost that needs minimising is not taken as done before
    // it was tried.
    m_extended_heuristic_constraints = RTM_CFG::RTM_EXTENDED_HEURISTIC_CONSTRAINTS;
    m_heuristic_path_steps = RTM_CFG::RTM_HEURISTIC_PATH_STEPS;
    if (RTM_CFG::RTM_DELAY_MINIMIZE_HOLD_COST_UNTIL_FMAX_REACHED) {
        m_minimize_hold_cost = false;
        rtm_dbg_print("Delay minimizing hold until fmax reached");
    } else {
        m_minimize_hold_cost = RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS;
        rtm_dbg_print("Minimize hold: %c", m_minimize_hold_cost ? 'Y' : 'N');
    }
    m_hold_cost_minimized = false;
    if (RTM_CFG::RTM_DELAY_MINIMIZE_SETUP_COST_UNTIL_FMAX_REACHED) {
        m_minimize_setup_cost = false;
        rtm_dbg_print("Delay minimizing setup until fmax reached");
    } else {
        m_minimize_setup_cost = RTM_CFG::RTM_MINIMIZE_SETUP_COST;
        rtm_dbg_print("Minimize setup: %c", m_minimize_setup_cost ? 'Y' : 'N');
    }
    m_setup_cost_minimized = false;
}

void RTM_FLOW::check_cost()
{
    rtm_dbg_print("Checking cost");
    // Until the retiming limit is reached the cost flags stay as they are, which is what delays
    // the minimisation.
    if (!m_retiming_limit_reached)
        return;
    if (!RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS && !m_flow_state->is_in_early_rtm() &&
        RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS) {
        if (!m_minimize_hold_cost) {
            // init_cost_minimization copies RTM_RELAX_HOLD_CONSTRAINTS, which is true here, into
            // the flag unless hold is delayed. A false flag at this point therefore has to come
            // from the delay setting.
            RTM_ASSERT(RTM_CFG::RTM_DELAY_MINIMIZE_HOLD_COST_UNTIL_FMAX_REACHED);
            rtm_dbg_print("Enabling hold-cost minimization");
            m_minimize_hold_cost = true;
        }
        // With RTM_HOLD_ALWAYS_COLLECT_DYNAMIC_CONSTRAINTS on, the collection is left out here. It
        // matters for the end of the loop, because is_hold_cost_ok refuses an iteration in which
        // no collection was attempted.
        if (!RTM_CFG::RTM_HOLD_ALWAYS_COLLECT_DYNAMIC_CONSTRAINTS)
            collect_hold_constraints();
    }
    if (RTM_CFG::RTM_MINIMIZE_SETUP_COST && !m_minimize_setup_cost) {
        RTM_ASSERT(RTM_CFG::RTM_DELAY_MINIMIZE_SETUP_COST_UNTIL_FMAX_REACHED);
        rtm_dbg_print("Enabling setup-cost minimization");
        m_minimize_setup_cost = true;
    }
}

void RTM_FLOW::apply_hold_cap()
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    for (uint32_t i = 0; i < m_high_slack.size(); ++i) {
        // The totals may cover fewer transfers than the slack vector; a missing total counts as no
        // violations.
        const int32_t v = i < fs.m_sct_hold_violation_totals.size() ? fs.m_sct_hold_violation_totals[i] : 0;
        if (verbose())
            rtm_dbg_print("Found %d violations in sct %d", v, static_cast<int>(i));
        if (v <= RTM_CFG::RTM_FLOW_HOLD_CAP)
            continue;
        const double f = static_cast<double>(m_high_slack[i].to_fmax_hz()) / 1e6;
        // Lowers the bound by a percentage of the frequency rather than of the slack: 500 MHz with
        // a cutoff of 10 percent becomes 450 MHz, written back as 450000000 Hz.
        const double lowered = (1.0 - RTM_CFG::RTM_FLOW_HOLD_CUTOFF_PERCENTAGE / 100.0) * f;
        rtm_dbg_print("Found %ld hold violations in sct %d, lowering the slack upper bound to %f from %f",
                      static_cast<long>(m_last_hold_violation_count), static_cast<int>(i), lowered, f);
        m_high_slack[i].set_from_fmax_hz(static_cast<uint64_t>(std::floor(lowered * 1e6 + 0.5)));
        // The recorded bounds are created on first need. The other transfers get ILLEGAL_SLACK,
        // which handle_pessimism and update_sct_states read as "no bound recorded".
        if (fs.m_sct_high_slacks.size() < m_high_slack.size())
            fs.m_sct_high_slacks = RTM_SLACK_VEC(m_high_slack.size(), RTM_SLACK::ILLEGAL_SLACK);
        fs.m_sct_high_slacks[i] = m_high_slack[i];
        fs.m_sct_states.resize(m_high_slack.size(), -1);
        // State 3 makes find_limiting_negative_cycles pass over this transfer, since its bound now
        // comes from the hold cap.
        fs.m_sct_states[i] = 3;
        RTM_CFG::RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER.set_value(false);
    }
}

namespace {

// Only the flow retimer minimises the setup and hold costs: without it (a user's setting) the loop
// has nothing to wait for, and would otherwise run to its iteration limit.
bool no_cost_minimizer(const RTM_FLOW_STATE &fs, const char *cost, bool print)
{
    if (fs.is_flow_retimer_enabled())
        return false;
    if (print)
        rtm_dbg_print("The flow retimer is off, so %s cost cannot be minimized; considering it ok", cost);
    return true;
}

} // namespace

bool RTM_FLOW::is_hold_cost_ok(bool verbose_print) const
{
    // The tests run from "nothing to minimise" to "tried, but too many new constraints", and the
    // order matters: the count of added constraints says something only after a minimisation was
    // tried and a collection attempted in this iteration.
    const bool print = verbose_print && verbose_debug();
    if (RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS || m_flow_state->is_in_early_rtm() ||
        !RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS)
        return true;
    if (no_cost_minimizer(*m_flow_state, "hold", print))
        return true;
    if (!m_hold_cost_minimized) {
        if (print)
            rtm_dbg_print("Haven't tried to minimize hold yet, so hold cost is not ok");
        return false;
    }
    if (!m_hold_collected_this_iteration) {
        if (print)
            rtm_dbg_print("Didn't attempt to collect any hold constraints last iteration; considering hold cost not ok");
        return false;
    }
    if (!RTM_CFG::RTM_EARLY_TERMINATION) {
        // Without early termination only an iteration that adds no constraint at all ends the hold
        // minimisation.
        const bool ok = m_num_hold_constraints_added == 0;
        if (print)
            rtm_dbg_print("Early hold-cost-minimization termination disabled; new constraints %d, cost ok %c",
                          m_num_hold_constraints_added, ok ? 'Y' : 'N');
        return ok;
    }
    if (print)
        rtm_dbg_print("Checking whether %d hold violations added to %ld hold violations is okay",
                      m_num_hold_constraints_added, static_cast<long>(m_last_hold_violation_count));
    if (m_num_hold_constraints_added <= RTM_CFG::RTM_ITERATION_CUTOFF_LIMIT) {
        if (print)
            rtm_dbg_print("New constraints are within the cutoff limit");
        return true;
    }
    const float c = static_cast<float>(m_num_hold_constraints_added);
    const float t = static_cast<float>(m_last_hold_violation_count);
    // The test for at least one violation comes first and so guards the division. With 30 new
    // constraints against 1000 violations the ratio is 0.03, which passes a cutoff ratio of 0.05
    // but not one of 0.03, as the comparison is strict.
    if (m_last_hold_violation_count >= 1 && RTM_CFG::RTM_ITERATION_CUTOFF_RATIO > c / t) {
        if (print)
            rtm_dbg_print("Ratio of new violations are within the cutoff ratio");
        return true;
    }
    if (print)
        rtm_dbg_print("Early-termination threshold for hold-cost minimization not reached");
    return false;
}

bool RTM_FLOW::is_setup_cost_ok(bool verbose_print) const
{
    // Unlike hold, setup has no threshold on progress: it is ok as soon as the minimised flag is
    // set, or when there is nothing to minimise.
    if (!RTM_CFG::RTM_MINIMIZE_SETUP_COST || m_setup_cost_minimized)
        return true;
    if (no_cost_minimizer(*m_flow_state, "setup", verbose_print && verbose_debug()))
        return true;
    if (verbose_print && verbose_debug())
        rtm_dbg_print("Haven't tried to minimize setup yet, so setup cost is not ok");
    return false;
}

void RTM_FLOW::print_cost_reasons() const
{
    if (!is_hold_cost_ok(true))
        rtm_dbg_print("Cost reason: Hold cost not fully optimized");
    if (!is_setup_cost_ok(true))
        rtm_dbg_print("Cost reason: Setup cost not fully optimized");
}

void RTM_FLOW::print_illegality_reasons() const
{
    // The tests are independent, so several reasons can be printed for one solution.
    if (!m_is_hold_legal)
        rtm_dbg_print("Illegality reason: Not hold legal");
    if (!m_is_clock_count_legal)
        rtm_dbg_print("Illegality reason: Not netlist clock count legal");
    if (!m_is_depop_legal)
        rtm_dbg_print("Illegality reason: Not netlist depop legal");
    if (!m_is_initial_condition_legal)
        rtm_dbg_print("Illegality reason: Not initial condition legal");
}

// ---------------------------------------------------------------- pessimism

namespace {

// Whether fail_pessimistic_setup_edges has anything to do with an edge: a setup constraint of a
// retimed path (negative weight) in one super clock transfer of wc, whose slack is below or equal
// to the transfer's worst slack (the two tests the handling makes) or which failed before (all
// are logged).
bool pessimism_candidate(const RBF_EDGE *e, uint32_t id, const RTM_SLACK_VEC &wc,
                         const ZTL_HASH_SET_LITE<uint32_t> &failed)
{
    // The marker for all clock transfers must be turned away before the cast below, as it names no
    // single transfer and cannot be used as an index.
    if (e == nullptr || !e->is_setup() || e->get_stored_weight() >= 0 ||
        e->get_super_ct() == RBF_EDGE::ALL_CLOCK_TRANSFERS)
        return false;
    const uint32_t s = static_cast<uint32_t>(e->get_super_ct());
    // Guarantees that the handling loop can index wc with the transfer of every edge found here.
    if (s >= wc.size())
        return false;
    const RTM_SLACK slack = e->get_setup_slack();
    return slack < wc[s] || slack == wc[s] || failed.find(id) != failed.end();
}

} // namespace

void RTM_FLOW::fail_pessimistic_setup_edges(const RTM_SLACK_VEC &wc, ZTL_BOOL_VECTOR &changed)
{
    RTM_CONSTRAINT_GRAPH &cg = *m_flow_state->constraint_graph();
    const uint32_t n = cg.get_num_edge_ids();
    // The edges to look at, in id order. The scan of every edge id runs on the threads in blocks
    // joined in block order ("rtm_parallel_edge_scans" off: on the calling thread; verify:
    // both, with an internal error on a difference); the edges found are then handled one after
    // the other, as a scan in id order meets them.
    const std::string how = cfg_get_value("rtm_parallel_edge_scans");
    // Only reads the graph and the set of failed edges, so blocks can run at the same time.
    // Inserts into the set wait for the loop after the scan.
    auto scan = [&](uint32_t begin, uint32_t end, std::vector<uint32_t> &out) {
        for (uint32_t id = begin; id < end; ++id)
            if (pessimism_candidate(cg.get_edge(id), id, wc, m_pessimism_failed_edges))
                out.push_back(id);
    };
    std::vector<uint32_t> found;
    if (how == "off") {
        scan(0, n, found);
    } else {
        // Each block writes its own vector, so no lock is needed. With 40000 ids there are 3
        // blocks, starting at 0, 16384 and 32768, and joining them by block number restores id
        // order whichever thread finishes first.
        std::vector<std::vector<uint32_t>> per_block(rtm_edge_scan_blocks(n));
        rtm_for_edge_scan_blocks(n, [&](uint32_t b, uint32_t begin, uint32_t end) { scan(begin, end, per_block[b]); });
        for (const std::vector<uint32_t> &ids : per_block)
            found.insert(found.end(), ids.begin(), ids.end());
        if (how == "verify") {
            std::vector<uint32_t> in_order;
            scan(0, n, in_order);
            if (in_order != found)
                RTM_INTERNAL_ERROR("the pessimism scan on the threads found %zu edges, the scan in order %zu",
                                   found.size(), in_order.size());
        }
    }
    for (const uint32_t id : found) {
        RBF_EDGE *e = cg.get_edge(id);
        const uint32_t s = static_cast<uint32_t>(e->get_super_ct());
        // An edge that was raised in an earlier call is left as it is and does not mark its
        // transfer as changed again. Without this the same edge could reopen the upper bound on
        // every call.
        if (m_pessimism_failed_edges.find(id) != m_pessimism_failed_edges.end()) {
            rtm_dbg_print("PESSIMISM: Keeping repeat edge %s", e->to_string().c_str());
            continue;
        }
        const RTM_SLACK slack = e->get_setup_slack();
        if (slack < wc[s]) {
            rtm_dbg_print("PESSIMISM: Failing edge %s", e->to_string().c_str());
            // Lifts the edge to the worst slack of its transfer and marks the transfer, so that
            // handle_pessimism resets its upper bound. An edge exactly at the worst slack is
            // logged and nothing else.
            e->set_setup_slack(wc[s]);
            changed.set_range(s, s, true);
            m_pessimism_failed_edges.insert(id);
        } else if (slack == wc[s]) {
            rtm_dbg_print("BORDERLINE: Failing edge %s", e->to_string().c_str());
        }
    }
}

void RTM_FLOW::handle_pessimism(const RTM_SLACK_VEC &wc, const RTM_SLACK_VEC &low, RTM_SLACK_VEC &high)
{
    GEN_PROFILER profiler("RTM", "handle_pessimism");
    RTM_FLOW_STATE &fs = *m_flow_state;
    ZTL_BOOL_VECTOR changed;
    // Must be as long as wc, because the edge handling sets bits by transfer number.
    changed.resize(wc.size(), false);
    fail_pessimistic_setup_edges(wc, changed);
    const RTM_SLACK_VEC init = fs.get_initial_sct_high_slacks(high);
    for (uint32_t i = 0; i < changed.size() && i < high.size(); ++i) {
        if (!changed.at(i))
            continue;
        // A transfer with a changed edge gets its upper bound back: the initial one, or the
        // recorded one if there is one, so a hold cap survives. Taking the maximum with the low
        // slack keeps the search range from inverting: an initial bound of -400 with a low of -300
        // gives -300.
        if (fs.m_sct_high_slacks.size() == 0 || fs.m_sct_high_slacks[i] == RTM_SLACK::ILLEGAL_SLACK)
            high[i].m_value = std::max(init[i].m_value, low[i].m_value);
        else
            high[i].m_value = std::max(low[i].m_value, fs.m_sct_high_slacks[i].m_value);
    }
}

// ---------------------------------------------------------------- super-clock-transfer states

void RTM_FLOW::update_sct_states(bool use_set, ZTL_BOOL_VECTOR set)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    const RTM_SLACK_VEC wc = rtm_link_get_wc_slack_vec(*fs.timing_analysis());
    const uint32_t n = wc.size();
    // Transfers seen for the first time start at -1; earlier states stay unless a rule below
    // overwrites them.
    fs.m_sct_states.resize(n, -1);
    // State 1 marks the transfers the caller passed in. It is written first, so the slack tests
    // below can replace it with 0 or 2.
    if (use_set && set.size() != 0)
        for (uint32_t i = 0; i < n && i < set.size(); ++i)
            if (set.at(i))
                fs.m_sct_states[i] = 1;
    if (fs.m_use_abs_slack_target) {
        // A worst slack up to 2 units short of the target still counts as reaching it: with a
        // target of 0, a slack of -2 gives state 0 and -3 does not. This test comes before the one
        // on the recorded bound, so reaching the target wins over state 2.
        const int32_t limit = fs.m_abs_slack_target - 2;
        for (uint32_t i = 0; i < n; ++i) {
            if (wc[i].m_value >= limit)
                fs.m_sct_states[i] = 0;
            else if (fs.m_sct_high_slacks.size() > i && !(fs.m_sct_high_slacks[i] == RTM_SLACK::ILLEGAL_SLACK) &&
                     wc[i].is_near_or_above(fs.m_sct_high_slacks[i]))
                fs.m_sct_states[i] = 2;
        }
    }
}

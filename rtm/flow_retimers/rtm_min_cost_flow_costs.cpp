// The min-cost-flow retimer's violation costs (which constraints take part, their retimed weights,
// the price of one unit of violation of each kind, the setup cost and its threshold, the check
// after a solve) and its cost accounting, statistics and reports (see rtm_min_cost_flow_retimer.h).
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "graphs/rtm_constraint_graph.h"

namespace {

// Serves both as the unbounded capacity and as the value at which the cost sums stop growing.
constexpr int64_t INF = INT64_MAX;

// Products and sums of non-negative costs saturate at the unbounded capacity.
int64_t sat_mul(int64_t a, int64_t b)
{
    // A price or amount that is not positive makes no cost; the test also keeps the division below
    // from dividing by 0.
    if (a <= 0 || b <= 0)
        return 0;
    // Tests by division, because the product itself could overflow. For a = INF and b = 2, INF >
    // INF / 2 holds and the result stays INF.
    if (a > INF / b)
        return INF;
    return a * b;
}

int64_t sat_add(int64_t a, int64_t b)
{
    // INF - b cannot overflow for positive b. Once a sum has reached INF, adding 5 leaves it at
    // INF.
    if (b > 0 && a > INF - b)
        return INF;
    return a + b;
}

void add_counts(RTM_FLOW_HISTOGRAM &to, const RTM_FLOW_HISTOGRAM &from)
{
    // Adds bin by bin, so both histograms should have the same bin width. Bins beyond the shorter
    // of the two are not added.
    for (size_t i = 0; i < to.m_count.size() && i < from.m_count.size(); ++i)
        to.m_count[i] += from.m_count[i];
}

// value * max(target divisor, 1) >= max(divisor, 1) * target value, in 64 bits.
bool meets_target(int64_t value, int64_t divisor, const RTM_SLACK &target)
{
    // A divisor below 1 counts as 1. Equality meets the target: 4/2 against 2/1 compares 4 * 1
    // with 2 * 2 and passes, 3/2 does not.
    const int64_t td = std::max<int64_t>(target.m_divisor, 1);
    const int64_t d = std::max<int64_t>(divisor, 1);
    return value * td >= d * static_cast<int64_t>(target.m_value);
}

double ratio(int64_t value, int64_t divisor)
{
    // Without a positive divisor the result is a very large negative ratio. Against an ordinary
    // target, compute_setup_cost clamps it to the full price.
    return divisor > 0 ? static_cast<double>(value) / static_cast<double>(divisor) : -2147483647.0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RTM_FLOW_HISTOGRAM

RTM_FLOW_HISTOGRAM::RTM_FLOW_HISTOGRAM(int32_t bin_width, int32_t last_bin)
    : m_count(static_cast<size_t>(last_bin) + 1, 0), m_bin_width(bin_width), m_last_bin(last_bin)
{
}

// Keeps bin width and bin count; the bin with index m_last_bin is the overflow bin, hence the + 1.
void RTM_FLOW_HISTOGRAM::reset() { m_count.assign(static_cast<size_t>(m_last_bin) + 1, 0); }

void RTM_FLOW_HISTOGRAM::add(int64_t value)
{
    // With a width of 10, the value 37 goes to bin 3, and values past the end collect in
    // m_last_bin. The callers here pass max(-slack, 0); a negative value of a bin width or more
    // would give a negative bin and trip the assert.
    const int64_t bin = std::min<int64_t>(value / m_bin_width, m_last_bin);
    RTM_ASSERT(bin >= 0);
    RTM_ASSERT(static_cast<size_t>(bin) < m_count.size());
    ++m_count[static_cast<size_t>(bin)];
}

std::string RTM_FLOW_HISTOGRAM::to_string() const
{
    // Finds the last bin in use so that the empty tail is not printed; bin 0 is printed even if it
    // is empty. With a width of 10 and counts 4, 0, 2, 0 the result is "bin_start:count= 0:4 10:0
    // 20:2".
    int32_t highest = 0;
    for (int32_t i = 1; i <= m_last_bin && static_cast<size_t>(i) < m_count.size(); ++i)
        if (m_count[static_cast<size_t>(i)] > 0)
            highest = i;
    std::string s = "bin_start:count=";
    for (int32_t i = 0; i <= highest; ++i) {
        s += ' ';
        s += i == m_last_bin ? std::string("ovf") : std::to_string(static_cast<int64_t>(i) * m_bin_width);
        s += ':';
        s += std::to_string(m_count[static_cast<size_t>(i)]);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// RTM_FLOW_CONSTRAINT_TALLY

void RTM_FLOW_CONSTRAINT_TALLY::join(const RTM_FLOW_CONSTRAINT_TALLY &o)
{
    // Merges the tally of another block: counts add, costs add with saturation, the largest |r|
    // takes the maximum. A field added to the tally needs its line here, or the threaded path of
    // compute_costs loses the part held by o.
    m_arch_violations += o.m_arch_violations;
    m_arch_cost_total = sat_add(m_arch_cost_total, o.m_arch_cost_total);
    m_relaxed_setup_violations += o.m_relaxed_setup_violations;
    m_relaxed_setup_cost_total = sat_add(m_relaxed_setup_cost_total, o.m_relaxed_setup_cost_total);
    m_num_relaxed_setup_constraints += o.m_num_relaxed_setup_constraints;
    m_num_strict_setup_constraints += o.m_num_strict_setup_constraints;
    m_hold_violations += o.m_hold_violations;
    m_hold_cost_total = sat_add(m_hold_cost_total, o.m_hold_cost_total);
    m_all_hold_violations += o.m_all_hold_violations;
    m_all_hold_cost_total = sat_add(m_all_hold_cost_total, o.m_all_hold_cost_total);
    m_num_hold_constraints += o.m_num_hold_constraints;
    m_non_hold_relaxed_violations += o.m_non_hold_relaxed_violations;
    m_unrelaxed_violations += o.m_unrelaxed_violations;
    m_strict_setup_violations += o.m_strict_setup_violations;
    m_strict_setup_cost_total = sat_add(m_strict_setup_cost_total, o.m_strict_setup_cost_total);
    m_num_constraints += o.m_num_constraints;
    m_tallied_max_abs_r = std::max(m_tallied_max_abs_r, o.m_tallied_max_abs_r);
    add_counts(m_all_hold_histogram, o.m_all_hold_histogram);
    add_counts(m_violated_hold_histogram, o.m_violated_hold_histogram);
}

// ---------------------------------------------------------------------------------------------
// Violation costs

int32_t RTM_MIN_COST_FLOW_RETIMER::get_retimed_weight(const RBF_EDGE &edge, bool use_cumulative) const
{
    // The two modes have opposite signs. By default the current solution is applied, w + r(src) -
    // r(dst); with use_cumulative the effect of the cumulative solution is taken off again, w -
    // r(src) + r(dst). For w = 2, r(src) = 1 and r(dst) = 0 the results are 3 and 1.
    const size_t s = edge.get_src_node_id(), d = edge.get_dst_node_id();
    int64_t w = edge.get_weight();
    if (use_cumulative)
        w += static_cast<int64_t>(m_cumulative_retiming_solution[d]) - m_cumulative_retiming_solution[s];
    else
        w += static_cast<int64_t>(m_current_retiming_solution[s]) - m_current_retiming_solution[d];
    // Clamps instead of letting the cast wrap, so a huge positive weight cannot come out as a
    // violation.
    return static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
}

bool RTM_MIN_COST_FLOW_RETIMER::is_relaxed_setup_constraint(const RBF_EDGE &edge) const
{
    // True for a setup constraint that meets its target but is still charged by how close it is to
    // it. This needs setup costing switched on, a target for its super clock transfer, and that
    // transfer marked as costed. A constraint that misses its target is strict and returns false.
    if (!m_minimize_setup_cost || !edge.is_setup())
        return false;
    const int sct = edge.get_super_ct();
    if (sct < 0 || static_cast<uint32_t>(sct) >= m_target_slacks.size())
        return false;
    if (static_cast<uint32_t>(sct) >= m_costed_setup_super_cts.size() || !m_costed_setup_super_cts[static_cast<uint32_t>(sct)])
        return false;
    return meets_target(edge.get_slack_value(), edge.get_slack_divisor(), m_target_slacks[static_cast<uint32_t>(sct)]);
}

bool RTM_MIN_COST_FLOW_RETIMER::include_in_flow(const RBF_EDGE &edge) const
{
    const int type = edge.get_type();
    if (type == RBF_EDGE::DISABLED)
        return false;
    if (RBF_EDGE::is_setup(type)) {
        const int sct = edge.get_super_ct();
        // A setup constraint that meets its target is not needed in the flow, unless it is one of
        // the priced ones.
        if (sct >= 0 && static_cast<uint32_t>(sct) < m_target_slacks.size() &&
            meets_target(edge.get_slack_value(), edge.get_slack_divisor(), m_target_slacks[static_cast<uint32_t>(sct)]) &&
            !is_relaxed_setup_constraint(edge))
            return false;
        // In this mode the setup slacks play no part, so the remaining setup constraints, strict
        // or priced, are dropped too.
        if (is_pre_placement_early() && !RTM_CFG::RTM_EARLY_RETIMER_USE_TIMING_ANALYSIS)
            return false;
    }
    // These hold violations are then left to happen; compute_costs still tallies them in its
    // separate count of all hold constraints.
    if (RBF_EDGE::is_hold(type) && edge.has_relaxed_weight() && !m_minimize_hold_cost)
        return false;
    // A price of 0 means that the constraint cannot influence the solution. This removes, for
    // example, priced setup constraints so far above their target that the cost rounds to 0.
    return get_arc_capacity(edge) != 0;
}

int32_t RTM_MIN_COST_FLOW_RETIMER::get_architectural_relaxation(const RBF_EDGE &edge) const
{
    // The weight below which an architectural edge is charged, at most one less than its register
    // capacity c. For a setting of 2, c = 3 or more gives 2, c = 2 gives 1 and c = 1 gives 0.
    if (m_hipi_architectural_relaxation <= 0 || edge.get_type() != RBF_EDGE::ARCHITECTURAL)
        return 0;
    const RDG_EDGE_ID rdg_edge_id = edge.get_edge1();
    RTM_ASSERT(rdg_edge_id != RDG_INVALID_EDGE_ID);
    const int c = m_dual_graph.get_edge(rdg_edge_id).get_reg_capacity();
    if (c <= 1)
        return 0;
    return std::min(m_hipi_architectural_relaxation, c - 1);
}

int64_t RTM_MIN_COST_FLOW_RETIMER::get_arc_capacity(const RBF_EDGE &edge) const
{
    // The price of one unit of violation, chosen in order: relaxed weight first (hold, basic,
    // other), then priced setup constraints, then violated constraints under cost scaling, and at
    // last the capacity of an unrelaxed constraint. The order matters because an edge may fit more
    // than one case.
    const int type = edge.get_type();
    if (edge.has_relaxed_weight()) {
        if (RBF_EDGE::is_hold(type)) {
            const int64_t s = edge.get_slack_value();
            // Both ends of the hold constraint lie on the same dual-graph edge; two negative ids
            // do not count as equal. Such a constraint is priced lower by the scale factor, which
            // is raised to at least 1 so that the division is defined.
            const bool self = edge.get_edge1() >= 0 && edge.get_edge1() == edge.get_edge2();
            const int64_t base =
                self ? m_hold_cost / std::max<int32_t>(RTM_CFG::RTM_FLOW_RETIMER_SELF_HOLD_COST_SCALE_FACTOR, 1)
                     : m_hold_cost;
            int64_t capacity;
            // The range keeps n at 2^30 or less, so that n * (n + 1) fits in 64 bits. A slack
            // outside it gets the plain base price and a warning.
            if (s < -(int64_t(1) << 30) || s >= (int64_t(1) << 30)) {
                RTM_INTERNAL_WARNING("Bad hold slack value: %d", static_cast<int>(s));
                capacity = base;
            } else {
                // Register steps of wire delay that repair the violation; n(n+1)/2 in 64 bits.
                const int64_t x = std::max<int64_t>(-s, 1);
                // Rounds up to whole wire delays, so m_unit_wire_delay must be positive. A slack
                // of -250 with a unit of 100 gives n = 3 and a factor of 3 * 4 / 2 = 6, so worse
                // violations cost more than in proportion. A slack of 0 or more counts as 1 and
                // gives n = 1.
                const int64_t n = (x + m_unit_wire_delay - 1) / m_unit_wire_delay;
                const float g = m_flow_state.get_hold_constraint_weight(edge);
                const float capacity_before_cast =
                    static_cast<float>(base) * static_cast<float>(n * (n + 1) / 2) * g;
                // Converting a float that does not fit in int64_t is undefined, so the range is
                // tested before the cast. As a float the literal rounds to 2^63, and each float
                // below that fits.
                RTM_CHECK_TEXT(capacity_before_cast < 9.2233720e18f,
                               "capacity_before_cast <= std::numeric_limits<decltype(capacity)>::max()");
                capacity = static_cast<int64_t>(capacity_before_cast);
            }
            // A product under 1 would be cut to 0, and include_in_flow would take that as a
            // constraint without influence.
            RTM_ASSERT(capacity > 0);
            return capacity;
        }
        // Integer division: a hold cost under 4 gives 0 here and takes the edge out of the flow.
        if (type == RBF_EDGE::BASIC)
            return m_hold_cost / 4;
        return m_hold_cost;
    }
    if (is_relaxed_setup_constraint(edge)) {
        const int sct = edge.get_super_ct();
        const RTM_SLACK &target = m_target_slacks[static_cast<uint32_t>(sct)];
        const double e = ratio(edge.get_slack_value(), edge.get_slack_divisor());
        const double t = ratio(target.m_value, target.m_divisor);
        const int32_t cost = compute_setup_cost(e, t, m_setup_cost_exp, m_setup_cost, m_setup_cost_zero_below);
        // Recomputes the price without passing the zero bound, to show that the shortcut for far
        // slacks changes no result.
        if (m_check_setup_cost_zero_bound && cost != compute_setup_cost(e, t, m_setup_cost_exp, m_setup_cost))
            RTM_INTERNAL_ERROR("The setup cost %d of slack ratio %.17g at target %.17g differs from the one the power "
                               "gives: %d",
                               cost, e, t, compute_setup_cost(e, t, m_setup_cost_exp, m_setup_cost));
        if (m_verbosity > 2) {
            const int64_t td = std::max<int32_t>(target.m_divisor, 1);
            // The target is brought to the edge's divisor first: slack 7 with divisor 2 against
            // target 3/1 gives 7 - 3 * 2 / 1 = 1. Used for the log line only.
            const int64_t margin = edge.get_slack_value() -
                                   static_cast<int64_t>(target.m_value) * static_cast<int64_t>(edge.get_slack_divisor()) / td;
            // The dual graph's slot manager is preferred, then the one of the flow state; if
            // neither exists, the names print as <null>.
            const RTM_HIPI_SLOT_MGR *mgr =
                m_dual_graph.get_hipi_slot_mgr() ? m_dual_graph.get_hipi_slot_mgr() : m_flow_state.hipi_slot_mgr();
            auto slot_name = [&](int32_t rdg_edge_id) -> std::string {
                if (rdg_edge_id < 0 || mgr == nullptr || !m_dual_graph.is_valid_edge_id(rdg_edge_id))
                    return "<null>";
                return mgr->get_slot_from_slot_id(static_cast<int>(m_dual_graph.get_edge(rdg_edge_id).get_hipi_slot_id()))
                    .get_string(*mgr);
            };
            rtm_dbg_print("Constraint w=%d %35s, wc %35s, margin %d => cost %d --- %s -> %s",
                          static_cast<int>(edge.get_stored_weight()), edge.get_setup_slack().to_string().c_str(),
                          target.to_string().c_str(), static_cast<int>(margin), cost,
                          slot_name(edge.get_edge1()).c_str(), slot_name(edge.get_edge2()).c_str());
        }
        return cost;
    }
    // With cost scaling an already violated constraint gets a finite price, so the solver may
    // leave it violated at a cost. The test reads the current solution, so the price of an edge
    // can change when that solution does.
    if (m_use_cost_scaling && get_retimed_weight(edge) < 0)
        return RBF_EDGE::is_setup(type) ? m_strict_setup_cost : m_nontiming_cost;
    return get_arc_capacity_for_unrelaxed_constraint();
}

int32_t RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(double e, double t, int32_t p, int32_t c, double zero_below)
{
    // The price falls from c at the target to 0 as the slack ratio e rises above t: c * f^p, with
    // f = 1 less the clamped excess. For c = 100, p = 2, t = 0.5 and e = 0.75, the normalized
    // excess is 0.25 / 0.5 = 0.5 and the price 25. Without normalizing, f = 0.75 and the price is
    // 56.
    double a = e - t;
    if (RTM_CFG::RTM_MINIMIZE_SETUP_COST_USE_NORMALIZED_SR) {
        // At a target of 1 or more the cost falls from c to 0 as soon as the slack passes it.
        const double span = 1.0 - t;
        // Scaling by 1 - t makes the price reach 0 at a ratio of 1 whatever the target. At t >= 1
        // that span is not positive and cannot be divided by.
        if (span > 0.0)
            a /= span;
        else
            a = a > 0.0 ? 1.0 : a;
    }
    // A slack at or below the target gives f = 1, the full price; an excess of 1 or more gives f =
    // 0.
    double f = 1.0 - std::max(std::min(a, 1.0), 0.0);
    // Most constraints that meet their target do so by far: their cost rounds to 0.
    if (f < zero_below)
        return 0;
    // Under unit delays nearly every constraint is either at the target or a whole unit above
    // it: 0 and 1 are their own powers, so pow() is left for the fractions.
    if (p <= 0 || (f != 0.0 && f != 1.0))
        f = p == 2 ? f * f : std::pow(f, p);
    // Rounds to the nearest integer, so a product under 0.5 becomes 0. For c = 10, p = 2 and f =
    // 0.2 the product is 0.4, and include_in_flow then drops the constraint.
    return static_cast<int32_t>(std::llround(static_cast<double>(c) * f));
}

double RTM_MIN_COST_FLOW_RETIMER::setup_cost_zero_bound(int32_t p, int32_t c)
{
    // f is never negative, so a bound of -1 switches the shortcut off. Small powers do without it,
    // and the formula below needs a positive c.
    if (p < 3 || c <= 0)
        return -1.0;
    // Below r (1 - 1e-6), r the root computed of 0.5 / c, f^p is under 0.5 / c by a factor of at
    // most (1 - 1e-6)^p, far beyond the few units in the last place pow, the root and the product
    // can add: c * pow(f, p) stays under 0.5 and llround gives 0.
    return std::pow(0.5 / c, 1.0 / p) * (1.0 - 1e-6);
}

double RTM_MIN_COST_FLOW_RETIMER::slack_ratio_to_threshold(double x, int32_t p, int32_t c)
{
    // Solves compute_setup_cost backwards for the slack ratio at which the price is 0.5, the edge
    // of rounding to 0: q is the f with c * q^p = 0.5. For c = 4 and p = 3, q = 0.5; with x = 0.2
    // the threshold is 0.2 + 0.8 * 0.5 = 0.6 normalized and 0.7 otherwise. c must be positive and
    // p not 0.
    const double q = std::pow(0.5 / c, 1.0 / p);
    const double threshold =
        RTM_CFG::RTM_MINIMIZE_SETUP_COST_USE_NORMALIZED_SR ? x + (1.0 - x) * (1.0 - q) : x + (1.0 - q);
    // Tests the formula 0.01 to each side of the threshold: the price should be 0 above it and
    // positive below. A mismatch is only logged, and the threshold is returned all the same.
    const int32_t above = compute_setup_cost(threshold + 0.01, x, p, c);
    if (above != 0)
        RTM_INTERNAL_WARNING("slack ratio threshold + espilon != 0: %f %f %d %d => %d", threshold + 0.01, x, p, c, above);
    const int32_t below = compute_setup_cost(threshold - 0.01, x, p, c);
    if (below <= 0)
        RTM_INTERNAL_WARNING("slack ratio threshold + espilon <= 0: %f %f %d %d => %d", threshold - 0.01, x, p, c, below);
    return threshold;
}

bool RTM_MIN_COST_FLOW_RETIMER::check_unrelaxed_constraints()
{
    int32_t count = 0;
    for_each_scope_constraint_edge_by_id([&](const RBF_EDGE &edge) {
        // Relaxed constraints and priced setup constraints may be violated at their price, so just
        // the strict ones are checked.
        if (!include_in_flow(edge) || edge.has_relaxed_weight() || is_relaxed_setup_constraint(edge))
            return;
        const int32_t d = get_retimed_weight(edge);
        if (d >= 0)
            return;
        // A violation is fatal unless failing constraints are allowed at a cost. In that case the
        // walk goes on, counts them all and the caller learns of them from the false returned.
        if (!m_cost_failing_unrelaxed_constraints)
            RTM_INTERNAL_ERROR("Found unrelaxed constraint edge with violation (retimed weight=%d) after running flow "
                               "retimer:\n%s",
                               d, edge.to_string().c_str());
        if (m_verbosity >= 1)
            rtm_dbg_print("Found unrelaxed constraint edge with violation (retimed weight=%d) after running flow "
                          "retimer:\n%s",
                          d, edge.to_string().c_str());
        ++count;
    });
    if (count > 0) {
        rtm_dbg_print("%s: WARNING: Found %d unrelaxed constraint violations", m_log_prefix.c_str(), count);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cost accounting

void RTM_MIN_COST_FLOW_RETIMER::compute_costs()
{
    // 1, 2. The constraint edges of the scope, tallied from zero.
    auto tally = [&](const RBF_EDGE &edge, RTM_FLOW_CONSTRAINT_TALLY &t) {
        const int type = edge.get_type();
        const int64_t d = get_retimed_weight(edge);
        if (include_in_flow(edge)) {
            ++t.m_num_constraints;
            // The largest |retimed weight| among the constraints in the flow, merged into
            // m_max_abs_r after the walk.
            t.m_tallied_max_abs_r = std::max<int64_t>(t.m_tallied_max_abs_r, d < 0 ? -d : d);
            const bool relaxed_setup = is_relaxed_setup_constraint(edge);
            if (RBF_EDGE::is_setup(type)) {
                if (relaxed_setup) {
                    ++t.m_num_relaxed_setup_constraints;
                } else {
                    ++t.m_num_strict_setup_constraints;
                    if (d < 0) {
                        // Counted per constraint, not per unit: a weight of -3 adds one violation
                        // and one strict price here, while m_unrelaxed_violations further down
                        // grows by 3.
                        ++t.m_strict_setup_violations;
                        t.m_strict_setup_cost_total = sat_add(t.m_strict_setup_cost_total, m_strict_setup_cost);
                    }
                }
            } else if (RBF_EDGE::is_hold(type)) {
                ++t.m_num_hold_constraints;
                // A hold constraint that is met counts as 0, which keeps the value valid for the
                // histogram and puts it in the first bin.
                const int64_t v = std::max<int64_t>(-static_cast<int64_t>(edge.get_slack_value()), 0);
                t.m_all_hold_histogram.add(v);
                if (d < 0)
                    t.m_violated_hold_histogram.add(v);
            }
            if (type == RBF_EDGE::ARCHITECTURAL) {
                const int64_t h = get_architectural_relaxation(edge);
                if (d < h) {
                    // Counts the units below h, also past 0: with h = 2 a weight of 1 adds 1 and a
                    // weight of -1 adds 3. Architectural edges do not reach the branches below, so
                    // they are absent from m_unrelaxed_violations.
                    t.m_arch_violations += h - d;
                    t.m_arch_cost_total = sat_add(t.m_arch_cost_total, sat_mul(m_architectural_cost, h - d));
                }
            } else if (d < 0) {
                const int64_t a = -d;
                if (relaxed_setup) {
                    const int64_t k = get_arc_capacity(edge);
                    if (k > 0) {
                        t.m_relaxed_setup_violations += a;
                        t.m_relaxed_setup_cost_total = sat_add(t.m_relaxed_setup_cost_total, sat_mul(k, a));
                    }
                } else if (RBF_EDGE::is_hold(type)) {
                    t.m_hold_violations += a;
                    t.m_hold_cost_total = sat_add(t.m_hold_cost_total, sat_mul(get_arc_capacity(edge), a));
                } else if (edge.has_relaxed_weight()) {
                    // Counted for the report but not priced in the total.
                    t.m_non_hold_relaxed_violations += a;
                } else {
                    t.m_unrelaxed_violations += a;
                }
            }
        }
        // d. Every hold constraint of the scope, in the flow or not.
        if (RBF_EDGE::is_hold(type) && d < 0) {
            // A relaxed hold constraint in the flow is counted here as well as above, so the two
            // hold totals overlap and must not be added together.
            t.m_all_hold_violations += -d;
            t.m_all_hold_cost_total = sat_add(t.m_all_hold_cost_total, sat_mul(get_arc_capacity(edge), -d));
        }
    };
    // On the scheduler's threads in blocks of edge ids where the scope is walked in id order and
    // no edge's pricing writes debug lines or checks the setup cost against its power; the
    // blocks' tallies add up to the walk's in any order (every price added is non-negative).
    RTM_FLOW_CONSTRAINT_TALLY edges;
    // A negative strict price would make the saturating sum depend on the order of the blocks, so
    // that case is walked on one thread.
    if (prices_on_threads() && m_strict_setup_cost >= 0) {
        // Prepared once before the threads start; the blocks only read it.
        const std::vector<uint8_t> listed = scope_source_marks();
        const uint32_t n = m_constraint_graph.get_num_edge_ids();
        // The default tally is the starting value and has to be neutral under join. Each body
        // works on its own copy t, so the edges are tallied without locks.
        edges = tbb::parallel_reduce(
            tbb::blocked_range<uint32_t>(0, n, PRICED_EDGE_ID_BLOCK), RTM_FLOW_CONSTRAINT_TALLY(),
            [&](const tbb::blocked_range<uint32_t> &r, RTM_FLOW_CONSTRAINT_TALLY t) {
                for_each_scope_constraint_edge_in_ids(r.begin(), r.end(), listed,
                                                      [&](const RBF_EDGE &edge) { tally(edge, t); });
                return t;
            },
            [](RTM_FLOW_CONSTRAINT_TALLY a, const RTM_FLOW_CONSTRAINT_TALLY &b) {
                a.join(b);
                return a;
            });
    } else {
        for_each_scope_constraint_edge_by_id([&](const RBF_EDGE &edge) { tally(edge, edges); });
    }
    // Replaces the tally part of this object as a whole, so nothing carries over from an earlier
    // call.
    static_cast<RTM_FLOW_CONSTRAINT_TALLY &>(*this) = edges;
    // Unlike the tally, this maximum is kept from call to call and does not shrink here.
    m_max_abs_r = std::max(m_max_abs_r, m_tallied_max_abs_r);

    // 3. Register moves.
    int64_t moves = 0;
    for_each_scope_node([&](RDG_NODE_ID n) {
        RTM_CHECK_TEXT(n != RDG_INVALID_NODE_ID, "dual_node_id != RDG_INVALID_NODE_ID");
        // Measured from the original position, cumulative plus current: -3 and then +1 leave 2
        // moves, not 4.
        const int64_t r = static_cast<int64_t>(m_cumulative_retiming_solution[static_cast<size_t>(n)]) +
                          m_current_retiming_solution[static_cast<size_t>(n)];
        moves += r < 0 ? -r : r;
    });
    m_num_register_moves = moves;
    m_register_move_cost_total = sat_mul(moves, m_register_move_cost);

    // 4. Register area.
    int64_t area = 0;
    for_each_scope_rdg_edge([&](const RDG_EDGE &e) {
        const RDG_NODE_ID s = e.get_src_node_id(), t = e.get_dst_node_id();
        RTM_CHECK_TEXT(s != RDG_INVALID_NODE_ID, "src_dual_node_id != RDG_INVALID_NODE_ID");
        RTM_CHECK_TEXT(t != RDG_INVALID_NODE_ID, "dst_dual_node_id != RDG_INVALID_NODE_ID");
        const int64_t current_reg_count =
            e.get_reg_count() + static_cast<int64_t>(m_cumulative_retiming_solution[static_cast<size_t>(s)]) +
            m_current_retiming_solution[static_cast<size_t>(s)] - m_cumulative_retiming_solution[static_cast<size_t>(t)] -
            m_current_retiming_solution[static_cast<size_t>(t)];
        // Checked for each edge of the scope, even those that the next condition leaves out of the
        // area. A negative count would mean that the solution takes away registers that are not
        // there.
        RTM_ASSERT(current_reg_count >= 0);
        if (e.get_reg_capacity() >= 1 && (m_cost_initial_register || e.get_reg_count() == 0))
            area += current_reg_count;
    });
    m_register_area = area;
    m_register_area_cost_total = sat_mul(area, m_register_area_cost);

    // 5. Total.
    int64_t total = m_minimize_hold_cost ? m_hold_cost_total : m_all_hold_cost_total;
    total = sat_add(total, m_relaxed_setup_cost_total);
    total = sat_add(total, m_arch_cost_total);
    total = sat_add(total, m_register_area_cost_total);
    total = sat_add(total, m_register_move_cost_total);
    total = sat_add(total, m_strict_setup_cost_total);
    m_total_cost = total;
}

void RTM_MIN_COST_FLOW_RETIMER::report_costs(const char *label)
{
    // Must run before the two print methods, which only read the stored results.
    compute_costs();
    print_violations_and_costs(label);
    print_constraint_counts();
    if (RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES) {
        const RDG_NODE_ID h = m_dual_graph.get_host_node_id();
        for_each_scope_node([&](RDG_NODE_ID n) {
            // The host is skipped, as it is the reference of the retiming and not a node that
            // moves.
            if (n == h)
                return;
            const int64_t r = static_cast<int64_t>(m_cumulative_retiming_solution[static_cast<size_t>(n)]) +
                              m_current_retiming_solution[static_cast<size_t>(n)];
            m_max_abs_r = std::max<int64_t>(m_max_abs_r, r < 0 ? -r : r);
        });
        // Depends on the running maximum: 126 still allows small costs, 127 does not. As
        // m_max_abs_r does not shrink here, a later and smaller solution does not turn them on
        // again.
        m_use_small_costs = m_max_abs_r < 127;
    }
}

void RTM_MIN_COST_FLOW_RETIMER::print_violations_and_costs(const char *label) const
{
    const char *p = m_log_prefix.c_str();
    auto l = [](int64_t v) { return static_cast<long>(v); };
    rtm_dbg_print("%s: Retiming Violations and Costs (%s):", p, label);
    // Shows the hold sum that went into the total cost, chosen by the same switch as in
    // compute_costs.
    if (m_minimize_hold_cost)
        rtm_dbg_print("%s: Hold Violations (minimizing)     : %12ld   Hold          Cost: %12ld", p, l(m_hold_violations),
                      l(m_hold_cost_total));
    else
        rtm_dbg_print("%s: Hold Violations (not minimizing) : %12ld   Hold          Cost: %12ld", p,
                      l(m_all_hold_violations), l(m_all_hold_cost_total));
    rtm_dbg_print("%s: Arch Violations                  : %12ld   Arch          Cost: %12ld", p, l(m_arch_violations),
                  l(m_arch_cost_total));
    rtm_dbg_print("%s: Num Register Moves               : %12ld   Register Move Cost: %12ld", p, l(m_num_register_moves),
                  l(m_register_move_cost_total));
    rtm_dbg_print("%s: Relaxed Setup Violations         : %12ld   Relaxed Setup Cost: %12ld", p,
                  l(m_relaxed_setup_violations), l(m_relaxed_setup_cost_total));
    rtm_dbg_print("%s: Strict Setup Violations          : %12ld   Strict Setup Cost: %12ld", p,
                  l(m_strict_setup_violations), l(m_strict_setup_cost_total));
    rtm_dbg_print("%s: Register Area                    : %12ld   Register Area Cost: %12ld", p, l(m_register_area),
                  l(m_register_area_cost_total));
    rtm_dbg_print("%s: Non-Hold Relaxed Violations      : %12ld", p, l(m_non_hold_relaxed_violations));
    rtm_dbg_print("%s: Unrelaxed Violations             : %12ld", p, l(m_unrelaxed_violations));
    rtm_dbg_print("%s: Total Cost                       : %12ld", p, l(m_total_cost));
    rtm_dbg_print("%s: |hold slack| for all hold constraints: %s", p, m_all_hold_histogram.to_string().c_str());
    rtm_dbg_print("%s: |hold slack| for violated hold constraints: %s", p, m_violated_hold_histogram.to_string().c_str());

    // Limits the statistics to the nodes of the scope, so that nodes outside it do not lower the
    // averages.
    std::vector<uint32_t> nodes;
    for_each_scope_node([&](RDG_NODE_ID n) { nodes.push_back(static_cast<uint32_t>(n)); });
    int32_t max_abs = 0, sum_abs = 0;
    float mean_abs = 0, mean_moved = 0;
    m_current_retiming_solution.get_statistics_of_nodes(max_abs, mean_abs, mean_moved, sum_abs, nodes);
    rtm_dbg_print("%s: incremental solution stats: max %d, avg %.3f, non-zero-avg %.3f, total %d", p, max_abs,
                  static_cast<double>(mean_abs), static_cast<double>(mean_moved), sum_abs);
    // Adds into a copy, since the cumulative solution itself must stay as it is.
    RTM_RETIMING_SOLUTION total(m_cumulative_retiming_solution);
    total.add(m_current_retiming_solution);
    total.get_statistics_of_nodes(max_abs, mean_abs, mean_moved, sum_abs, nodes);
    rtm_dbg_print("%s: total solution stats:       max %d, avg %.3f, non-zero-avg %.3f, total %d", p, max_abs,
                  static_cast<double>(mean_abs), static_cast<double>(mean_moved), sum_abs);
}

void RTM_MIN_COST_FLOW_RETIMER::print_constraint_counts() const
{
    const char *p = m_log_prefix.c_str();
    rtm_dbg_print("%s: Num Hold Constraints             : %12ld", p, static_cast<long>(m_num_hold_constraints));
    rtm_dbg_print("%s: Num Relaxed Setup Constraints    : %12ld", p, static_cast<long>(m_num_relaxed_setup_constraints));
    rtm_dbg_print("%s: Num Strict Setup Constraints     : %12ld", p, static_cast<long>(m_num_strict_setup_constraints));
    rtm_dbg_print("%s: Num Total Constraints            : %12ld", p, static_cast<long>(m_num_constraints));
}

std::pair<int32_t, double> RTM_MIN_COST_FLOW_RETIMER::get_total_solution_statistics() const
{
    int64_t max_abs = 0, sum = 0;
    for_each_scope_node([&](RDG_NODE_ID n) {
        const int64_t r = static_cast<int64_t>(m_cumulative_retiming_solution[static_cast<size_t>(n)]) +
                          m_current_retiming_solution[static_cast<size_t>(n)];
        const int64_t a = r < 0 ? -r : r;
        sum += a;
        max_abs = std::max(max_abs, a);
    });
    const size_t n = m_dual_graph.get_num_nodes();
    // Divides by the node count of the whole dual graph, so nodes outside the scope weigh in as
    // unmoved: a sum of 6 in a graph of 12 nodes gives 0.5. An empty graph gives 0.
    const float mean = n == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(n);
    return {static_cast<int32_t>(std::min<int64_t>(max_abs, INT32_MAX)), static_cast<double>(mean)};
}

std::string RTM_MIN_COST_FLOW_RETIMER::solution_histogram_string(const RTM_RETIMING_SOLUTION &solution) const
{
    // Covers the nodes of the scope only, in ascending order of retiming value; values that no
    // node has are left out.
    std::map<int32_t, int64_t> counts;
    for_each_scope_node([&](RDG_NODE_ID n) { ++counts[solution[static_cast<size_t>(n)]]; });
    std::string s = "Histogram: r:count =";
    for (const auto &[r, c] : counts)
        s += " " + std::to_string(r) + ":" + std::to_string(c);
    return s;
}

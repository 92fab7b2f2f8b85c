// Slack balancing of a prediction call: after the clock skews are applied, every movable keeper's
// clock is moved further by half the difference between the worst slack of the paths into it and
// of the paths out of it, transfer by transfer in alternating forward and backward phases, with
// the host's timing analysed again after every iteration. Also the per-keeper lookups it needs
// (applied skew, worst fan-in or fan-out slack, short-path move bound). Members of
// RTM_RACAD_RETIMING_PREDICTION.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"

namespace {

using SKEW_MAP = std::unordered_map<const TDB_EDGE *, int32_t>;

// A null or invalid edge is refused here, so callbacks that receive edges passing this test can
// dereference them. Any fan-in type except the clock type counts as data, not just the synchronous
// one.
bool is_data_fanin(const TDB_EDGE *e)
{
    return e != nullptr && e->is_valid() && e->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK;
}

// Calls fn for every valid data fan-in edge (fanin) or fan-out edge of a node, in order.
void for_each_data_edge(const TDB_NODE *node, bool fanin, const std::function<void(const TDB_EDGE *)> &fn)
{
    if (fanin) {
        // The walk starts at the node's own fan-in type, so edges of groups stored before it are
        // not visited; is_data_fanin then drops clock edges met between there and end_fanin.
        for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
            if (is_data_fanin(*it))
                fn(*it);
    } else {
        for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
            if (*it != nullptr && (*it)->is_valid())
                fn(*it);
    }
}

// slack / requirement; a requirement below 1 counts as the lowest ratio.
double slack_ratio(const RTM_SLACK &s)
{
    if (s.m_divisor < 1)
        return -2147483647.0;
    return static_cast<double>(s.m_value) / s.m_divisor;
}

} // namespace

// Reads the node's present clock offset out of a skew map keyed by clock edge. The map holds the
// opposite sign, so an entry of 30 comes back as -30. Balancing passes its working map here, which
// lets the offset include moves not yet stored in the member. A node that is not a timing node is
// an internal error.
int32_t RTM_RACAD_RETIMING_PREDICTION::get_applied_clock_skew(const TDB_NODE *node, const SKEW_MAP &map) const
{
    if (!rtm_is_timing_node(node))
        RTM_INTERNAL_ERROR("rtm_is_timing_node(node)");
    // The first valid edge decides the result and the loop goes no further; null and invalid edges
    // before it are skipped.
    for (auto it = node->begin_clock_edges(); it != node->end_fanin(); ++it) {
        const TDB_EDGE *e = *it;
        if (e == nullptr || !e->is_valid())
            continue;
        const auto f = map.find(e);
        // An edge missing from the map has had no skew applied, which is the same as an offset of
        // 0.
        return f == map.end() ? 0 : -f->second;
    }
    return 0;
}

// Finds the smallest slack on one side of the node and returns the index of the clock transfer it
// belongs to. When no edge on that side is timed, out stays at MAX_SLACK and the returned index
// equals the number of transfers, so a caller must test the slack before using the index.
uint16_t RTM_RACAD_RETIMING_PREDICTION::get_worst_slack_ratio_ct(RTM_SLACK &out, const TDB_NODE *node, bool fanin) const
{
    const unsigned num_ct = static_cast<unsigned>(m_racad_timing_analysis->get_num_cts());
    // The index is returned in 16 bits and num_ct itself serves as the "none found" value, so the
    // count has to stay below the limit of short.
    if (num_ct >= static_cast<unsigned>(std::numeric_limits<short>::max()))
        RTM_INTERNAL_ERROR("u < (unsigned) std::numeric_limits<short>::max()");
    out = RTM_SLACK::MAX_SLACK;
    uint16_t ct = static_cast<uint16_t>(num_ct);
    for_each_data_edge(node, fanin, [&](const TDB_EDGE *e) {
        const RTM_RACAD_EDGE_WC_SLACK &rec = m_racad_timing_analysis->get_tdb_edge_wc_slack(e->get_id());
        // Edges that no timed path group passes carry no slack.
        if (rec.m_raw_ct < 0 || rec.m_slack.m_value == RTM_SLACK::MAX_SLACK.m_value)
            return;
        // The strict comparison keeps the first edge when several have equal slack, so the
        // returned transfer follows the fan-in or fan-out order.
        if (rec.m_slack < out) {
            out = rec.m_slack;
            ct = static_cast<uint16_t>(rec.m_raw_ct);
        }
    });
    // A slack that was really found must come with a real transfer index; only the untouched
    // MAX_SLACK may go with the "none" value.
    if (out != RTM_SLACK::MAX_SLACK && ct >= num_ct)
        RTM_INTERNAL_ERROR("ct_idx < rtm_safe_unsigned_to_short_ct_id(get_domain_mgr().get_num_ct())");
    return ct;
}

// Estimates how far the clock may move before the shortest neighbouring paths are at risk. The
// largest slack found near the register stands for the shortest path, and requirement minus slack
// approximates its delay. Returns false with out at 0 when no bound applies, whereas true with out
// at 0 is a real bound of zero.
bool RTM_RACAD_RETIMING_PREDICTION::get_short_path_balance_limit(int32_t &out, const TDB_NODE *node, bool fanin) const
{
    out = 0;
    const int32_t factor = RTM_CFG::RTM_RACAD_BALANCE_SP_LIMIT_FACTOR;
    if (factor == 0)
        return false;
    // The edges of the paths next to the register: those to or from a keeper within two levels,
    // and every edge from the third level on (the walk stops there).
    std::vector<const TDB_EDGE *> collected;
    // Levels count from 0 at the register, so at most three layers of edges are visited. This
    // depth limit also ends the recursion on combinational loops, with no need for a set of
    // visited nodes.
    std::function<void(const TDB_NODE *, int)> walk = [&](const TDB_NODE *n, int level) {
        for_each_data_edge(n, fanin, [&](const TDB_EDGE *e) {
            const TDB_NODE *far = fanin ? e->get_src_node() : e->get_dst_node();
            if (level >= 2 || far == nullptr || far->is_keeper())
                collected.push_back(e);
            else
                walk(far, level + 1);
        });
    };
    walk(node, 0);
    // One edge, or none: no bound. (With no edge at all there is no path whose hold the move
    // could break.)
    if (collected.size() <= 1)
        return false;
    RTM_SLACK largest{std::numeric_limits<int32_t>::min() + 2, 1};
    bool any = false;
    for (const TDB_EDGE *e : collected) {
        const RTM_RACAD_EDGE_WC_SLACK &rec = m_racad_timing_analysis->get_tdb_edge_wc_slack(e->get_id());
        // The any flag makes the first record replace the seed value however the two compare.
        if (!any || rec.m_slack > largest)
            largest = rec.m_slack;
        any = true;
    }
    const int64_t req = largest.m_divisor < 2 ? 1 : largest.m_divisor;
    // With requirement 1000, largest slack 700 and factor 1 the bound is 300. A slack above the
    // requirement would give a negative delay and is raised to 0. The product is formed in 64 bits
    // and then capped to the 32-bit range.
    const int64_t b = std::max<int64_t>(req - largest.m_value, 0) * factor;
    out = static_cast<int32_t>(std::min<int64_t>(b, std::numeric_limits<int32_t>::max()));
    return true;
}

// Each iteration moves registers using slacks from one and the same analysis, then analyses again,
// so a move never sees those made earlier in the same iteration. Slacks per edge must therefore be
// up to date on entry. Every transfer keeps its own phase, threshold and convergence state.
// Returns the number of iterations run.
int32_t RTM_RACAD_RETIMING_PREDICTION::adjust_clock_skews_to_balance_slacks(const RTM_SLACK_VEC &targets, bool use_prev)
{
    RTM_ASSERT(m_tdb_netlist != nullptr);
    // A call number of -1 prints the details for every call; any other value prints them only for
    // the call with that count.
    const bool verbose = RTM_CFG::RTM_RACAD_BALANCE_VERBOSE &&
                         (RTM_CFG::RTM_RACAD_VERBOSE_CALL == -1 || RTM_CFG::RTM_RACAD_VERBOSE_CALL == s_racad_call_count);
    // Moves are gathered in this copy, and m_applied_clock_skews takes the result only after the
    // loop.
    SKEW_MAP work = m_applied_clock_skews;
    // With this option on, a call that balances its own solution saves its skews as they were
    // before balancing, while a use_prev call must be one that does not balance itself and starts
    // from the previous solution's skews. Without the option use_prev is not allowed.
    if (RTM_CFG::RTM_RACAD_REPORT_FMAX_USING_OTHER_SOLN) {
        if (use_prev) {
            if (run_balancing_in_this_call())
                RTM_INTERNAL_ERROR("!run_balancing_in_this_call()");
            work = m_prev_clock_skews;
        } else {
            if (!run_balancing_in_this_call())
                RTM_INTERNAL_ERROR("run_balancing_in_this_call()");
            m_prev_unbalanced_clock_skews = m_applied_clock_skews;
        }
    } else if (use_prev) {
        RTM_INTERNAL_ERROR("!use_prev");
    }

    const int n_sct = m_racad_timing_analysis->get_num_super_cts();
    RTM_ASSERT(n_sct < 32767);
    // The worst slack per transfer as balancing starts: the original worst slacks of the call stay.
    const RTM_SLACK_VEC achieved = refresh_achieved_slacks(true);
    print_slack_histogram("Pre-Balance");
    const size_t S = targets.size();
    auto enabled = [&](size_t j) { return j < S && targets.is_ct_enabled(static_cast<uint32_t>(j)); };
    auto target_text = [&](size_t j) { return j < S ? targets[static_cast<uint32_t>(j)].to_string() : std::string("-"); };
    // These starting slacks are not updated by the loop: they are the floor that the checks on
    // each node's slack compare against. Transfers beyond the end of achieved keep MAX_SLACK.
    std::vector<RTM_SLACK> a(S, RTM_SLACK::MAX_SLACK);
    for (size_t j = 0; j < S; ++j) {
        if (j < achieved.size())
            a[j] = achieved[static_cast<uint32_t>(j)];
        const unsigned long idx = j;
        if (enabled(j) || RTM_CFG::RTM_RACAD_BALANCE_ALLOW_DISABLE_SCT)
            rtm_dbg_print("SCT #%03lu: achieved (%s) vs target (%s)", idx, a[j].to_string().c_str(), target_text(j).c_str());
        else
            rtm_dbg_print("SCT #%03lu: disabled", idx);
    }

    // Thresholds and move limits.
    const int32_t early_stop = RTM_CFG::RTM_RACAD_BALANCE_EARLY_STOP_THERSHOLD;
    // In m the value -1 means no move limit. An even value in ph is a forward phase, an odd one a
    // backward phase.
    std::vector<int32_t> t(S, early_stop), m(S, -1), ph(S, 0);
    std::vector<bool> converged(S, false);
    const float stop_ratio = RTM_CFG::RTM_RACAD_BALANCE_STOP_THERSHOLD_RATIO;
    if (stop_ratio == 0.0f) {
        rtm_dbg_print("converge thershold = %d", early_stop);
    } else {
        for (size_t j = 0; j < S; ++j) {
            const int32_t v = a[j].m_value, r = a[j].m_divisor;
            // A failing transfer is measured by its achieved path length, a passing one by its
            // requirement. With requirement 1000 and ratio 0.25, slack -200 gives base 1200 and
            // threshold 300, while slack 200 gives base 1000 and threshold 250, unless early_stop
            // is higher.
            const int32_t base = std::max(static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(r) - v, INT32_MAX)), r);
            t[j] = std::max(static_cast<int32_t>(static_cast<float>(base) * stop_ratio), early_stop);
            rtm_dbg_print("sct #%lu: converge thershold = %d", static_cast<unsigned long>(j), t[j]);
        }
    }
    if (RTM_CFG::RTM_RACAD_BALANCE_SP_LIMIT_FACTOR != 0)
        rtm_dbg_print("Balancing move with sp_limit=%d*'approx-wc-hold' identified for each registers",
                      static_cast<int>(RTM_CFG::RTM_RACAD_BALANCE_SP_LIMIT_FACTOR));
    const float mult = RTM_CFG::RTM_RACAD_BALANCE_MAX_MOVE_LIMIT_MULTIPLIER;
    const float req_ratio = RTM_CFG::RTM_RACAD_BALANCE_MAX_MOVE_LIMIT_REQ_RATIO;
    // The limit taken from the largest adjusted skew has priority and is the same for all
    // transfers: 200 with a multiplier of 1.5 gives 300. The requirement ratio is used only when
    // the multiplier is zero or no skew was adjusted.
    if (mult != 0.0f && m_max_abs_adjusted_skew > 0) {
        const int32_t limit = static_cast<int32_t>(static_cast<float>(m_max_abs_adjusted_skew) * mult);
        if (limit <= 0)
            RTM_INTERNAL_ERROR("total_clk_adj_max_limit > 0");
        rtm_dbg_print("Balancing move max limit = %d", limit);
        std::fill(m.begin(), m.end(), limit);
    } else if (req_ratio != 0.0f) {
        for (size_t j = 0; j < S; ++j) {
            m[j] = static_cast<int32_t>(static_cast<float>(a[j].m_divisor) * req_ratio);
            rtm_dbg_print("sct #%lu: balancing move max limit = %d", static_cast<unsigned long>(j), m[j]);
        }
    }

    const int32_t vlat_leave = RTM_CFG::RTM_RACAD_VLAT_LEAVE_LIMIT;
    int iteration = 0;
    for (;; ++iteration) {
        std::vector<int32_t> max_changes(S, 0), num_changes(S, 0), num_fwd(S, 0), num_bwd(S, 0);
        std::vector<int32_t> inf_all(S, 0), inf_vlat(S, 0), inf_near(S, 0);
        std::vector<int64_t> total_changes(S, 0);
        for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
            const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
            const uint32_t id = static_cast<uint32_t>(i);
            if (node == nullptr || !rtm_is_timing_node(node) || get_racad_dont_touch_type(id, nullptr))
                continue;
            const int cs = m_racad_timing_analysis->get_single_sct_of_node(id);
            // The per-transfer vectors have the size of targets, which may differ from n_sct, so
            // the index is checked against both before it is used.
            if (cs < 0 || cs >= n_sct || static_cast<size_t>(cs) >= S)
                continue;
            const size_t c = static_cast<size_t>(cs);
            if (!(enabled(c) || RTM_CFG::RTM_RACAD_BALANCE_ALLOW_DISABLE_SCT) || converged[c])
                continue;
            const bool forward = ph[c] % 2 == 0;
            // A direction that is switched off leaves the transfer with no changes, and the end of
            // the iteration then advances its phase, so the loop does not get stuck on it.
            if (!forward && (RTM_CFG::RTM_RACAD_FORWARD_ONLY || RTM_CFG::RTM_RACAD_BALANCE_FW_ONLY))
                continue;
            if (forward && RTM_CFG::RTM_RACAD_BACKWARD_ONLY)
                continue;
            const auto in_v = m_in_vlat_registers.find(id);
            const auto out_v = m_out_vlat_registers.find(id);
            const bool in_vlat = in_v != m_in_vlat_registers.end(), out_vlat = out_v != m_out_vlat_registers.end();
            // The two register groups mirror each other: the register's own stored value governs
            // forward moves for the first group and backward moves for the second, and vlat_leave
            // governs the opposite direction. A zero blocks the move; other values are not used as
            // a distance here.
            if (in_vlat) {
                if (forward ? in_v->second == 0 : vlat_leave == 0)
                    continue;
            } else if (out_vlat) {
                if (forward ? vlat_leave == 0 : out_v->second == 0)
                    continue;
            }
            RTM_SLACK fi, fo;
            get_worst_slack_ratio_ct(fi, node, true);
            get_worst_slack_ratio_ct(fo, node, false);
            if (verbose)
                rtm_dbg_print("node %d (%s): isct=%d phase=%d current_clk_offset=%d\n\t wc_fanin=%s\n\t wc_fanout=%s", i,
                              node->get_name().c_str(), cs, ph[c], get_applied_clock_skew(node, work),
                              fi.to_string().c_str(), fo.to_string().c_str());
            // Moving by at most half the difference keeps the worsened side no lower than the
            // midpoint, which is above the side being helped. Since moves in one phase share a
            // direction, no slack should fall below the starting worst.
            if (!(fi >= a[c]))
                RTM_INTERNAL_ERROR("wc_fanin_slack >= acheived_slacks[isct]");
            if (!(fo >= a[c]))
                RTM_INTERNAL_ERROR("wc_fanout_slack >= acheived_slacks[isct]");
            const bool fi_inf = fi.m_value == RTM_SLACK::MAX_SLACK.m_value;
            const bool fo_inf = fo.m_value == RTM_SLACK::MAX_SLACK.m_value;
            if (fi_inf || fo_inf) {
                // One side has no timed path: nothing to balance against; only counted.
                if (fi_inf && fo_inf)
                    continue;
                // Counted only in the phase whose direction would help the timed side: forward
                // when the fan-in is untimed, backward when the fan-out is.
                if (fi_inf ? !forward : forward)
                    continue;
                ++inf_all[c];
                if (in_vlat || out_vlat)
                    ++inf_vlat[c];
                // Near means within 0.05 of the transfer's starting ratio: -40 over 1000 against
                // -80 over 1000 differs by 0.04 and is counted.
                if (slack_ratio(fi_inf ? fo : fi) - slack_ratio(a[c]) <= 0.05)
                    ++inf_near[c];
                continue;
            }
            // The slacks are subtracted as plain values below, which is meaningful only if both
            // sides have the same requirement.
            if (fi.m_divisor != fo.m_divisor)
                RTM_INTERNAL_ERROR("wc_fanin_slack.get_requirement() == wc_fanout_slack.get_requirement()");
            // The difference of two 32-bit slacks may need 64 bits; its half fits in 32 again.
            const int64_t diff = static_cast<int64_t>(fo.m_value) - fi.m_value;
            const int32_t R = fi.m_divisor;
            if ((R > 0 && diff < 0) || R <= 0) {
                ++num_fwd[c];
                if (!forward)
                    continue;
            } else if (diff > 0) {
                ++num_bwd[c];
                if (forward)
                    continue;
            } else {
                continue;
            }
            // Fan-in slack 100 and fan-out slack -40 give a difference of -140 and a move of -70,
            // leaving both sides at 30. Division truncates toward zero, so a difference of 1 or -1
            // causes no move.
            const int32_t e = static_cast<int32_t>(diff / 2);
            if (e == 0)
                continue;
            const int32_t o = get_applied_clock_skew(node, work);
            int32_t d = e;
            int32_t B = 0;
            // The bound comes from the side whose hold the move threatens: an earlier clock
            // launches fan-out paths sooner, a later one captures fan-in paths later. It limits
            // the total offset, not the single step: with B 50, offset -30 and move -40, only -20
            // is applied.
            if (get_short_path_balance_limit(B, node, !forward)) {
                if (verbose)
                    rtm_dbg_print("-- balance %s sp_limit=%d", forward ? "FW" : "BW", B);
                if (forward)
                    d = o <= -B ? 0 : (e + o < -B ? -B - o : e);
                else
                    d = o >= B ? 0 : (e + o > B ? B - o : e);
            } else if (m[c] != -1) {
                // This limit is used only when there is no short-path bound. With limit 100,
                // offset 80 and move 50, the move is cut to 20. An offset already at or past the
                // limit may still change, provided its magnitude does not grow.
                const int32_t lim = m[c];
                if (std::abs(o) < lim)
                    d = std::abs(e + o) <= lim ? e : (e + o > 0 ? lim - o : -lim - o);
                else
                    d = std::abs(e + o) > std::abs(o) ? 0 : e;
            }
            if (verbose)
                rtm_dbg_print("-- balance slack -- %d -> restricted to %d", e, d);
            num_changes[c] += apply_clock_skew_to_node(node, d, work);
            max_changes[c] = std::max(max_changes[c], std::abs(d));
            total_changes[c] += std::abs(d);
        }
        rtm_dbg_print("Iteration %d statistics", iteration);
        for (size_t j = 0; j < S; ++j) {
            const unsigned long idx = j;
            if (enabled(j))
                rtm_dbg_print("SCT #%03lu: phase=%d, num_changes=%d, max_changes=%d, total_changes=%d, "
                              "num_bwd_needed=%d, num_fwd_needed=%d, num_with_inf_slack=%d:%d:%d",
                              idx, ph[j], num_changes[j], max_changes[j], static_cast<int>(total_changes[j]), num_bwd[j],
                              num_fwd[j], inf_all[j], inf_vlat[j], inf_near[j]);
            else
                rtm_dbg_print("SCT #%03lu: is disabled", idx);
        }
        bool settled = true;
        for (size_t j = 0; j < S; ++j) {
            // A transfer stays in its phase while its largest move reaches the threshold. Three
            // completed phases, forward, backward and forward again, make it converged. Disabled
            // transfers without changes advance as well, so they do not hold up the loop.
            if (num_changes[j] == 0 || max_changes[j] < t[j])
                ++ph[j];
            else
                settled = false;
            converged[j] = ph[j] >= 3;
            if (!converged[j])
                settled = false;
        }
        // The analysis also runs after the last iteration, before the exit test, so the final
        // slacks and the histogram reflect the last moves.
        if (!m_racad_timing_analysis->run_timing_analysis(m_tdb_netlist, m_corner))
            RTM_INTERNAL_ERROR("the timing analysis of slack balancing failed: %s",
                               m_racad_timing_analysis->get_error().c_str());
        m_racad_timing_analysis->compute_wc_slack_per_edge();
        // The limit is compared with a count from 0, so a maximum of 10 permits 11 iterations.
        if (iteration >= RTM_CFG::RTM_RACAD_BALANCE_MAX_ITERATION || settled)
            break;
    }

    rtm_dbg_print("[CALL=%d] After Balanced Final Target", s_racad_call_count);
    const RTM_SLACK_VEC final_slacks = refresh_achieved_slacks(false);
    for (size_t j = 0; j < S; ++j) {
        const unsigned long idx = j;
        if (enabled(j))
            rtm_dbg_print("SCT #%03lu: final (%s) vs target (%s)", idx,
                          j < final_slacks.size() ? final_slacks[static_cast<uint32_t>(j)].to_string().c_str() : "-",
                          target_text(j).c_str());
        else
            rtm_dbg_print("SCT #%03lu: disabled", idx);
    }
    int64_t total = 0;
    int32_t max_abs = 0;
    // The totals cover every entry in the map, including skews applied before balancing, and count
    // clock edges rather than registers.
    for (const auto &[edge, v] : work) {
        total += std::abs(static_cast<int64_t>(v));
        max_abs = std::max(max_abs, std::abs(v));
    }
    const size_t entries = work.size();
    if (use_prev) {
        m_prev_unbalanced_clock_skews = work;
        // The delays now present in the host's netlist.
        m_applied_clock_skews = work;
    } else {
        m_applied_clock_skews = work;
    }
    m_adjusted_skew_is_applied = true;
    rtm_dbg_print("Total Abs Adjusted Clock Skews = %d", static_cast<int>(total));
    rtm_dbg_print("Max Abs Adjusted Clock Skews = %d", max_abs);
    rtm_dbg_print("Avg Abs Adjusted Clock Skews = %.0f", entries ? static_cast<double>(total) / entries : 0.0);
    rtm_dbg_print("Number of Clock edges adjusted = %d", static_cast<int>(entries));
    print_slack_histogram("After-Balance");
    m_last_balancing_iterations = iteration + 1;
    return iteration + 1;
}

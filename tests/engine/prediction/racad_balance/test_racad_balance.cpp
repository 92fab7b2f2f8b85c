// Slack balancing on fitted benchmark designs, measured with the host's own timing analysis: after
// a balancing call every keeper that balancing moved has its worst fan-in and fan-out slacks
// within the convergence band of each other, no clock transfer's worst slack is worse than with the
// unbalanced skews, an Fmax report re-applies the unbalanced skews, and removing either set of
// skews restores every slack of the host exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

using prediction_test::edge_slacks;
using SKEW_MAP = std::unordered_map<const TDB_EDGE *, int32_t>;

class RacadBalance : public prediction_test::RACAD_CALL_TEST
{
};

// The skew a map gives a node's clock (its first clock edge).
int32_t skew_of(const TDB_NODE *n, const SKEW_MAP &map)
{
    for (auto it = n->begin_clock_edges(); it != n->end_fanin(); ++it) {
        if (*it == nullptr || !(*it)->is_valid())
            continue;
        const auto f = map.find(*it);
        return f == map.end() ? 0 : -f->second;
    }
    return 0;
}

// The worst host slack over a node's timed data fan-in (fanin) or fan-out edges; INT32_MAX when none.
int32_t worst_side_slack(const TDB_NODE *n, bool fanin, const std::vector<int32_t> &slacks,
                         const RTM_RACAD_TIMING_ANALYSIS &ta)
{
    int32_t worst = INT32_MAX;
    auto take = [&](const TDB_EDGE *e) {
        if (e == nullptr || !e->is_valid() || ta.get_tdb_edge_wc_slack(e->get_id()).m_raw_ct < 0)
            return;
        worst = std::min(worst, slacks[static_cast<size_t>(e->get_id())]);
    };
    if (fanin) {
        for (auto it = n->begin_fanin(n->own_fanin_type()); it != n->end_fanin(); ++it)
            if (*it != nullptr && (*it)->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
                take(*it);
    } else {
        for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
            take(*it);
    }
    return worst;
}

// The worst host slack per clock transfer (by the transfers the prediction gave the edges).
std::vector<int32_t> worst_per_transfer(const TDB_NETLIST &nl, const std::vector<int32_t> &slacks,
                                        const RTM_RACAD_TIMING_ANALYSIS &ta)
{
    std::vector<int32_t> w(static_cast<size_t>(ta.get_num_super_cts()), INT32_MAX);
    for (int i = 0; i < nl.get_edge_count(); ++i) {
        const TDB_EDGE *e = nl.get_live_edge(i);
        if (e == nullptr)
            continue;
        const int ct = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(i)).m_super_ct;
        if (ct >= 0)
            w[static_cast<size_t>(ct)] = std::min(w[static_cast<size_t>(ct)], slacks[static_cast<size_t>(i)]);
    }
    return w;
}

TEST_F(RacadBalance, MovedKeepersEndBalancedAndNoTransferGetsWorse)
{
    const auto designs = vexel_test::benchmark_designs(20000);
    if (designs.empty())
        GTEST_SKIP() << "no benchmark designs";
    cfg_set_value("RTM_RACAD_BALANCE_AT_SLACK_TARGET", "1");
    cfg_set_value("RTM_RACAD_REPORT_FMAX_USING_OTHER_SOLN", "1");
    rtm_cfg_refresh_all();
    const int32_t threshold = RTM_CFG::RTM_RACAD_BALANCE_EARLY_STOP_THERSHOLD;
    int balanced_designs = 0, moved_keepers = 0;
    for (const auto &blif : designs) {
        SCOPED_TRACE(blif.string());
        FITTED_DESIGN d;
        d.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
        if (::testing::Test::HasFatalFailure())
            return;
        const std::vector<int32_t> before = edge_slacks(*d.tdb);
        RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
        RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
        p.set_tdb_netlist_for_call(d.tdb);
        p.load_options(false);
        p.perform_retiming_prediction();
        const int32_t iterations = p.get_last_balancing_iterations();
        EXPECT_GE(iterations, 3); // three quiet phases at least
        const SKEW_MAP balanced = p.get_prev_clock_skews();
        const SKEW_MAP unbalanced = p.get_prev_unbalanced_clock_skews();
        const RTM_RACAD_TIMING_ANALYSIS &ta = p.get_timing_analysis();
        const std::vector<int32_t> with_balanced = edge_slacks(*d.tdb);
        const bool settled = iterations <= RTM_CFG::RTM_RACAD_BALANCE_MAX_ITERATION;

        // Every keeper balancing moved ends with its two sides within the band that a quiet
        // phase leaves: moves below the threshold on it and on its neighbours.
        for (int i = 0; settled && i < d.tdb->get_node_count(); ++i) {
            const TDB_NODE *n = d.tdb->get_live_node(i);
            if (n == nullptr || !n->is_keeper() || skew_of(n, balanced) == skew_of(n, unbalanced))
                continue;
            const int32_t fi = worst_side_slack(n, true, with_balanced, ta);
            const int32_t fo = worst_side_slack(n, false, with_balanced, ta);
            if (fi == INT32_MAX || fo == INT32_MAX)
                continue;
            ++moved_keepers;
            EXPECT_LE(std::llabs(static_cast<long long>(fo) - fi), 4LL * threshold + 2)
                << "keeper " << i << " fan-in " << fi << " fan-out " << fo;
        }

        // The unbalanced skews, re-applied for an Fmax report, against the balanced ones.
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        EXPECT_EQ(edge_slacks(*d.tdb), before);
        if (!unbalanced.empty()) {
            EXPECT_TRUE(p.reuse_previous_retiming_aware_timing_prediction_clock_delays(0, false, true));
            const std::vector<int32_t> with_unbalanced = edge_slacks(*d.tdb);
            const std::vector<int32_t> wb = worst_per_transfer(*d.tdb, with_balanced, ta);
            const std::vector<int32_t> wu = worst_per_transfer(*d.tdb, with_unbalanced, ta);
            for (size_t j = 0; j < wb.size(); ++j)
                EXPECT_GE(wb[j], wu[j]) << "transfer " << j;
            p.remove_retiming_aware_timing_prediction_clock_delays(true, true);
            EXPECT_EQ(edge_slacks(*d.tdb), before);
        }

        // A call that did not balance: the Fmax report balances its skews, and the removal that
        // goes with the report takes them out again.
        cfg_set_value("RTM_RACAD_BALANCE_AT_SLACK_TARGET", "0");
        rtm_cfg_refresh_all();
        p.load_options(false);
        p.perform_retiming_prediction();
        const std::vector<int32_t> with_plain = edge_slacks(*d.tdb);
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        if (!p.get_prev_clock_skews().empty()) {
            EXPECT_TRUE(p.reuse_previous_retiming_aware_timing_prediction_clock_delays(0, false, true));
            const std::vector<int32_t> wr = worst_per_transfer(*d.tdb, edge_slacks(*d.tdb), ta);
            const std::vector<int32_t> wp = worst_per_transfer(*d.tdb, with_plain, ta);
            for (size_t j = 0; j < wr.size(); ++j)
                EXPECT_GE(wr[j], wp[j]) << "transfer " << j << " (re-balanced for an Fmax report)";
            p.remove_retiming_aware_timing_prediction_clock_delays(true, true);
            EXPECT_EQ(edge_slacks(*d.tdb), before);
        }
        cfg_set_value("RTM_RACAD_BALANCE_AT_SLACK_TARGET", "1");
        rtm_cfg_refresh_all();
        ++balanced_designs;
    }
    EXPECT_GT(balanced_designs, 0);
    EXPECT_GT(moved_keepers, 0);
}

} // namespace

namespace {

// A call that balances may skip continuous retiming: from no skews at all (no search, no graph, the
// targets the worst slacks it started with), or, with nothing rebuilt, from the previous call's
// skews.
TEST_F(RacadBalance, BalancingWithoutContinuousRetiming)
{
    FITTED_DESIGN d;
    prediction_test::fit_unbalanced_loop(d);
    ASSERT_FALSE(HasFatalFailure());
    cfg_set_value("RTM_RACAD_BALANCE_AT_SLACK_TARGET", "1");
    cfg_set_value("RTM_RACAD_BALANCE_MAX_ITERATION", "20");
    const std::vector<int32_t> before = edge_slacks(*d.tdb);
    for (const char *skip : {"0", "1"}) {
        SCOPED_TRACE(std::string("skip ") + skip);
        cfg_set_value("RTM_RACAD_BALANCE_SKIP_CTS_RETIMING", skip);
        rtm_cfg_refresh_all();
        auto p = prediction_test::call_after_new_compile(d.facade.get(), d.tdb, false);
        ASSERT_TRUE(p->get_final_targets().is_ct_enabled(0));
        const int32_t wc = p->get_wc_slack_per_super_ct()[0].m_value;
        if (skip[0] == '1') {
            EXPECT_EQ(p->get_constraint_graph(), nullptr);
            EXPECT_EQ(p->get_final_targets()[0].m_value, wc);
        } else {
            EXPECT_NE(p->get_constraint_graph(), nullptr);
            EXPECT_GT(p->get_final_targets()[0].m_value, wc);
        }
        EXPECT_EQ(edge_slacks(*d.tdb), before);
    }

    // From the previous skews: the second call searches nothing and starts from the first one's.
    cfg_set_value("RTM_RACAD_BALANCE_SKIP_CTS_RETIMING", "0");
    cfg_set_value("RTM_RACAD_BALANCE_INIT_WITH_PREV_CLK_SOLN", "1");
    rtm_cfg_refresh_all();
    RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    p.load_options(false);
    p.perform_retiming_prediction();
    const int32_t wc = p.get_wc_slack_per_super_ct()[0].m_value;
    EXPECT_GT(p.get_final_targets()[0].m_value, wc);
    const SKEW_MAP first = p.get_prev_clock_skews();
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    p.erase_previous_retiming_aware_timing_prediction_solution(); // kept under the option
    p.perform_retiming_prediction();
    EXPECT_EQ(p.get_final_targets()[0].m_value, wc);
    EXPECT_FALSE(p.get_prev_clock_skews().empty());
    // Balancing the balanced skews again changes them by no more than its convergence band.
    for (const auto &[edge, v] : first)
        EXPECT_NEAR(p.get_prev_clock_skews().count(edge) ? p.get_prev_clock_skews().at(edge) : 0, v, 50);
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_EQ(edge_slacks(*d.tdb), before);
}

} // namespace

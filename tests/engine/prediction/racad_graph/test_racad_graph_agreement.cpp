// The prediction's constraint graph against the host's timing analysis: at a target slack of 0
// (every transfer) the worst keeper-to-keeper path through a long-path edge of the graph weighs
// what the host's setup analysis gives as that edge's slack, on fitted benchmarks of both families
// under default delays and on a design of two clocks whose transfers share registers. The clock
// delays of the registers (launch and capture insertion delays) are what the graph has to add to
// the edge delays for that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

using prediction_test::set_option;

// Two clocks sharing registers: a1 (clka) launches both into a2 (clka, deep) and into b1 (clkb);
// b2 (clkb) feeds a2, b1 feeds b2 and a3. The clocks have one period, so that every path through
// an edge has the requirement the edge's record holds (the graph weighs an edge by the requirement
// of its worst path); their own clock trees give the registers their insertion delays.
const char *s_shared_two_clocks = R"(.model shared2
.inputs clka clkb x y
.outputs o
.names x y n0
11 1
.latch n0 a1 re clka 2
.names a1 y n1
10 1
.names n1 y n2
11 1
.names n2 b2 n3
10 1
.latch n3 a2 re clka 2
.names a1 x m1
11 1
.latch m1 b1 re clkb 2
.names b1 a2 m2
01 1
.latch m2 b2 re clkb 2
.names b1 k1
0 1
.names k1 a2 k2
11 1
.latch k2 a3 re clka 2
.names a3 b2 o
11 1
.end
)";
const char *s_shared_two_clocks_sdc = "create_clock -name clka -period 1.0 [get_ports clka]\n"
                                      "create_clock -name clkb -period 1.0 [get_ports clkb]\n";

constexpr int64_t INF = std::numeric_limits<int64_t>::max() / 4;

// Compares every long-path edge of the kept graph of a placer call with the host's slack of its
// timing edge; returns the number of edges compared.
int check_graph_against_analysis(FITTED_DESIGN &d)
{
    RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    p.load_options(false);
    p.perform_retiming_prediction();
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_EQ(p.get_last_error(), "");
    const RTM_TDB_CG_ADAPTER &g = prediction_test::unflipped_graph(p);
    RTM_SLACK_VEC targets = p.get_wc_slack_per_super_ct();
    for (uint32_t k = 0; k < targets.size(); ++k)
        targets[k].m_value = 0;
    std::vector<int32_t> w;
    g.compute_edge_weights_unskipped(w, targets, -1);

    // Worst weight sums from any keeper to each node (in) and from each node to any keeper (out)
    // over the long-path edges, which are acyclic between keepers.
    const uint32_t n = g.get_num_tdb_nodes();
    std::vector<std::vector<size_t>> fanin(n), fanout(n);
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const EDGE_TDB_CG &e = g.get_edge(i);
        if (e.get_type() != EDGE_TDB_CG_TIMING_LONG_PATH)
            continue;
        fanout[e.get_src_node_id()].push_back(i);
        fanin[e.get_dst_node_id()].push_back(i);
    }
    auto keeper = [&](uint32_t v) { return d.tdb->get_node(static_cast<int>(v))->is_keeper(); };
    std::vector<int64_t> in(n, INF), out(n, INF);
    std::vector<int> state(n, 0);
    std::function<int64_t(uint32_t)> in_of = [&](uint32_t v) -> int64_t {
        if (keeper(v))
            return 0;
        if (state[v] == 2)
            return in[v];
        EXPECT_NE(state[v], 1) << "long-path cycle at node " << v;
        state[v] = 1;
        for (size_t i : fanin[v]) {
            const int64_t a = in_of(g.get_edge(i).get_src_node_id());
            if (a < INF)
                in[v] = std::min(in[v], a + w[i]);
        }
        state[v] = 2;
        return in[v];
    };
    std::vector<int> ostate(n, 0);
    std::function<int64_t(uint32_t)> out_of = [&](uint32_t v) -> int64_t {
        if (keeper(v))
            return 0;
        if (ostate[v] == 2)
            return out[v];
        ostate[v] = 1;
        for (size_t i : fanout[v]) {
            const int64_t a = out_of(g.get_edge(i).get_dst_node_id());
            if (a < INF)
                out[v] = std::min(out[v], a + w[i]);
        }
        ostate[v] = 2;
        return out[v];
    };

    STA_SLACK_CALCULATOR calc;
    EXPECT_TRUE(calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, d.tdb->get_corner_manager().get_max_corner(), true));
    int compared = 0, reported = 0;
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const EDGE_TDB_CG &e = g.get_edge(i);
        if (e.get_type() != EDGE_TDB_CG_TIMING_LONG_PATH || e.get_edge_id() < 0)
            continue;
        const int64_t a = in_of(e.get_src_node_id()), b = out_of(e.get_dst_node_id());
        if (a >= INF || b >= INF)
            continue;
        const int64_t through = a + w[i] + b;
        const int32_t host = calc.get_slack_for_edge(d.tdb->get_edge(e.get_edge_id()));
        if (host == STA_MAX_SLACK || host == STA_ILLEGAL_SLACK)
            continue;
        ++compared;
        // Halves of odd requirements truncate: one picosecond per end.
        if (std::abs(through - host) > 1 && ++reported <= 10)
            ADD_FAILURE() << "timing edge " << e.get_edge_id() << " (" << e.get_src_node_id() << " -> "
                          << e.get_dst_node_id() << "): graph " << through << ", host " << host;
    }
    EXPECT_EQ(reported, 0);
    return compared;
}

class RacadGraphAgreement : public prediction_test::RACAD_CALL_TEST
{
protected:
    void SetUp() override
    {
        // Every timing edge its own graph edge; the clock delays of the registers in the weights,
        // as the host's retiming-aware fit sets them.
        cfg_set_value("RTM_RACAD_CONDENSE_ADJ_LIST", "0");
        cfg_set_value("RTM_RACAD_ADD_LP_CLK_DELAY_TO_TDB_CG", "1");
        cfg_set_value("RTM_RACAD_ADD_SP_CLK_DELAY_TO_TDB_CG", "1");
        rtm_cfg_refresh_all();
    }
};

TEST_F(RacadGraphAgreement, TwoClocksSharingRegisters)
{
    // The shared registers see transfers of both clocks: by default they are held and their
    // edges leave the graph. Left movable, the graph carries them.
    cfg_set_value("RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT", "0");
    cfg_set_value("RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT", "0");
    rtm_cfg_refresh_all();
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        FITTED_DESIGN d;
        d.import_text(s_shared_two_clocks).fit(family, false).annotate(FITTED_DESIGN::ROUTES).analyse(s_shared_two_clocks_sdc);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(check_graph_against_analysis(d), 10);
    }
}

TEST_F(RacadGraphAgreement, Benchmarks)
{
    const auto designs = vexel_test::benchmark_designs();
    if (designs.empty())
        GTEST_SKIP() << "no benchmark designs";
    for (const auto &blif : designs) {
        for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
            SCOPED_TRACE(blif.stem().string() + (family == DEV_FAMILY_FM ? " fm" : " nd"));
            FITTED_DESIGN d;
            d.import_file(blif).fit(family, false).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_GT(check_graph_against_analysis(d), 0);
        }
    }
}

} // namespace

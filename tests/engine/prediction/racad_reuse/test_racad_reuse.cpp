// The prediction's graph kept between calls against a graph built anew in every call, on fitted
// benchmark designs under default delays: a placer call, the first router call (the router-only
// holds, the min-cost-flow slack allocation of the family's defaults) and a later router call
// after the router changed delays. Every call on the kept graph predicts the targets, slacks and
// clock skews of the same call on a graph rebuilt from scratch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

using prediction_test::edge_slacks;
using prediction_test::perturb_delays;
using prediction_test::set_option;

// What one call predicts: per transfer whether it is enabled with its target, the predicted worst
// slacks, and the clock skew of every register clock edge.
struct CALL_RESULT
{
    std::vector<std::pair<int, int32_t>> targets;
    std::vector<int32_t> predicted;
    std::unordered_map<const TDB_EDGE *, int32_t> skews;
    int32_t balancing_iterations = 0; // of the last call that balanced
    bool operator==(const CALL_RESULT &) const = default;
};

// The calls of one compile on one object: placer, first router call, a router call after the
// delays changed, a router call on the same delays. The skews are taken out after each call.
std::vector<CALL_RESULT> compile_calls(FITTED_DESIGN &d)
{
    std::vector<CALL_RESULT> out;
    s_racad_call_count = 0;
    s_racad_router_call_count = 0;
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    const bool router[] = {false, true, true, true};
    for (int call = 0; call < 4; ++call) {
        if (call == 2)
            perturb_delays(*d.tdb, 3, 37);
        p.load_options(router[call]);
        p.perform_retiming_prediction();
        CALL_RESULT r;
        const RTM_SLACK_VEC &t = p.get_final_targets();
        for (uint32_t i = 0; i < t.size(); ++i)
            r.targets.emplace_back(t.is_ct_enabled(i) ? 1 : 0, t.is_ct_enabled(i) ? t[i].m_value : 0);
        p.get_predicted_wc_slacks(r.predicted);
        r.skews = p.get_prev_clock_skews();
        r.balancing_iterations = p.get_last_balancing_iterations();
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        out.push_back(std::move(r));
    }
    perturb_delays(*d.tdb, 3, -37);
    return out;
}

class RacadReuse : public prediction_test::RACAD_CALL_TEST
{
};

// Edges of the graph per type.
std::vector<int> edges_per_type(const RTM_TDB_CG_ADAPTER &g)
{
    std::vector<int> n(EDGE_TDB_CG_NUM_TYPES, 0);
    for (size_t i = 0; i < g.get_edge_count(); ++i)
        ++n[static_cast<size_t>(g.get_edge(i).get_type())];
    return n;
}

// The first router call of min-cost-flow mode builds its graph without hold edges and caps every
// keeper's skew; a later router call on the kept graph models the hold edges again and drops the
// caps, as a graph built for it from scratch does (before, it kept the min-cost-flow call's graph
// and predicted a better slack than a fresh graph).
TEST_F(RacadReuse, MinCostFlowCallLeavesNoTraceOnTheKeptGraph)
{
    FITTED_DESIGN d;
    prediction_test::fit_unbalanced_loop(d);
    ASSERT_FALSE(HasFatalFailure());
    set_option("RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", "1");
    s_racad_router_call_count = 0;
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    auto call = [&](RTM_RACAD_RETIMING_PREDICTION &q, bool router) {
        q.load_options(router);
        q.perform_retiming_prediction();
        q.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        return edges_per_type(*q.get_constraint_graph());
    };
    const std::vector<int> placer = call(p, false);
    EXPECT_GT(placer[EDGE_TDB_CG_TIMING_SHORT_PATH] + placer[EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE], 0);
    const std::vector<int> mcf = call(p, true);
    EXPECT_TRUE(p.is_mcf_mode_call());
    EXPECT_EQ(mcf[EDGE_TDB_CG_TIMING_SHORT_PATH] + mcf[EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE], 0);
    EXPECT_GT(mcf[EDGE_TDB_CG_BOUNDED], 0);
    const RTM_TDB_CG_ADAPTER *kept = p.get_constraint_graph();
    const std::vector<int> later = call(p, true);
    EXPECT_FALSE(p.is_mcf_mode_call());
    EXPECT_NE(p.get_constraint_graph(), kept); // built anew: the hold edges were missing
    EXPECT_EQ(later, placer);
    const auto skews = p.get_prev_clock_skews();
    const RTM_SLACK_VEC targets = p.get_final_targets();

    // The same graph kept once more drops nothing further; a fresh object's later router call
    // agrees.
    kept = p.get_constraint_graph();
    EXPECT_EQ(call(p, true), placer);
    EXPECT_EQ(p.get_constraint_graph(), kept);
    s_racad_router_call_count = 1;
    RTM_RACAD_RETIMING_PREDICTION fresh(d.facade.get(), false, false);
    fresh.set_tdb_netlist_for_call(d.tdb);
    EXPECT_EQ(call(fresh, true), later);
    EXPECT_TRUE(fresh.get_prev_clock_skews() == skews);
    EXPECT_EQ(fresh.get_final_targets()[0].m_value, targets[0].m_value);
}

// On the family's defaults (FM: the first router call allocates slack by min-cost flow; ND: it
// holds the keepers failing hold), on FM with slack balancing, and on ND with the restriction data
// kept for the router, the first router call in min-cost-flow mode and the router-only holds given
// up in the second.
TEST_F(RacadReuse, KeptGraphPredictsWhatAFreshGraphPredictsInEveryCall)
{
    const auto designs = vexel_test::benchmark_designs();
    if (designs.empty())
        GTEST_SKIP() << "no benchmark designs";
    struct SETTINGS
    {
        int family;
        const char *name;
        std::vector<std::pair<const char *, const char *>> options;
        uintmax_t max_blif_bytes = UINTMAX_MAX; // larger designs skip these settings
    };
    const std::vector<SETTINGS> settings = {
        {DEV_FAMILY_FM, "fm", {}},
        // Each balancing iteration is a full timing analysis: a short run, and not on the largest
        // designs (a minute and more each).
        {DEV_FAMILY_FM,
         "fm, balanced",
         {{"RTM_RACAD_BALANCE_AT_SLACK_TARGET", "1"}, {"RTM_RACAD_BALANCE_MAX_ITERATION", "20"}},
         50000},
        {DEV_FAMILY_ND, "nd", {}},
        {DEV_FAMILY_ND,
         "nd, restrictions kept for the router",
         {{"RTM_RACAD_REBUILD_DT_DATA_FOR_ROUTER", "0"},
          {"RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", "1"},
          {"RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_SA_ONLY", "1"}}}};
    const char *only = std::getenv("VEXEL_TEST_ONLY_DESIGN"); // one design while looking into it
    for (const auto &blif : designs) {
        if (only != nullptr && blif.stem().string() != only)
            continue;
        for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
            FITTED_DESIGN d;
            d.import_file(blif).fit(family, false).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
            if (::testing::Test::HasFatalFailure())
                return;
            const std::vector<int32_t> before = edge_slacks(*d.tdb);
            for (const SETTINGS &st : settings) {
                if (st.family != family || std::filesystem::file_size(blif) > st.max_blif_bytes)
                    continue;
                SCOPED_TRACE(blif.stem().string() + " " + st.name);
                const std::map<std::string, std::string> saved = cfg_get_all_values();
                for (const auto &[key, value] : st.options)
                    cfg_set_value(key, value);
                set_option("RTM_RACAD_ALWAYS_REBUILD_DUAL_GRAPH", "0");
                const std::vector<CALL_RESULT> kept = compile_calls(d);
                set_option("RTM_RACAD_ALWAYS_REBUILD_DUAL_GRAPH", "1");
                const std::vector<CALL_RESULT> fresh = compile_calls(d);
                ASSERT_EQ(kept.size(), fresh.size());
                for (size_t c = 0; c < kept.size(); ++c) {
                    SCOPED_TRACE("call " + std::to_string(c + 1));
                    EXPECT_EQ(kept[c].targets, fresh[c].targets);
                    EXPECT_EQ(kept[c].predicted, fresh[c].predicted);
                    EXPECT_TRUE(kept[c].skews == fresh[c].skews);
                    EXPECT_EQ(kept[c].balancing_iterations, fresh[c].balancing_iterations);
                    // The balanced settings balance in every call.
                    if (std::string(st.name).find("balanced") != std::string::npos) {
                        EXPECT_GE(kept[c].balancing_iterations, 3);
                    }
                }
                EXPECT_EQ(edge_slacks(*d.tdb), before);
                cfg_restore_all_values(saved);
                rtm_cfg_refresh_all();
            }
        }
    }
}

} // namespace

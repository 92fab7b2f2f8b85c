// Continuous retiming of the prediction on fitted designs: the pipeline mode of condensing, the
// skew cap of min-cost-flow calls, the slack the applied skews achieve, and the JSON snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/support/cfg/cfg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

namespace {

using prediction_test::edge_slacks;

const char *s_sdc_10 = "create_clock -name clk -period 0.010 [get_ports clk]\n";

// Three registers in a row, each feeding only the next (two one-net register stages), after four
// LUTs and before one: retiming spreads the four LUTs over the row.
const char *s_register_row = R"(.model row
.inputs clk a b
.outputs y
.names a b n1
11 1
.names n1 b n2
10 1
.names n2 b n3
11 1
.names n3 b n4
10 1
.latch n4 p1 re clk 2
.latch p1 p2 re clk 2
.latch p2 p3 re clk 2
.names p3 b m1
10 1
.latch m1 q re clk 2
.names q y
1 1
.end
)";

class RacadContinuous : public ::testing::Test
{
protected:
    // 10 ps clocks over 1000 ps LUTs: the requirement floor is taken down to them (as in
    // prediction_test::RACAD_CALL_TEST).
    RacadContinuous() { cfg_set_value("RTM_MIN_ALLOWABLE_REQUIREMENT", "1"); }
    prediction_test::SAVED_CALL_COUNTERS m_counters;
    vexel_test::SCOPED_INI_VALUES m_ini;
};

// The small fixtures (fitted over routes, 10 ns clock) and up to `count` benchmarks below max_bytes
// (with their own constraints); an empty path stands for the fixture text given.
struct DESIGN
{
    const char *text = nullptr;
    std::filesystem::path blif;
};

std::vector<DESIGN> designs(std::initializer_list<const char *> texts, size_t count, std::uintmax_t max_bytes)
{
    std::vector<DESIGN> out;
    for (const char *t : texts)
        out.push_back({t, {}});
    std::vector<std::filesystem::path> b = vexel_test::benchmark_designs(max_bytes);
    if (b.size() > count)
        b.resize(count);
    for (auto &p : b)
        out.push_back({nullptr, p});
    return out;
}

void fit(vexel_test::FITTED_DESIGN &d, const DESIGN &x, bool unit_delays)
{
    if (x.text != nullptr)
        d.import_text(x.text).fit(DEV_FAMILY_FM, unit_delays).annotate(vexel_test::FITTED_DESIGN::ROUTES)
            .analyse(s_sdc_10);
    else
        d.import_file(x.blif).fit(DEV_FAMILY_FM, unit_delays).annotate(vexel_test::FITTED_DESIGN::ROUTES)
            .analyse_sdc_file();
}

std::string name_of(const DESIGN &x) { return x.text != nullptr ? std::string("fixture") : x.blif.stem().string(); }

// What one call leaves: targets, the skew of every clock edge, the graph's edge count.
struct CALL_RESULT
{
    std::vector<int32_t> targets;
    std::vector<uint8_t> enabled;
    std::map<int, int32_t> skews;
    size_t edges = 0;
};

CALL_RESULT result_of(const RTM_RACAD_RETIMING_PREDICTION &p)
{
    CALL_RESULT r;
    const RTM_SLACK_VEC &t = p.get_final_targets();
    for (uint32_t i = 0; i < t.size(); ++i) {
        r.targets.push_back(t[i].m_value);
        r.enabled.push_back(t.is_ct_enabled(i) ? 1 : 0);
    }
    for (const auto &[edge, v] : p.get_applied_clock_skews())
        if (v != 0)
            r.skews[edge->get_id()] = v;
    r.edges = p.get_constraint_graph() != nullptr ? p.get_constraint_graph()->get_edge_count() : 0;
    return r;
}

// The same skews, or (registers that nothing ties to the I/O float against the host node, and
// the search may settle them anywhere) the same skews plus one common offset, give or take the
// truncation of the scaling.
void expect_same_skews_but_offset(const std::map<int, int32_t> &a, const std::map<int, int32_t> &b)
{
    if (a == b)
        return;
    std::map<int, int32_t> all = a;
    all.insert(b.begin(), b.end());
    auto at = [](const std::map<int, int32_t> &m, int k) {
        const auto it = m.find(k);
        return it == m.end() ? 0 : it->second;
    };
    const int32_t offset = at(a, all.begin()->first) - at(b, all.begin()->first);
    for (const auto &[edge, v] : all) {
        (void)v;
        EXPECT_LE(std::abs(at(a, edge) - at(b, edge) - offset), 1) << "clock edge " << edge;
    }
}

// Register-stage edges of a condensed graph: keeper to keeper, full period share, two absorbed
// timing edges that continue the first one's path to the destination keeper.
int count_register_stage_edges(const RTM_RACAD_RETIMING_PREDICTION &p)
{
    const RTM_TDB_CG_ADAPTER &g = prediction_test::unflipped_graph(p);
    const TDB_NETLIST &nl = *p.get_tdb_netlist();
    int stages = 0;
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const EDGE_TDB_CG &e = g.get_edge(i);
        if (e.get_type() != EDGE_TDB_CG_TIMING_LONG_PATH || e.get_adjustment_weight_period_factor() != FULL)
            continue;
        ++stages;
        const auto &list = g.get_compressed_edges(e);
        EXPECT_EQ(list.size(), 2u);
        if (list.size() != 2)
            continue;
        const TDB_EDGE *first = nl.get_live_edge(e.get_edge_id());
        const TDB_EDGE *mid = nl.get_live_edge(list[0]);
        const TDB_EDGE *last = nl.get_live_edge(list[1]);
        EXPECT_TRUE(first != nullptr && mid != nullptr && last != nullptr);
        if (first == nullptr || mid == nullptr || last == nullptr)
            continue;
        EXPECT_EQ(static_cast<uint32_t>(first->get_src_id()), e.get_src_node_id());
        EXPECT_EQ(first->get_dst_id(), mid->get_src_id());
        EXPECT_EQ(mid->get_dst_id(), last->get_src_id());
        EXPECT_EQ(static_cast<uint32_t>(last->get_dst_id()), e.get_dst_node_id());
        EXPECT_TRUE(nl.get_live_node(first->get_src_id())->is_keeper());
        EXPECT_TRUE(nl.get_live_node(last->get_dst_id())->is_keeper());
    }
    return stages;
}

// The pipeline mode turns every one-net register stage into one keeper-to-keeper edge and leaves
// the prediction as it was: the same targets and skews as condensing without it, in a placer call
// and in a reusing router call whose delays were refreshed from the netlist (merged edges weighed
// anew from their lists); under unit and default delays. The router call runs without the
// min-cost-flow stage of the FM family: the stage starts from the all-transfer search's solution
// of the graph at hand, and its optimum of least total skew need not be one solution.
TEST_F(RacadContinuous, PipelineCondensingMergesRegisterStagesAndKeepsThePrediction)
{
    int stages = 0, compared = 0;
    for (bool unit : {true, false}) {
        for (const DESIGN &x : designs({s_register_row, prediction_test::s_unbalanced_loop}, unit ? 8 : 3, 20000)) {
            SCOPED_TRACE(name_of(x) + (unit ? " unit" : " default"));
            vexel_test::FITTED_DESIGN d;
            fit(d, x, unit);
            ASSERT_FALSE(HasFatalFailure());
            const std::vector<int32_t> before = edge_slacks(*d.tdb);
            std::vector<CALL_RESULT> results[2];
            for (int pipeline = 0; pipeline < 2; ++pipeline) {
                vexel_test::SCOPED_INI_VALUES ini;
                cfg_set_value("RTM_RACAD_MERGE_SIMPLE_PIPELINE_EDGES", pipeline ? "on" : "off");
                cfg_set_value("RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", "off");
                s_racad_router_call_count = 0;
                RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
                p.set_tdb_netlist_for_call(d.tdb);
                p.perform_retiming_prediction();
                results[pipeline].push_back(result_of(p));
                if (pipeline && p.get_constraint_graph() != nullptr)
                    stages += count_register_stage_edges(p);
                p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
                p.load_options(true);
                p.perform_retiming_prediction();
                results[pipeline].push_back(result_of(p));
                p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
                EXPECT_EQ(edge_slacks(*d.tdb), before);
            }
            for (size_t c = 0; c < results[0].size(); ++c) {
                SCOPED_TRACE("call " + std::to_string(c));
                EXPECT_EQ(results[1][c].targets, results[0][c].targets);
                EXPECT_EQ(results[1][c].enabled, results[0][c].enabled);
                expect_same_skews_but_offset(results[1][c].skews, results[0][c].skews);
                EXPECT_LE(results[1][c].edges, results[0][c].edges);
            }
            if (x.text == s_register_row) {
                EXPECT_LT(results[1][0].edges, results[0][0].edges);
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, vexel_test::benchmark_designs().empty() ? 2 : 4);
    EXPECT_GE(stages, 2); // at least the register row's two stages
}

// Min-cost-flow calls cap every keeper's skew at RTM_RACAD_SKEW_CAP with two bounding edges to the
// host node, once per kept graph; placer calls and a zero cap add none. The applied skews stay
// within the cap, and removing them restores every slack.
TEST_F(RacadContinuous, MinCostFlowCallsCapTheSkewsOnce)
{
    int capped = 0;
    for (const char *cap : {"150", "0"}) {
        for (const DESIGN &x : designs({prediction_test::s_unbalanced_loop}, 2, 12000)) {
            SCOPED_TRACE(name_of(x) + " cap " + cap);
            vexel_test::SCOPED_INI_VALUES ini;
            cfg_set_value("RTM_RACAD_RUN_MCF_RACAD_SOLVER", "1");
            cfg_set_value("RTM_RACAD_SKEW_CAP", cap);
            vexel_test::FITTED_DESIGN d;
            fit(d, x, false);
            ASSERT_FALSE(HasFatalFailure());
            const std::vector<int32_t> before = edge_slacks(*d.tdb);
            s_racad_router_call_count = 0;
            RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
            p.set_tdb_netlist_for_call(d.tdb);
            auto bounding_edges = [&] {
                size_t n = 0;
                const RTM_TDB_CG_ADAPTER *g = p.get_constraint_graph();
                for (size_t i = 0; g != nullptr && i < g->get_edge_count(); ++i)
                    n += g->get_edge(i).get_type() == EDGE_TDB_CG_BOUNDED ? 1 : 0;
                return n;
            };
            p.perform_retiming_prediction(); // placer call
            EXPECT_EQ(p.get_skew_bound_edges_added(), 0u);
            EXPECT_EQ(bounding_edges(), 0u);
            p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
            size_t first = 0;
            for (int router_call = 1; router_call <= 2; ++router_call) {
                p.load_options(true);
                p.perform_retiming_prediction();
                const size_t added = p.get_skew_bound_edges_added();
                if (std::string(cap) == "0") {
                    EXPECT_EQ(added, 0u);
                    EXPECT_EQ(bounding_edges(), 0u);
                } else if (router_call == 1) {
                    first = added;
                    EXPECT_GT(added, 0u);
                    EXPECT_EQ(added % 2, 0u);
                    EXPECT_EQ(bounding_edges(), added);
                    ++capped;
                } else {
                    EXPECT_EQ(added, 0u); // the kept graph has its caps
                    EXPECT_EQ(bounding_edges(), first);
                }
                if (std::string(cap) != "0") {
                    for (const auto &[edge, v] : p.get_applied_clock_skews())
                        EXPECT_LE(std::abs(v), 150) << "clock edge " << edge->get_id();
                }
                p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
                EXPECT_EQ(edge_slacks(*d.tdb), before);
            }
        }
    }
    EXPECT_GT(capped, 0);
}

// With storing on, the predicted slack of a call is the worst slack the host's own analysis finds
// with the call's skews applied; the check of the achieved slacks alone changes nothing; the next
// option load turns storing off again.
TEST_F(RacadContinuous, StoredSlacksAreWhatTheSkewsAchieve)
{
    int checked = 0;
    for (const DESIGN &x : designs({prediction_test::s_unbalanced_loop, s_register_row}, 4, 12000)) {
        SCOPED_TRACE(name_of(x));
        vexel_test::FITTED_DESIGN d;
        fit(d, x, false);
        ASSERT_FALSE(HasFatalFailure());
        s_racad_router_call_count = 0;
        RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
        p.set_tdb_netlist_for_call(d.tdb);
        p.perform_retiming_prediction();
        std::vector<int32_t> plain;
        p.get_predicted_wc_slacks(plain);
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        {
            vexel_test::SCOPED_INI_VALUES ini;
            cfg_set_value("RTM_RACAD_CHECK_FINAL_ACHIEVED_SLACK", "on");
            p.perform_retiming_prediction();
            std::vector<int32_t> checked_only;
            p.get_predicted_wc_slacks(checked_only);
            EXPECT_EQ(checked_only, plain);
            p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        }
        p.set_store_wc_slacks(true);
        p.perform_retiming_prediction();
        std::vector<int32_t> stored;
        p.get_predicted_wc_slacks(stored);
        std::vector<std::vector<std::pair<int, int>>> clocks;
        p.get_super_ct_clocks(clocks);
        if (clocks.size() == 1 && !p.get_applied_clock_skews().empty()) {
            const std::vector<int32_t> now = edge_slacks(*d.tdb);
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0], *std::min_element(now.begin(), now.end()));
            ++checked;
        }
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        p.load_options(false);
        p.perform_retiming_prediction();
        std::vector<int32_t> again;
        p.get_predicted_wc_slacks(again);
        EXPECT_EQ(again, plain);
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    }
    EXPECT_GT(checked, 0);
}

// The snapshot is written in the call RTM_RACAD_DUMP_ITERATON_SNAPSHOT names (0: the first router
// call), with its four members in order; otherwise only a forced dump writes "debug_dump.json".
TEST_F(RacadContinuous, SnapshotInTheCallItNames)
{
    vexel_test::SCOPED_WORKING_DIR wd(vexel_test::scratch_dir());
    vexel_test::FITTED_DESIGN d;
    fit(d, {prediction_test::s_unbalanced_loop, {}}, false);
    ASSERT_FALSE(HasFatalFailure());
    s_racad_router_call_count = 0;
    s_racad_call_count = 0;
    cfg_set_value("RTM_RACAD_DUMP_ITERATON_SNAPSHOT", "2");
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    for (int call = 1; call <= 3; ++call) {
        p.perform_retiming_prediction();
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    }
    EXPECT_FALSE(std::filesystem::exists("racad_snapshot_iter1.json"));
    EXPECT_FALSE(std::filesystem::exists("racad_snapshot_iter3.json"));
    ASSERT_TRUE(std::filesystem::exists("racad_snapshot_iter2.json"));
    std::ifstream in("racad_snapshot_iter2.json");
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(in);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"domain_info", "tdb_info", "racad_cg", "wc_slack_per_sct"}));
    const RTM_SLACK_VEC &wc = p.get_wc_slack_per_super_ct();
    ASSERT_EQ(j["wc_slack_per_sct"].size(), wc.size());
    EXPECT_EQ(j["domain_info"]["num_sct"], wc.size());
    for (uint32_t i = 0; i < wc.size(); ++i) {
        EXPECT_EQ(j["wc_slack_per_sct"][i]["sct"], i);
        EXPECT_EQ(j["wc_slack_per_sct"][i]["abs_slack"], wc[i].m_value);
        EXPECT_EQ(j["wc_slack_per_sct"][i]["req"], wc[i].m_divisor);
    }
    EXPECT_EQ(j["tdb_info"]["num_tdb_nodes"], d.tdb->get_node_count());
    int keepers = 0;
    for (const auto &n : j["tdb_info"]["tdb_nodes_data"])
        if (n.contains("is_keeper")) {
            EXPECT_TRUE(d.tdb->get_live_node(n["node_id"].get<int>())->is_keeper());
            ++keepers;
        }
    EXPECT_GT(keepers, 0);
    EXPECT_FALSE(j["tdb_info"]["tdb_edges_data"].empty());

    EXPECT_FALSE(p.dump_json_snapshot(false));
    EXPECT_FALSE(std::filesystem::exists("debug_dump.json"));
    EXPECT_TRUE(p.dump_json_snapshot(true));
    EXPECT_TRUE(std::filesystem::exists("debug_dump.json"));

    // 0: the first router call, named after its call number.
    cfg_set_value("RTM_RACAD_DUMP_ITERATON_SNAPSHOT", "0");
    RTM_RACAD_RETIMING_PREDICTION q(d.facade.get(), false, false);
    q.set_tdb_netlist_for_call(d.tdb);
    s_racad_call_count = 3;
    q.perform_retiming_prediction(); // placer call 4
    q.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    q.load_options(true);
    q.perform_retiming_prediction(); // call 5, the first router call
    q.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_FALSE(std::filesystem::exists("racad_snapshot_iter4.json"));
    EXPECT_TRUE(std::filesystem::exists("racad_snapshot_iter5.json"));
}

} // namespace

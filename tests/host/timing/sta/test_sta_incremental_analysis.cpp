// The timer's analysis brought up to date from the previous one after edits recorded in
// incremental mode, computed both ways: every result (and the constraints' name index) against a
// full analysis of the same netlist, on the small clock designs edited by hand, and in retimes of
// benchmark designs with the timer's own checks on (every incremental analysis beside a full one,
// every name index beside a walk of every node).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "tests/host/timing/sta/sta_test_design.h"
#include "tests/tools/retime/retime_run.h"

using namespace sta_test;

namespace {

// The timer's result for the analysis corners, and a full analysis of the same netlist beside it.
void expect_as_full_analysis(TDB_NETLIST *nl)
{
    STA_TIMER *timer = sta_get_db_mgr()->get_timer();
    const std::vector<int> corners = sta_get_db_mgr()->analysis_corners();
    std::shared_ptr<const STA_ANALYSIS_RESULT> res = timer->get_result(corners);
    ASSERT_TRUE(res) << timer->last_error();
    std::string error, what;
    std::shared_ptr<STA_ANALYSIS_RESULT> full = sta_run_analysis(*nl, tdc_get_constraints(), corners, error);
    ASSERT_TRUE(full) << error;
    EXPECT_EQ(full->incremental_corners, 0);
    EXPECT_TRUE(sta_same_analysis(*res, *full, what)) << what;
    // The constraints' name index, from the previous analysis's or not, is the walk's.
    ASSERT_TRUE(res->name_index && full->name_index);
    EXPECT_TRUE(*res->name_index == *full->name_index);
}

// The three-clock design analysed in both corners.
struct THREE_CLOCKS
{
    int fresh_state = (reset_timing_state(), 0);
    BUILDER b;
    DESIGN d;
    THREE_CLOCKS()
    {
        d = build_three_clock(b);
        sta_get_db_mgr()->set_analysis_corners({b.c0->get_index(), b.c1->get_index()},
                                               {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
        EXPECT_EQ(apply_sdc(d.sdc), 0);
    }
    ~THREE_CLOCKS() { reset_timing_state(); }
    TDB_EDGE *edge(const char *s, const char *t) { return b.get(s)->fanout_edges_find_edge_with_destination(b.get(t)); }
};

uint64_t incremental_analyses() { return sta_get_db_mgr()->get_timer()->incremental_analysis_count(); }

} // namespace

// Edits of every kind a retime makes, one round after the other inside incremental mode: each
// round's analysis starts from the previous one and equals a full analysis.
TEST(StaIncrementalAnalysis, EditsInIncrementalModeGiveTheFullAnalysis)
{
    THREE_CLOCKS t;
    BUILDER &b = t.b;
    STA_TIMER *timer = sta_get_db_mgr()->get_timer();
    STA_TIMER_ENGINE_INCREMENTAL_MODE inc;
    expect_as_full_analysis(b.nl); // the analysis the rounds start from
    struct ROUND
    {
        const char *what;
        std::function<void()> edit;
    };
    const std::vector<ROUND> rounds = {
        {"a data edge slower in one corner", [&] { t.edge("g2", "g3")->set_4_delays(4700, 3100, 4800, 3200, b.c0); }},
        {"a node inserted on an edge",
         [&] {
             b.comb("n1");
             b.data("g3", "n1", 100, 80);
             t.edge("g3", "g6")->swap_src_node(b.get("n1"));
         }},
        {"the node taken out again",
         [&] {
             t.edge("n1", "g6")->swap_src_node(b.get("g3"));
             b.nl->delete_node(b.get("n1"), true);
         }},
        {"a register moved forward across a gate",
         [&] {
             // g5 -> ra3 -> g7 -> rb2 becomes g5 -> g7 -> ra3 -> rb2.
             TDB_EDGE *in = t.edge("g5", "ra3"), *mid = t.edge("ra3", "g7"), *out = t.edge("g7", "rb2");
             in->swap_dst_node(b.get("g7"), TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
             mid->swap_dst_node(b.get("ra3"), TDB_EDGE_FANIN_TYPE_SYNCH);
             mid->swap_src_node(b.get("g7"));
             out->swap_src_node(b.get("ra3"));
         }},
        {"a clock edge slower", [&] { t.edge("bufa", "ra2")->set_4_delays(260, 200, 270, 210, b.c1); }},
        {"a register added on a clock edge already in use",
         [&] {
             b.reg("rn", 10, 5, 30);
             b.clock("bufa", "rn", 110, 100);
             t.edge("g6", "out1")->swap_dst_node(b.get("rn"), TDB_EDGE_FANIN_TYPE_SYNCH);
             b.data("rn", "out1", 50, 40);
         }},
        {"an edge turned negative unate", [&] { t.edge("g8", "g9")->set_unateness(CDB_UNATENESS_NEGATIVE); }},
        {"an edge deleted", [&] { b.nl->delete_edge(t.edge("rb2", "rc2")); }},
        {"a register's setup and clock-to-output times changed",
         [&] {
             b.get("rb1")->set_micro_delay(TDB_MICRO_TSU, 70, b.c1);
             b.get("ra2")->set_micro_delay(TDB_MICRO_TCO, 90, b.c0);
         }},
        {"the clock reaching a register later", [&] { t.edge("clk_b", "bufb")->set_4_delays(330, 300, 340, 310, b.c0); }},
    };
    for (const ROUND &r : rounds) {
        SCOPED_TRACE(r.what);
        const uint64_t before = incremental_analyses();
        r.edit();
        expect_as_full_analysis(b.nl);
        EXPECT_EQ(incremental_analyses(), before + 1);
        EXPECT_EQ(timer->last_result()->incremental_corners, 2);
    }
}

// Edits the analysis cannot start from the previous one for: it analyses the whole netlist, and
// the result is a full analysis's.
TEST(StaIncrementalAnalysis, AnalysesFromScratchWhereThePreviousOneCannotServe)
{
    struct CASE
    {
        const char *what;
        std::function<void(THREE_CLOCKS &, std::unique_ptr<STA_TIMER_ENGINE_INCREMENTAL_MODE> &)> edit;
    };
    const std::vector<CASE> cases = {
        {"an edit outside incremental mode",
         [](THREE_CLOCKS &t, std::unique_ptr<STA_TIMER_ENGINE_INCREMENTAL_MODE> &inc) {
             inc.reset();
             t.edge("g2", "g3")->set_4_delays(4700, 3100, 4800, 3200, t.b.c0);
             inc = std::make_unique<STA_TIMER_ENGINE_INCREMENTAL_MODE>();
             t.edge("g8", "g9")->set_4_delays(700, 600, 710, 610, t.b.c0);
         }},
        {"a register on the clock's other edge (a new launch and capture key)",
         [](THREE_CLOCKS &t, std::unique_ptr<STA_TIMER_ENGINE_INCREMENTAL_MODE> &) {
             t.b.reg("rf", 10, 5, 30);
             t.b.clock("bufa", "rf", 110, 100, CDB_UNATENESS_NEGATIVE);
             t.edge("g6", "out1")->swap_dst_node(t.b.get("rf"), TDB_EDGE_FANIN_TYPE_SYNCH);
             t.b.data("rf", "out1", 50, 40);
         }},
        {"the last register of a launch key gone",
         [](THREE_CLOCKS &t, std::unique_ptr<STA_TIMER_ENGINE_INCREMENTAL_MODE> &) {
             t.b.nl->delete_node(t.b.get("rbn"), true);
         }},
        {"constraints changed",
         [](THREE_CLOCKS &, std::unique_ptr<STA_TIMER_ENGINE_INCREMENTAL_MODE> &) {
             EXPECT_EQ(apply_sdc("set_clock_uncertainty -setup -from [get_clocks B] -to [get_clocks C] 0.04\n"), 0);
         }},
        {"a cell deleted (an edit no observer hears of)",
         [](THREE_CLOCKS &t, std::unique_ptr<STA_TIMER_ENGINE_INCREMENTAL_MODE> &) {
             t.b.nl->delete_cell(t.b.nl->create_cell(nullptr, -1, "spare"));
         }},
        {"a corner change",
         [](THREE_CLOCKS &t, std::unique_ptr<STA_TIMER_ENGINE_INCREMENTAL_MODE> &) {
             t.edge("g2", "g3")->set_4_delays(4700, 3100, 4800, 3200, t.b.c0);
             ASSERT_TRUE(t.b.nl->get_corner_manager().change_corner(t.b.c1));
         }},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        THREE_CLOCKS t;
        auto inc = std::make_unique<STA_TIMER_ENGINE_INCREMENTAL_MODE>();
        expect_as_full_analysis(t.b.nl);
        const uint64_t before = incremental_analyses();
        c.edit(t, inc);
        expect_as_full_analysis(t.b.nl);
        EXPECT_EQ(incremental_analyses(), before);
        EXPECT_EQ(sta_get_db_mgr()->get_timer()->last_result()->incremental_corners, 0);
        // The next edit inside incremental mode starts from that analysis again.
        t.edge("ra1", "g2")->set_4_delays(1600, 1200, 1610, 1210, t.b.c1);
        expect_as_full_analysis(t.b.nl);
        EXPECT_EQ(incremental_analyses(), before + 1);
    }
}

// The timer's check: an edit it was not told of (an edge cut in place) beside one it was told of
// makes the incremental analysis differ from the full one, and the check stops with an internal
// error.
TEST(StaIncrementalAnalysis, TheCheckStopsAtAnAnalysisThatDiffersFromTheFullOne)
{
    const std::map<std::string, std::string> ini = cfg_get_all_values();
    {
        THREE_CLOCKS t;
        STA_TIMER_ENGINE_INCREMENTAL_MODE inc;
        cfg_set_value("sta_verify_incremental_analysis", "on");
        expect_as_full_analysis(t.b.nl);
        t.edge("g2", "g3")->set_4_delays(4700, 3100, 4800, 3200, t.b.c0);
        expect_as_full_analysis(t.b.nl); // checked, and alike
        t.edge("g3", "ra2")->set_cut(true);
        t.edge("ra1", "g2")->set_4_delays(1600, 1200, 1610, 1210, t.b.c1);
        try {
            sta_get_db_mgr()->get_timer()->get_result(sta_get_db_mgr()->analysis_corners());
            ADD_FAILURE() << "no internal error";
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
            EXPECT_NE(std::string(e.what()).find("differs from the full one"), std::string::npos) << e.what();
        }
    }
    cfg_restore_all_values(ini);
}

// Retimes of fitted benchmarks whose registers move, under default delays on FM and unit delays on
// ND, with the timer's check on: every iteration's analysis starts from the previous one and
// equals a full analysis of the retimed netlist (the run would stop with an internal error).
TEST(StaIncrementalAnalysis, RetimesOfBenchmarksCheckEveryIncrementalAnalysis)
{
    if (!std::filesystem::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    struct RUN_CASE
    {
        const char *design;
        bool unit_delays;
    };
    for (const RUN_CASE c : {RUN_CASE{"ecc", false}, RUN_CASE{"s1196", false}, RUN_CASE{"diffeq", false},
                             RUN_CASE{"mult16a", true}, RUN_CASE{"s1423", true}, RUN_CASE{"diffeq", true}}) {
        SCOPED_TRACE(std::string(c.design) + (c.unit_delays ? " unit delays" : " default delays"));
        std::vector<std::string> args = {"retime",
                                         (vexel_test::benchmarks_dir() / (std::string(c.design) + ".blif")).string(),
                                         "--json", "--quiet", "-ini", "put_max_threads=2", "-ini",
                                         "sta_verify_incremental_analysis=on", "-ini", "sta_incremental_name_index=verify",
                                         "-ini", "msg_debug=sta:2"};
        if (c.unit_delays)
            args.insert(args.end(), {"--family", "nd", "--delays", "unit"});
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(vexel_test::scratch_dir(), args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Internal Error"), std::string::npos) << r.err;
        size_t incremental = 0;
        for (size_t at = r.err.find("timing analysis from the previous one"); at != std::string::npos;
             at = r.err.find("timing analysis from the previous one", at + 1))
            ++incremental;
        EXPECT_GT(incremental, 0u);
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_TRUE(j["netlist_changed"].get<bool>()) << "no register moved";
    }
}

// Constraints name nodes by their full names: a plain name, "INAME~NAME" for a buried node and
// "tdb_node:ID" for a node without a name. The clock sources the analysis finds are the nodes
// whose full name (put together for every node) is one the clocks name.
TEST(StaIncrementalAnalysis, ConstraintsFindNodesByEveryFormOfFullName)
{
    THREE_CLOCKS t;
    TDB_NODE *buried = t.b.nl->create_buried_node(TDB_BURIED_COMB, nullptr, -1, "inst", "bur");
    TDB_NODE *unnamed = t.b.nl->create_node("", 0, TDB_STA_TYPE_OUTPUT_TERM);
    const std::string unnamed_name = "tdb_node:" + std::to_string(unnamed->get_id());
    const std::vector<std::string> names = {"inst~bur", unnamed_name, "g4"};
    std::string sdc;
    for (size_t i = 0; i < names.size(); ++i)
        sdc += "create_clock -name K" + std::to_string(i) + " -period 3 [get_pins {" + names[i] + "}]\n";
    ASSERT_EQ(apply_sdc(sdc), 0);
    std::shared_ptr<const STA_ANALYSIS_RESULT> res =
        sta_get_db_mgr()->get_timer()->get_result(sta_get_db_mgr()->analysis_corners());
    ASSERT_TRUE(res);
    std::string s;
    int sources = 0;
    for (int i = 0; i < t.b.nl->get_node_count(); ++i)
        if (const TDB_NODE *nd = t.b.nl->get_live_node(i)) {
            nd->get_string_name(t.b.nl, s);
            const bool named = std::find(names.begin(), names.end(), s) != names.end();
            EXPECT_EQ(res->is_clock_source[i] != 0 && !res->clocks_of_source(i).empty() &&
                          tdc_get_constraints().clocks()[res->clocks_of_source(i).back()].name[0] == 'K',
                      named)
                << s;
            sources += named;
        }
    EXPECT_EQ(sources, 3);
    EXPECT_TRUE(res->is_clock_source[buried->get_id()]);
}

// Nodes the constraints name deleted and made again inside incremental mode (a deleted node's id
// serving a new node without a name, a second node of a name): the name index of each analysis
// comes from the previous one's (checked against a walk of every node) and finds the clock
// sources a full analysis finds.
TEST(StaIncrementalAnalysis, NameIndexFollowsNamedNodesDeletedAndMadeAgain)
{
    const std::map<std::string, std::string> ini = cfg_get_all_values();
    {
        THREE_CLOCKS t;
        BUILDER &b = t.b;
        TDB_NODE *buried = b.nl->create_buried_node(TDB_BURIED_COMB, nullptr, -1, "inst", "bur");
        const int unnamed_id = b.nl->create_node("", 0, TDB_STA_TYPE_OUTPUT_TERM)->get_id();
        b.nl->create_node("late", 0, TDB_STA_TYPE_OUTPUT_TERM);
        const std::string unnamed = "tdb_node:" + std::to_string(unnamed_id);
        const std::vector<std::string> names = {"inst~bur", unnamed, "late", "g4"};
        std::string sdc;
        for (size_t i = 0; i < names.size(); ++i)
            sdc += "create_clock -name K" + std::to_string(i) + " -period 3 [get_pins {" + names[i] + "}]\n";
        ASSERT_EQ(apply_sdc(sdc), 0);
        cfg_set_value("sta_incremental_name_index", "verify");
        STA_TIMER_ENGINE_INCREMENTAL_MODE inc;
        expect_as_full_analysis(b.nl);
        struct ROUND
        {
            const char *what;
            std::function<void()> edit;
            std::vector<std::string> sources; // the named nodes that are clock sources after it
        };
        const std::vector<ROUND> rounds = {
            {"the buried node deleted", [&] { b.nl->delete_node(buried, true); }, {unnamed, "late", "g4"}},
            {"the buried node made again",
             [&] { b.nl->create_buried_node(TDB_BURIED_COMB, nullptr, -1, "inst", "bur"); },
             {"inst~bur", unnamed, "late", "g4"}},
            {"the node without a name deleted", [&] { b.nl->delete_node(b.nl->get_node(unnamed_id), true); },
             {"inst~bur", "late", "g4"}},
            {"a new node without a name on its id",
             [&] { EXPECT_EQ(b.nl->create_node("", 0, TDB_STA_TYPE_OUTPUT_TERM)->get_id(), unnamed_id); },
             {"inst~bur", unnamed, "late", "g4"}},
            {"a second node of a name", [&] { b.nl->create_node("late", 0, TDB_STA_TYPE_OUTPUT_TERM); },
             {"inst~bur", unnamed, "late", "late", "g4"}},
        };
        for (const ROUND &r : rounds) {
            SCOPED_TRACE(r.what);
            r.edit();
            expect_as_full_analysis(b.nl);
            std::shared_ptr<const STA_ANALYSIS_RESULT> res = sta_get_db_mgr()->get_timer()->last_result();
            std::vector<std::string> sources;
            std::string s;
            for (int i = 0; i < b.nl->get_node_count(); ++i)
                if (const TDB_NODE *nd = b.nl->get_live_node(i); nd && res->is_clock_source[i]) {
                    nd->get_string_name(b.nl, s);
                    if (std::find(names.begin(), names.end(), s) != names.end())
                        sources.push_back(s);
                }
            std::vector<std::string> want = r.sources;
            std::sort(sources.begin(), sources.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(sources, want);
        }
    }
    cfg_restore_all_values(ini);
}

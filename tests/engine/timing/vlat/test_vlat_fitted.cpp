// The variable-latency analysis on fitted designs timed by the host: latency-insensitive false
// paths between two clocks turn the crossing into dead ends, the serial and the parallel run give
// the same sets, the host-based and the engine-based view agree, and the real benchmark designs
// go through both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "host/design/cdb/cdb_constants.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "tests/engine/timing/vlat/vlat_hand_netlist.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using namespace vlat_test;

namespace {

// qa (clock ca) feeds qb (clock cb) through one LUT; qa0 -> qa and qb -> qb2 are timed within
// their clocks, so qa is a boundary on its output side and qb on its input side.
const char *s_crossing = R"(.model crossing
.inputs ca cb a
.outputs y
.latch a qa0 re ca 0
.latch qa0 qa re ca 0
.names qa n1
0 1
.latch n1 qb re cb 0
.latch qb qb2 re cb 0
.names qb2 y
1 1
.end
)";

// The two clocks and one exception between them.
std::string clocks_and(const char *exception)
{
    std::string sdc = "create_clock -name ca -period 2 [get_ports ca]\ncreate_clock -name cb -period 3 [get_ports cb]\n";
    sdc.append(exception);
    return sdc;
}

// The sets of one analysis as host node and edge ids (so that views compare).
struct SETS
{
    std::set<int> in, out, traversed, skipped;
    bool operator==(const SETS &o) const
    {
        return in == o.in && out == o.out && traversed == o.traversed && skipped == o.skipped;
    }
};

SETS host_ids(const RTM_VARIABLE_LATENCY &vlat, const RTM_RNL_NETLIST &view)
{
    SETS s;
    auto nodes = [&](const ZTL_HASH_SET_LITE<uint32_t> &set, std::set<int> &out) {
        for (uint32_t id : set)
            out.insert(view.get_tdb_node(view.get_node(static_cast<int>(id)))->get_id());
    };
    nodes(vlat.get_vlat_in_nodes(), s.in);
    nodes(vlat.get_vlat_out_nodes(), s.out);
    nodes(vlat.get_traversed_nodes(), s.traversed);
    for (uint32_t id : vlat.get_skipped_edges())
        s.skipped.insert(view.get_tdb_edge(view.get_edge(static_cast<int>(id)))->get_id());
    return s;
}

// A design timed by the host and both views of its netlist (slot managers untyped).
struct TIMED : vexel_test::FITTED_DESIGN
{
    // Fits a design text, annotates and times it under the given constraints.
    void time(const char *design, const std::string &sdc) { import_text(design).fit().annotate(ESTIMATES).analyse(sdc); }
    // The engine netlist and both views.
    void views() { mirror().make_host_side().make_engine_side(); }
    // The analysis on one view, with all threads or with one.
    SETS run(bool engine, bool serial) const
    {
        const RTM_HIPI_SLOT_MGR *mgr = engine ? this->engine.mgr.get() : host.mgr.get();
        RTM_SKIP skip(nullptr, mgr, false, false);
        std::unique_ptr<tbb::global_control> one;
        if (serial)
            one = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
        RTM_VARIABLE_LATENCY vlat(&skip, mgr, corners.get());
        return host_ids(vlat, *mgr->get_rnl_netlist());
    }
};

// The untimed edges leaving qa and entering qb.
std::set<int> crossing_edges(const vexel_test::FITTED_DESIGN &d)
{
    std::set<int> out;
    TDB_NETLIST *tdb = d.tdb;
    TDB_NODE *qa = d.reg("qa"), *qb = d.reg("qb");
    for (int id = 0; id < tdb->get_edge_count(); ++id) {
        TDB_EDGE *e = tdb->get_live_edge(id);
        if (e && e->get_wc_slack() == TDB_NO_SLACK &&
            (e->get_src_node() == qa || (e->get_dst_node() == qb && e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_SYNCH)))
            out.insert(id);
    }
    return out;
}

} // namespace

// The crossing from ca to cb is a dead end on both sides only when the false path is declared
// latency-insensitive and the engine is asked to honour that.
TEST(VlatFitted, LatencyInsensitiveFalsePathsAreDeadEnds)
{
    OPTION_GUARD guard;
    struct CASE
    {
        const char *what;
        const char *exception;
        bool support;
        bool dead;
    };
    const CASE cases[] = {
        {"latency-insensitive, supported", "set_false_path -latency_insensitive -from [get_clocks ca] -to [get_clocks cb]\n",
         true, true},
        {"latency-insensitive, not supported",
         "set_false_path -latency_insensitive -from [get_clocks ca] -to [get_clocks cb]\n", false, false},
        {"plain false path, supported", "set_false_path -from [get_clocks ca] -to [get_clocks cb]\n", true, false},
    };
    std::vector<uint64_t> by_zero;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        RTM_CFG::RTM_SUPPORT_LATENCY_INSENSITIVE_FALSE_PATH.set_value(c.support);
        reset_rtm_statistics();
        TIMED v;
        v.time(s_crossing, clocks_and(c.exception));
        ASSERT_FALSE(v.failed());
        const std::set<int> crossing = crossing_edges(v);
        ASSERT_EQ(crossing.size(), 2u); // one out of qa, one into qb
        v.classify_sides();
        const SETS host = v.run(false, false);
        std::set<int> dead_crossing;
        std::set_intersection(host.skipped.begin(), host.skipped.end(), crossing.begin(), crossing.end(),
                              std::inserter(dead_crossing, dead_crossing.end()));
        EXPECT_EQ(dead_crossing, c.dead ? crossing : std::set<int>{});
        // The crossing edges are the only live ends behind qa and qb, so nothing else is dead.
        EXPECT_EQ(host.skipped, dead_crossing);
        // Searches that found no slot: when live, qa and qb search (and find none, the view has
        // no routing-register slots); when dead they search nothing.
        by_zero.push_back(extension_counters()[0]);
        EXPECT_EQ(v.run(true, false), host);
    }
    EXPECT_EQ(by_zero[0] + 2, by_zero[1]);
    EXPECT_EQ(by_zero[1], by_zero[2]);
}

// The host answers the latency-insensitive questions per path group.
TEST(VlatFitted, HostLatencyInsensitiveQueries)
{
    TIMED d;
    d.time(s_crossing, clocks_and("set_false_path -latency_insensitive -from [get_clocks ca] -to [get_clocks cb]\n"));
    ASSERT_FALSE(d.failed());
    TDB_NETLIST *tdb = d.tdb;
    EXPECT_NE(tdc_get_constraints().to_sdc().find("set_false_path -latency_insensitive"), std::string::npos);
    struct CB : STA_SLACK_CALCULATOR_CALLBACK_BASE
    {
        std::set<int> src;
        bool li = false, src_li = false, src_li_other = false;
        bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &) override { return true; }
        void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
        {
            src.insert(h.get_src_clock_id());
            li = li || h.is_latency_insensitive_false_path();
            src_li = src_li || h.is_src_node_latency_insensitive_false_path(0, {0});
            src_li_other = src_li_other || h.is_src_node_latency_insensitive_false_path(0, {1});
        }
    };
    STA_SLACK_CALCULATOR calc;
    calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, sta_get_current_tdb_corner());
    const int crossing = *crossing_edges(d).begin();
    CB cb;
    calc.iterate_over_edge_slacks(cb, tdb->get_live_edge(crossing));
    EXPECT_EQ(cb.src, (std::set<int>{0}));
    EXPECT_TRUE(cb.li);
    EXPECT_TRUE(cb.src_li);
    EXPECT_FALSE(cb.src_li_other);
    // The edge into qa0's successor is timed within ca: no such group.
    CB timed;
    TDB_NODE *qa = d.reg("qa");
    for (int id = 0; id < tdb->get_edge_count(); ++id)
        if (TDB_EDGE *e = tdb->get_live_edge(id); e && e->get_dst_node() == qa)
            calc.iterate_over_edge_slacks(timed, e);
    EXPECT_FALSE(timed.src.empty());
    EXPECT_FALSE(timed.li);
}

// Serial and parallel runs give identical sets, and both views agree, on the real designs in
// both the extended and the plain mode (the plain mode fills only the cut nodes).
TEST(VlatFitted, SerialAndParallelAgreeOnBenchmarks)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs();
    int with_vlat = 0;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        TIMED v;
        v.time_unfitted(path).classify_sides();
        ASSERT_FALSE(v.failed());
        RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS.set_value(true);
        const SETS parallel = v.run(false, false);
        EXPECT_EQ(v.run(false, true), parallel);
        EXPECT_EQ(v.run(true, false), parallel);
        with_vlat += !parallel.in.empty() || !parallel.out.empty();
        RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS.set_value(false);
        RTM_SKIP skip(nullptr, v.host.mgr.get(), false, false);
        RTM_VARIABLE_LATENCY plain(&skip, v.host.mgr.get(), v.corners.get());
        EXPECT_TRUE(plain.get_vlat_in_nodes().empty());
        EXPECT_TRUE(plain.get_skipped_edges().empty());
    }
    EXPECT_GT(with_vlat, 0);
}

// The same on the small crossing design with the slot kinds of the device (always runs).
TEST(VlatFitted, SerialAndParallelAgreeOnAFittedDesign)
{
    OPTION_GUARD guard;
    TIMED v;
    v.time(s_crossing, clocks_and("set_false_path -from [get_clocks ca] -to [get_clocks cb]\n"));
    // The engine netlist and the views without routing-graph access; the slot kinds from the device.
    v.views();
    v.make_dygr().make_capacity().type_slots();
    ASSERT_FALSE(v.failed());
    const SETS parallel = v.run(false, false);
    EXPECT_FALSE(parallel.out.empty());
    EXPECT_EQ(v.run(false, true), parallel);
    EXPECT_EQ(v.run(true, true), parallel);
}

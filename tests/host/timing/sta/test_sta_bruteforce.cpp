// The timing analysis against a brute-force enumeration of every path on hand-built netlists with
// two and three clocks, cross-clock paths, false paths, multicycles, uncertainty, I/O delays, an
// inverted clock and two corners.
#include <gtest/gtest.h>

#include "host/timing/sta/sta_db_mgr.h"
#include "tests/host/timing/sta/sta_test_design.h"

using namespace sta_test;

namespace {

// Checks the slack calculator and the full analysis against results derived independently. Each
// test resets the timing state, builds a small netlist with BUILDER and applies its SDC before any
// analysis runs, because the constraints name objects of that netlist. ORACLE then supplies the
// expected slacks per edge and node, while COLLECT and the recorder gather what the engine
// delivers through callbacks. The remaining tests fix expected values by hand, for the calls per
// path group and for a loop that must fail until it is cut. The text helpers only make mismatches
// readable.
std::string key_text(const KEY &k)
{
    return std::string(std::get<0>(k) ? "setup " : "hold ") + std::to_string(std::get<1>(k)) + "->" +
           std::to_string(std::get<2>(k)) + (std::get<3>(k) ? "f" : "r") + (std::get<4>(k) ? "f" : "r") + " req " +
           std::to_string(std::get<5>(k));
}

std::string slacks_text(const SLACKS &s)
{
    std::string out;
    for (auto &[k, v] : s)
        out += "  " + key_text(k) + " slack " + std::to_string(v) + "\n";
    return out;
}

struct DESIGN_CASE
{
    const char *name;
    DESIGN (*build)(BUILDER &);
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const DESIGN_CASE &c, std::ostream *os) { *os << c.name; }

class StaBruteForce : public ::testing::TestWithParam<DESIGN_CASE>
{
};

TEST_P(StaBruteForce, EverySlackPerEdgeNodeAndClockPairMatchesAllPaths)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = GetParam().build(b);
    std::string result;
    // A rejected constraint would leave both sides timing something other than the intended
    // design, so the test stops here and prints the command's error with the SDC.
    ASSERT_EQ(apply_sdc(d.sdc, &result), 0) << result << "\n" << d.sdc;

    // One corner at a time, then both together (the worst of the two per group).
    std::vector<std::vector<const TDB_CORNER *>> corner_sets = {{b.c0}, {b.c1}, {b.c0, b.c1}};
    for (auto &corners : corner_sets) {
        ORACLE ref(*b.nl, d, corners);
        STA_SLACK_CALCULATOR calc;
        ASSERT_TRUE(calc.set_analysis_types(STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, corners, true))
            << sta_get_db_mgr()->get_timer()->last_error();
        int timed_edges = 0;
        for (int i = 0; i < b.nl->get_edge_count(); ++i) {
            TDB_EDGE *e = b.nl->get_live_edge(i);
            COLLECT got;
            calc.iterate_over_edge_slacks(got, e);
            // An edge the reference has no path through expects an empty set, so a slack the
            // calculator delivers there is a failure too, not just a missing or different one.
            SLACKS want = ref.edge.count(i) ? ref.edge[i] : SLACKS{};
            timed_edges += want.empty() ? 0 : 1;
            EXPECT_EQ(got.slacks, want) << "edge " << e->get_src_node()->get_name() << " -> "
                                        << e->get_dst_node()->get_name() << " corners " << corners.size()
                                        << "\ngot:\n" << slacks_text(got.slacks) << "want:\n" << slacks_text(want);
        }
        // Two empty sets compare equal, so this floor, applied to each corner set, keeps the loop
        // from passing on a netlist where nothing was timed.
        EXPECT_GE(timed_edges, 12) << "most data edges are timed";
        for (int i = 0; i < b.nl->get_node_count(); ++i) {
            TDB_NODE *n = b.nl->get_live_node(i);
            COLLECT got;
            calc.iterate_over_node_slacks(got, n, false, true);
            SLACKS want = ref.node.count(i) ? ref.node[i] : SLACKS{};
            EXPECT_EQ(got.slacks, want) << "node " << n->get_name() << "\ngot:\n"
                                        << slacks_text(got.slacks) << "want:\n" << slacks_text(want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, StaBruteForce,
                         ::testing::Values(DESIGN_CASE{"TwoClocks", build_two_clock},
                                           DESIGN_CASE{"ThreeClocks", build_three_clock}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StaCallbacks, OneCallPerPathGroupWithItsRequirement)
{
    // g2 lies on A -> A paths (multicycle 2 for ra1 -> ra2, plain to out1) and on A -> B paths.
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_two_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    STA_SLACK_CALCULATOR calc;
    ASSERT_TRUE(calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, std::vector<const TDB_CORNER *>{b.c0}));
    COLLECT got;
    calc.iterate_over_node_slacks(got, b.get("g2"));
    // Sorting makes the comparison independent of delivery order but keeps duplicates, so a group
    // delivered twice would give four entries against the three expected.
    std::sort(got.calls.begin(), got.calls.end());
    // A is clock 0 (10 ns), B clock 1 (8 ns): A -> A 10 ns, A -> A multicycle 20 ns, A -> B 2 ns
    // (launch at 30 ns, capture at 32 ns).
    std::vector<std::tuple<int, int, int32_t, bool>> want = {{0, 0, 10000, true}, {0, 0, 20000, true}, {0, 1, 2000, true}};
    EXPECT_EQ(got.calls, want);

    // The false path B -> A is not delivered; accept_slack sees it and can look.
    struct SEE_ALL : STA_SLACK_CALCULATOR_CALLBACK_BASE
    {
        int false_paths = 0;
        // Counts and then defers to the base class, so what is accepted stays as it would be
        // without the override.
        bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
        {
            false_paths += h.is_false_path_constraint() ? 1 : 0;
            return STA_SLACK_CALCULATOR_CALLBACK_BASE::accept_slack(h);
        }
    } see;
    calc.iterate_over_node_slacks(see, b.get("g5"));
    EXPECT_EQ(see.false_paths, 1);
    // rbn only captures, from rb1: its node slack is that of its one data edge.
    TDB_EDGE *into_rbn = *b.get("rbn")->begin_synch_edges();
    EXPECT_EQ(calc.get_slack_for_node(b.get("rbn")), calc.get_slack_for_edge(into_rbn));
    // The equality above would also hold if both values were merely the "no slack" limit; this
    // demands a really timed edge.
    EXPECT_LT(calc.get_slack_for_edge(into_rbn), STA_MAX_SLACK);
}

// Groups the per-edge callbacks by sub-domain. Edge slacks carry no domain of their own:
// on_tdc_edge gathers them in edge_slack, and the call that closes the sub-domain supplies the
// clocks, requirement and type under which they are filed.
struct TDC_RECORDER : TDC_ACCESSORIES_CALLBACK_INTERFACE
{
    int before = 0, after = 0;
    std::map<int, int32_t> edge_slack; // within the current sub-domain
    std::vector<std::tuple<int, int, int32_t, int>> domains;
    std::map<std::tuple<int, int, int32_t, int>, std::map<int, int32_t>> per_domain;
    void before_tdc_timing_analysis(TDB_NETLIST *) override { ++before; }
    void after_tdc_timing_analysis() override { ++after; }
    void on_tdc_edge(int32_t slack, TDB_EDGE *e) override { edge_slack[e->get_id()] = slack; }
    void after_tdc_sub_domain_analysis(int32_t req, int32_t, int type, int, int32_t, int, int, int, int src,
                                       int dst) override
    {
        domains.emplace_back(src, dst, req, type);
        // The same clocks, requirement and type can be reported more than once, so results are
        // merged by minimum: an edge with 300 first and 120 later keeps 120.
        auto &m = per_domain[{src, dst, req, type}];
        for (auto &[e, s] : edge_slack)
            m[e] = m.count(e) ? std::min(m[e], s) : s;
        // Without this the edges of one sub-domain would be counted in the next as well.
        edge_slack.clear();
    }
};

TEST(StaFullAnalysis, WritesEdgeWorstSlacksAndFeedsSubDomains)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_three_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    sta_set_corners_for_analysis({b.c0->get_timing_model(), b.c1->get_timing_model()},
                                 {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    TDC_RECORDER rec;
    sta_set_tdc_callback_pointer(&rec);
    ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, true));
    sta_set_tdc_callback_pointer(nullptr);
    // One pair of calls brackets the whole run, even with two corners and both setup and hold
    // analysed.
    EXPECT_EQ(rec.before, 1);
    EXPECT_EQ(rec.after, 1);

    ORACLE ref(*b.nl, d, {b.c0, b.c1});
    std::map<std::tuple<int, int, int32_t>, std::map<int, int32_t>> want_domains;
    for (int i = 0; i < b.nl->get_edge_count(); ++i) {
        TDB_EDGE *e = b.nl->get_live_edge(i);
        // Stays at TDB_NO_SLACK for an edge without setup paths, which is also the value the
        // engine must leave on it. It is 64 bits wide to match the reference slacks in std::min.
        int64_t wc = TDB_NO_SLACK;
        for (auto &[k, s] : ref.edge[i])
            if (std::get<0>(k)) {
                wc = std::min(wc, s);
                // The key drops the rise and fall flags, so groups differing only in clock edge
                // fall together and the smaller slack wins, as in the recorder's merge.
                auto &m = want_domains[{std::get<1>(k), std::get<2>(k), std::get<5>(k)}];
                m[i] = m.count(i) ? std::min<int32_t>(m[i], s) : static_cast<int32_t>(s);
            }
        EXPECT_EQ(e->get_wc_slack(), wc) << e->get_src_node()->get_name() << " -> " << e->get_dst_node()->get_name();
    }
    // Hold sub-domains carry type 4 and the hold requirement; compare the setup ones.
    std::map<std::tuple<int, int, int32_t>, std::map<int, int32_t>> setup_domains;
    // Sub-domains without edges are skipped because the expected map only gains an entry when some
    // edge contributes a slack.
    for (auto &[k, m] : rec.per_domain)
        if (std::get<3>(k) == TDC_DOMAIN_TYPE_SETUP && !m.empty())
            setup_domains[{std::get<0>(k), std::get<1>(k), std::get<2>(k)}] = m;
    EXPECT_EQ(setup_domains, want_domains);
    // Hold slacks are not compared here; it is only checked that hold sub-domains are reported at
    // all.
    bool saw_hold = false;
    for (auto &t : rec.domains)
        saw_hold = saw_hold || std::get<3>(t) == TDC_DOMAIN_TYPE_HOLD;
    EXPECT_TRUE(saw_hold);
}

TEST(StaFullAnalysis, CombinationalLoopIsAFailureForTheCaller)
{
    reset_timing_state();
    BUILDER b;
    b.port("clk");
    b.reg("r1");
    b.reg("r2");
    b.comb("x");
    b.comb("y");
    b.clock("clk", "r1", 10, 10);
    b.clock("clk", "r2", 10, 10);
    b.data("r1", "x", 100, 100);
    b.data("x", "y", 100, 100);
    // Closes the cycle x -> y -> x; the handle is kept so the same edge can be cut later.
    TDB_EDGE *back = b.data("y", "x", 100, 100);
    b.data("y", "r2", 100, 100);
    ASSERT_EQ(apply_sdc("create_clock -name clk -period 1 [get_ports clk]"), 0);
    EXPECT_FALSE(sta_sx2_compute_slack_for_tdc(true, false));
    EXPECT_NE(sta_get_last_error().find("combinational loop"), std::string::npos) << sta_get_last_error();
    STA_SLACK_CALCULATOR calc;
    EXPECT_FALSE(calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, std::vector<const TDB_CORNER *>{b.c0}));
    // After a failed setup the calculator must offer no specs, so a caller cannot walk stale
    // results.
    EXPECT_FALSE(calc.relevant_specs());

    // Cutting the loop makes the analysis work: r1 -> x -> y -> r2 against 1 ns.
    back->set_cut(true);
    b.nl->set_edge_fanin_type(back, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB); // any edit bumps the stamp
    ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
    // Reuses the calculator that failed above, so it also shows that a failure does not stick once
    // the netlist can be analysed.
    ASSERT_TRUE(calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, std::vector<const TDB_CORNER *>{b.c0}));
    // Three data edges at 100 + 7 ps make 321 ps, and the equal 10 ps clock edges cancel, leaving
    // 679 ps of the 1000 ps period.
    EXPECT_EQ(calc.get_slack_for_node(b.get("r2")), 1000 - 321) << "falling transitions take 7 ps more per edge";
    // No path runs through a cut edge, so the full analysis leaves it without a slack.
    EXPECT_EQ(back->get_wc_slack(), TDB_NO_SLACK);
}

} // namespace

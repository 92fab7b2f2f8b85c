// Setup constraints of the first timing analysis on benchmark designs fitted with unit delays
// (every LUT 1000 ps, nothing else), checked against the classic minimum-period constraints of the
// design's LUT graph around its listed optimum period:
//   - the Bellman-Ford solve over the constraint graph built from the real analysis gives, period
//     by period, the answer of the classic constraints of the pairs whose lightest paths hold at
//     most one register: what the first analysis covers (the worst path of every end point, the
//     heuristic and the static walks, which pass at most one register); paths across two
//     registers show up in the analyses after a register has moved;
//   - it is feasible at and above the optimum period and infeasible just below it.
// s1423 is left out: its first analysis misses pairs whose paths end at or pass an I/O port (ports
// are fixed; the static walk neither starts nor ends at them). gcd reaches it only without the cap
// of heuristic constraints per source node (the capped pairs come in the later analyses).
// The constraint graph does not depend on the thread count.
#include <oneapi/tbb/global_control.h>

#include "ta_fixture.h"

namespace {

using namespace ta_test;

struct SETUP_RESULT
{
    std::vector<std::string> constraints;
    // Feasibility of the derived graph and of the reference per period 1..max_period.
    std::vector<bool> feasible;
    std::vector<bool> reference;     // every pair
    std::vector<bool> one_register;  // the pairs whose lightest paths hold at most one register
};

constexpr int32_t UNIT = 1000;

// The first analysis of a design with static setup constraints on; the solve at each period from
// first_period to last_period.
void run_design(const std::string &design, int first_period, int last_period, SETUP_RESULT &out,
                bool cap_heuristics = true)
{
    OPTION_GUARD guard;
    zero_site_register_timing();
    RTM_CFG::RTM_STATIC_SETUP_ENABLE.set_value(true);
    RTM_CFG::RTM_CAP_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE.set_value(cap_heuristics);
    const auto path = vexel_test::benchmarks_dir() / (design + ".blif");
    TA_DESIGN d;
    d.build_file(path, true);
    ASSERT_FALSE(d.fx.failed());
    auto ta = d.make_analysis();
    ASSERT_TRUE(ta->perform_timing_analysis(&d.node_map(), false, true, false, false)) << ta->get_last_error();
    out.constraints = constraint_texts(d.cg(), {RBF_EDGE::SETUP, RBF_EDGE::HEURISTIC_SETUP});

    const ls_test::LUT_GRAPH lg = ls_test::read_blif_lut_graph(path.string());
    ASSERT_TRUE(lg.error.empty()) << lg.error;
    std::vector<ls_test::WD_PAIR> pairs, near;
    ASSERT_TRUE(ls_test::compute_wd(lg, pairs, std::max(0, first_period - 1)));
    for (const ls_test::WD_PAIR &q : pairs)
        if (q.w <= 1)
            near.push_back(q);
    const ls_test::LS_PROBLEM ref = ls_test::build_ls_problem(lg, pairs);
    const ls_test::LS_PROBLEM ref_near = ls_test::build_ls_problem(lg, near);
    RTM_RETIMING_SOLUTION ref_sol(*ref.dual_graph), near_sol(*ref_near.dual_graph), sol(d.graph());
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> ref_solver(*ref.cg, &ref_sol), near_solver(*ref_near.cg, &near_sol);
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(d.cg(), &sol);
    for (int c = first_period; c <= last_period; ++c) {
        // A path of c LUTs meets a period of c units: slack at the 1000 ps clock >= 1000 - c * 1000.
        RTM_NEGATIVE_CYCLES cycles;
        out.feasible.push_back(
            solver.solve(RTM_SLACK_VEC(1, RTM_SLACK(UNIT - UNIT * c, UNIT)), cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
        const RTM_SLACK_VEC unit_target(1, RTM_SLACK(-c, 1));
        out.reference.push_back(ref_solver.solve(unit_target, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
        out.one_register.push_back(near_solver.solve(unit_target, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    }
}

int optimum_of(const std::string &design)
{
    const auto row = vexel_test::unit_delay_optimum_of(vexel_test::benchmarks_dir(), design);
    return row ? row->period : -1;
}

class TaSetupUnitDelay : public testing::TestWithParam<const char *>
{
};

void expect_feasible_exactly_from_the_optimum(const std::string &design, bool cap_heuristics)
{
    const int opt = optimum_of(design);
    ASSERT_GT(opt, 0) << design;
    const int first = std::max(1, opt - 1);
    SETUP_RESULT r;
    run_design(design, first, opt + 1, r, cap_heuristics);
    if (testing::Test::HasFatalFailure())
        return;
    ASSERT_FALSE(r.constraints.empty());
    for (int c = first; c <= opt + 1; ++c) {
        const size_t i = static_cast<size_t>(c - first);
        EXPECT_EQ(r.reference[i], c >= opt) << design << ": the reference at period " << c;
        EXPECT_EQ(r.feasible[i], r.one_register[i]) << design << ": period " << c;
        EXPECT_EQ(r.feasible[i], c >= opt) << design << ": period " << c;
    }
}

TEST_P(TaSetupUnitDelay, FeasibleExactlyFromTheOptimumPeriod)
{
    VEXEL_REQUIRE_BENCHMARKS();
    expect_feasible_exactly_from_the_optimum(GetParam(), true);
}

// ecc's LUT-input slots sit in blocks that hold no register: their clock delay comes from the
// nearest register of the clock's tree in the slot's clock region.
INSTANTIATE_TEST_SUITE_P(Small, TaSetupUnitDelay,
                         testing::Values("s27", "mult16b", "s382", "s344", "mult16a", "s641", "s713", "s820", "mm9a",
                                         "s1196", "s1238", "s1488", "ecc"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// gcd's first analysis holds every one-register pair once the heuristic constraints per source node
// are not capped.
TEST(TaSetupUnitDelayUncapped, GcdFeasibleExactlyFromTheOptimumPeriod)
{
    VEXEL_REQUIRE_BENCHMARKS();
    expect_feasible_exactly_from_the_optimum("gcd", false);
}

// One worker or eight: the same constraints and the same answers.
TEST(TaSetupUnitDelayThreads, SameConstraintsWithOneAndEightThreads)
{
    VEXEL_REQUIRE_BENCHMARKS();
    SETUP_RESULT one, eight;
    {
        oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism, 1);
        run_design("s641", 1, 7, one);
    }
    {
        oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism, 8);
        run_design("s641", 1, 7, eight);
    }
    ASSERT_FALSE(one.constraints.empty());
    EXPECT_EQ(one.constraints, eight.constraints);
    EXPECT_EQ(one.feasible, eight.feasible);
}

} // namespace

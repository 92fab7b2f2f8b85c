// The check of the min-cost-flow retimer on the classic minimum-period problems of the benchmark
// designs (unit delays, at the optimum period), shared by the fast and the slow test folders: starting from the Bellman-Ford solution it keeps the
// period, leaves no more registers than Bellman-Ford, and with register moves unpriced reaches
// exactly the fewest registers that LEMON's own min-cost flow finds for the same constraints;
// every solver and both thread budgets agree.
#pragma once

#include "host/support/put/put_processor_manager.h"
#include "config/rtm_cfg.h"
#include "tests/engine/flow_retimers/min_cost_flow/mcf_fixture.h"

namespace flowret_test {

inline PROBLEM take(ls_test::LS_PROBLEM &p)
{
    PROBLEM q;
    q.dual_graph = std::move(p.dual_graph);
    q.cg = std::move(p.cg);
    q.domain_mgr = std::move(p.domain_mgr);
    return q;
}

class McfBenchmarks : public MCF_TEST, public ::testing::WithParamInterface<const char *>
{
protected:
    // The design at its optimum period; false (and a failure) when it cannot be built.
    bool load(RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &bf)
    {
        LS_DESIGN d = build_ls_design(GetParam());
        if (!d.ok) {
            ADD_FAILURE() << "cannot build " << GetParam();
            return false;
        }
        targets = RTM_SLACK_VEC(1, RTM_SLACK(-d.period, 1));
        adopt(take(d.p));
        bf = RTM_RETIMING_SOLUTION(dg());
        if (!bellman_ford(cg(), targets, bf)) {
            ADD_FAILURE() << "Bellman-Ford finds no solution at the optimum period";
            return false;
        }
        return true;
    }

    // One global solve from the Bellman-Ford solution; the registers it leaves.
    int64_t solve(const RTM_SLACK_VEC &targets, const RTM_RETIMING_SOLUTION &bf, bool cost_scaling = false)
    {
        current().copy_from(bf);
        RETIMER_ARGS a;
        a.targets = targets;
        a.use_cost_scaling = cost_scaling;
        auto r = retimer(a);
        EXPECT_TRUE(r->retime());
        EXPECT_FALSE(r->aborted());
        const RBF_EDGE *violated = violated_constraint(cg(), targets, current());
        EXPECT_EQ(violated, nullptr) << (violated ? violated->to_string() : std::string());
        return registers(dg(), current());
    }
};

TEST_P(McfBenchmarks, FewestRegistersAtTheBellmanFordPeriod)
{
    VEXEL_REQUIRE_BENCHMARKS();
    RTM_SLACK_VEC targets;
    RTM_RETIMING_SOLUTION bf(RDG_INVALID_NODE_ID, 0);
    if (!load(targets, bf))
        return;
    const int64_t bf_registers = registers(dg(), bf);
    const int64_t fewest = lemon_min_registers(cg(), targets);
    ASSERT_GE(fewest, 0);
    ASSERT_LE(fewest, bf_registers);

    // Registers alone are priced: exactly the fewest, with every solver and thread budget.
    RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES.set_value(false);
    std::vector<int32_t> first;
    for (const int threads : {1, 8}) {
        PUT_SCOPED_PARALLEL_CLAIM claim(false, threads);
        for (const bool cost_scaling : {false, true}) {
            EXPECT_EQ(solve(targets, bf, cost_scaling), fewest) << "threads " << threads << " cs " << cost_scaling;
            if (first.empty()) {
                first = current().m_r;
            } else if (!cost_scaling) {
                EXPECT_EQ(current().m_r, first) << "threads " << threads;
            }
        }
    }

    // With register moves priced as well: never more registers than Bellman-Ford left.
    RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES.set_value(true);
    const int64_t with_moves = solve(targets, bf);
    EXPECT_LE(with_moves, bf_registers);
    EXPECT_GE(with_moves, fewest);
}

TEST_P(McfBenchmarks, SolversReachTheSameTotalAndTheReportedCostsAreARecount)
{
    VEXEL_REQUIRE_BENCHMARKS();
    RTM_SLACK_VEC targets;
    RTM_RETIMING_SOLUTION bf(RDG_INVALID_NODE_ID, 0);
    if (!load(targets, bf))
        return;
    struct SOLVER
    {
        const char *name;
        bool cost_scaling, small_costs;
    };
    int64_t first = -1;
    for (const SOLVER s : {SOLVER{"small network simplex", false, true}, SOLVER{"large network simplex", false, false},
                           SOLVER{"cost scaling", true, false}}) {
        current().copy_from(bf);
        RETIMER_ARGS a;
        a.targets = targets;
        a.use_cost_scaling = s.cost_scaling;
        a.use_small_costs = s.small_costs;
        auto r = retimer(a);
        ASSERT_TRUE(r->retime()) << s.name;
        ASSERT_FALSE(r->aborted()) << s.name;
        const RBF_EDGE *violated = violated_constraint(cg(), targets, current());
        EXPECT_EQ(violated, nullptr) << s.name << ": " << (violated ? violated->to_string() : std::string());
        // The accounting after the solve, recounted: the moves are the magnitudes of the solution
        // (the cumulative solution is zero), the area its registers.
        int64_t moves = 0;
        for (size_t v = 0; v < current().get_size(); ++v)
            moves += std::abs(current()[v]);
        EXPECT_EQ(r->m_num_register_moves, moves) << s.name;
        EXPECT_EQ(r->m_register_area, registers(dg(), current())) << s.name;
        EXPECT_EQ(r->get_total_cost(), r->m_hold_cost_total + r->m_register_move_cost_total +
                                           r->m_register_area_cost_total + r->m_arch_cost_total)
            << s.name;
        if (first < 0)
            first = r->get_total_cost();
        EXPECT_EQ(r->get_total_cost(), first) << s.name;
    }
}

} // namespace flowret_test

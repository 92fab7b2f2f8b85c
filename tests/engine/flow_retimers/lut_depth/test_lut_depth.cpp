// LUT-depth minimisation of the early retimer on a placed design: the depth of a chain of four
// LUTs between two registers and the start of its deepest chain, the constraint asking for a
// register inside it (kept in the flow state for later retimers), the capacity of such
// constraints, kept constraints that no longer ask for anything, and the phase loop that moves a
// register into the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "config/rtm_cfg.h"
#include "core/rtm_instruction_counter.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_min_cost_flow_network.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "graphs/rtm_constraint_graph.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"

namespace {

// q1 -> n1 -> n2 -> n3 -> n4 -> q2 -> y: four LUT levels between the registers.
const char *s_chain = R"(.model chain
.inputs clk a b
.outputs y
.latch a q1 re clk 0
.names q1 b n1
11 1
.names n1 b n2
10 1
.names n2 a n3
01 1
.names n3 b n4
11 1
.latch n4 q2 re clk 0
.names q2 y
1 1
.end
)";

// The chain placed (no routes), typed for early retiming, its dual graph and register-count
// constraints, and a flow state of an early run before placement.
class LutDepth : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // q2 at its LUT's first register position, so that n4 feeds it without a register site
        // between them (the chain ends where q2's register starts).
        d.place_options.alternate_register_positions = false;
        d.import_text(s_chain, "chain").place().annotate(vexel_test::FITTED_DESIGN::ESTIMATES).make_corner_mgr();
        d.make_capacity(nullptr, true).make_host_side(true).type_slots();
        d.host.make_skip();
        d.host.initialize();
        ASSERT_FALSE(d.failed());
        build = std::make_unique<vexel_test::DUAL_GRAPH_BUILD>(d, d.host, true);
        build->builder->build_dual_graph(nullptr, false);
        cg = std::make_unique<RTM_CONSTRAINT_GRAPH>(*build->graph, build->dt.get());
        cg->add_register_count_constraints();
        fs = std::make_unique<RTM_FLOW_STATE>(nullptr, nullptr, nullptr, RTM_INSTRUCTION_COUNTER());
        fs->m_is_in_early_rtm = true;
        fs->m_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(*build->graph);
        current = std::make_unique<RTM_RETIMING_SOLUTION>(*build->graph);
        // The chain's nodes: the site after q1 leads into n1's input, ..., n4's input into q2.
        for (const RDG_EDGE &e : build->graph->get_edges()) {
            const RTM_HIPI_SLOT s = d.host.mgr->get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
            const std::string name = s.get_string(*d.host.mgr);
            if (name.rfind("q1:Q", 0) == 0)
                after_q1 = e.get_dst_node_id();
            if (name.rfind("q2:Q", 0) == 0)
                before_q2 = e.get_src_node_id();
        }
        ASSERT_GE(after_q1, 0);
        ASSERT_GE(before_q2, 0);
    }

    std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> retimer(int32_t iteration = 1, bool cost_scaling = true)
    {
        return std::make_unique<RTM_MIN_COST_FLOW_RETIMER>(
            *current, *fs->m_cumulative_solution, RTM_SLACK_VEC(1, RTM_SLACK(0, 1)), ZTL_BOOL_VECTOR(), *cg, nullptr,
            false, false, false, RBF_EDGE::ALL_CLOCK_TRANSFERS, &counter, *fs, cost_scaling, true, false, iteration,
            true, &lock);
    }

    vexel_test::RTM_OPTION_SNAPSHOT options;
    vexel_test::FITTED_DESIGN d;
    std::unique_ptr<vexel_test::DUAL_GRAPH_BUILD> build;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> cg;
    std::unique_ptr<RTM_FLOW_STATE> fs;
    std::unique_ptr<RTM_RETIMING_SOLUTION> current;
    uint64_t counter = 0;
    std::mutex lock;
    RDG_NODE_ID after_q1 = -1, before_q2 = -1;
};

} // namespace

TEST_F(LutDepth, DeepChainsAskForARegisterBetweenTheirStartAndEnd)
{
    auto r = retimer();
    RTM_ICS_NETWORK problem(16, 64, 1, &counter);
    r->add_network_nodes(problem);
    std::vector<RTM_LUT_CONSTRAINT> list;
    r->collect_lut_minimization_constraints(problem, list, true, 0);
    // n1 (depth 1) ... n4 (depth 4); y's node has depth 1; the chain starts at n1's node.
    EXPECT_EQ(r->m_max_lut_depth, 4);
    EXPECT_DOUBLE_EQ(r->m_average_lut_depth, 11.0 / 5.0);
    ASSERT_EQ(problem.arc_count(), 1u);
    EXPECT_EQ(problem.capacity(0), 100 * 4 * 4 * 4);
    // The constraint is kept for the end node, before q2.
    ASSERT_GT(fs->m_rdg_node_lists.size(), static_cast<size_t>(before_q2));
    const RTM_LUT_DEPTH_CONSTRAINTS &kept = fs->m_rdg_node_lists[static_cast<size_t>(before_q2)];
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->second, 4);
    const RDG_NODE_ID start = kept.begin()->first;
    EXPECT_EQ(r->m_lut_depth[static_cast<size_t>(start)], 1);
    // Collecting again finds nothing new.
    r->m_lut_depth.assign(r->m_lut_depth.size(), -1);
    r->collect_lut_minimization_constraints(problem, list, false, 1);
    EXPECT_TRUE(list.empty());
    // q2 moved back across n4's node: n1..n3 end before it (depth 3, a new constraint from the
    // same start), and n4 now feeds y through q2's site without a register (depth 2 at y).
    (*current)[static_cast<size_t>(before_q2)] = -1;
    r->m_lut_depth.assign(r->m_lut_depth.size(), -1);
    r->collect_lut_minimization_constraints(problem, list, false, 2);
    EXPECT_EQ(r->m_max_lut_depth, 3);
    ASSERT_EQ(list.size(), 2u);
    std::sort(list.begin(), list.end(), [](const RTM_LUT_CONSTRAINT &a, const RTM_LUT_CONSTRAINT &b) {
        return a.excess > b.excess;
    });
    EXPECT_EQ(list[0].excess, 3);
    EXPECT_EQ(list[0].terminal, start);
    EXPECT_EQ(list[1].excess, 2);
}

TEST(LutDepthCapacity, GrowsWithTheCubeOfTheExcessInLutLevels)
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::lut_constraint_capacity(3), 2700);
    RTM_CFG::RTM_EARLY_RETIMER_LUT_DELAY.set_value(2);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::lut_constraint_capacity(3), 800);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::lut_constraint_capacity(0), 0);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::lut_constraint_capacity(-2), 0);
}

TEST_F(LutDepth, KeptConstraintsOfAnEarlierIterationThatAskForNothingGetNoArc)
{
    fs->m_rdg_node_lists.resize(build->graph->get_num_nodes());
    // Kept pairs: one still asking for a register, one whose chain the cumulative solution has
    // already cut (b = R(H) + x - R(E) <= 0).
    fs->m_rdg_node_lists[static_cast<size_t>(before_q2)].insert({after_q1, 2});
    fs->m_rdg_node_lists[static_cast<size_t>(after_q1)].insert({before_q2, 1});
    (*fs->m_cumulative_solution)[static_cast<size_t>(after_q1)] = 0;
    (*fs->m_cumulative_solution)[static_cast<size_t>(before_q2)] = 3;
    auto r = retimer(2);
    RTM_ICS_NETWORK problem(16, 64, 1, &counter);
    r->add_network_nodes(problem);
    r->add_constraints_from_previous_iteration(problem);
    EXPECT_TRUE(r->m_previous_iteration_constraints_used);
    // The pair at before_q2: b = R(after_q1) + 2 - R(before_q2) = -1, no arc; the pair at
    // after_q1: b = R(before_q2) + 1 - R(after_q1) = 4.
    ASSERT_EQ(problem.arc_count(), 1u);
    EXPECT_EQ(problem.capacity(0), 100 * 4 * 4 * 4);
}

TEST_F(LutDepth, ThePhasesMoveARegisterIntoTheChain)
{
    // Each solver fresh in every phase, and continuing from the last phase (with and without the
    // last potentials moved into the costs).
    for (const bool cost_scaling : {true, false}) {
        for (const int mode : {0, 1, 2}) {
            RTM_CFG::RTM_EARLY_RETIMER_SAVE_STATE.set_value(mode != 0);
            RTM_CFG::RTM_EARLY_RETIMER_INCREMENTAL_SOLVING.set_value(mode == 2);
            fs->m_rdg_node_lists.clear();
            fs->m_incremental_solver.reset();
            current->clear();
            auto r = retimer(1, cost_scaling);
            ASSERT_TRUE(r->retime()) << cost_scaling << mode;
            EXPECT_FALSE(r->aborted());
            EXPECT_LT(r->m_max_lut_depth, 4) << cost_scaling << mode;
            // Every site keeps a legal register count.
            for (const RDG_EDGE &e : build->graph->get_edges()) {
                const int regs = e.get_reg_count() + (*current)[static_cast<size_t>(e.get_src_node_id())] -
                                 (*current)[static_cast<size_t>(e.get_dst_node_id())];
                EXPECT_GE(regs, e.get_reg_min());
                EXPECT_LE(regs, std::max(e.get_reg_capacity(), e.get_reg_count()));
            }
        }
    }
}

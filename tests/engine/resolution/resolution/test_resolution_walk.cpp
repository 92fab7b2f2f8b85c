// The first phase on fitted designs: Bellman-Ford solutions of pipelines pushed around at random are
// resolved into register queues that hold exactly count + r(src) - r(dst) registers (also when a
// move fails and the caller must solve again), never more than a slot holds after a successful
// resolution, in one walk iteration on acyclic pipelines; strongly connected groups move as one
// unit; the all-zero solution; the walk's internal errors.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "tests/engine/resolution/resolution_run.h"

using resolution_test::RESOLVED;
using resolution_test::RUN;

namespace {

// A pipeline of `lanes` lanes and `stages` register stages: every stage combines a lane with its
// neighbour (AND, OR, XOR in turn; an inverter on the last lane), all registers power up low.
std::string pipeline_blif(int lanes, int stages)
{
    std::ostringstream b;
    b << ".model pipe\n.inputs clk";
    for (int l = 0; l < lanes; ++l)
        b << " a" << l;
    b << "\n.outputs";
    for (int l = 0; l < lanes; ++l)
        b << " y" << l;
    b << "\n";
    for (int l = 0; l < lanes; ++l)
        b << ".latch a" << l << " q0_" << l << " re clk 0\n";
    static const char *covers[] = {"11 1\n", "1- 1\n-1 1\n", "10 1\n01 1\n"};
    for (int s = 1; s <= stages; ++s) {
        for (int l = 0; l < lanes; ++l) {
            const int m = (l + 1) % lanes;
            b << ".names q" << s - 1 << "_" << l << " q" << s - 1 << "_" << m << " n" << s << "_" << l << "\n"
              << covers[(s + l) % 3];
            if (l == lanes - 1 && s % 2 == 0)
                b << ".names n" << s << "_" << l << " i" << s << "_" << l << "\n0 1\n"
                  << ".latch i" << s << "_" << l << " q" << s << "_" << l << " re clk 0\n";
            else
                b << ".latch n" << s << "_" << l << " q" << s << "_" << l << " re clk 0\n";
        }
    }
    for (int l = 0; l < lanes; ++l)
        b << ".names q" << stages << "_" << l << " y" << l << "\n1 1\n";
    b << ".end\n";
    return b.str();
}

// Every queue holds what the applied solution leaves on its edge.
void expect_queues_match(const RUN &run, const RESOLVED &r)
{
    for (uint32_t e = 0; e < run.graph().get_num_edges(); ++e)
        ASSERT_EQ(static_cast<int64_t>(r.queues[e].size()),
                  run.expected_count(static_cast<RDG_EDGE_ID>(e), r.base, r.applied))
            << "edge " << e << " status " << rtm_resolution_status_to_string(r.result.status);
}

// After a successful resolution no slot holds more registers than it can.
void expect_within_capacity(const RUN &run, const RESOLVED &r)
{
    if (r.result.status != RTM_RESOLUTION_SUCCESS)
        return;
    for (uint32_t e = 0; e < run.graph().get_num_edges(); ++e)
        EXPECT_LE(static_cast<int>(r.queues[e].size()), run.graph().get_edge(static_cast<RDG_EDGE_ID>(e)).get_reg_capacity())
            << "edge " << e;
}

// Pushes the first node that can take `w` and solves; false when no node could be pushed or the
// solve failed.
bool push_first_node_and_solve(RUN &run, int32_t w, RTM_RETIMING_SOLUTION &s)
{
    bool pushed = false;
    for (RDG_NODE_ID n = 1; n < static_cast<RDG_NODE_ID>(run.graph().get_num_nodes()) && !pushed; ++n)
        pushed = run.push_node(n, w) != nullptr;
    return pushed && run.solve(s);
}

// Rounds of random pushes, each resolved (and solved again after retries) until a resolution
// succeeds; every resolution is checked. The number of successful rounds that moved registers.
int push_and_resolve(RUN &run, uint32_t seed, int rounds, bool compute_power_up)
{
    std::mt19937 rng(seed);
    int moved_rounds = 0;
    for (int round = 0; round < rounds; ++round) {
        const uint32_t n = run.graph().get_num_nodes();
        for (int k = 0; k < 6; ++k) {
            const RDG_NODE_ID node = static_cast<RDG_NODE_ID>(1 + rng() % (n - 1));
            const int32_t w = static_cast<int32_t>(rng() % 2 + 1) * ((rng() & 1) ? 1 : -1);
            run.push_node(node, w);
        }
        bool moved = false;
        const int result = run.resolve_until_success(
            [&](const RESOLVED &r) {
                expect_queues_match(run, r);
                expect_within_capacity(run, r);
                if (r.result.status == RTM_RESOLUTION_SUCCESS && !r.applied.is_zero())
                    moved = true;
            },
            compute_power_up);
        EXPECT_GT(result, 0) << "round " << round;
        if (::testing::Test::HasFailure())
            return moved_rounds;
        moved_rounds += moved ? 1 : 0;
        run.drop_pushes();
    }
    return moved_rounds;
}

class ResolutionWalk : public resolution_test::RESOLUTION_LOG_TEST
{
};

} // namespace

TEST_F(ResolutionWalk, ZeroSolutionMovesNothing)
{
    RUN run;
    ASSERT_TRUE(run.build(pipeline_blif(2, 2)));
    RTM_RETIMING_SOLUTION zero(run.graph());
    const RESOLVED r = run.resolve(zero);
    EXPECT_EQ(r.result.status, RTM_RESOLUTION_SUCCESS);
    EXPECT_EQ(r.result.num_moved, 0u);
    EXPECT_TRUE(r.second_phase);
    EXPECT_TRUE(r.convert_info.empty());
    expect_queues_match(run, r);
    // Every initial register names its own edge as origin and name source.
    for (uint32_t e = 0; e < run.graph().get_num_edges(); ++e)
        for (const RESOLUTION_REG &reg : r.queues[e]) {
            EXPECT_EQ(reg.created_from_id, e);
            EXPECT_EQ(reg.name_from_id, e);
            EXPECT_EQ(reg.moved_across_node, -1);
            EXPECT_EQ(reg.retiming_depth, 0);
        }
    const std::string text = log();
    EXPECT_NE(text.find("Resolution Iteration 1 moved 0 register(s), 0 are remaining."), std::string::npos) << text;
    EXPECT_EQ(text.find("Resolution Iteration 2"), std::string::npos);
    EXPECT_NE(text.find("First phase of resolution: success."), std::string::npos);
}

// Random pushes over pipelines: every resolution's queues are the solution's register counts, and
// the acyclic pipelines resolve in one walk iteration, the walk recursing to the nodes that must
// move first.
TEST_F(ResolutionWalk, PipelineQueuesFollowTheSolution)
{
    const struct {
        int lanes, stages;
        bool power_up;
    } cases[] = {{1, 4, true}, {2, 4, true}, {3, 5, true}, {3, 5, false}, {4, 6, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lanes << "x" << c.stages << (c.power_up ? "" : " no power-up"));
        RUN run;
        ASSERT_TRUE(run.build(pipeline_blif(c.lanes, c.stages)));
        const int moved = push_and_resolve(run, static_cast<uint32_t>(c.lanes * 100 + c.stages), 5, c.power_up);
        EXPECT_GT(moved, 0) << "no round moved a register";
    }
    const std::string text = log();
    EXPECT_EQ(text.find("Resolution Iteration 2"), std::string::npos);
    EXPECT_NE(text.find("Resolution Iteration 1 moved "), std::string::npos);
}

// With variable-latency limits that let registers enter and leave at the ports, the port nodes move
// too and registers pass the ports' terminal slots; every resolution is carried out (power-up
// values of terminals taken from their own output) and the queues still follow the solution.
TEST_F(ResolutionWalk, RegistersPassThePortsWithinTheLatencyLimits)
{
    RUN run;
    RTM_CFG::RTM_MAX_VLAT_ENTER.set_value(2);
    RTM_CFG::RTM_MAX_VLAT_LEAVE.set_value(2);
    ASSERT_TRUE(run.build(pipeline_blif(2, 3)));
    int moved = 0;
    for (int sign : {1, -1}) {
        for (RDG_NODE_ID n = 1; n < static_cast<RDG_NODE_ID>(run.graph().get_num_nodes()); ++n)
            run.push_node(n, sign * (n % 2 + 1));
        const int rounds = run.resolve_until_success([&](const RESOLVED &r) {
            expect_queues_match(run, r);
            expect_within_capacity(run, r);
            moved += static_cast<int>(r.result.num_moved);
        });
        EXPECT_GT(rounds, 0);
        run.drop_pushes();
    }
    EXPECT_GT(moved, 0);
}

// A node that moves backward by two needs two registers on its out-edge, which holds one: the node
// after it must move first, although the walk meets it later. The walk recurses to it and both
// move in the first iteration.
TEST_F(ResolutionWalk, WalkRecursesToTheNodesThatMustMoveFirst)
{
    RUN run;
    ASSERT_TRUE(run.build(pipeline_blif(1, 5)));
    RTM_CFG::RTM_RESOLUTION_VERBOSE.set_value(true);
    RTM_RETIMING_SOLUTION s(run.graph());
    ASSERT_TRUE(push_first_node_and_solve(run, -2, s));
    const RESOLVED r = run.resolve(s); // verbose lines come with power-up computation
    expect_queues_match(run, r);
    const std::string text = log();
    EXPECT_NE(text.find("Need to recurse on remote_node"), std::string::npos) << text;
    EXPECT_NE(text.find("Resolution Iteration 1 moved "), std::string::npos);
    EXPECT_EQ(text.find("Resolution Iteration 2"), std::string::npos);
}

// A strongly connected group (two nodes joined by register-free edges both ways) keeps one value
// and moves as a unit: its registers come from the edge into the group and leave on the edge out
// of it; the group-internal edges stay empty.
TEST_F(ResolutionWalk, StronglyConnectedGroupMovesAsOneUnit)
{
    RUN run;
    ASSERT_TRUE(run.build(pipeline_blif(2, 2)));
    const std::vector<int> slots = run.ff_slot_ids();
    ASSERT_GE(slots.size(), 5u);
    auto g = std::make_unique<RTM_DUAL_GRAPH>(run.mgr().get_num_slot_ids(), &run.mgr());
    // host 0; X 1 -> A 2 <-> B 3 -> Y 4, and B -> A a second time with a register.
    const RDG_EDGE_ID xa = g->add_edge(static_cast<uint32_t>(slots[0]), 2, 3, 0);
    const RDG_EDGE_ID ab = g->add_edge(static_cast<uint32_t>(slots[1]), 0, 3, 0);
    const RDG_EDGE_ID ba = g->add_edge(static_cast<uint32_t>(slots[2]), 0, 3, 0);
    const RDG_EDGE_ID by = g->add_edge(static_cast<uint32_t>(slots[3]), 0, 3, 0);
    const RDG_EDGE_ID ba2 = g->add_edge(static_cast<uint32_t>(slots[4]), 1, 3, 0);
    std::vector<RDG_EDGE_ID> none1, none2, x_out{xa}, a_in{xa, ba, ba2}, a_out{ab}, b_in{ab}, b_out{ba, by, ba2},
        y_in{by}, none3;
    g->add_node(none1, none2);
    g->add_node(none3, x_out);
    g->add_node(a_in, a_out);
    g->add_node(b_in, b_out);
    g->add_node(y_in, none1);
    g->finalize_edges();
    run.use_graph(std::move(g));
    ASSERT_EQ(run.fs->scc()->get_num_groups(), 1u);
    ASSERT_EQ(run.fs->scc()->node_id_to_group_id(2), run.fs->scc()->node_id_to_group_id(3));

    RTM_RETIMING_SOLUTION s(run.graph());
    s[2] = s[3] = 2;
    const RESOLVED r = run.resolve(s, false);
    EXPECT_EQ(r.result.status, RTM_RESOLUTION_SUCCESS);
    expect_queues_match(run, r);
    EXPECT_EQ(r.queues[static_cast<size_t>(xa)].size(), 0u);
    EXPECT_EQ(r.queues[static_cast<size_t>(by)].size(), 2u);
    EXPECT_EQ(r.queues[static_cast<size_t>(ab)].size(), 0u);
    EXPECT_EQ(r.queues[static_cast<size_t>(ba)].size(), 0u);
    // The register on the group's own edge B -> A stays: it is taken and put back by every move.
    ASSERT_EQ(r.queues[static_cast<size_t>(ba2)].size(), 1u);
    EXPECT_EQ(r.result.num_moved, 2u);
    for (const RESOLUTION_REG &reg : r.queues[static_cast<size_t>(by)])
        EXPECT_EQ(reg.created_from_id, static_cast<uint32_t>(xa));

    // Members that disagree are an internal error.
    RTM_RETIMING_SOLUTION bad(run.graph());
    bad[2] = 1;
    bad[3] = 2;
    run.resolution().initialize(&bad, &run.cumulative(), false, false);
    EXPECT_INTERNAL_ERROR([&] { run.resolution().apply_resolution(); }, "r_val == first_r_val");
    run.resolution().clear();
}

// A solution that needs registers the netlist does not have stops the walk: a node that must move
// forward while the node feeding it cannot give it registers.
TEST_F(ResolutionWalk, IllegalSolutionIsAnInternalError)
{
    RUN run;
    ASSERT_TRUE(run.build(pipeline_blif(1, 3)));
    RTM_DUAL_GRAPH &g = run.graph();
    // A node with an in-edge from a node that stays: forward by 2 needs more registers than exist.
    RDG_NODE_ID target = RDG_INVALID_NODE_ID;
    for (uint32_t e = 0; e < g.get_num_edges() && target == RDG_INVALID_NODE_ID; ++e)
        if (run.slot(static_cast<RDG_EDGE_ID>(e)).get_type() == RTM_NODE_TYPE_FF)
            target = g.get_edge(static_cast<RDG_EDGE_ID>(e)).get_dst_node_id();
    ASSERT_NE(target, RDG_INVALID_NODE_ID);
    RTM_RETIMING_SOLUTION s(g);
    s[static_cast<size_t>(target)] = 2;
    run.resolution().initialize(&s, &run.cumulative(), false, false);
    const std::string error = vexel_test::internal_error_of([&] { run.resolution().apply_resolution(); });
    EXPECT_EQ(error.rfind("node_id ", 0), 0u) << error;
    run.resolution().clear();
}

// In checkpoint mode (the final resolution's debug mode) the walk stops after the stop count's
// single moves: the iteration reports nothing remaining, and each move is counted.
TEST_F(ResolutionWalk, CheckpointModeStopsAfterTheStopCount)
{
    RTM_CFG::RTM_ATOM_DEBUG_CHECKPOINT_STOP_COUNT.set_value(1);
    RUN run;
    ASSERT_TRUE(run.build(pipeline_blif(1, 5)));
    RTM_RETIMING_SOLUTION s(run.graph());
    ASSERT_TRUE(push_first_node_and_solve(run, -2, s));
    ASSERT_GE(s.sum_abs(), 2);
    RTM_RESOLUTION &res = run.resolution();
    res.initialize(&s, &run.cumulative(), false, true);
    const RTM_RESOLUTION_RESULT result = res.apply_resolution();
    EXPECT_EQ(result.status, RTM_RESOLUTION_SUCCESS);
    EXPECT_TRUE(res.debug_checkpoint_limit_reached());
    EXPECT_EQ(res.get_resolution_counter(), 1);
    res.clear();
    const std::string text = log();
    EXPECT_NE(text.find("atom debug checkpoint #1"), std::string::npos);
    EXPECT_EQ(text.find("atom debug checkpoint #2"), std::string::npos);
    EXPECT_NE(text.find("0 are remaining. Resolution counter = 1"), std::string::npos) << text;
}

// RTM_FORCE_RESOLUTION_RESTART_FROM_SCRATCH turns a successful first phase into a restart from
// scratch, but only once the netlist holds moved registers.
TEST_F(ResolutionWalk, ForcedRestartNeedsMovedRegisters)
{
    RTM_CFG::RTM_FORCE_RESOLUTION_RESTART_FROM_SCRATCH.set_value(true);
    RUN run;
    ASSERT_TRUE(run.build(pipeline_blif(1, 5)));
    RTM_RETIMING_SOLUTION s(run.graph());
    ASSERT_TRUE(push_first_node_and_solve(run, -1, s));
    EXPECT_EQ(run.resolve(s, false).result.status, RTM_RESOLUTION_SUCCESS);
    ASSERT_FALSE(run.cumulative().is_zero());
    const RTM_RETIMING_SOLUTION zero(run.graph());
    EXPECT_EQ(run.resolve(zero, false).result.status, RTM_RESOLUTION_RETRY_FROM_SCRATCH);
    EXPECT_NE(log().find("FORCING RESOLUTION FROM SCRATCH"), std::string::npos);
}

// Power-up values of moves on fitted designs. A register moved backward across a LUT of random
// function becomes one register per LUT input whose power-up values, found over BDDs, give the old
// register's value when the real atoms are evaluated forward (or, when no assignment can, the move
// fails with the message, a POWER_UP bound and RETRY, checked against a brute-force search); a
// high power-up that a flip-flop slot cannot hold fails the move the same way; the next solve
// resolves. Forward moves of all-low registers mark the node trivial.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "core/rtm_hold.h"
#include "resolution/rtm_initial_condition.h"
#include "resolution/rtm_initial_condition_moves.h"
#include "tests/engine/resolution/resolution_run.h"

using resolution_test::RESOLVED;
using resolution_test::RUN;

namespace {

// k registers r0..r(k-1) (each behind an input stage) feed one LUT of the given truth table (bit i
// of table: the value at the inputs whose bit j is input j); its output register ro powers up
// init_high; a buffer stage follows.
std::string lut_design(int k, uint32_t table, bool init_high)
{
    std::ostringstream b;
    b << ".model lut\n.inputs clk";
    for (int i = 0; i < k; ++i)
        b << " a" << i;
    b << "\n.outputs y\n";
    for (int i = 0; i < k; ++i)
        b << ".latch a" << i << " s" << i << " re clk 0\n.names s" << i << " x" << i << "\n1 1\n.latch x" << i
          << " r" << i << " re clk 0\n";
    b << ".names";
    for (int i = 0; i < k; ++i)
        b << " r" << i;
    b << " f\n";
    for (uint32_t row = 0; row < (1u << k); ++row) {
        if (!((table >> row) & 1u))
            continue;
        for (int i = 0; i < k; ++i)
            b << (((row >> i) & 1u) ? '1' : '0');
        b << " 1\n";
    }
    b << ".latch f ro re clk " << (init_high ? 1 : 0) << "\n.names ro xo\n1 1\n.latch xo rp re clk 0\n"
      << ".names rp y\n1 1\n.end\n";
    return b.str();
}

// The output term a flip-flop slot's register drives.
CDB_ATOM_OTERM *slot_oterm(RUN &run, RDG_EDGE_ID e) { return run.slot(e).get_oterm(run.mgr()); }

bool has_power_up_bound(RUN &run, RDG_NODE_ID node, bool upper, int32_t w)
{
    const uint32_t h = static_cast<uint32_t>(run.graph().get_host_node_id()), n = static_cast<uint32_t>(node);
    return upper ? run.cg().find_edge(h, n, RBF_EDGE::POWER_UP, w, RBF_EDGE::ALL_CLOCK_TRANSFERS) != nullptr
                 : run.cg().find_edge(n, h, RBF_EDGE::POWER_UP, -w, RBF_EDGE::ALL_CLOCK_TRANSFERS) != nullptr;
}

class ResolutionPowerUp : public resolution_test::RESOLUTION_LOG_TEST
{
protected:
    ResolutionPowerUp() : RESOLUTION_LOG_TEST(true) {}
};

} // namespace

// Backward moves across LUTs of random functions. A move that finds an assignment writes it on the
// new registers (also when a flip-flop slot then refuses a high value): evaluated forward through
// the atoms it reproduces the old register's value. A move without one exists exactly when no
// input values give the old value. Either way the retry is followed by a resolving solve.
TEST_F(ResolutionPowerUp, BackwardMovesReproduceTheOldRegister)
{
    std::mt19937 rng(11);
    int satisfied = 0, unsatisfiable = 0, refused_high = 0;
    for (int trial = 0; trial < 14; ++trial) {
        const int k = 2 + trial % 2;
        uint32_t table = rng() & ((1u << (1u << k)) - 1u);
        if (trial == 0)
            table = 0; // constant low
        const bool init_high = trial == 0 || (rng() & 1u);
        SCOPED_TRACE(::testing::Message() << "k=" << k << " table=" << table << " init=" << init_high);
        RUN run;
        ASSERT_TRUE(run.build(lut_design(k, table, init_high)));
        std::vector<RDG_EDGE_ID> inputs;
        for (int i = 0; i < k; ++i) {
            inputs.push_back(run.edge_of_register("r" + std::to_string(i)));
            ASSERT_NE(inputs.back(), RDG_INVALID_EDGE_ID);
        }
        const RDG_EDGE_ID out = run.edge_of_register("ro");
        ASSERT_NE(out, RDG_INVALID_EDGE_ID);
        const RDG_NODE_ID node = run.graph().get_edge(out).get_src_node_id();
        for (RDG_EDGE_ID e : inputs)
            ASSERT_EQ(run.graph().get_edge(e).get_dst_node_id(), node);
        ASSERT_NE(run.push_node(node, -1), nullptr);

        bool exists = false;
        for (uint32_t row = 0; row < (1u << k); ++row)
            exists = exists || (((table >> row) & 1u) != 0) == init_high;
        const uint64_t ic_failures = rtm_stat_get(rtm_stat_failed_moves_initial_condition);
        bool first = true;
        const int rounds = run.resolve_until_success([&](const RESOLVED &r) {
            if (!first)
                return;
            first = false;
            if (!exists) {
                EXPECT_EQ(r.result.status, RTM_RESOLUTION_RETRY);
                return;
            }
            // The new registers, one per LUT input, and their values through the atoms.
            RTM_OTERM_VALUE_MAP<bool> known, result;
            for (RDG_EDGE_ID e : inputs) {
                ASSERT_EQ(r.queues[static_cast<size_t>(e)].size(), 2u);
                const RESOLUTION_REG &reg = r.queues[static_cast<size_t>(e)].back();
                EXPECT_EQ(reg.moved_across_node, node);
                EXPECT_FALSE(reg.dont_care);
                known.emplace(slot_oterm(run, e), reg.power_up_high);
            }
            RTM_INIT_COND_VISITOR<bool> visitor;
            ASSERT_TRUE(visitor.compute_oterm_values({{slot_oterm(run, out), true}}, known, result));
            EXPECT_EQ(result.at(slot_oterm(run, out)), init_high);
            bool any_high = false;
            for (const auto &kv : known)
                any_high = any_high || kv.second;
            // Flip-flop slots take only low power-ups.
            EXPECT_EQ(r.result.status, any_high ? RTM_RESOLUTION_RETRY : RTM_RESOLUTION_SUCCESS);
            refused_high += any_high ? 1 : 0;
            satisfied += any_high ? 0 : 1;
        });
        EXPECT_GE(rounds, 1);
        if (!exists) {
            ++unsatisfiable;
            EXPECT_NE(log().find("Initial condition failed: no satisfying assignment!"), std::string::npos);
        }
        if (!exists || refused_high) {
            EXPECT_GT(rtm_stat_get(rtm_stat_failed_moves_initial_condition), ic_failures);
            EXPECT_TRUE(has_power_up_bound(run, node, false, 0)) << "r(node) >= 0";
        }
        refused_high = 0;
    }
    EXPECT_GT(satisfied, 0);
    EXPECT_GT(unsatisfiable, 0);
}

// A forward move of a low register across an inverter would power the flip-flop after it up high:
// RETRY with the bound r(node) <= 0 and the statistic of high power-ups on flip-flops; the next
// solve resolves with the register in place.
TEST_F(ResolutionPowerUp, HighPowerUpIntoAFlipFlopIsRefused)
{
    RUN run;
    ASSERT_TRUE(run.build(".model inv\n.inputs clk a\n.outputs y\n.latch a s re clk 0\n.names s x\n1 1\n"
                          ".latch x r1 re clk 0\n.names r1 n\n0 1\n.latch n r2 re clk 0\n"
                          ".names r2 z\n1 1\n.latch z r3 re clk 0\n.names r3 y\n1 1\n.end\n"));
    const RDG_EDGE_ID r1 = run.edge_of_register("r1");
    ASSERT_NE(r1, RDG_INVALID_EDGE_ID);
    const RDG_NODE_ID node = run.graph().get_edge(r1).get_dst_node_id();
    ASSERT_NE(run.push_node(node, 1), nullptr);
    const uint64_t before = rtm_stat_get(rtm_stat_failed_moves_alm_high_powerup);
    std::vector<int32_t> statuses;
    EXPECT_EQ(run.resolve_until_success([&](const RESOLVED &r) { statuses.push_back(r.result.status); }), 2);
    EXPECT_EQ(statuses, (std::vector<int32_t>{RTM_RESOLUTION_RETRY, RTM_RESOLUTION_SUCCESS}));
    EXPECT_EQ(rtm_stat_get(rtm_stat_failed_moves_alm_high_powerup), before + 1);
    EXPECT_TRUE(has_power_up_bound(run, node, true, 0)) << "r(node) <= 0";
    EXPECT_EQ(run.cumulative()[static_cast<size_t>(node)], 0);
    const std::string text = log();
    EXPECT_NE(text.find("initial condition failed, added a constraint r(" + std::to_string(node) + ") <= 0"),
              std::string::npos)
        << text;
}

// Forward moves of low registers across an AND give low registers: the node joins the flow state's
// trivial nodes, and the next forward move across it takes the shortcut.
TEST_F(ResolutionPowerUp, AllLowForwardMovesMarkTheNodeTrivial)
{
    RUN run;
    ASSERT_TRUE(run.build(lut_design(2, 0x8, false)));
    RTM_CFG::RTM_RESOLUTION_EXTRA_VERBOSE.set_value(true);
    const RDG_NODE_ID node = run.graph().get_edge(run.edge_of_register("r0")).get_dst_node_id();
    ASSERT_NE(run.push_node(node, 1), nullptr);
    ASSERT_EQ(run.resolve_until_success([](const RESOLVED &r) { EXPECT_EQ(r.result.status, RTM_RESOLUTION_SUCCESS); }),
              1);
    EXPECT_TRUE(run.fs->m_trivial_power_up_nodes.find(static_cast<uint32_t>(node)) !=
                run.fs->m_trivial_power_up_nodes.end());
    EXPECT_NE(log().find("Found TRIVIAL power_up solution for rdg node " + std::to_string(node)), std::string::npos);
}

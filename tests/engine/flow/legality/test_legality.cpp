// The engine object's checks over the run's constraint graph, on the flow state of a fitted
// design: hold and architectural violation counts, the architectural legality test, pessimism
// handling of failing setup constraints, and the over-capacity dump (a register deficit prints as
// a negative count).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/rtm_env.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "tests/support/debug_log.h"
#include "tests/support/retime_stage.h"
#include "tests/support/test_support.h"

namespace {

// The engine object with its flow state built (no retime run) over a fitted design.
class FlowChecks : public vexel_test::RETIME_STAGE_TEST
{
protected:
    void SetUp() override
    {
        vexel_test::open_debug_log();
        RETIME_STAGE_TEST::SetUp();
        if (HasFatalFailure())
            return;
        m_engine = std::make_unique<RTM_FLOW>(m_interp, m_env.get());
        m_engine->create_flow_state_once(false);
        ASSERT_NE(m_engine->m_flow_state, nullptr);
        m_cg = m_engine->m_flow_state->constraint_graph();
        m_dg = m_engine->m_flow_state->dual_graph();
        ASSERT_NE(m_cg, nullptr);
        // Two dual-graph nodes other than the host node.
        for (uint32_t n = 0; n < m_dg->get_num_nodes() && m_b < 0; ++n)
            if (static_cast<RDG_NODE_ID>(n) != m_dg->get_host_node_id())
                (m_a < 0 ? m_a : m_b) = static_cast<int32_t>(n);
        ASSERT_GE(m_b, 0);
    }
    void TearDown() override
    {
        m_engine.reset();
        RETIME_STAGE_TEST::TearDown();
    }
    RBF_EDGE *insert(const RBF_EDGE &record) { return m_cg->insert_edge_record(record); }
    // The first dual-graph edge with a source, given capacity 5, under three registers a node.
    RDG_EDGE *edge_of_capacity_5_three_registers_a_node()
    {
        RDG_EDGE *edge = nullptr;
        for (uint32_t e = 0; e < m_dg->get_num_edges() && !edge; ++e)
            if (m_dg->get_edge(static_cast<RDG_EDGE_ID>(e)).get_src_node_id() != RDG_INVALID_NODE_ID)
                edge = &m_dg->get_edge(static_cast<RDG_EDGE_ID>(e));
        if (edge)
            edge->m_reg_capacity = 5;
        cfg_set_value("RTM_BASE_NUM_REG_PER_NODE", "3");
        rtm_cfg_refresh_all();
        return edge;
    }
    void counts(uint32_t &hold, int32_t &arch, const RTM_RETIMING_SOLUTION *solution = nullptr)
    {
        m_engine->count_hold_and_arch_violations(hold, arch, solution, false);
    }

    std::unique_ptr<RTM_FLOW> m_engine;
    RTM_CONSTRAINT_GRAPH *m_cg = nullptr;
    RTM_DUAL_GRAPH *m_dg = nullptr;
    int32_t m_a = -1, m_b = -1;
};

} // namespace

TEST_F(FlowChecks, HoldViolationsCountNegativeWeightsUnderASolution)
{
    // r(a) = 1 moves a register across the source end of a -> b.
    RTM_RETIMING_SOLUTION s(*m_dg);
    s[static_cast<size_t>(m_a)] = 1;
    uint32_t hold0 = 0, hold0_s = 0, hold = 0, hold_s = 0;
    int32_t arch0 = 0, arch = 0, ignored = 0;
    counts(hold0, arch0);
    counts(hold0_s, ignored, &s);
    insert(RBF_EDGE::make_hold(m_a, m_b, -1, -50, -1, -1, 0, RBF_EDGE::STATIC_HOLD));
    insert(RBF_EDGE::make_hold(m_b, m_a, 0, -50, -1, -1, 0, RBF_EDGE::DYNAMIC_HOLD));
    RBF_EDGE *disabled = insert(RBF_EDGE::make_hold(m_a, m_b, -5, -50, -1, -1, 0, RBF_EDGE::STATIC_HOLD));
    disabled->set_type(RBF_EDGE::DISABLED);
    counts(hold, arch);
    // Applied state: weight -1 is violated, weight 0 is not, a disabled edge never counts.
    EXPECT_EQ(hold, hold0 + 1);
    EXPECT_EQ(arch, arch0);
    // Under s: -1 + 1 - 0 = 0 repairs a -> b, 0 + 0 - 1 = -1 breaks b -> a.
    counts(hold_s, ignored, &s);
    EXPECT_EQ(hold_s, hold0_s + 1);
}

TEST_F(FlowChecks, ArchitecturalDeficitFollowsTheBaseRegisterCount)
{
    // An architectural edge over a dual-graph edge of capacity 5 needs weight min(b - 1, 4).
    RDG_EDGE *edge = edge_of_capacity_5_three_registers_a_node();
    ASSERT_NE(edge, nullptr);
    uint32_t hold0 = 0, hold = 0;
    int32_t arch0 = 0, arch = 0;
    counts(hold0, arch0);
    insert(RBF_EDGE(m_a, m_b, 0, edge->get_id(), -1, RBF_EDGE::ARCHITECTURAL));
    counts(hold, arch);
    EXPECT_EQ(arch, arch0 + 2);
    EXPECT_EQ(hold, hold0);
    cfg_set_value("RTM_BASE_NUM_REG_PER_NODE", "1");
    rtm_cfg_refresh_all();
    counts(hold, arch);
    EXPECT_EQ(arch, 0); // with one register per node no architectural edge counts
}

// The violation counts over many blocks of edge ids, on the threads against one walk in order,
// with and without a solution, on 1 and 8 threads and both ways at once.
TEST_F(FlowChecks, ViolationCountsOnTheThreadsAreTheWalksCounts)
{
    RDG_EDGE *edge = edge_of_capacity_5_three_registers_a_node();
    ASSERT_NE(edge, nullptr);
    // 60,000 edges over four blocks: hold edges of weights -2 to 1 both ways, architectural edges
    // of weights -1 to 2 (each needs 2), setup edges, disabled ones.
    for (int i = 0; i < 60000; ++i) {
        const int32_t src = i % 2 ? m_a : m_b, dst = i % 2 ? m_b : m_a;
        switch (i % 4) {
        case 0:
            insert(RBF_EDGE::make_hold(src, dst, i % 7 - 2 < 2 ? i % 7 - 2 : 1, -50, -1, -1, 0, RBF_EDGE::STATIC_HOLD));
            break;
        case 1:
            insert(RBF_EDGE(src, dst, i % 5 - 1, edge->get_id(), -1, RBF_EDGE::ARCHITECTURAL));
            break;
        case 2:
            insert(RBF_EDGE::make_setup(src, dst, -1, RTM_SLACK(-500, 1000), -1, -1, 0, RBF_EDGE::SETUP));
            break;
        default:
            insert(RBF_EDGE(src, dst, -1, -1, -1, RBF_EDGE::DISABLED));
        }
    }
    RTM_RETIMING_SOLUTION s(*m_dg);
    s[static_cast<size_t>(m_a)] = 1;
    for (const RTM_RETIMING_SOLUTION *solution : {static_cast<const RTM_RETIMING_SOLUTION *>(nullptr),
                                                  static_cast<const RTM_RETIMING_SOLUTION *>(&s)}) {
        SCOPED_TRACE(solution ? "under a solution" : "applied");
        uint32_t hold_in_order = 0;
        int32_t arch_in_order = 0;
        const std::map<std::string, std::string> ini = cfg_get_all_values();
        cfg_set_value("rtm_parallel_edge_scans", "off");
        counts(hold_in_order, arch_in_order, solution);
        EXPECT_GT(hold_in_order, 1000u);
        EXPECT_GT(arch_in_order, 1000);
        for (const auto &[how, threads] : {std::pair{"on", 1}, std::pair{"on", 8}, std::pair{"verify", 8}}) {
            SCOPED_TRACE(std::string(how) + " on " + std::to_string(threads) + " threads");
            cfg_set_value("rtm_parallel_edge_scans", how);
            tbb::global_control gc(tbb::global_control::max_allowed_parallelism, threads);
            uint32_t hold = 0;
            int32_t arch = 0;
            counts(hold, arch, solution);
            EXPECT_EQ(hold, hold_in_order);
            EXPECT_EQ(arch, arch_in_order);
        }
        cfg_restore_all_values(ini);
    }
    cfg_set_value("RTM_BASE_NUM_REG_PER_NODE", "1");
    rtm_cfg_refresh_all();
}

TEST_F(FlowChecks, NegativeBasicOrArchitecturalWeightsAreIllegal)
{
    EXPECT_TRUE(m_engine->are_architectural_constraints_satisfied());
    // A failing setup or hold edge does not make the architecture illegal.
    insert(RBF_EDGE::make_hold(m_a, m_b, -3, -50, -1, -1, 0, RBF_EDGE::STATIC_HOLD));
    EXPECT_TRUE(m_engine->are_architectural_constraints_satisfied());
    insert(RBF_EDGE(m_a, m_b, -1, -1, -1, RBF_EDGE::BASIC));
    EXPECT_FALSE(m_engine->are_architectural_constraints_satisfied());
    EXPECT_NE(vexel_test::debug_log_text().find("RTM_FLOW: Total of 1 unsatisfied architecture or basic constraints"),
              std::string::npos);
}

TEST_F(FlowChecks, PessimisticSetupEdgesAreRaisedOnce)
{
    RBF_EDGE *low = insert(RBF_EDGE::make_setup(m_a, m_b, -1, RTM_SLACK(-500, 1000), -1, -1, 0, RBF_EDGE::SETUP));
    RBF_EDGE *equal = insert(RBF_EDGE::make_setup(m_b, m_a, -1, RTM_SLACK(-300, 1000), -1, -1, 0, RBF_EDGE::SETUP));
    const RTM_SLACK_VEC wc(1, RTM_SLACK(-300, 1000));
    RTM_SLACK_VEC low_bounds(1, RTM_SLACK(-400, 1000));
    RTM_SLACK_VEC high(1, RTM_SLACK(-350, 1000));
    m_engine->handle_pessimism(wc, low_bounds, high);
    EXPECT_EQ(low->get_setup_slack(), RTM_SLACK(-300, 1000));
    EXPECT_EQ(equal->get_setup_slack(), RTM_SLACK(-300, 1000));
    // The transfer's upper bound is reset to its initial value (not below the lower bound).
    const RTM_SLACK_VEC init =
        m_engine->m_flow_state->get_initial_sct_high_slacks(RTM_SLACK_VEC(1, RTM_SLACK(-350, 1000)));
    EXPECT_EQ(high[0].m_value, std::max(init[0].m_value, -400));
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("PESSIMISM: Failing edge"), std::string::npos);
    EXPECT_NE(log.find("BORDERLINE: Failing edge"), std::string::npos);
    // The same edge failing again keeps its slack.
    RTM_SLACK_VEC high2(1, RTM_SLACK(-350, 1000));
    m_engine->handle_pessimism(RTM_SLACK_VEC(1, RTM_SLACK(-100, 1000)), low_bounds, high2);
    EXPECT_EQ(low->get_setup_slack(), RTM_SLACK(-300, 1000));
    EXPECT_NE(vexel_test::debug_log_text().find("PESSIMISM: Keeping repeat edge"), std::string::npos);
}

// The scan for pessimistic setup edges over many blocks of edge ids, in order on the calling
// thread, on the threads and both ways (on 1 and 8 threads): every failing edge raised to the worst
// slack, every other edge as it was, and the log's lines in edge id order, as a scan in order
// writes them.
TEST_F(FlowChecks, PessimismScanOnTheThreadsHandlesEdgesInIdOrder)
{
    struct WAY
    {
        const char *how;
        int threads;
    };
    for (const WAY w : {WAY{"off", 1}, WAY{"on", 1}, WAY{"on", 8}, WAY{"verify", 8}}) {
        SCOPED_TRACE(std::string(w.how) + " on " + std::to_string(w.threads) + " threads");
        // 50,000 edges over four blocks: setup edges with slacks around the worst slack, some not
        // on a retimed path (weight 0), some hold edges.
        const RTM_SLACK wc_slack(-300, 1000);
        std::vector<RBF_EDGE *> edges;
        for (int i = 0; i < 50000; ++i) {
            const int32_t weight = i % 5 == 4 ? 0 : -1;
            if (i % 11 == 10)
                edges.push_back(insert(RBF_EDGE::make_hold(m_a, m_b, weight, -50, -1, -1, 0, RBF_EDGE::STATIC_HOLD)));
            else
                edges.push_back(insert(RBF_EDGE::make_setup(m_a, m_b, weight, RTM_SLACK(-600 + (i % 7) * 100, 1000),
                                                            -1, -1, 0, RBF_EDGE::SETUP)));
        }
        // What a scan in order does: the lines it logs, the slacks it leaves.
        std::vector<std::string> lines;
        std::vector<RTM_SLACK> after;
        for (RBF_EDGE *e : edges) {
            const bool failing = e->is_setup() && e->get_stored_weight() < 0 && e->get_setup_slack() < wc_slack;
            const bool border = e->is_setup() && e->get_stored_weight() < 0 && e->get_setup_slack() == wc_slack;
            if (failing)
                lines.push_back("PESSIMISM: Failing edge " + e->to_string());
            else if (border)
                lines.push_back("BORDERLINE: Failing edge " + e->to_string());
            after.push_back(!e->is_setup() ? RTM_SLACK() : failing ? wc_slack : e->get_setup_slack());
        }
        const size_t log_start = vexel_test::debug_log_text().size();
        const std::map<std::string, std::string> ini = cfg_get_all_values();
        cfg_set_value("rtm_parallel_edge_scans", w.how);
        {
            tbb::global_control gc(tbb::global_control::max_allowed_parallelism, w.threads);
            RTM_SLACK_VEC low_bounds(1, RTM_SLACK(-400, 1000)), high(1, RTM_SLACK(-350, 1000));
            m_engine->handle_pessimism(RTM_SLACK_VEC(1, wc_slack), low_bounds, high);
        }
        cfg_restore_all_values(ini);
        for (size_t i = 0; i < edges.size(); ++i) {
            if (edges[i]->is_setup()) {
                ASSERT_EQ(edges[i]->get_setup_slack(), after[i]) << "edge " << i;
            }
        }
        const std::string log = vexel_test::debug_log_text().substr(log_start);
        size_t at = 0;
        for (const std::string &line : lines) {
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
            at = found + line.size();
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(lines.size()));
        // The next way meets these edges off retimed paths, where the scan passes them by.
        for (RBF_EDGE *e : edges)
            e->set_stored_weight(0);
    }
}

TEST_F(FlowChecks, OverCapacityDumpPrintsADeficitAsANegativeCount)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RDG_EDGE *edge = nullptr;
    for (uint32_t e = 0; e < m_dg->get_num_edges() && !edge; ++e) {
        const RDG_EDGE &c = m_dg->get_edge(static_cast<RDG_EDGE_ID>(e));
        if (c.get_src_node_id() != RDG_INVALID_NODE_ID && c.get_dst_node_id() != RDG_INVALID_NODE_ID &&
            c.get_src_node_id() != c.get_dst_node_id() &&
            c.get_src_node_id() != m_dg->get_host_node_id() && c.get_dst_node_id() != m_dg->get_host_node_id())
            edge = &c;
    }
    ASSERT_NE(edge, nullptr);
    // One register too few at the edge: count + r(src) - r(dst) = -1.
    (*fs.cumulative_solution())[static_cast<size_t>(edge->get_dst_node_id())] = edge->get_reg_count() + 1;
    m_engine->dump_over_capacity_registers();
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("Dump of over-capacity registers:"), std::string::npos);
    EXPECT_NE(log.find("\n-1 reg at "), std::string::npos) << log.substr(log.find("Dump of over"), 400);
    EXPECT_EQ(log.find("18446744073709551615 reg at"), std::string::npos);
    fs.cumulative_solution()->clear();
}

// A retime whose moves open hold failures: under unit delays (a LUT 1000 ps, nothing else) with
// a hold threshold of 1500 ps every path through one LUT fails hold, and the pipeline's registers
// move into routing elements, where a hold fix can go. The iterations that find failures add
// their constraints and try again; the iteration whose collection finds none left counts the
// dynamic hold as fixed, and the run ends with no hold constraint violated. With dynamic hold
// constraints off nothing is collected and nothing fixed.
TEST_F(FlowChecks, DynamicHoldFixedWhenACollectionFindsNoFailureLeft)
{
    cfg_set_value("RTM_HOLD_SLACK_THRESHOLD", "1500");
    for (const bool dynamic : {true, false}) {
        SCOPED_TRACE(dynamic);
        cfg_set_value("RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", dynamic ? "off" : "on");
        rtm_cfg_refresh_all();
        vexel_test::FITTED_DESIGN d;
        ASSERT_TRUE(fit_own_design(d, vexel_test::s_unbalanced_pipeline, DEV_FAMILY_ND, true));
        CMP_RTM_ENV env(d.facade.get(), d.atoms());
        RTM_FLOW engine(m_interp, &env);
        ASSERT_TRUE(engine.retime());
        // The statistics count the run (a retime starts them anew).
        uint32_t hold = 0;
        int32_t arch = 0;
        engine.count_hold_and_arch_violations(hold, arch, nullptr, false);
        EXPECT_EQ(hold, 0u);
        const uint64_t calls = rtm_stat_get(rtm_stat_dyn_hold_calls), fixed = rtm_stat_get(rtm_stat_dyn_hold_fixed);
        if (dynamic) {
            EXPECT_GT(rtm_stat_get(rtm_stat_dyn_hold_added), 0u) << "no hold failure to fix";
            EXPECT_GE(fixed, 1u);
            EXPECT_LE(fixed, calls);
        } else {
            EXPECT_EQ(calls, 0u);
            EXPECT_EQ(fixed, 0u);
        }
    }
}

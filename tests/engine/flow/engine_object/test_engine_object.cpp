// The engine object on a fitted design: construction checks, the host's ACF variable 312 that a
// retime sets and gives back, the user messages of a retime, the flow state built once and reused,
// the stop after the first build, the prediction's don't-touch set filled for the host, and what
// the end of a retime keeps of moves that gain no slack.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/flow/compile/snapshot.h"
#include "host/design/hdb/hdb_option.h"
#include "host/support/msg/msg_post.h"
#include "config/rtm_cfg.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "solver/rtm_retiming_solution.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "reports/rtm_report_ffc.h"
#include "restrictions/rtm_skip.h"
#include "tests/support/debug_log.h"
#include "tests/support/retime_stage.h"
#include "tests/support/test_support.h"

namespace {

// A fitted, timed design in the retime stage, with a current interpreter and an environment.
class EngineObject : public vexel_test::RETIME_STAGE_TEST
{
protected:
    // The value of ACF 312 in the project settings, -1 when it has none.
    int acf_312() const
    {
        const auto *o = HDB_DERIVED_OPTION<HDB_VALUE_INT, 0>::get_single_option(
            m_design.facade->get_option_interface(), ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, false);
        return o ? o->get_value() : -1;
    }
    bool posted(unsigned id) const
    {
        const auto all = msg_get_posted_messages();
        return std::any_of(all.begin(), all.end(), [&](const MSG_RECORD &m) { return m.id == id; });
    }
};

} // namespace

TEST_F(EngineObject, ConstructionNeedsAnInterpreterAFacadeAndANetlist)
{
    EXPECT_INTERNAL_ERROR([&] { RTM_FLOW engine(nullptr, m_env.get()); }, "m_interp");
    CMP_RTM_ENV no_netlist(m_design.facade.get(), nullptr);
    EXPECT_INTERNAL_ERROR([&] { RTM_FLOW engine(m_interp, &no_netlist); }, "m_atom_netlist");
    RTM_FLOW engine(m_interp, m_env.get());
    EXPECT_EQ(engine.m_flow_state, nullptr);
    EXPECT_EQ(engine.m_saved_ccpp_tolerance, -1);
}

TEST_F(EngineObject, CcppToleranceIsSetOnlyForNonNegativeValues)
{
    int previous = -7;
    EXPECT_FALSE(set_ccpp_tradeoff_acf(m_design.facade.get(), -1, &previous));
    EXPECT_EQ(acf_312(), -1);
    EXPECT_EQ(previous, -7);
    EXPECT_FALSE(set_ccpp_tradeoff_acf(m_design.facade.get(), 9, &previous)); // created
    EXPECT_EQ(acf_312(), 9);
    EXPECT_TRUE(set_ccpp_tradeoff_acf(m_design.facade.get(), 4, &previous));
    EXPECT_EQ(previous, 9);
    EXPECT_EQ(acf_312(), 4);
}

// A retime that cannot run its core (a piece is missing from this build) still posts both
// messages, gives back ACF 312 and keeps the flow state for the next call.
TEST_F(EngineObject, RetimeKeepsItsFlowStateAndGivesBackTheHostSetting)
{
    vexel_test::SCOPED_INI_VALUES ini;
    vexel_test::RTM_OPTION_SNAPSHOT options;
    ASSERT_FALSE(set_ccpp_tradeoff_acf(m_design.facade.get(), 9, nullptr));
    cfg_set_value("RTM_TDC_CCPP_TRADEOFF_TOLERANCE", "5");
    rtm_cfg_refresh_all();
    RTM_FLOW engine(m_interp, m_env.get());
    EXPECT_TRUE(engine.retime());
    EXPECT_TRUE(posted(17966));
    EXPECT_TRUE(posted(17968));
    EXPECT_EQ(acf_312(), 9);
    ASSERT_NE(engine.m_flow_state, nullptr);
    EXPECT_NE(engine.m_flow_state->dual_graph(), nullptr);
    EXPECT_NE(engine.m_flow_state->constraint_graph(), nullptr);
    // The variable-latency analysis lives only through the initialisation: the skip analysis
    // keeps no pointer to it.
    ASSERT_NE(engine.m_flow_state->m_skip, nullptr);
    EXPECT_EQ(engine.m_flow_state->m_skip->get_variable_latency(), nullptr);
    const RTM_FLOW_STATE *first = engine.m_flow_state.get();
    const RTM_DUAL_GRAPH *graph = first->dual_graph();
    engine.retime();
    EXPECT_EQ(engine.m_flow_state.get(), first);
    EXPECT_EQ(engine.m_flow_state->dual_graph(), graph);
    EXPECT_EQ(acf_312(), 9);
}

// A compile that keeps its engine object: the retime stage, then Fast Forward on the design it left
// (snapshot "fastforward"), with or without another engine object made in between (a host's query of
// the timing models makes one, which reads the settings of the Fast Forward flow). The Fast Forward
// run gets a flow state of its own, built for it: it completes with its base step, starts from the
// Fmax the retime reached, and its base retiming reaches at least that. A Fast Forward flow state,
// whose constraint graph the steps relaxed, is not reused by the retime that follows.
TEST_F(EngineObject, FastForwardAfterARetimeOfTheSameEngine)
{
    for (const bool query_between : {false, true}) {
        SCOPED_TRACE(query_between ? "another engine made in between" : "no other engine");
        ASSERT_TRUE(flow_set_snapshot("retimed"));
        RTM_FLOW engine(m_interp, m_env.get());
        ASSERT_TRUE(engine.retime());
        const RTM_FLOW_STATE *retime_state = engine.m_flow_state.get();
        ASSERT_NE(retime_state, nullptr);
        EXPECT_FALSE(retime_state->m_is_ffc_flow);

        ASSERT_TRUE(flow_set_snapshot("fastforward"));
        if (query_between)
            RTM_FLOW other(m_interp, m_env.get());
        rtm_ffc_clear_last_result();
        EXPECT_TRUE(engine.retime());
        ASSERT_NE(engine.m_flow_state, nullptr);
        EXPECT_TRUE(engine.m_flow_state->m_is_ffc_flow);
        const RTM_FFC_RESULT &ffc = rtm_ffc_last_result();
        ASSERT_TRUE(ffc.m_ran);
        ASSERT_FALSE(ffc.m_steps.empty());
        EXPECT_EQ(ffc.m_steps.front().m_step, 0);
        ASSERT_EQ(ffc.m_before.size(), ffc.m_steps.front().m_clocks.size());
        for (size_t i = 0; i < ffc.m_before.size(); ++i) {
            const int32_t before = ffc.m_before[i].m_period_ps, base = ffc.m_steps.front().m_clocks[i].m_period_ps;
            EXPECT_GT(before, 0);
            EXPECT_LE(base, before) << ffc.m_before[i].m_clock_name;
        }

        ASSERT_TRUE(flow_set_snapshot("retimed"));
        EXPECT_TRUE(engine.retime());
        EXPECT_FALSE(engine.m_flow_state->m_is_ffc_flow);
    }
    ASSERT_TRUE(flow_set_snapshot("retimed"));
}

// The end of a retime taken as one that improved no slack (its start: no moves): moves that meet a
// hold constraint the start violated gain and are kept, moves that gain nothing are taken back.
TEST_F(EngineObject, MovesWithoutSlackGainAreKeptWhenTheyMeetHoldConstraints)
{
    // An unbalanced chain (four LUTs, then one, then one) whose registers may power up either way,
    // on the ND family: the retime moves registers.
    vexel_test::FITTED_DESIGN d;
    ASSERT_TRUE(fit_own_design(d, vexel_test::s_unbalanced_pipeline, DEV_FAMILY_ND));
    CMP_RTM_ENV env(d.facade.get(), d.atoms());
    RTM_FLOW engine(m_interp, &env);
    ASSERT_TRUE(engine.retime());
    RTM_FLOW_STATE &fs = *engine.m_flow_state;
    const RTM_RETIMING_SOLUTION &cumulative = *fs.cumulative_solution();
    const RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    ASSERT_FALSE(cumulative.is_zero());
    const std::vector<int32_t> end = cumulative.m_r;
    const RDG_NODE_ID host = fs.dual_graph()->get_host_node_id();
    // A moved node and the direction of its move against the host node's.
    size_t moved = 0;
    while (moved < end.size() && (end[moved] == 0 || static_cast<RDG_NODE_ID>(moved) == host))
        ++moved;
    const RTM_RETIMING_SOLUTION start(cumulative.get_host_node_id(), cumulative.get_size());
    engine.m_original_wc_slack = engine.m_current_wc_slack;

    // A hold constraint met at the end and violated at the start (its weight at the start is the
    // end's less the move).
    const uint32_t v = static_cast<uint32_t>(moved), h = static_cast<uint32_t>(host);
    const uint32_t src = end[moved] > 0 ? v : h, dst = end[moved] > 0 ? h : v;
    RBF_EDGE *hold = fs.constraint_graph()->insert_edge_record(
        RBF_EDGE::make_hold(src, dst, 0, -100, -1, -1, cg.get_super_ct_of_rdg_node(v), RBF_EDGE::DYNAMIC_HOLD));
    ASSERT_NE(hold, nullptr);
    engine.take_back_moves_without_gain(start);
    EXPECT_EQ(cumulative.m_r, end) << "moves that meet a hold constraint were taken back";

    // Without the hold constraint the moves gain nothing and go back.
    hold->set_type(RBF_EDGE::DISABLED);
    engine.take_back_moves_without_gain(start);
    EXPECT_TRUE(cumulative.is_zero());
}

// With RTM_STOP_AFTER_FIRST_BUILD_WITH_RES the main retime builds the flow state up to the host
// netlist with its routing elements and stops: no core, no completion message; the host setting
// is given back all the same.
TEST_F(EngineObject, StopAfterFirstBuild)
{
    vexel_test::SCOPED_INI_VALUES ini;
    vexel_test::RTM_OPTION_SNAPSHOT options;
    ASSERT_FALSE(set_ccpp_tradeoff_acf(m_design.facade.get(), 9, nullptr));
    cfg_set_value("RTM_TDC_CCPP_TRADEOFF_TOLERANCE", "5");
    cfg_set_value("RTM_STOP_AFTER_FIRST_BUILD_WITH_RES", "on");
    rtm_cfg_refresh_all();
    RTM_FLOW engine(m_interp, m_env.get());
    EXPECT_TRUE(engine.retime());
    EXPECT_TRUE(posted(17966));
    EXPECT_FALSE(posted(17968));
    ASSERT_NE(engine.m_flow_state, nullptr);
    EXPECT_EQ(engine.m_flow_state->dual_graph(), nullptr);
    EXPECT_EQ(acf_312(), 9);
}

// The engine's stops on misuse, with their texts: a run must be the early retimer or the retimer
// of the retime stage (the early entry in the "retimed" snapshot is both, the main entry in the
// "routed" snapshot neither), and the prediction calls need the prediction set up first. (A
// device of neither family stops the flow state's constructor: see the flow-state tests.)
TEST_F(EngineObject, ErrorMatrix)
{
    {
        RTM_FLOW engine(m_interp, m_env.get());
        RTM_EARLY_ITERM_SET first, second;
        RTM_ATOM_VECTOR changed;
        EXPECT_INTERNAL_ERROR([&] { engine.early_retime(first, second, changed); },
                              "m_is_in_vexel_retimer != m_is_in_early_rtm");
    }
    {
        ASSERT_TRUE(flow_set_snapshot("routed"));
        RTM_FLOW engine(m_interp, m_env.get());
        EXPECT_INTERNAL_ERROR([&] { engine.retime(); }, "m_is_in_vexel_retimer != m_is_in_early_rtm");
        ASSERT_TRUE(flow_set_snapshot("retimed"));
    }
    {
        RTM_FLOW engine(m_interp, m_env.get());
        EXPECT_INTERNAL_ERROR([&] { engine.load_racad_options(false); }, "m_rtm_racad != nullptr");
        EXPECT_INTERNAL_ERROR([&] { engine.do_retiming_aware_cad(); }, "m_rtm_racad != nullptr");
        std::vector<int32_t> slacks;
        EXPECT_INTERNAL_ERROR([&] { engine.get_racad_original_wc_slacks(slacks); }, "m_rtm_racad != nullptr");
    }
}

// The prediction's don't-touch-data-only run fills the host's set: the atom of a node the host
// imported as don't touch is in it.
TEST_F(EngineObject, DontTouchDataOnlyFillsTheHostsSet)
{
    const int32_t saved_calls = s_racad_call_count, saved_router_calls = s_racad_router_call_count;
    vexel_test::at_test_end([=] {
        s_racad_call_count = saved_calls;
        s_racad_router_call_count = saved_router_calls;
    });
    std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(m_env.get()));
    engine->setup_retiming_aware_timing();
    engine->load_racad_options(false);
    const TDB_NODE *q2 = m_design.reg("q2");
    ASSERT_NE(q2, nullptr);
    ASSERT_GE(q2->get_atom_id(), 0);
    engine->import_additional_dont_touches({static_cast<int>(q2->get_id())});
    std::unordered_set<uint32_t> atoms;
    engine->generate_dont_touch_data_only(&atoms);
    EXPECT_EQ(atoms.count(static_cast<uint32_t>(q2->get_atom_id())), 1u);
    engine->generate_dont_touch_data_only(nullptr); // no set: nothing to fill
    engine->destroy_retiming_aware_timing();
}

// A retime taken as one that ends worse than it started: its moves go back to its start. A start
// that cannot be applied again (a low register moved across an inverter into a flip-flop, which
// cannot power up high) leaves the retime with all its moves, and says so; a start without moves
// takes them all back. The take-back of part of a run falls back the other way: it keeps its end,
// and where the end cannot be applied again, the run goes back to its start with the earlier
// runs' moves.
TEST_F(EngineObject, TakeBackLosesNoMoveWhereASolutionCannotBeAppliedAgain)
{
    vexel_test::open_debug_log();
    // Flip-flops hold three registers, so that a register can move into t2's.
    RTM_CFG::RTM_NON_HIPI_BASE_NUM_REG_PER_NODE.set_value(3);
    // The unbalanced pipeline, whose registers the retime moves, beside an inverter between two
    // registers that power up low.
    std::string design = vexel_test::s_unbalanced_pipeline;
    design.replace(design.find(".inputs clk a"), 13, ".inputs clk a b");
    design.replace(design.find(".outputs y"), 10, ".outputs y z");
    design.insert(design.find(".end"), ".latch b s re clk 0\n.names s x\n1 1\n.latch x t1 re clk 0\n.names t1 m\n0 1\n"
                                       ".latch m t2 re clk 0\n.names t2 z\n1 1\n");
    vexel_test::FITTED_DESIGN d;
    ASSERT_TRUE(fit_own_design(d, design, DEV_FAMILY_ND));
    CMP_RTM_ENV env(d.facade.get(), d.atoms());
    RTM_FLOW engine(m_interp, &env);
    ASSERT_TRUE(engine.retime());
    RTM_FLOW_STATE &fs = *engine.m_flow_state;
    const RTM_RETIMING_SOLUTION &cumulative = *fs.cumulative_solution();
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &slots = *fs.hipi_slot_mgr();
    ASSERT_FALSE(cumulative.is_zero());
    const std::vector<int32_t> end = cumulative.m_r;

    // The nodes from t1's site to t2's: all moved forward carry t1's register into t2's flip-flop.
    auto site_of = [&](const std::string &q) {
        for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
            const RTM_HIPI_SLOT slot =
                slots.get_slot_from_slot_id(static_cast<int>(dg.get_edge(static_cast<RDG_EDGE_ID>(e)).get_hipi_slot_id()));
            const CDB_ATOM_OTERM *o = slot.get_type() == RTM_NODE_TYPE_FF ? slot.get_oterm(slots) : nullptr;
            if (o && o->get_net_name() == q)
                return &dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        }
        return static_cast<const RDG_EDGE *>(nullptr);
    };
    const RDG_EDGE *t1 = site_of("t1"), *t2 = site_of("t2");
    ASSERT_TRUE(t1 && t2);
    RTM_RETIMING_SOLUTION start(cumulative.get_host_node_id(), cumulative.get_size());
    start.copy_from(cumulative);
    for (RDG_NODE_ID n = t1->get_dst_node_id();; ) {
        start[static_cast<size_t>(n)] += 1;
        if (n == t2->get_src_node_id())
            break;
        RDG_NODE_ID next = RDG_INVALID_NODE_ID;
        for (const RDG_EDGE &e : dg.get_edges())
            if (e.get_src_node_id() == n)
                next = e.get_dst_node_id();
        ASSERT_NE(next, RDG_INVALID_NODE_ID);
        n = next;
    }

    EXPECT_FALSE(engine.take_back_run_that_ends_worse(start, true));
    EXPECT_EQ(cumulative.m_r, end) << "the moves of the retime were lost";
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("could not be taken back: the retiming keeps all its moves"), std::string::npos) << log;
    EXPECT_EQ(log.find("Slack after taking the moves back"), std::string::npos) << log;

    // The partial take-back's fall-back: the end applied again, or, where it cannot be, the start.
    RTM_RETIMING_SOLUTION reached(cumulative.get_host_node_id(), cumulative.get_size());
    reached.copy_from(cumulative);
    const RTM_RETIMING_SOLUTION none(cumulative.get_host_node_id(), cumulative.get_size());
    EXPECT_TRUE(engine.reapply_end_or_start(none, reached));
    EXPECT_EQ(cumulative.m_r, end);
    EXPECT_FALSE(engine.reapply_end_or_start(reached, start));
    EXPECT_EQ(cumulative.m_r, end) << "the moves of the earlier runs were lost";
    EXPECT_NE(vexel_test::debug_log_text().find("could not be applied again: the retiming takes them all back"),
              std::string::npos);

    EXPECT_TRUE(engine.take_back_run_that_ends_worse(none, true));
    EXPECT_TRUE(cumulative.is_zero());
}

// The value rules of the common timing analysis: requirements of an edge, the two worst-slack
// rules, the requirement clamp, the slack callbacks' path filter and the skipped atoms.
#include <gtest/gtest.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "config/rtm_cfg.h"
#include "timing/rtm_common_timing_analysis_iterator.h"
#include "tests/engine/timing/timing_analysis/cta_fixture.h"

using namespace cta_test;

namespace {

TEST(CtaRules, EdgeRequirements)
{
    struct CASE
    {
        std::vector<int32_t> reqs;
        RTM_EDGE_REQS want;
    };
    const CASE cases[] = {
        {{}, {RTM_UNKNOWN_REQ, RTM_UNKNOWN_REQ, 0}},
        {{400}, {400, RTM_UNKNOWN_REQ, 1}},
        {{400, 400}, {400, RTM_UNKNOWN_REQ, 1}},
        {{400, 800, 800}, {400, 800, 3}},
        {{400, 800, 400}, {400, 800, 2}},
        {{400, 800, 200}, {400, 200, 3}},
    };
    for (const CASE &c : cases) {
        RTM_EDGE_REQS r;
        for (int32_t v : c.reqs)
            r.add(v);
        EXPECT_EQ(r, c.want) << c.reqs.size();
        EXPECT_EQ(r.has_multiple(), c.want.count > 1);
    }
}

TEST(CtaRules, WorstSlackRules)
{
    struct CASE
    {
        RTM_SLACK stored;
        int32_t s, r;
        bool keep_on_tie;
        RTM_SLACK want;
    };
    const CASE cases[] = {
        // Equal ratios: the callback keeps the stored pair, the sub-domain rule takes the new one.
        {{-50, 100}, -100, 200, true, {-50, 100}},
        {{-50, 100}, -100, 200, false, {-100, 200}},
        // Requirements of 1, 0 or below count as 1.
        {{10, 0}, 9, -5, true, {9, -5}},
        {{10, 1}, 10, 0, true, {10, 1}},
        // MAX_SLACK loses against every finite slack with a requirement of 1 or more.
        {RTM_SLACK::MAX_SLACK, 2000000000, 1, true, {2000000000, 1}},
        {RTM_SLACK::MAX_SLACK, 5, 3000, false, {5, 3000}},
        // A larger ratio never replaces.
        {{100, 1000}, 300, 2000, false, {100, 1000}},
        {{100, 1000}, 300, 2000, true, {100, 1000}},
    };
    for (const CASE &c : cases) {
        RTM_SLACK st = c.stored;
        rtm_apply_worst_slack(st, c.s, c.r, c.keep_on_tie);
        EXPECT_EQ(st.m_value, c.want.m_value) << c.s << "/" << c.r;
        EXPECT_EQ(st.m_divisor, c.want.m_divisor) << c.s << "/" << c.r;
    }
}

TEST(CtaRules, ClampAndSkippedAtoms)
{
    DESIGN d;
    d.build(s_two_clock, s_two_clock_sdc);
    // Non-modifiable atoms are skipped only while the option is on.
    CDB_ATOM_NODE *atom = d.reg("qa0")->get_atom();
    ASSERT_NE(atom, nullptr);
    atom->set_modifiable(false);
    d.reg("qa1")->get_atom()->set_modifiable(false);
    auto plain = std::make_unique<RTM_COMMON_TIMING_ANALYSIS_ITERATOR>(
        d.side().skip.get(), d.dt.get(), nullptr, d.side().mgr.get(), nullptr, d.fx.read.netlist.get(),
        rtm_node_filter_keep_all, false, false);
    EXPECT_FALSE(plain->is_skip_mode());
    EXPECT_FALSE(plain->is_skipped_atom(atom->get_id()));
    cfg_set_value("RTM_SETUP_CONSTRAINT_IGNORE_NON_MODIFIABLE", "on");
    cfg_set_value("RTM_MIN_ALLOWABLE_REQUIREMENT", "50");
    cfg_set_value("RTM_MAX_ALLOWABLE_REQUIREMENT", "30000");
    rtm_cfg_refresh_all();
    auto a = std::make_unique<RTM_COMMON_TIMING_ANALYSIS_ITERATOR>(
        d.side().skip.get(), d.dt.get(), nullptr, d.side().mgr.get(), nullptr, d.fx.read.netlist.get(),
        rtm_node_filter_keep_all, false, false);
    EXPECT_TRUE(a->is_skip_mode());
    EXPECT_TRUE(a->is_skipped_atom(atom->get_id()));
    EXPECT_FALSE(a->is_skipped_atom(d.reg("qb")->get_atom()->get_id()));
    EXPECT_TRUE(a->is_ff_or_pre_placed_node(d.reg("qa0")));

    EXPECT_EQ(a->clamp_requirement(20), 20);
    a->set_clamp_min_requirement(true);
    EXPECT_EQ(a->clamp_requirement(20), 50);
    EXPECT_EQ(a->clamp_requirement(40000), 40000);
    a->set_clamp_max_requirement(true);
    EXPECT_EQ(a->clamp_requirement(40000), 30000);
    EXPECT_EQ(a->clamp_requirement(1000), 1000);

    // The skipped registers' slacks are left out, their transfers still registered: qa0 -> qa1 is
    // the only timed A -> A path and both its ends are skipped, so A -> A has no slack left.
    a->setup_slack_calculators(true, true);
    plain->setup_slack_calculators(true, true);
    a->compute_wc_slack_per_ct();
    plain->compute_wc_slack_per_ct();
    EXPECT_EQ(a->get_domain_mgr().get_num_ct(), plain->get_domain_mgr().get_num_ct());
    bool some_differs = false;
    for (uint32_t i = 0; i < a->get_original_wc_slack_vec_per_ct().size(); ++i) {
        EXPECT_GE(a->get_original_wc_slack_vec_per_ct()[i], plain->get_original_wc_slack_vec_per_ct()[i]);
        some_differs |= a->get_original_wc_slack_vec_per_ct()[i] != plain->get_original_wc_slack_vec_per_ct()[i];
    }
    EXPECT_TRUE(some_differs);
    CT_ID aa = 0;
    bool found = false;
    a->get_domain_mgr().find_clock_transfer(0, 0, aa, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(a->get_original_wc_slack_vec_per_ct()[aa].m_value, RTM_UNBOUNDED_SLACK);
    EXPECT_NE(plain->get_original_wc_slack_vec_per_ct()[aa].m_value, RTM_UNBOUNDED_SLACK);
}

TEST(CtaRules, CallbackBaseRefusesFalsePathsAndAcceptsTimedPaths)
{
    DESIGN d;
    d.build(s_two_clock, s_two_clock_sdc);
    // The host's own base takes every valid slack; the engine's base adds the max-skew test, which
    // the host never sets, so both agree on every path group of the design.
    struct BOTH : RTM_SLACK_CALCULATOR_CALLBACK_BASE
    {
        int accepted = 0, host_accepted = 0;
        bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
        {
            const bool mine = RTM_SLACK_CALCULATOR_CALLBACK_BASE::accept_slack(h);
            const bool host = STA_SLACK_CALCULATOR_CALLBACK_BASE::accept_slack(h);
            accepted += mine;
            host_accepted += host;
            EXPECT_FALSE(mine && h.is_false_path_constraint());
            return mine;
        }
    } cb;
    auto calc = setup_calculator();
    for (int id = 0; id < d.fx.tdb->get_node_count(); ++id)
        if (const TDB_NODE *n = d.fx.tdb->get_live_node(id))
            calc->iterate_over_node_slacks(cb, n);
    EXPECT_GT(cb.accepted, 0);
    EXPECT_EQ(cb.accepted, cb.host_accepted);
}

} // namespace

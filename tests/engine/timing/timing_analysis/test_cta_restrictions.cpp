// Super clock transfers and cross-clock restrictions of the common timing analysis on fitted
// designs: the grouping against a brute-force union over the host's path groups at every
// register, the don't-touch reasons of cross-clock, multi-clock-transfer and multi-requirement
// registers and nodes, the missing self transfer, and the debug lines.
#include <gtest/gtest.h>

#include <numeric>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "tests/engine/timing/timing_analysis/cta_fixture.h"
#include "tests/support/test_support.h"

using namespace cta_test;

namespace {

// Brute force: a register joins the clock transfers of every path group through its fan-out and
// synchronous fan-in edges; the groups are the connected classes.
std::vector<std::set<std::pair<int, int>>> reference_groups(const TDB_NETLIST *tdb, const RTM_HIPI_SLOT_MGR &mgr,
                                                            const RTM_RNL_NETLIST &view)
{
    auto calc = setup_calculator();
    std::vector<std::set<std::pair<int, int>>> groups;
    for (int id = 0; id < tdb->get_node_count(); ++id) {
        const TDB_NODE *n = tdb->get_live_node(id);
        if (!n || !rtm_is_timing_node(n) || !mgr.is_node_keeper_site(view.get_rnl_node_of_tdb_node(n)))
            continue;
        std::set<std::pair<int, int>> mine;
        auto take = [&](const TDB_EDGE *e) {
            SEEN seen;
            calc->iterate_over_edge_slacks(seen, e);
            for (auto [s, d, r, slack] : seen.groups)
                mine.insert({s, d});
        };
        for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
            take(*it);
        for (auto it = n->begin_fanin(n->own_fanin_type()); it != n->end_fanin(); ++it)
            take(*it);
        // Merge with every group it meets.
        std::set<std::pair<int, int>> merged = mine;
        std::vector<std::set<std::pair<int, int>>> rest;
        for (auto &g : groups) {
            bool meets = std::any_of(g.begin(), g.end(), [&](auto &p) { return mine.count(p) != 0; });
            if (meets)
                merged.insert(g.begin(), g.end());
            else
                rest.push_back(g);
        }
        if (!merged.empty())
            rest.push_back(merged);
        groups = rest;
    }
    return groups;
}

std::set<std::set<std::pair<int, int>>> analysis_groups(const RTM_DOMAIN_MGR &reg)
{
    std::map<int, std::set<std::pair<int, int>>> by_sct;
    for (int ct = 0; ct < reg.get_num_ct(); ++ct)
        by_sct[reg.get_super_ct(ct)].insert(reg.get_stored_pair(ct));
    std::set<std::set<std::pair<int, int>>> out;
    for (auto &[s, g] : by_sct)
        out.insert(g);
    return out;
}

TEST(CtaRestrictions, SuperClockTransfersJoinTransfersThatMeetOnRegisters)
{
    for (const char *design : {s_two_clock, s_three_clock}) {
        DESIGN d;
        d.build(design, design == s_two_clock ? s_two_clock_sdc : s_three_clock_sdc);
        // Without restrictions every register that sees two transfers joins them.
        auto a = d.run_tdc(false);
        auto want = reference_groups(d.fx.tdb, *d.side().mgr, d.view());
        ASSERT_EQ(want.size(), 1u) << "every timed transfer meets the next on a register";
        // Transfers of sub-domains without timed paths meet nothing and stay alone.
        const RTM_DOMAIN_MGR &reg = a->get_domain_mgr();
        std::set<std::set<std::pair<int, int>>> want_set(want.begin(), want.end());
        for (int ct = 0; ct < reg.get_num_ct(); ++ct)
            if (!want[0].count(reg.get_stored_pair(ct)))
                want_set.insert({reg.get_stored_pair(ct)});
        EXPECT_EQ(analysis_groups(reg), want_set);
        // The folded vector takes the worst transfer of each super clock transfer.
        RTM_SLACK_VEC per_sct;
        a->get_original_wc_slack_vec_per_sct(per_sct);
        ASSERT_EQ(static_cast<int>(per_sct.size()), reg.get_num_superct());
        const RTM_SLACK_VEC &per_ct = a->get_original_wc_slack_vec_per_ct();
        std::vector<RTM_SLACK> worst(per_sct.size(), RTM_SLACK::MAX_SLACK);
        for (uint32_t i = 0; i < per_ct.size(); ++i) {
            RTM_SLACK &w = worst[static_cast<size_t>(reg.get_super_ct(static_cast<int>(i)))];
            w = per_ct[i] < w ? per_ct[i] : w;
        }
        for (uint32_t s = 0; s < per_sct.size(); ++s)
            EXPECT_EQ(per_sct[s], worst[s]) << s;
    }
    // With the restrictions first, the registers that joined transfers are don't-touch and every
    // transfer stays alone.
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc);
    auto a = d.run_tdc(true);
    EXPECT_EQ(a->get_domain_mgr().get_num_superct(), a->get_domain_mgr().get_num_ct());
}

TEST(CtaRestrictions, SingleClockTransferMergesNothing)
{
    DESIGN d;
    d.build(vexel_test::s_one_timed_path, "create_clock -name clk -period 2 [get_ports clk]\n");
    auto a = d.run_tdc(true);
    EXPECT_EQ(a->get_domain_mgr().get_num_ct(), 1);
    EXPECT_EQ(a->get_domain_mgr().get_num_superct(), 1);
    std::vector<int> ids;
    d.dt->get_dont_touch_slot_ids(ids);
    EXPECT_TRUE(ids.empty());
}

TEST(CtaRestrictions, CrossClockMultiTransferAndMultiRequirementRegistersBecomeDontTouch)
{
    cfg_set_value("RTM_DONT_TOUCH_VERBOSE", "on");
    rtm_cfg_refresh_all();
    cfg_set_value("msg_debug", "rtm");
    msg_refresh_debug_settings();
    msg_set_debug_capture(true);
    reset_rtm_statistics();

    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc);
    d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
    auto a = d.run_tdc(true);
    const RTM_DOMAIN_MGR &reg = a->get_domain_mgr();
    auto entry = [&](const char *q) {
        RTM_DONT_TOUCH e;
        EXPECT_TRUE(d.dt->get_slot_dont_touch_by_id(d.slot_id(q), e)) << q;
        return e;
    };
    auto pair_of = [&](int ct) { return reg.get_stored_pair(ct); };

    // qb: cross-clock on its fan-in (A->B), found on the fan-out side "F".
    RTM_DONT_TOUCH qb = entry("qb");
    EXPECT_TRUE(qb.m_types.test(29));
    EXPECT_EQ(pair_of(qb.m_cross_clk_info.m_cross_ct_id), std::make_pair(0, 1));
    EXPECT_FALSE(qb.m_cross_clk_info.m_ct_on_fanout);
    // qa2: fan-out A->A and A->B; the cross-clock one found on the fan-out. A cross-clock node is
    // not also a multi-transfer node; its fan-in carries the two requirements of the multicycle.
    RTM_DONT_TOUCH qa2 = entry("qa2");
    EXPECT_TRUE(qa2.m_types.test(29));
    EXPECT_FALSE(qa2.m_types.test(31));
    EXPECT_EQ(pair_of(qa2.m_cross_clk_info.m_cross_ct_id), std::make_pair(0, 1));
    EXPECT_TRUE(qa2.m_cross_clk_info.m_ct_on_fanout);
    EXPECT_TRUE(qa2.m_types.test(26) || qa2.m_types.test(25)) << qa2.get_types_string();
    // qa3: fan-in A->A, fan-out A->C: cross-clock on the fan-out.
    RTM_DONT_TOUCH qa3 = entry("qa3");
    EXPECT_TRUE(qa3.m_types.test(29));
    EXPECT_EQ(pair_of(qa3.m_cross_clk_info.m_cross_ct_id), std::make_pair(0, 2));
    // Registers within one clock keep no reason.
    for (const char *q : {"qa0", "qb2", "qc2"})
        EXPECT_FALSE(d.dt->has_slot_dont_touch(d.slot_id(q))) << q;

    std::string log;
    for (auto &l : msg_get_debug_lines())
        log += l.text + "\n";
    EXPECT_NE(log.find("mark reg tdb node unmovable: tid="), std::string::npos);
    EXPECT_NE(log.find("ct_found_in_fanout=F cross_clk_ct= "), std::string::npos);
    EXPECT_NE(log.find("ct_found_in_fanout=T cross_clk_ct= "), std::string::npos);
    EXPECT_NE(log.find("make tdb node unmovable, reqs="), std::string::npos);
    EXPECT_NE(log.find("Clock Transfer Map:"), std::string::npos);
}

TEST(CtaRestrictions, CombinationalNodesInNodeModeGetTimingNodeEntries)
{
    // The prediction with every node kept: combinational nodes are restricted by host node.
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc, false, true, false);
    d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
    auto a = d.make_tdc(true, false, rtm_node_filter_keep_all);
    a->set_accumulate_edges(false);
    ASSERT_TRUE(perform_vanilla_timing_analysis(a.get(), true, false));
    a->clock_domain_data_post_processing(true);
    int cross = 0, multi_req = 0;
    for (auto &[id, e] : d.dt->get_tdb_node_dont_touch_map()) {
        cross += e.m_types.test(30);
        multi_req += e.m_types.test(27) || e.m_types.test(28);
    }
    EXPECT_GT(cross, 0) << "the LUT between qa2 and qb carries A->B";
    EXPECT_GT(multi_req, 0) << "n1 sees the requirements 2000 and 4000";
    // Those are combinational nodes: registers keep their slot entries.
    for (auto &[id, e] : d.dt->get_tdb_node_dont_touch_map())
        EXPECT_FALSE(d.fx.tdb->get_live_node(id)->is_reg()) << id;
}

TEST(CtaRestrictions, MainFlowRestrictsCombinationalNodesThroughTheirDualGraphNodes)
{
    cfg_set_value("RTM_DONT_TOUCH_VERBOSE", "on");
    rtm_cfg_refresh_all();
    cfg_set_value("msg_debug", "rtm:2");
    msg_refresh_debug_settings();
    msg_set_debug_capture(true);
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc, false, false, false);
    auto a = d.make_tdc(false, false, rtm_node_filter_keep_all);
    a->set_accumulate_edges(false);
    ASSERT_TRUE(perform_vanilla_timing_analysis(a.get(), true, false));
    // A stand-in dual-graph map: every combinational node its own dual-graph node (its id), except
    // the LUT feeding qb, which lies in no dual-graph node.
    const TDB_NODE *qb = d.reg("qb");
    const TDB_NODE *lut = (*qb->begin_fanin(TDB_EDGE_FANIN_TYPE_SYNCH))->get_src_node();
    std::vector<int> map(static_cast<size_t>(d.fx.tdb->get_node_count()));
    for (int id = 0; id < static_cast<int>(map.size()); ++id)
        map[id] = id;
    for (const TDB_NODE *n = lut; n; n = n->begin_fanin() != n->end_fanin() ? (*n->begin_fanin())->get_src_node() : nullptr) {
        if (n->is_reg())
            break;
        map[n->get_id()] = -1;
    }
    a->add_cross_clock_constraints_and_dont_touches(nullptr, &map);
    int cross = 0;
    for (auto &[id, e] : d.dt->get_rdg_node_dont_touch_map()) {
        cross += e.m_types.test(30);
        EXPECT_NE(map[id], -1);
    }
    EXPECT_GT(cross, 0);
    EXPECT_FALSE(d.dt->has_rdg_node_dont_touch(lut->get_id()));
    std::string log;
    for (auto &l : msg_get_debug_lines())
        log += l.text + "\n";
    EXPECT_NE(log.find("Skipping making tdb node comb unmovable since unreached: tid="), std::string::npos);
    EXPECT_NE(log.find("mark comb tdb node unmovable: tid="), std::string::npos);
    // A map too short for the walk is refused.
    std::vector<int> short_map(3, 0);
    EXPECT_INTERNAL_ERROR([&] { a->add_cross_clock_constraints_and_dont_touches(nullptr, &short_map); },
                          "invalid vector<T> subscript");
}

TEST(CtaRestrictions, OptionsTurnRestrictionsOff)
{
    cfg_set_value("RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT", "off");
    cfg_set_value("RTM_MAKE_ALL_MULTIREQS_DT", "off");
    rtm_cfg_refresh_all();
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc);
    d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
    auto a = d.run_tdc(true);
    // Without the cross-clock rule, qa2 and qc see two transfers: the multi-transfer reason.
    RTM_DONT_TOUCH e;
    ASSERT_TRUE(d.dt->get_slot_dont_touch_by_id(d.slot_id("qa2"), e));
    EXPECT_FALSE(e.m_types.test(29));
    EXPECT_TRUE(e.m_types.test(31));
    EXPECT_EQ(e.m_multi_ct_list.size(), 2u);
    // qa2 sees two transfers, so its two requirements still count.
    EXPECT_TRUE(e.m_types.test(26) || e.m_types.test(25));
    // qb sees A->B and B->B.
    ASSERT_TRUE(d.dt->get_slot_dont_touch_by_id(d.slot_id("qb"), e));
    EXPECT_TRUE(e.m_types.test(31));
}

TEST(CtaRestrictions, RegisterWithoutSelfTransferIsPinned)
{
    // qa1 (clock A) only launches into clock B: A has no transfer to itself.
    const char *design = R"(.model noself
.inputs ca cb a
.outputs y
.latch a qa1 re ca 0
.names qa1 n1
0 1
.latch n1 qb re cb 0
.latch qb qb2 re cb 0
.names qb2 y
1 1
.end
)";
    cfg_set_value("RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT", "off");
    rtm_cfg_refresh_all();
    reset_rtm_statistics();
    DESIGN d;
    d.build(design, "create_clock -name A -period 2 [get_ports ca]\ncreate_clock -name B -period 3 [get_ports cb]\n");
    // The host also reports pathless sub-domains (A -> A among them), so the analysis is fed by
    // hand with the timed sub-domains A -> B and B -> B only.
    auto calc = setup_calculator();
    std::map<std::pair<int, int>, std::vector<std::pair<TDB_EDGE *, int32_t>>> edges;
    std::map<std::pair<int, int>, int32_t> reqs;
    for (int id = 0; id < d.fx.tdb->get_edge_count(); ++id) {
        TDB_EDGE *e = d.fx.tdb->get_live_edge(id);
        if (!e)
            continue;
        SEEN seen;
        calc->iterate_over_edge_slacks(seen, e);
        for (auto [src, dst, r, slack] : seen.groups) {
            edges[{src, dst}].emplace_back(e, slack);
            reqs[{src, dst}] = r;
        }
    }
    ASSERT_EQ(edges.size(), 2u);
    auto a = d.make_tdc();
    a->set_accumulate_edges(false);
    a->before_tdc_timing_analysis(d.fx.tdb);
    for (auto &[pair, list] : edges) {
        for (auto [e, slack] : list)
            a->on_tdc_edge(slack, e);
        a->after_tdc_sub_domain_analysis(reqs[pair], 0, 0, 0, 0, 0, 0, 0, pair.first, pair.second);
    }
    a->after_tdc_timing_analysis();
    a->clock_domain_data_post_processing(true);
    RTM_DONT_TOUCH e;
    ASSERT_TRUE(d.dt->get_slot_dont_touch_by_id(d.slot_id("qa1"), e));
    EXPECT_TRUE(e.m_types.test(25)) << e.get_types_string();
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_self_ct), 1u);
    EXPECT_FALSE(d.dt->has_slot_dont_touch(d.slot_id("qb2")));
}

TEST(CtaRestrictions, EngineViewGivesTheSameEntries)
{
    auto entries = [](bool engine) {
        DESIGN d;
        d.build(s_three_clock, s_three_clock_sdc, engine);
        d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
        auto a = d.run_tdc(true);
        std::map<std::string, std::string> out;
        for (const char *q : {"qa0", "qa1", "qa2", "qa3", "qb", "qb2", "qc", "qc2"}) {
            RTM_DONT_TOUCH e;
            out[q] = d.dt->get_slot_dont_touch_by_id(d.slot_id(q), e) ? e.get_types_string() : "";
        }
        return out;
    };
    EXPECT_EQ(entries(false), entries(true));
}

} // namespace

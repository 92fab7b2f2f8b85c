// The TDC-driven common timing analysis on fitted designs: worst slack per clock transfer against
// the host's own path groups, per-edge clock transfers and requirements, windows, the frozen
// clock data after post-processing, thread independence, the count of traversed sub-domains,
// and its errors.
#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include "core/rtm_hold.h"
#include "host/support/cfg/cfg.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "tests/engine/timing/timing_analysis/cta_fixture.h"
#include "tests/support/test_support.h"

using namespace cta_test;

namespace {

// The analysis's per-clock-transfer worst slacks, by clock pair.
std::map<std::pair<int, int>, RTM_SLACK> analysis_worst_slacks(const RTM_COMMON_TIMING_ANALYSIS &a, bool adjusted)
{
    std::map<std::pair<int, int>, RTM_SLACK> out;
    const RTM_SLACK_VEC &v = adjusted ? a.get_adjusted_wc_slack_vec_per_ct() : a.get_original_wc_slack_vec_per_ct();
    EXPECT_EQ(static_cast<int>(v.size()), a.get_domain_mgr().get_num_ct());
    for (int ct = 0; ct < a.get_domain_mgr().get_num_ct(); ++ct)
        out[a.get_domain_mgr().get_stored_pair(ct)] = v[static_cast<uint32_t>(ct)];
    return out;
}

// Every transfer the host's groups show has the host's worst ratio; the host may also report
// sub-domains without timed paths from a timing node, which stay unbounded.
void expect_same_ratios(const std::map<std::pair<int, int>, RTM_SLACK> &got,
                        const std::map<std::pair<int, int>, RTM_SLACK> &want)
{
    for (auto &[pair, w] : want) {
        auto it = got.find(pair);
        ASSERT_NE(it, got.end()) << pair.first << "->" << pair.second;
        EXPECT_EQ(it->second, w) << pair.first << "->" << pair.second << ": " << it->second.to_string() << " vs "
                                 << w.to_string();
        EXPECT_NE(w.m_value, RTM_UNBOUNDED_SLACK);
    }
    for (auto &[pair, g] : got) {
        if (!want.count(pair)) {
            EXPECT_EQ(g.m_value, RTM_UNBOUNDED_SLACK) << pair.first << "->" << pair.second;
        }
    }
}

struct CASE
{
    const char *name;
    const char *design;
    const char *sdc;
    const char *multicycle_from; // register whose paths get a setup multicycle of 2, or null
    size_t transfers;            // clock transfers (the false path B -> A is not one)
};

const CASE s_cases[] = {
    {"two clocks", s_two_clock, s_two_clock_sdc, nullptr, 3},
    {"three clocks", s_three_clock, s_three_clock_sdc, nullptr, 5},
    {"three clocks, multicycle", s_three_clock, s_three_clock_sdc, "qa1", 5},
};

TEST(CtaTdc, WorstSlackPerClockTransferMatchesTheHostsPathGroups)
{
    for (const CASE &c : s_cases) {
        SCOPED_TRACE(c.name);
        DESIGN d;
        d.build(c.design, c.sdc);
        if (c.multicycle_from)
            d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name(c.multicycle_from) + "]\n");
        auto a = d.run_tdc(false, false);
        const auto want = reference_worst_slacks(d.fx.tdb);
        EXPECT_EQ(want.size(), c.transfers);
        expect_same_ratios(analysis_worst_slacks(*a, false), want);
        // The false path B -> A registered no transfer.
        CT_ID ct = 0;
        bool found = true;
        a->get_domain_mgr().find_clock_transfer(1, 0, ct, found);
        EXPECT_FALSE(found);
    }
}

TEST(CtaTdc, MinimumClampRaisesOnlyTheAdjustedRequirement)
{
    DESIGN d;
    d.build(s_two_clock, s_two_clock_sdc);
    cfg_set_value("RTM_MIN_ALLOWABLE_REQUIREMENT", "2500");
    rtm_cfg_refresh_all();
    auto a = d.make_tdc();
    a->set_accumulate_edges(false);
    a->set_clamp_min_requirement(true);
    ASSERT_TRUE(perform_vanilla_timing_analysis(a.get(), true, false));
    const auto raw = analysis_worst_slacks(*a, false), adj = analysis_worst_slacks(*a, true);
    const RTM_SLACK aa = raw.at({0, 0}), aa_adj = adj.at({0, 0}), bb = raw.at({1, 1}), bb_adj = adj.at({1, 1});
    EXPECT_EQ(aa.m_divisor, 2000);
    EXPECT_EQ(aa_adj.m_divisor, 2500);
    EXPECT_EQ(aa_adj.m_value, aa.m_value);
    EXPECT_EQ(bb_adj.m_divisor, bb.m_divisor) << "3000 is above the clamp";
}

TEST(CtaTdc, PerEdgeClockTransfersAndRequirementsFollowTheHostsGroups)
{
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc);
    d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
    auto a = d.run_tdc(false);
    auto calc = setup_calculator();
    const RTM_DOMAIN_MGR &reg = a->get_domain_mgr();
    int multi_req_edges = 0, multi_ct_edges = 0;
    for (int id = 0; id < d.fx.tdb->get_edge_count(); ++id) {
        const TDB_EDGE *e = d.fx.tdb->get_live_edge(id);
        if (!e)
            continue;
        SEEN seen;
        calc->iterate_over_edge_slacks(seen, e);
        std::set<uint32_t> want_cts;
        RTM_EDGE_REQS want_reqs;
        std::multiset<uint32_t> want_listed;
        for (auto [s, dst, r, slack] : seen.groups) {
            CT_ID ct = 0;
            bool found = false;
            reg.find_clock_transfer(s, dst, ct, found);
            ASSERT_TRUE(found);
            want_cts.insert(ct);
            want_listed.insert(ct);
            want_reqs.add(r);
        }
        RTM_CT_ID_LIST list;
        rtm_ct_list_push(list, 99);
        a->get_cts_of_edge(e, list);
        // One entry per sub-domain (path group) that reported the edge: not made duplicate-free.
        EXPECT_EQ(std::multiset<uint32_t>(list.begin(), list.end()), want_listed) << id;
        EXPECT_EQ(a->get_edge_reqs_of_edge(e), want_reqs) << id;
        EXPECT_EQ(a->is_multi_ct_edge(id), want_listed.size() > 1) << id;
        multi_req_edges += want_reqs.has_multiple();
        multi_ct_edges += want_cts.size() > 1;
    }
    EXPECT_GT(multi_req_edges, 0) << "the multicycle gives n1's paths two requirements";
    EXPECT_GT(multi_ct_edges, 0) << "qa2's output carries A->A and A->B";

    // Node lists: sorted and duplicate-free over fan-out and synchronous fan-in edges.
    RTM_CT_ID_LIST fanout, fanin, both;
    RNL_NODE qa2 = RNL_NODE::of(d.reg("qa2"));
    a->get_cts_of_fanout(qa2, fanout, 0);
    a->get_cts_of_fanout(qa2, fanin, 1);
    a->get_cts_of_fanout(qa2, both, 2);
    auto pair_of = [&](uint32_t ct) { return reg.get_stored_pair(static_cast<int>(ct)); };
    ASSERT_EQ(fanout.size(), 2u);
    EXPECT_LT(fanout[0], fanout[1]);
    EXPECT_EQ(pair_of(fanout[0]), std::make_pair(0, 0));
    EXPECT_EQ(pair_of(fanout[1]), std::make_pair(0, 1));
    ASSERT_EQ(fanin.size(), 1u);
    EXPECT_EQ(pair_of(fanin[0]), std::make_pair(0, 0));
    EXPECT_EQ(std::vector<uint32_t>(both.begin(), both.end()), std::vector<uint32_t>(fanout.begin(), fanout.end()));
    EXPECT_TRUE(a->has_multiple_cts(qa2));
    EXPECT_FALSE(a->has_multiple_cts(RNL_NODE::of(d.reg("qa0"))));
}

TEST(CtaTdc, ClockDataIsFrozenAfterPostProcessingUntilReset)
{
    DESIGN d;
    d.build(s_two_clock, s_two_clock_sdc);
    auto a = d.run_tdc(false);
    EXPECT_FALSE(a->is_obtaining_ct_data());
    const std::vector<RTM_EDGE_CLOCK_DATA> before = a->get_edge_clock_data();
    const std::string slacks = a->get_original_wc_slack_vec_per_ct().to_string();
    // A second analysis refills the slacks from empty and leaves the clock data alone.
    ASSERT_TRUE(perform_vanilla_timing_analysis(a.get(), true, false));
    ASSERT_EQ(a->get_edge_clock_data().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(a->get_edge_clock_data()[i].m_ct_ids, before[i].m_ct_ids);
        EXPECT_EQ(a->get_edge_clock_data()[i].m_reqs, before[i].m_reqs);
    }
    EXPECT_EQ(a->get_original_wc_slack_vec_per_ct().to_string(), slacks);
    // Post-processing again only checks that super clock transfers exist.
    const int num_superct = a->get_domain_mgr().get_num_superct();
    a->clock_domain_data_post_processing(true);
    EXPECT_EQ(a->get_domain_mgr().get_num_superct(), num_superct);
    a->reset_edge_data();
    EXPECT_TRUE(a->is_obtaining_ct_data());
    EXPECT_TRUE(a->get_edge_clock_data().empty());
    // The host's previous callback is back in place.
    EXPECT_EQ(sta_get_tdc_callback_pointer(), nullptr);
}

TEST(CtaTdc, SameResultsWithOneAndEightThreads)
{
    auto run = [](int threads) {
        tbb::global_control gc(tbb::global_control::max_allowed_parallelism, threads);
        DESIGN d;
        d.build(s_three_clock, s_three_clock_sdc);
        d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
        auto a = d.run_tdc(true);
        std::string out = a->get_adjusted_wc_slack_vec_per_ct().to_string() + "|" +
                          a->get_original_wc_slack_vec_per_ct().to_string() + "|";
        for (auto &rec : a->get_edge_clock_data()) {
            for (uint32_t ct : rec.m_ct_ids)
                out += std::to_string(ct) + ",";
            out += std::to_string(rec.m_reqs.req1) + "/" + std::to_string(rec.m_reqs.req2) + "/" +
                   std::to_string(rec.m_reqs.count) + ";";
        }
        std::vector<int> ids;
        d.dt->get_dont_touch_slot_ids(ids);
        for (int id : ids) {
            RTM_DONT_TOUCH e;
            d.dt->get_slot_dont_touch_by_id(id, e);
            out += std::to_string(id) + ":" + e.get_types_string() + ";";
        }
        for (int ct = 0; ct < a->get_domain_mgr().get_num_ct(); ++ct)
            out += std::to_string(a->get_domain_mgr().get_super_ct(ct)) + ",";
        return out;
    };
    EXPECT_EQ(run(1), run(8));
}

TEST(CtaTdc, WindowsAndSubDomainsDrivenByHand)
{
    DESIGN d;
    d.build(s_two_clock, s_two_clock_sdc);
    auto a = d.make_tdc();
    TDB_EDGE *from_reg = *d.reg("qa0")->begin_fanout(); // starts at a timing node
    TDB_EDGE *inner = nullptr;                          // starts at a combinational node
    for (int id = 0; id < d.fx.tdb->get_edge_count() && !inner; ++id) {
        TDB_EDGE *e = d.fx.tdb->get_live_edge(id);
        if (e && e->get_src_node() && !rtm_is_timing_node(e->get_src_node()) && e->get_dst_node())
            inner = e;
    }
    ASSERT_NE(inner, nullptr);

    const uint64_t subdomains = rtm_stat_get(rtm_stat_traversed_subdomains);
    a->before_tdc_timing_analysis(d.fx.tdb);
    // A sub-domain whose edges all start at non-timing nodes competes with an unbounded slack.
    a->on_tdc_edge(-500, inner);
    EXPECT_EQ(a->get_sub_domain_wc_slack(), RTM_UNBOUNDED_SLACK);
    a->after_tdc_sub_domain_analysis(2000, -500, 0, 1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(a->get_original_wc_slack_vec_per_ct()[0], RTM_SLACK(RTM_UNBOUNDED_SLACK, 2000));
    // Edges accumulate over the whole analysis: a second report of one edge is an error.
    EXPECT_INTERNAL_ERROR([&] { a->on_tdc_edge(-100, inner); }, "m_edge_data[iedge].m_cookie != m_cookie");
    // A hold sub-domain (type 4) changes nothing but ends the sub-domain.
    a->on_tdc_edge(-300, from_reg);
    a->after_tdc_sub_domain_analysis(0, -300, 4, 1, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(a->get_domain_mgr().get_num_ct(), 1);
    EXPECT_EQ(a->get_sub_domain_wc_slack(), RTM_UNBOUNDED_SLACK);
    // An unknown domain type is a soft warning and is skipped.
    a->after_tdc_sub_domain_analysis(0, 0, 9, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(a->get_domain_mgr().get_num_ct(), 1);
    a->after_tdc_timing_analysis();
    // Every sub-domain the walk went through counts, processed or not.
    EXPECT_EQ(rtm_stat_get(rtm_stat_traversed_subdomains) - subdomains, 3u);

    // Equal ratios: the sub-domain rule stores the newer pair.
    auto b = d.make_tdc();
    b->set_accumulate_edges(false);
    b->before_tdc_timing_analysis(d.fx.tdb);
    b->on_tdc_edge(-50, from_reg);
    b->after_tdc_sub_domain_analysis(100, 0, 0, 1, 0, 0, 0, 0, 0, 0);
    b->on_tdc_edge(-100, from_reg);
    b->after_tdc_sub_domain_analysis(200, 0, 6, 1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(b->get_original_wc_slack_vec_per_ct()[0].m_value, -100);
    EXPECT_EQ(b->get_original_wc_slack_vec_per_ct()[0].m_divisor, 200);
    // Per sub-domain windows: the edge holds the transfer twice and two requirements.
    RTM_CT_ID_LIST list;
    b->get_cts_of_edge(from_reg, list);
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(b->get_edge_reqs_of_edge(from_reg), (RTM_EDGE_REQS{100, 200, 2}));
    EXPECT_EQ(b->get_edge_data()[from_reg->get_id()].m_slack, RTM_SLACK(-100, 200));
}

TEST(CtaTdc, Errors)
{
    DESIGN d;
    d.build(s_two_clock, s_two_clock_sdc);
    auto a = d.make_tdc();
    TDB_EDGE *e = *d.reg("qa0")->begin_fanout();
    EXPECT_INTERNAL_ERROR([&] { a->compute_edge_slack(e, true); },
                          "This function is not supported and should not be used");
    RTM_CT_ID_LIST list;
    EXPECT_INTERNAL_ERROR([&] { a->get_cts_of_tdb_node_edges(nullptr, list, 0); }, "tdb_node");
    // Restrictions need the netlist of an analysis.
    EXPECT_INTERNAL_ERROR([&] { a->clock_domain_data_post_processing(true); }, "m_tdb_netlist");
    // Outside the prediction and depopulation modes the node map must be given, and in them it must not.
    auto main_flow = d.make_tdc(false, false);
    main_flow->before_tdc_timing_analysis(d.fx.tdb);
    EXPECT_INTERNAL_ERROR([&] { main_flow->add_cross_clock_constraints_and_dont_touches(nullptr, nullptr); },
                          "node_to_rdg_node_id != nullptr");
    auto depop = d.run_tdc(false, false);
    std::vector<int> map;
    EXPECT_INTERNAL_ERROR([&] { depop->add_cross_clock_constraints_and_dont_touches(nullptr, &map); },
                          "node_to_rdg_node_id == nullptr");
    auto no_dt = std::make_unique<RTM_COMMON_TIMING_ANALYSIS_TDC>(d.side().skip.get(), nullptr, d.side().mgr.get(),
                                                                   rtm_node_filter_non_timing, nullptr, nullptr, false,
                                                                   true);
    EXPECT_INTERNAL_ERROR([&] { no_dt->get_dont_touch_mgr(); }, "m_dont_touch_mgr != nullptr");
}

} // namespace

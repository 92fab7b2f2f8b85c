// The iterator-driven common timing analysis on fitted designs: worst slack per clock transfer
// from node walks (serial and parallel, against the host's path groups), the per-edge caches
// against uncached walks, edges the engine added, thread independence, the count of clock pairs
// found after the transfers were grouped, and its errors.
#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>

#include "core/rtm_hold.h"
#include "config/rtm_cfg.h"
#include "timing/rtm_common_timing_analysis_iterator.h"
#include "device/rtm_corner_mgr.h"
#include "tests/engine/timing/timing_analysis/cta_fixture.h"
#include "tests/support/test_support.h"

using namespace cta_test;

namespace {

// Builds an analysis over the side that d was built for and gives it slack calculators, so callers
// can walk at once. It receives raw pointers to objects owned by d, so d must stay alive as long
// as the analysis is used. The default filter keeps every node, combinational ones included.
std::unique_ptr<RTM_COMMON_TIMING_ANALYSIS_ITERATOR> make_iterator(DESIGN &d, bool prediction = false,
                                                                   RTM_NODE_FILTER filter = rtm_node_filter_keep_all)
{
    auto a = std::make_unique<RTM_COMMON_TIMING_ANALYSIS_ITERATOR>(d.side().skip.get(), d.dt.get(), nullptr,
                                                                    d.side().mgr.get(), nullptr,
                                                                    d.fx.read.netlist.get(), std::move(filter),
                                                                    prediction, false);
    // The walks and the host edge cache stop with an internal error when either calculator is
    // absent, so this has to come before them.
    a->setup_slack_calculators(true, true);
    return a;
}

// Writes the clock pairs in transfer id order, for example "0>0,0>1,". Equal texts therefore mean
// the same transfers under the same ids, not merely the same set.
std::string registry_text(const RTM_DOMAIN_MGR &reg)
{
    std::string out;
    for (int ct = 0; ct < reg.get_num_ct(); ++ct)
        out += std::to_string(reg.get_stored_pair(ct).first) + ">" + std::to_string(reg.get_stored_pair(ct).second) + ",";
    return out;
}

// Keys the slacks by clock pair instead of transfer id. Ids follow the order in which transfers
// were registered, which may differ between two analyses, so only the pairs can be compared across
// them.
std::map<std::pair<int, int>, RTM_SLACK> worst_by_pair(const RTM_COMMON_TIMING_ANALYSIS &a)
{
    std::map<std::pair<int, int>, RTM_SLACK> out;
    const RTM_SLACK_VEC &v = a.get_original_wc_slack_vec_per_ct();
    // The loop below indexes the slack vector by transfer id, so it relies on one entry per
    // registered transfer.
    EXPECT_EQ(static_cast<int>(v.size()), a.get_domain_mgr().get_num_ct());
    for (int ct = 0; ct < a.get_domain_mgr().get_num_ct(); ++ct)
        out[a.get_domain_mgr().get_stored_pair(ct)] = v[static_cast<uint32_t>(ct)];
    return out;
}

TEST(CtaIterator, WorstSlackPerClockTransferMatchesTheHostsPathGroups)
{
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc);
    // The multicycle gives paths from qa1 a requirement of two periods of clock A, 4000, while qa0
    // -> n1 keeps 2000. It is added after the build because the SDC needs the register's fitted
    // name, and before the walks because it changes the host's slacks.
    d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
    auto a = make_iterator(d);
    // The first parallel walk, with no transfer known, is the serial walk; the second looks up.
    a->compute_wc_slack_per_ct_prl();
    const auto first = worst_by_pair(*a);
    const std::string order = registry_text(a->get_domain_mgr());
    a->compute_wc_slack_per_ct_prl();
    // Repeating the walk on the same object must neither shift a slack nor add or renumber a
    // transfer. The serial walk afterwards has to reach the same values from the filled registry.
    EXPECT_EQ(worst_by_pair(*a), first);
    EXPECT_EQ(registry_text(a->get_domain_mgr()), order);
    a->compute_wc_slack_per_ct();
    EXPECT_EQ(worst_by_pair(*a), first);

    const auto want = reference_worst_slacks(d.fx.tdb);
    // The reference holds setup groups only, so it may be smaller than the registry. This loop
    // checks the pairs it has, and the next loop checks the remainder. The assertion comes first
    // because at() throws on a missing pair.
    for (auto &[pair, w] : want) {
        ASSERT_TRUE(first.count(pair)) << pair.first << "->" << pair.second;
        EXPECT_EQ(first.at(pair), w) << pair.first << "->" << pair.second;
    }
    // Transfers seen only by hold paths or pathless groups are registered without a slack.
    for (auto &[pair, g] : first) {
        if (!want.count(pair)) {
            EXPECT_EQ(g.m_value, RTM_UNBOUNDED_SLACK) << pair.first << "->" << pair.second;
        }
    }
    // The TDC-driven analysis agrees on every transfer with a timed path.
    auto tdc = d.run_tdc(false, false);
    // Post-processing was switched off for this run, so the slacks are compared as the analysis
    // left them, without grouping or restrictions.
    const auto by_tdc = worst_by_pair(*tdc);
    for (auto &[pair, w] : want)
        EXPECT_EQ(by_tdc.at(pair), first.at(pair));
}

TEST(CtaIterator, PredictionOnlyLooksTransfersUp)
{
    // The prediction's registry must know its transfers before the walk: a new one is an error.
    DESIGN d;
    d.build(s_two_clock, s_two_clock_sdc, false, true, false);
    auto a = make_iterator(d, true, rtm_node_filter_non_timing);
    // The registry is still empty here, so the first transfer the walk meets is already unknown
    // and triggers the error.
    EXPECT_INTERNAL_ERROR([&] { a->compute_wc_slack_per_ct(); }, "!is_racad_mode()");
    EXPECT_EQ(a->get_domain_mgr().get_num_ct(), 0) << "lookups add nothing";
}

TEST(CtaIterator, HostEdgeCacheEqualsUncachedWalks)
{
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc);
    d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
    auto a = make_iterator(d);
    a->compute_wc_slack_per_ct_prl();
    // The uncached answers are collected before the cache exists, since the same getters could be
    // served from it later. Dead edge ids get an empty entry, which keeps the vector index equal
    // to the edge id.
    std::vector<std::pair<std::vector<uint32_t>, RTM_EDGE_REQS>> uncached;
    for (int id = 0; id < d.fx.tdb->get_edge_count(); ++id) {
        TDB_EDGE *e = d.fx.tdb->get_live_edge(id);
        RTM_CT_ID_LIST list;
        if (e) {
            a->get_cts_of_edge(e, list);
            list.sort_unique();
        }
        uncached.emplace_back(std::vector<uint32_t>(list.begin(), list.end()),
                              e ? a->get_edge_reqs_of_edge(e) : RTM_EDGE_REQS());
        // Clears the worst slack stored on the host edge, so that the values checked below can
        // only come from the cache build and not from an earlier analysis.
        if (e)
            e->set_wc_slack(RTM_UNBOUNDED_SLACK);
    }
    a->generate_tdb_clock_data_per_edge_cache();
    ASSERT_NE(a->get_tdb_cache(), nullptr);
    int valid = 0, multi = 0;
    auto calc = setup_calculator();
    for (int id = 0; id < d.fx.tdb->get_edge_count(); ++id) {
        const TDB_EDGE *e = d.fx.tdb->get_live_edge(id);
        if (!e)
            continue;
        const RTM_EDGE_CLOCK_DATA &rec = (*a->get_tdb_cache())[id];
        EXPECT_EQ(std::vector<uint32_t>(rec.m_ct_ids.begin(), rec.m_ct_ids.end()), uncached[id].first) << id;
        EXPECT_EQ(rec.m_reqs, uncached[id].second) << id;
        // The edge's worst slack is the worst of its setup groups.
        SEEN seen;
        calc->iterate_over_edge_slacks(seen, e);
        // An edge without setup groups keeps this value. It is then expected to be unbounded and
        // is left out of the count of valid edges.
        int32_t worst = RTM_UNBOUNDED_SLACK;
        for (auto [s, dd, r, slack] : seen.groups)
            worst = std::min(worst, slack);
        EXPECT_EQ(e->get_wc_slack(), worst) << id;
        valid += worst != RTM_UNBOUNDED_SLACK;
        multi += rec.m_reqs.has_multiple();
    }
    EXPECT_EQ(a->get_num_valid_wc_slack_edges(), valid);
    // At least one edge must see several requirements, here through the multicycle; otherwise the
    // comparison of requirements would prove little.
    EXPECT_GT(multi, 0);
    // Node lists through the cache are the same as before.
    RTM_CT_ID_LIST fanout;
    // qa2 reaches qa3 through n3 (A->A) and qb through n2 (A->B), hence two transfers.
    a->get_cts_of_fanout(RNL_NODE::of(d.reg("qa2")), fanout, 0);
    EXPECT_EQ(fanout.size(), 2u);
}

TEST(CtaIterator, EngineEdgeCacheFollowsMirrorsAndAddedEdges)
{
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc, true);
    d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
    // An edge the engine added in front of qb's data input: it replaces qb's synchronous fan-in.
    RTM_NETLIST &rtm = *d.fx.rtm;
    const TDB_NODE *qb = d.reg("qb");
    const TDB_EDGE *fanin = *qb->begin_fanin(TDB_EDGE_FANIN_TYPE_SYNCH);
    // The new edge joins the same two nodes as the host's fan-in edge of qb, so that host edge's
    // record is the expected answer for it. It is no mirror and has no host edge of its own to
    // look up.
    RTM_EDGE *added = rtm.create_edge(rtm.get_rtm_node_of_tdb_node(fanin->get_src_node()->get_id()),
                                      rtm.get_rtm_node_of_tdb_node(qb->get_id()), -1);
    ASSERT_NE(added, nullptr);
    ASSERT_FALSE(added->is_mirror());

    RTM_CFG::RTM_NETLIST_TEST_COMPARE.set_value(true); // cached and uncached answers are compared
    auto a = make_iterator(d);
    a->compute_wc_slack_per_ct_prl();
    a->generate_tdb_clock_data_per_edge_cache();
    a->generate_rtm_clock_data_per_edge_cache();
    const auto &cache = *a->get_rtm_cache();
    for (int id = 0; id < rtm.get_edge_count(); ++id) {
        const RTM_EDGE *e = rtm.get_rtm_edge(id);
        // Only mirrors carry a host edge id to index the host cache with. Cut edges and edges
        // marked as SCC are left out of the comparison.
        if (!e || !e->is_mirror() || e->is_cut() || e->is_scc())
            continue;
        const auto &host = (*a->get_tdb_cache())[e->get_tdb_edge_id()];
        EXPECT_EQ(std::vector<uint32_t>(cache[id].m_ct_ids.begin(), cache[id].m_ct_ids.end()),
                  std::vector<uint32_t>(host.m_ct_ids.begin(), host.m_ct_ids.end()));
        EXPECT_EQ(cache[id].m_reqs, host.m_reqs);
        RTM_CT_ID_LIST through_slot;
        // The list itself is not asserted; the call is made so that the comparison of cached and
        // uncached answers switched on above runs for each of these edges.
        a->get_cts_of_rtm_edge(e, through_slot);
        EXPECT_EQ(a->get_edge_reqs_of_rtm_edge(e), host.m_reqs);
    }
    const auto &host = (*a->get_tdb_cache())[fanin->get_id()];
    // Two empty records would compare equal, so the host record must hold a transfer for the next
    // checks to mean anything.
    ASSERT_FALSE(host.m_ct_ids.empty());
    EXPECT_EQ(std::vector<uint32_t>(cache[added->get_id()].m_ct_ids.begin(), cache[added->get_id()].m_ct_ids.end()),
              std::vector<uint32_t>(host.m_ct_ids.begin(), host.m_ct_ids.end()));
    EXPECT_EQ(cache[added->get_id()].m_reqs, host.m_reqs);
    RTM_CT_ID_LIST list;
    a->get_cts_of_rtm_edge(added, list);
    EXPECT_EQ(list.size(), host.m_ct_ids.size());
    // A second build of the engine cache is refused.
    EXPECT_INTERNAL_ERROR([&] { a->generate_rtm_clock_data_per_edge_cache(); }, "m_rtm_cached_edge_clock_data == nullptr");
}

TEST(CtaIterator, SameResultsWithOneAndEightThreads)
{
    auto run = [](int threads) {
        // The limit lasts as long as this object. Being declared first it is destroyed last, so
        // the build, the walk and the cache all run under it.
        tbb::global_control gc(tbb::global_control::max_allowed_parallelism, threads);
        DESIGN d;
        d.build(s_three_clock, s_three_clock_sdc, false, true, false);
        d.add_sdc("set_multicycle_path -setup 2 -from [get_pins " + d.reg_name("qa1") + "]\n");
        auto a = make_iterator(d);
        a->compute_wc_slack_per_ct_prl();
        a->generate_tdb_clock_data_per_edge_cache();
        // The text joins the transfer order, the adjusted slacks and, per host edge, the transfer
        // ids and the number of requirements. The requirement values themselves are not part of
        // it.
        std::string out = registry_text(a->get_domain_mgr()) + "|" +
                          a->get_adjusted_wc_slack_vec_per_ct().to_string() + "|";
        for (auto &rec : *a->get_tdb_cache()) {
            for (uint32_t ct : rec.m_ct_ids)
                out += std::to_string(ct) + ",";
            out += std::to_string(rec.m_reqs.count) + ";";
        }
        return out;
    };
    EXPECT_EQ(run(1), run(8));
}

// A parallel walk that meets transfers its registry does not know leaves them to the serial walk:
// each is registered once, in node order, and counted once in "Number of BF clock transfers",
// however many threads walk. One transfer is known beforehand, so that the threads do walk.
TEST(CtaIterator, ParallelWalkRegistersAndCountsNewTransfersOnce)
{
    auto run = [](int threads, bool parallel) {
        tbb::global_control gc(tbb::global_control::max_allowed_parallelism, threads);
        DESIGN d;
        // The design is built for prediction, but the analysis is made without it, so its walk may
        // register new transfers.
        d.build(s_three_clock, s_three_clock_sdc, false, true, false);
        auto a = make_iterator(d);
        const std::pair<int32_t, int32_t> known = {0, 0};
        // Read before the known transfer is registered, so that one is counted too and the
        // difference equals the full size of the registry.
        const uint64_t before = rtm_stat_get(rtm_stat_bf_clock_transfers);
        bool found = true;
        a->callback_get_or_add_ct(known.first, known.second, found);
        EXPECT_FALSE(found);
        if (parallel)
            a->compute_wc_slack_per_ct_prl();
        else
            a->compute_wc_slack_per_ct();
        const int num_ct = a->get_domain_mgr().get_num_ct();
        // Beyond the one registered by hand, the walk must have met at least two more, or there
        // would be hardly anything to register twice.
        EXPECT_GT(num_ct, 2);
        EXPECT_EQ(rtm_stat_get(rtm_stat_bf_clock_transfers) - before, static_cast<uint64_t>(num_ct));
        return registry_text(a->get_domain_mgr()) + "|" + a->get_adjusted_wc_slack_vec_per_ct().to_string();
    };
    // The serial run also registers the known pair first. It thus holds id 0 in all three runs,
    // and the texts can be compared directly.
    const std::string serial = run(1, false);
    EXPECT_EQ(run(1, true), serial);
    EXPECT_EQ(run(8, true), serial);
}

TEST(CtaIterator, PostProcessingInNodeModeGroupsAndRestricts)
{
    DESIGN d;
    d.build(s_three_clock, s_three_clock_sdc, false, true, false);
    // Constructed directly because make_iterator passes false for depopulation, while this case
    // needs it on.
    auto a = std::make_unique<RTM_COMMON_TIMING_ANALYSIS_ITERATOR>(d.side().skip.get(), d.dt.get(), nullptr,
                                                                    d.side().mgr.get(), nullptr,
                                                                    d.fx.read.netlist.get(),
                                                                    rtm_node_filter_non_timing, false, true);
    const uint64_t new_pairs = rtm_stat_get(rtm_stat_clock_pairs_new_timing_paths);
    a->setup_slack_calculators(true, true);
    a->compute_wc_slack_per_ct_prl();
    a->clock_domain_data_post_processing(true);
    // The restrictions make the registers that would join transfers don't-touch, so every transfer
    // remains a group of its own.
    EXPECT_EQ(a->get_domain_mgr().get_num_superct(), a->get_domain_mgr().get_num_ct());
    RTM_DONT_TOUCH e;
    ASSERT_TRUE(d.dt->get_slot_dont_touch_by_id(d.slot_id("qb"), e));
    // Bit 29 is the cross-clock reason: the fan-in of qb carries A->B.
    EXPECT_TRUE(e.m_types.test(29));
    RTM_SLACK_VEC per_sct;
    a->get_wc_slack_vec_per_sct(per_sct);
    EXPECT_EQ(static_cast<int>(per_sct.size()), a->get_domain_mgr().get_num_superct());
    // Clock pairs found before the transfers were grouped are not new; one found after is.
    EXPECT_EQ(rtm_stat_get(rtm_stat_clock_pairs_new_timing_paths), new_pairs);
    bool found = false;
    const std::pair<int32_t, int32_t> known = a->get_domain_mgr().get_domain_pair(0);
    a->callback_get_or_add_ct(known.first, known.second, found);
    EXPECT_TRUE(found);
    // The pair 7->8 is unknown, so the first call registers it and the second finds it. The
    // statistic must rise by one, not two.
    a->callback_get_or_add_ct(7, 8, found);
    EXPECT_FALSE(found);
    a->callback_get_or_add_ct(7, 8, found);
    EXPECT_EQ(rtm_stat_get(rtm_stat_clock_pairs_new_timing_paths) - new_pairs, 1u);
}

TEST(CtaIterator, Errors)
{
    DESIGN d;
    d.build(s_two_clock, s_two_clock_sdc);
    auto a = make_iterator(d);
    a->release_slack_calculators();
    EXPECT_EQ(a->get_setup_slack_calculator(), nullptr);
    EXPECT_INTERNAL_ERROR([&] { a->generate_tdb_clock_data_per_edge_cache(); },
                          "m_setup_slack_calc && m_hold_slack_calc");
    EXPECT_INTERNAL_ERROR([&] { a->compute_wc_slack_per_ct_prl(); }, "m_hold_slack_calc && m_setup_slack_calc");
    RTM_CT_ID_LIST list;
    EXPECT_INTERNAL_ERROR([&] { a->get_cts_of_tdb_node_edges(d.reg("qa0"), list, 2); },
                          "m_setup_slack_calc && m_hold_slack_calc");
    // The calculators are still released, so getting the message about the node shows that the
    // argument is checked before them.
    EXPECT_INTERNAL_ERROR([&] { a->get_cts_of_tdb_node_edges(nullptr, list, 2); }, "node");
    // The design was built on the host view, so this analysis has no engine netlist to build the
    // cache for.
    EXPECT_INTERNAL_ERROR([&] { a->generate_rtm_clock_data_per_edge_cache(); }, "rtm_netlist != nullptr");
    // A fresh calculator answers an edge's slack in either analysis.
    TDB_EDGE *e = *d.reg("qa0")->begin_fanout();
    auto calc = setup_calculator();
    // The analysis answers although its own calculators were released, so this query does not
    // depend on them. Only the setup side is compared here.
    EXPECT_EQ(a->compute_edge_slack(e, true), calc->get_slack_for_edge(e));
}

} // namespace

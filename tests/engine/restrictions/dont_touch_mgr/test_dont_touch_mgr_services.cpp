// Services of the don't-touch manager on a fitted design: the nearest timing nodes of a node, the
// asynchronous-clear walk with the per-instance setting, the timing-exception test through the
// manager's slack calculator, the cached has-constraints flag checked against the host, the
// partial-reconfiguration flag and the skip tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "config/rtm_zsf.h"
#include "tests/engine/restrictions/dont_touch_mgr/dont_touch_mgr_fixture.h"

using namespace dtmgr_test;

namespace {

class DontTouchMgrServices : public ::testing::Test
{
protected:
    void SetUp() override { open_debug_log(); }
    // The source of the register's data edge: the data input of q2 behind the LUT.
    TDB_NODE *data_input(const std::string &q) const
    {
        TDB_NODE *reg = d.fx.reg(q);
        for (auto it = reg->begin_fanin(TDB_EDGE_FANIN_TYPE_SYNCH), e = reg->end_fanin(); it != e; ++it)
            return (*it)->get_src_node();
        ADD_FAILURE() << "no data input of " << q;
        return nullptr;
    }
    DESIGN d;
};

} // namespace

TEST_F(DontTouchMgrServices, NearestTimingNodesForwardThenBackward)
{
    d.build();
    auto mgr = d.make_mgr();
    std::vector<RNL_NODE> out;
    mgr->collect_nearest_timing_nodes(RNL_NODE::of(data_input("q2")), out);
    EXPECT_EQ(out, (std::vector<RNL_NODE>{d.reg_node("q2"), d.reg_node("q1")}));

    // From a register: its next registers forward, its data source's registers and pads backward.
    out.clear();
    mgr->collect_nearest_timing_nodes(d.reg_node("q1"), out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), d.reg_node("q2"));
    for (RNL_NODE n : out)
        EXPECT_TRUE(rtm_is_timing_node(n.tdb()));
}

TEST_F(DontTouchMgrServices, AsynchronousClearWalk)
{
    d.build();
    TDB_NODE *src = data_input("q2");
    TDB_NODE *q1 = d.fx.reg("q1");
    {
        auto mgr = d.make_mgr();
        // Only a data input of a register is reached.
        EXPECT_FALSE(mgr->drives_async_clear(src));
        EXPECT_FALSE(mgr->drives_async_clear(nullptr));
    }
    // An asynchronous edge into q1's register: reached through the combinational node.
    TDB_NODE *lut_out = nullptr;
    for (auto it = src->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL), e = src->end_fanin(); it != e; ++it)
        lut_out = (*it)->get_src_node();
    ASSERT_NE(lut_out, nullptr);
    d.fx.tdb->create_edge_internal(src, q1, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    {
        auto mgr = d.make_mgr();
        EXPECT_TRUE(mgr->drives_async_clear(src));
        EXPECT_TRUE(mgr->drives_async_clear(lut_out));
    }

    // In a Fast Forward compile the register's asynch_clear setting decides: removing the clear
    // means the node drives none.
    const std::string q1_path = q1->get_atom()->get_instance_name()->get_string_hpath();
    ZHD_ROOT::get()->get_design("")->get_path().set_snapshot("fastforward");
    std::string err;
    ASSERT_TRUE(d.fx.facade->get_settings().load_settings_text(
        "set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR -to " + q1_path + " REMOVE\n", "s.tcl",
        err))
        << err;
    RTM_ZSF zsf(d.fx.facade.get(), false);
    ASSERT_TRUE(zsf.is_fast_forward_flow());
    RTM_DONT_TOUCH_MGR with_settings(d.fx.host.skip.get(), &zsf, d.fx.corners.get(), &d.slots(), d.atoms(), false,
                                     false, false);
    EXPECT_FALSE(with_settings.drives_async_clear(src));

    // Keeping the clear: the node drives it again.
    ASSERT_TRUE(d.fx.facade->get_settings().load_settings_text(
        "set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR -to " + q1_path + " KEEP\n", "s.tcl",
        err))
        << err;
    RTM_ZSF keep_zsf(d.fx.facade.get(), false);
    RTM_DONT_TOUCH_MGR keeping(d.fx.host.skip.get(), &keep_zsf, d.fx.corners.get(), &d.slots(), d.atoms(), false,
                               false, false);
    EXPECT_TRUE(keeping.drives_async_clear(src));
}

TEST_F(DontTouchMgrServices, TimingExceptionsThroughTheSlackCalculator)
{
    d.build();
    auto mgr = d.make_mgr();
    TDB_NODE *q1 = d.fx.reg("q1");
    TDB_NODE *q2 = d.fx.reg("q2");
    EXPECT_FALSE(mgr->tdb_node_has_constraints(q1, d.fx.tdb));
    EXPECT_FALSE(mgr->rnl_node_has_constraints(RNL_NODE::of(q2), d.view()));

    // One calculator, made once, whoever asks first.
    std::vector<STA_SLACK_CALCULATOR *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = mgr->get_slack_calculator(); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(std::set<STA_SLACK_CALCULATOR *>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], mgr->get_slack_calculator());
    EXPECT_EQ(seen[0]->get_analysis_type(), STA_DO_LONG_PATH_ANALYSIS);

    // A multicycle path from q1 to q2 puts both ends under an exception.
    ASSERT_EQ(tdc_get_accessories()->evaluate_tcl_command(
                  "set_multicycle_path -setup 2 -from [get_pins " + d.fx.name(q1) + "]\n"),
              0);
    ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
    auto after = d.make_mgr(true, false); // prediction: calculator over the current corner
    EXPECT_TRUE(after->tdb_node_has_constraints(q1, d.fx.tdb));
    EXPECT_TRUE(after->tdb_node_has_constraints(q2, d.fx.tdb));
    EXPECT_TRUE(after->rnl_node_has_constraints(RNL_NODE::of(q2), d.view()));

    // The engine record answers its cached flag.
    const RTM_NODE *rec = d.fx.rtm->get_rtm_node_of_tdb_node(q2->get_id());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(after->rtm_node_has_constraints(rec, *d.fx.rtm), (rec->get_flags() & RTM_NODE_FLAG_HAS_CONSTRAINTS) != 0);
}

// With RTM_NETLIST_TEST_COMPARE every engine record's cached has-constraints flag is checked
// against the host by the rule that set it: a false path (what clock groups make too) is not such
// an exception, though the host's timing-exception test counts it.
TEST_F(DontTouchMgrServices, CachedConstraintFlagCheckedByItsOwnRule)
{
    d.build();
    TDB_NODE *q1 = d.fx.reg("q1");
    cfg_set_value("RTM_NETLIST_TEST_COMPARE", "on");
    rtm_cfg_refresh_all();
    ASSERT_EQ(tdc_get_accessories()->evaluate_tcl_command("set_false_path -from [get_pins " + d.fx.name(q1) + "]\n"),
              0);
    ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
    set_extra_flags(*d.fx.rtm, nullptr, false);
    auto mgr = d.make_mgr(true, false);
    EXPECT_TRUE(mgr->tdb_node_has_constraints(q1, d.fx.tdb));
    int records = 0;
    for (int id = 0; id < d.fx.rtm->get_node_count(); ++id) {
        const RTM_NODE *rec = d.fx.rtm->get_rtm_node(id);
        if (rec == nullptr)
            continue;
        ++records;
        EXPECT_EQ(rec->get_flags() & RTM_NODE_FLAG_HAS_CONSTRAINTS, 0u) << id;
        bool answer = true;
        EXPECT_NO_THROW(answer = mgr->rtm_node_has_constraints(rec, *d.fx.rtm)) << id;
        EXPECT_FALSE(answer) << id;
    }
    EXPECT_GT(records, 0);
}

TEST_F(DontTouchMgrServices, PartialReconfigurationPartitionsInEarlyRetiming)
{
    d.build();
    ZHD_ROOT::get()->get_design("")->add_partition("pr", "|pr", d.atoms(), true);
    EXPECT_FALSE(d.make_mgr(false, false, true)->has_pr_partition()); // the option is off
    cfg_set_value("RTM_EARLY_RETIMER_PR_PARTITION_IS_DONT_TOUCH", "on");
    rtm_cfg_refresh_all();
    EXPECT_FALSE(d.make_mgr(false, false, false)->has_pr_partition()); // not early retiming
    EXPECT_EQ(debug_log_text().find("Design has PR partitions"), std::string::npos);
    EXPECT_TRUE(d.make_mgr(false, false, true)->has_pr_partition());
    EXPECT_NE(debug_log_text().find("Design has PR partitions\n"), std::string::npos);
}

// In prediction mode, where no dual graph is asked and maximum-slack edges are skipped.
TEST_F(DontTouchMgrServices, SkipTestsOfFastForwardAndTheDualGraph)
{
    d.build(vexel_test::s_one_timed_path, true, false);
    auto mgr = d.make_mgr(true, false);
    const RTM_SKIP &skip = *d.fx.host.skip;
    const TDB_NETLIST *tdb = d.fx.tdb;
    int cut = 0, timed = 0;
    for (int id = 0; id < tdb->get_edge_count(); ++id) {
        TDB_EDGE *e = tdb->get_live_edge(id);
        if (!e)
            continue;
        // The Fast Forward test is the skip analysis's own decision with its switches.
        EXPECT_EQ(rtm_is_skipped_node(skip, RNL_EDGE::of(e)), skip.skip_tdb_edge(e, true, true, false, true));
        bool max_slack = true, deadend = true;
        const bool skipped = rtm_skip_tdb_edge_for_dual_graph(skip, e, &max_slack, &deadend);
        EXPECT_FALSE(deadend);
        EXPECT_TRUE(skipped || !max_slack);
        cut += skipped && max_slack;
        timed += !skipped;
    }
    EXPECT_GT(timed, 0);
    EXPECT_GT(cut, 0) << "the pad-to-pad path is untimed";
    // Only RAMs of a supported mode have skipped edges.
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        EXPECT_FALSE(mgr->atom_has_skipped_edge(a));
    EXPECT_FALSE(mgr->atom_has_skipped_edge(nullptr));
}

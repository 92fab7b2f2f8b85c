// Don't-touch manager on a fitted design: storing, merging and answering entries of slots,
// dual-graph nodes and timing nodes; the masks of the queries; statistics counters; parallel
// inserts against a serial run; the printed list; the internal errors.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "host/support/cfg/cfg.h"
#include "host/flow/blif/blif_reader.h"
#include "config/rtm_cfg.h"
#include "core/rtm_hold.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_rbf_edge.h"
#include "restrictions/rtm_dont_touch_lock.h"
#include "tests/engine/restrictions/dont_touch_mgr/dont_touch_mgr_fixture.h"
#include "tests/engine/netlist/rnl_support/rnl_test_design.h"
#include "tests/support/test_support.h"

using namespace dtmgr_test;
using DT = RTM_DONT_TOUCH;

namespace {

// Each test gets a fresh fixture object, so the design and the managers made from it never carry
// over. The debug log and the statistics counters are shared by the tests and need the setup
// below.
class DontTouchMgr : public ::testing::Test
{
protected:
    void SetUp() override
    {
        open_debug_log();
        // The counters outlive a test, and some tests compare them with absolute values such as 0
        // and 1, so they must start from zero.
        reset_rtm_statistics();
    }
    // Empty until a test calls build(); make_mgr() and the slot and register lookups work on the
    // built design, so build() comes first.
    DESIGN d;
};

// Every timing-node id of the host netlist that has a live node.
std::vector<int> live_tdb_node_ids(const TDB_NETLIST *tdb)
{
    // Walks the id range upwards and skips ids without a live node, so the result is ascending and
    // may have gaps.
    std::vector<int> ids;
    for (int id = 0; id < tdb->get_node_count(); ++id)
        if (tdb->get_live_node(id))
            ids.push_back(id);
    return ids;
}

// A map's content: key -> (reasons, cross-clock id, list length).
using CONTENT = std::map<int32_t, std::tuple<uint64_t, int, size_t>>;
// Copies the entries into an ordered map, so two managers compare equal whatever order their
// entries were inserted in. Of a multi-transfer list only the length is kept, so lists that differ
// only in their values would compare equal here.
CONTENT content_of(const RTM_DONT_TOUCH_MGR::ENTRY_MAP &map)
{
    CONTENT c;
    for (const auto &kv : map)
        c[kv.first] = {kv.second.m_types.to_ullong(), kv.second.m_cross_clk_info.m_cross_ct_id,
                       kv.second.m_multi_ct_list.size()};
    return c;
}

} // namespace

// Follows one slot entry through its life: absent, stored, merged, relaxed. q1 collects plain
// reasons and q2 a clock-transfer reason with its payload, so the two entries can be told apart in
// each query.
TEST_F(DontTouchMgr, SlotEntriesStoreMergeAndAnswer)
{
    d.build();
    auto mgr = d.make_mgr();
    const int q1 = d.reg_slot_id("q1");
    const int q2 = d.reg_slot_id("q2");

    DT out;
    // With nothing stored, the existence test, the fetch and the masked test must all answer false
    // instead of failing.
    EXPECT_FALSE(mgr->has_slot_dont_touch(q1));
    EXPECT_FALSE(mgr->get_slot_dont_touch_by_id(q1, out));
    EXPECT_FALSE(mgr->is_slot_dont_touch(q1));

    mgr->add_dont_touch_reason(DT(3, q1));
    mgr->add_dont_touch_reason(DT(40, q1)); // merged into the stored entry
    mgr->add_slot_cross_clk_dont_touch(q2, 7, true);
    mgr->add_slot_cross_clk_dont_touch(q2, 9, false); // refused: the first transfer stays

    ASSERT_TRUE(mgr->get_slot_dont_touch_by_id(q1, out));
    EXPECT_EQ(out.m_types, reasons({3, 40}));
    EXPECT_EQ(out.get_hipi_slot_id(), q1);
    // The same entry must be reachable through the slot object, the slot id and the netlist node;
    // the three lookups end at one stored entry.
    const RTM_HIPI_SLOT slot_q1 = d.slots().get_slot_from_slot_id(q1);
    ASSERT_TRUE(mgr->get_slot_dont_touch(slot_q1, out));
    EXPECT_EQ(out.m_types, reasons({3, 40}));
    EXPECT_TRUE(mgr->is_dont_touch(slot_q1));
    EXPECT_TRUE(mgr->is_rnl_node_or_tdb_node_dont_touch(d.reg_node("q1")));

    ASSERT_TRUE(mgr->get_slot_dont_touch_by_id(q2, out));
    // The slot adder for a clock transfer sets reason 29; the dual-graph and timing-node adders
    // for the same situation set 30. The id 7 and the fanout flag both come from the first call,
    // so the refused call changed neither.
    EXPECT_EQ(out.m_types, reasons({29}));
    EXPECT_EQ(out.m_cross_clk_info.m_cross_ct_id, 7);
    EXPECT_TRUE(out.m_cross_clk_info.m_ct_on_fanout);
    // Four adds leave two entries, because a second add for a slot works on the entry that is
    // already there.
    EXPECT_EQ(mgr->get_hipi_slot_dont_touch_map().size(), 2u);

    // A reference to the stored entry: Fast Forward relaxes a reason in place.
    mgr->find_slot_dont_touch_by_id(q1).m_relaxed_mask = reasons({3, 40});
    // The relaxed mask covers both of q1's reasons, so none is left in force. The entry itself
    // stays, which is why the existence test still answers true.
    EXPECT_FALSE(mgr->is_slot_dont_touch(q1));
    EXPECT_TRUE(mgr->has_slot_dont_touch(q1));
    EXPECT_TRUE(mgr->is_rnl_node_dont_touch(d.reg_node("q1"))); // the masks see all reasons
    std::vector<int> ids;
    mgr->get_dont_touch_slot_ids(ids);
    // The id list follows the masked answer, not the existence of an entry: q1 is stored but fully
    // relaxed, so only q2 is listed.
    EXPECT_EQ(ids, std::vector<int>{q2});

    // A node that is not a keeper site answers false outside node mode.
    for (int id = 0; id < d.view().get_node_count(); ++id) {
        // Ids of the view may have no node, so null is tested before the keeper test. The first
        // node that is not a keeper site is enough, hence the break.
        RNL_NODE n = d.view().get_node(id);
        if (!n.is_null() && !d.slots().is_node_keeper_site(n)) {
            EXPECT_FALSE(mgr->is_rnl_node_or_tdb_node_dont_touch(n));
            EXPECT_FALSE(mgr->is_rnl_node_dont_touch(n));
            break;
        }
    }
}

// Checks that each dual-graph adder sets its own reason and payload, that masked entries drop out
// of the id list, and that atoms are kept apart from the reasons.
TEST_F(DontTouchMgr, DualGraphNodeEntriesAndAtoms)
{
    d.build();
    auto mgr = d.make_mgr();
    // The unlocked and the locking variant are called for the same node and must meet in one
    // entry; repeating a reason changes nothing.
    mgr->add_rdg_node_dont_touch_bit34_unlocked(5);
    mgr->add_rdg_node_dont_touch_bit34(5);
    ASSERT_EQ(mgr->get_rdg_node_dont_touch_map().size(), 1u);
    DT out;
    ASSERT_TRUE(mgr->get_rdg_node_dont_touch(5, out));
    EXPECT_EQ(out.m_types, reasons({34}));
    EXPECT_EQ(out.get_rdg_node_id(), 5);

    // Each adder's reason and payload.
    CDB_ATOM_NODE *atom = d.reg_node("q1").tdb()->get_atom();
    // Four adders on node 1 accumulate to reasons 33, 35, 42 and 45 in one entry, while the nodes
    // used below each get a single reason.
    mgr->add_rdg_node_dont_touch_bit33(1);
    mgr->add_rdg_node_dont_touch_bit35(1);
    mgr->add_rdg_node_dont_touch_bit42(1);
    mgr->add_rdg_node_dont_touch_bit45(1);
    mgr->add_rdg_node_dont_touch_bit46(2, atom);
    mgr->add_rdg_node_dont_touch_bit54(3, atom);
    // Deliberately not ascending: the comparison below is by position, so the list must be stored
    // as given and not sorted.
    const std::vector<uint32_t> cts{4, 2};
    mgr->add_rdg_node_multi_ct_dont_touch(6, atom, cts);
    mgr->add_rdg_node_cross_clk_dont_touch(7, atom, 3, false);
    ASSERT_TRUE(mgr->get_rdg_node_dont_touch(1, out));
    EXPECT_EQ(out.m_types, reasons({33, 35, 42, 45}));
    ASSERT_TRUE(mgr->get_rdg_node_dont_touch(2, out));
    EXPECT_EQ(out.m_types, reasons({46}));
    EXPECT_EQ(out.m_atom, atom);
    ASSERT_TRUE(mgr->get_rdg_node_dont_touch(6, out));
    EXPECT_EQ(out.m_types, reasons({32}));
    EXPECT_EQ(std::vector<uint32_t>(out.m_multi_ct_list.begin(), out.m_multi_ct_list.end()), cts);
    ASSERT_TRUE(mgr->get_rdg_node_dont_touch(7, out));
    EXPECT_EQ(out.m_types, reasons({30}));
    EXPECT_EQ(out.m_cross_clk_info.m_cross_ct_id, 3);

    // Masked node entries leave the id list; the list is ascending.
    mgr->find_rdg_node_dont_touch(3).m_ignore_mask = reasons({54});
    // Reason 54 is node 3's only one, so ignoring it leaves nothing in force. Node 3 therefore
    // disappears from the list below, although its entry remains.
    EXPECT_FALSE(mgr->is_rdg_node_dont_touch(3));
    std::vector<RDG_NODE_ID> ids;
    mgr->get_dont_touch_rdg_node_ids(ids);
    EXPECT_EQ(ids, (std::vector<RDG_NODE_ID>{1, 2, 5, 6, 7}));

    // Atoms are recorded once per node.
    EXPECT_EQ(mgr->get_rdg_node_atoms(5), nullptr);
    mgr->add_rdg_node_atom(d.reg_node("q1"), 5);
    mgr->add_rdg_node_atom(d.reg_node("q1"), 5);
    mgr->add_rdg_node_atom(d.reg_node("q2"), 5);
    ASSERT_NE(mgr->get_rdg_node_atoms(5), nullptr);
    // Three calls give two atoms. The repeated q1 is dropped and the order of first recording is
    // kept, q1 before q2.
    EXPECT_EQ(*mgr->get_rdg_node_atoms(5),
              (std::vector<CDB_ATOM_NODE *>{atom, d.reg_node("q2").tdb()->get_atom()}));
}

// The adders that take two requirements store the smaller one first, whatever the argument order,
// and each requirement keeps its edge.
TEST_F(DontTouchMgr, RequirementAddersOrderTheirRequirements)
{
    d.build();
    auto mgr = d.make_mgr();
    // Two register-to-LUT and LUT-to-register edges of the timed path.
    RNL_NODE q1 = d.reg_node("q1");
    RNL_EDGE e1 = *d.view().fanout_edges(q1).begin();
    RNL_NODE q2 = d.reg_node("q2");
    RNL_EDGE e2 = *d.view().fanin_edges(q2).begin();
    ASSERT_FALSE(e1.is_null());
    ASSERT_FALSE(e2.is_null());
    const int slot = d.reg_slot_id("q2");

    // The larger requirement is passed first: (e2, 500) and (e1, 300) are stored as m_req_1 = 300
    // and m_req_2 = 500.
    mgr->add_slot_two_req_dont_touch(slot, e2, 500, e1, 300);
    DT out;
    ASSERT_TRUE(mgr->get_slot_dont_touch_by_id(slot, out));
    EXPECT_EQ(out.m_types, reasons({26}));
    EXPECT_EQ(out.m_req_1.m_req, 300);
    EXPECT_EQ(out.m_req_2.m_req, 500);
    // Comparing the whole requirement shows that the edge moved together with its number; swapping
    // only the numbers would pair 300 with e2.
    EXPECT_EQ(out.m_req_1, RTM_DT_REQUIREMENT(e1, 300, d.slots()));

    // 25 after 26 is refused; the stored entry is unchanged.
    mgr->add_multi_req_dont_touch(slot, e1, 100);
    ASSERT_TRUE(mgr->get_slot_dont_touch_by_id(slot, out));
    EXPECT_EQ(out.m_types, reasons({26}));
    EXPECT_EQ(out.m_req_1.m_req, 300);

    // The dual-graph variant orders in the same way, 700 and 600 giving m_req_1 = 600. It accepts
    // a null atom and sets reason 28 where the slot variant sets 26.
    mgr->add_rdg_node_two_req_dont_touch(4, nullptr, e1, 700, e2, 600);
    ASSERT_TRUE(mgr->get_rdg_node_dont_touch(4, out));
    EXPECT_EQ(out.m_types, reasons({28}));
    EXPECT_EQ(out.m_req_1.m_req, 600);
    mgr->add_rdg_node_multi_req_dont_touch(8, nullptr, e2, 250);
    ASSERT_TRUE(mgr->get_rdg_node_dont_touch(8, out));
    EXPECT_EQ(out.m_types, reasons({27}));
    EXPECT_EQ(out.m_req_1.m_req, 250);
}

// In node mode, which is either prediction or depopulation, node reasons are stored by timing-node
// id. Both modes must behave alike, so the whole body runs once for each with a new manager.
TEST_F(DontTouchMgr, TimingNodeEntriesInNodeMode)
{
    d.build(vexel_test::s_one_timed_path, true, false);
    for (const bool prediction : {true, false}) {
        auto mgr = d.make_mgr(prediction, !prediction);
        RNL_NODE q1 = d.reg_node("q1");
        const int id = q1.tdb()->get_id();
        // Node reasons of a timing node go to the timing-node map.
        mgr->add_tdb_node_cross_clk_dont_touch(q1, 2, true);
        const std::vector<uint32_t> cts{1, 3};
        mgr->add_tdb_node_multi_ct_dont_touch(q1, cts);
        RNL_EDGE e = *d.view().fanout_edges(q1).begin();
        // The same edge on both sides with 90 and 80: the smaller requirement, 80, must end up
        // first here too.
        mgr->add_tdb_node_two_req_dont_touch(q1, e, 90, e, 80);
        // Nothing may leak into the other two maps; the three adds above belong to the timing-node
        // map alone.
        EXPECT_TRUE(mgr->get_rdg_node_dont_touch_map().empty());
        EXPECT_TRUE(mgr->get_hipi_slot_dont_touch_map().empty());
        ASSERT_TRUE(mgr->has_tdb_node_dont_touch(id));
        DT out;
        ASSERT_TRUE(mgr->get_tdb_node_dont_touch(id, out));
        // The three adders merged into one entry: 30 from the clock transfer, 32 from the transfer
        // list and 28 from the two requirements. Each payload survives the other merges.
        EXPECT_EQ(out.m_types, reasons({28, 30, 32}));
        EXPECT_EQ(out.m_req_1.m_req, 80);
        EXPECT_EQ(out.m_cross_clk_info.m_cross_ct_id, 2);
        EXPECT_TRUE(mgr->is_tdb_node_dont_touch(id));

        // An entry with a node reason and a timing-node id; a dual-graph reason on a timing node.
        DT dt(27, d.reg_node("q2").tdb(), {});
        // Reason 34 otherwise comes from dual-graph adders. Here the timing-node id decides the
        // map, so 34 is stored beside 27 under q2's timing node.
        dt.add_reason(34);
        mgr->add_dont_touch_reason(dt);
        ASSERT_TRUE(mgr->get_tdb_node_dont_touch(d.reg_node("q2").tdb()->get_id(), out));
        EXPECT_EQ(out.m_types, reasons({27, 34}));

        // A non-keeper node answers through its timing node.
        for (int nid : live_tdb_node_ids(d.fx.tdb)) {
            // The view and the timing netlist share their ids, so an id collected from one can be
            // looked up in the other.
            RNL_NODE n = d.view().get_node(nid);
            if (d.slots().is_node_keeper_site(n))
                continue;
            // Asked before and after the add, so the true answer can only come from this node's
            // own entry.
            EXPECT_FALSE(mgr->is_rnl_node_or_tdb_node_dont_touch(n));
            mgr->add_tdb_node_cross_clk_dont_touch(n, 5, false);
            EXPECT_TRUE(mgr->is_rnl_node_or_tdb_node_dont_touch(n));
            break;
        }
    }
}

// Separates two kinds of query. The slot query honours the ignore mask of the entry, while the
// node query ignores it and tests all stored reasons against a fixed mask chosen by the Fast
// Forward flag.
TEST_F(DontTouchMgr, MaskedQueriesPerReason)
{
    d.build();
    auto mgr = d.make_mgr();
    const RNL_NODE node = d.reg_node("q1");
    const int slot = d.reg_slot_id("q1");
    // reason, Fast Forward flow, is_rnl_node_dont_touch.
    const std::vector<std::tuple<int, bool, bool>> cases = {
        {3, false, true},  {20, false, false}, {19, false, true}, {1, false, true},
        {1, true, false},  {2, true, false},   {20, true, false},           {41, true, false},
        {41, false, true}, {19, true, true},   {3, true, true},
    };
    for (const auto &[reason, ffc, expected] : cases) {
        // A new manager per case, because reasons merged into one entry for the same slot would
        // hide which of them gave the answer.
        auto m = d.make_mgr();
        DT dt(reason, slot);
        // The only reason is ignored, so the slot query is false in each case, and a true node
        // query must come from the flow's mask. Reason 1, for example, is in the standard mask but
        // not in the Fast Forward one, and 20 is in neither.
        dt.m_ignore_mask.set(reason);
        m->add_dont_touch_reason(dt);
        // Set after the manager is filled: the flag is read at the time of the query, not when the
        // entry is stored.
        rtm_cfg_fast_forward_flow = ffc;
        EXPECT_FALSE(m->is_slot_dont_touch(slot)) << reason;
        EXPECT_EQ(m->is_rnl_node_dont_touch(node), expected) << reason << (ffc ? " ffc" : "");
    }
    // Reason 54 belongs to dual-graph nodes; on the mask it is out in both flows.
    EXPECT_EQ(rtm_dont_touch_standard_mask & (uint64_t{1} << 54), 0u);
    EXPECT_EQ(rtm_dont_touch_ffc_mask & (uint64_t{1} << 54), 0u);
    // Fast Forward of dual-clock RAMs takes reason 19 out of the Fast Forward mask only.
    rtm_dont_touch_ffc_mask_allow_dual_clock_rams();
    // This part has to follow the case loop, which still expects reason 19 to count in the Fast
    // Forward flow. Once the mask is changed, one manager gives both answers as the flag is
    // switched.
    auto m = d.make_mgr();
    m->add_dont_touch_reason(DT(19, slot));
    rtm_cfg_fast_forward_flow = true;
    EXPECT_FALSE(m->is_rnl_node_dont_touch(node));
    EXPECT_TRUE(m->is_slot_dont_touch(slot));
    rtm_cfg_fast_forward_flow = false;
    EXPECT_TRUE(m->is_rnl_node_dont_touch(node));
    (void)mgr;
}

// An entry is counted when it is created, by the reasons it has at that moment; reasons merged in
// later move neither counter.
TEST_F(DontTouchMgr, StatisticsCountNewEntriesOnly)
{
    d.build();
    auto mgr = d.make_mgr();
    const int q1 = d.reg_slot_id("q1");
    const int q2 = d.reg_slot_id("q2");
    // Reason 52 counts as useless, so this new entry raises the useless counter and leaves the
    // other at 0.
    DT useless_rdg(52, RDG_NODE_ID(3), nullptr, {});
    mgr->add_dont_touch_reason(useless_rdg);
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_nodes), 0u);
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_useless_nodes), 1u);
    // Reason 3 and the useless reason 51 arrive in one new entry, so both counters go up: nodes 0
    // to 1, useless 1 to 2.
    DT both(3, q1);
    both.add_reason(51);
    mgr->add_dont_touch_reason(both);
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_nodes), 1u);
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_useless_nodes), 2u);
    mgr->add_dont_touch_reason(DT(5, q1)); // merged
    mgr->add_rdg_node_dont_touch_bit34(3);  // merged
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_nodes), 1u);
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_useless_nodes), 2u);
    // The same reason 5 did not count when merged into q1; for q2 it creates an entry and takes
    // the counter from 1 to 2.
    mgr->add_dont_touch_reason(DT(5, q2));
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_nodes), 2u);
}

TEST_F(DontTouchMgr, AdditionalReasonLineOnlyWhenVerbose)
{
    d.build();
    for (const bool verbose : {false, true}) {
        // Setting the option by name is not enough; the cached settings change only with the
        // refresh that follows.
        cfg_set_value("RTM_DONT_TOUCH_EXTRA_VERBOSE", verbose ? "on" : "off");
        rtm_cfg_refresh_all();
        // The log keeps growing over the two passes, so only the text written after this point is
        // searched.
        const size_t before = debug_log_text().size();
        auto mgr = d.make_mgr();
        mgr->add_rdg_node_dont_touch_bit34_unlocked(4);
        // The first add creates the entry and the second one merges, which is what triggers the
        // line. Both adds carry the same reason, so both halves of the expected line read alike.
        mgr->add_rdg_node_dont_touch_bit34_unlocked(4);
        const std::string line = "Additional dont_touch reason: <rdg_node=4: " + reasons({34}).get_string() +
                                 "> <rdg_node=4: " + reasons({34}).get_string() + ">\n";
        const std::string log = debug_log_text().substr(before);
        EXPECT_EQ(log.find(line) != std::string::npos, verbose) << log;
        // The verbose option affects only the log; the merge happens in either setting.
        EXPECT_EQ(mgr->get_rdg_node_dont_touch_map().size(), 1u);
    }
}

TEST_F(DontTouchMgr, ManySlotIdsAreListedAscending)
{
    d.build();
    auto mgr = d.make_mgr();
    // 600 qualifying slots inserted in a scrambled order, plus masked and refused neighbours.
    std::vector<int> expected;
    for (int i = 0; i < 700; ++i) {
        // 389 and 700 have no common factor, so i * 389 % 700 visits each id from 0 to 699 exactly
        // once, out of order: 0, 389, 78 and so on.
        const int id = (i * 389) % 700;
        DT dt(3, id);
        // One id in seven is masked, 100 of the 700, which leaves the 600 expected below. The
        // masked entries are still stored and must be filtered out by the query.
        if (id % 7 == 3)
            dt.m_relaxed_mask.set(3); // not don't-touch
        else
            expected.push_back(id);
        mgr->add_dont_touch_reason(dt);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 600u);
    // Starts with a stale value to show that the call replaces the vector's content; appending
    // would give 601 ids.
    std::vector<int> ids{42};
    mgr->get_dont_touch_slot_ids(ids);
    EXPECT_EQ(ids, expected);
}

// Inserts of parallel tasks under the lock end in the same entries as a serial run.
TEST_F(DontTouchMgr, ParallelInsertsMatchSerialRun)
{
    d.build();
    // These reasons are added without transfer ids, requirements or lists, so a merge is just a
    // union of reasons and the final entries do not depend on the order of the inserts.
    const int slot_reasons[] = {0, 3, 5, 7, 13, 16, 24, 40, 43, 51};
    const int rdg_reasons[] = {33, 35, 42, 45, 46, 52, 53};
    constexpr int N = 20000;
    // One step of the workload, derived from i alone, so the serial and the parallel run perform
    // the same inserts and differ only in order and locking.
    auto insert = [&](RTM_DONT_TOUCH_MGR &mgr, int i, bool locked) {
        DT slot(slot_reasons[i % 10], (i * 7919) % 1013);
        // The product is computed in int: the largest, 19999 * 104729 = 2094475271, still fits in
        // 32 bits. Indices above 20505 would overflow, so N cannot grow much without a wider type.
        DT rdg(rdg_reasons[i % 7], RDG_NODE_ID((i * 104729) % 509), nullptr, {});
        if (locked) {
            {
                // The plain adder relies on its caller for locking. The inner block releases the
                // guard before the next adders run; tbb::spin_mutex is not recursive, so a thread
                // that takes it again while holding it waits forever.
                tbb::spin_mutex::scoped_lock guard(mgr.get_lock());
                mgr.add_dont_touch_reason(slot);
            }
            mgr.add_dont_touch_reason_locked(rdg);
            if (i % 5 == 0)
                mgr.add_rdg_node_dont_touch_bit34(RDG_NODE_ID(i % 311));
        } else {
            mgr.add_dont_touch_reason(slot);
            mgr.add_dont_touch_reason(rdg);
            if (i % 5 == 0)
                mgr.add_rdg_node_dont_touch_bit34_unlocked(RDG_NODE_ID(i % 311));
        }
    };
    auto serial = d.make_mgr();
    for (int i = 0; i < N; ++i)
        insert(*serial, i, false);
    // Both managers add to the same counters, so the serial totals are saved before the reset that
    // lets the parallel run count from zero.
    const uint64_t serial_nodes = rtm_stat_get(rtm_stat_dont_touch_nodes);
    const uint64_t serial_useless = rtm_stat_get(rtm_stat_dont_touch_useless_nodes);
    reset_rtm_statistics();

    auto parallel = d.make_mgr();
    // An arena of its own allows up to 8 threads to work on the inserts, independent of the
    // default arena's size.
    tbb::task_arena arena(8);
    arena.execute([&] {
        tbb::parallel_for(0, N, [&](int i) { insert(*parallel, i, true); });
    });
    EXPECT_EQ(content_of(parallel->get_hipi_slot_dont_touch_map()), content_of(serial->get_hipi_slot_dont_touch_map()));
    EXPECT_EQ(content_of(parallel->get_rdg_node_dont_touch_map()), content_of(serial->get_rdg_node_dont_touch_map()));
    // 7919 and 1013 have no common factor, so any 1013 consecutive values of i reach every slot id
    // from 0 to 1012.
    EXPECT_EQ(parallel->get_hipi_slot_dont_touch_map().size(), 1013u);
    // Which counter a new entry bumps depends on the reason that came first; every entry here has
    // one reason per insert, so each new entry bumps exactly one of the two.
    const uint64_t entries = serial->get_hipi_slot_dont_touch_map().size() + serial->get_rdg_node_dont_touch_map().size();
    // The total is 1013 slots plus 509 dual-graph nodes, 1522 entries; the extra reason 34 goes to
    // nodes below 311, which are already among the 509.
    EXPECT_EQ(serial_nodes + serial_useless, entries);
    EXPECT_EQ(rtm_stat_get(rtm_stat_dont_touch_nodes) + rtm_stat_get(rtm_stat_dont_touch_useless_nodes), entries);
}

// Builds a small graph by hand to test queries that combine a node's own entry with the entries of
// the slots on its edges.
TEST_F(DontTouchMgr, DualGraphQueriesWithEdgeSlots)
{
    d.build();
    auto mgr = d.make_mgr();
    const int s_in = d.reg_slot_id("q1");
    const int s_out = d.reg_slot_id("q2");
    // host 0; node 1 with in-edge s_in (from 2) and out-edge s_out (to 3); node 4 alone.
    RTM_DUAL_GRAPH g(static_cast<uint32_t>(d.slots().get_num_slot_ids()), &d.slots());
    const RDG_EDGE_ID e_in = g.add_edge(static_cast<uint32_t>(s_in), 0, 1, 0);
    const RDG_EDGE_ID e_out = g.add_edge(static_cast<uint32_t>(s_out), 1, 1, 1);
    // The two vectors are refilled before each add_node call. Node ids follow the order of these
    // calls, so the host has to be added first to become node 0.
    std::vector<RDG_EDGE_ID> in, out;
    g.add_node(in, out); // host
    in = {e_in};
    out = {e_out};
    g.add_node(in, out); // 1
    in = {};
    out = {e_in};
    g.add_node(in, out); // 2
    in = {e_out};
    out = {};
    g.add_node(in, out); // 3
    in = {};
    out = {};
    g.add_node(in, out); // 4
    // Runs after all the nodes have been added and before the first query on the graph.
    g.finalize_edges();

    EXPECT_FALSE(mgr->is_rdg_node_or_edge_slot_dont_touch(g, 1));
    DT slot_dt(13, s_in);
    // The keep set marks reason 13 as one that cannot be lifted; this is what makes the first edge
    // query below report unfixable.
    slot_dt.m_keep_set.set(13);
    mgr->add_dont_touch_reason(slot_dt);
    DT out_dt(7, s_out);
    out_dt.add_reason(20); // 20 is outside the standard mask
    // Ignoring 7 leaves only 20 in force on this slot. The edge query then returns 20, while the
    // yes/no query still sees 7 because it tests all reasons against the mask.
    out_dt.m_ignore_mask.set(7);
    mgr->add_dont_touch_reason(out_dt);
    mgr->add_rdg_node_dont_touch_bit35(1);
    // Node 1's own reason 35 is relaxed, so what the edge query reports for node 1 comes from its
    // two edge slots.
    mgr->find_rdg_node_dont_touch(1).m_relaxed_mask.set(35);
    mgr->add_rdg_node_dont_touch_bit33(4);

    EXPECT_TRUE(mgr->is_rdg_node_or_edge_slot_dont_touch(g, 1)); // through its in-edge slot
    EXPECT_TRUE(mgr->is_rdg_node_or_edge_slot_dont_touch(g, 3)); // out_dt has reason 7 on the mask
    EXPECT_TRUE(mgr->is_rdg_node_or_edge_slot_dont_touch(g, 4)); // its own entry
    // The host node has neither an entry nor edges here, so nothing can make it don't-touch.
    EXPECT_FALSE(mgr->is_rdg_node_or_edge_slot_dont_touch(g, 0));

    bool unfixable = true;
    // Source is the host node: the destination decides.
    EXPECT_EQ(mgr->get_rdg_node_dont_touch_with_edges(RBF_EDGE(0, 1, 0, -1, -1, RBF_EDGE::BASIC), unfixable, g),
              reasons({13, 20}));
    EXPECT_TRUE(unfixable);
    // Source 3 is not the host, so it decides: its in-edge slot gives 20, with 7 ignored. The flag
    // was left true by the previous query, so the false below shows that the call also clears it.
    EXPECT_EQ(mgr->get_rdg_node_dont_touch_with_edges(RBF_EDGE(3, 1, 0, -1, -1, RBF_EDGE::BASIC), unfixable, g),
              reasons({20}));
    EXPECT_FALSE(unfixable);
    // The source decides again, through its own entry with reason 33; node 4 has no edges.
    EXPECT_EQ(mgr->get_rdg_node_dont_touch_with_edges(RBF_EDGE(4, 0, 0, -1, -1, RBF_EDGE::BASIC), unfixable, g),
              reasons({33}));
    EXPECT_INTERNAL_ERROR(
        [&] { mgr->get_rdg_node_dont_touch_with_edges(RBF_EDGE(0, 0, 0, -1, -1, RBF_EDGE::BASIC), unfixable, g); },
        "rdg_node_id != host_node_id");
    // No node was added, so this graph has no host node and the query must stop before comparing
    // ids with it.
    RTM_DUAL_GRAPH empty(1);
    EXPECT_INTERNAL_ERROR(
        [&] { mgr->get_rdg_node_dont_touch_with_edges(RBF_EDGE(0, 1, 0, -1, -1, RBF_EDGE::BASIC), unfixable, empty); },
        "m_host_node_id != RDG_INVALID_NODE_ID");
}

// Routing-element slots of a routed host netlist: wire slots are unconstrained unless
// don't-touch or held to a register by their dual-graph edge.
TEST(DontTouchMgrWire, UnconstrainedWireSlots)
{
    auto read = blif_read_string(vexel_test::s_two_clocks, "t.blif");
    ASSERT_TRUE(read.ok()) << read.error;
    rnl_test::HOST_DESIGN host;
    host.build(*read.netlist, true, 2);
    RTM_RNL_NETLIST view(host.nl, nullptr);
    rnl_test::RE_CAPACITY cap;
    // Each object below keeps working with the ones built before it: the view, the slot manager,
    // the skip rules and then the don't-touch manager. The slot information is initialized before
    // the later ones are made.
    RTM_HIPI_SLOT_MGR slots(&view, false, nullptr, nullptr, nullptr, nullptr);
    slots.initialize_rtm_hipi_slot_info(host.nl, &cap, read.netlist.get());
    RTM_SKIP skip(nullptr, &slots, false, false);
    RTM_DONT_TOUCH_MGR mgr(&skip, nullptr, nullptr, &slots, read.netlist.get(), false, false, false);

    RTM_HIPI_SLOT wire, ff;
    for (int id = 0; id < view.get_node_count(); ++id) {
        RNL_NODE n = view.get_node(id);
        if (n.is_null() || !slots.is_node_keeper_site(n))
            continue;
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, slots);
        // The invalid id marks a wire that has not been found yet, so the first routing element is
        // kept. The register below is overwritten on each match and ends as the last one.
        if (slot.get_type() == RTM_NODE_TYPE_RE && wire.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
            wire = slot;
        if (slot.get_type() == RTM_NODE_TYPE_FF)
            ff = slot;
    }
    ASSERT_NE(wire.get_id(), RTM_HIPI_SLOT::INVALID_SLOT_ID);
    ASSERT_NE(ff.get_id(), RTM_HIPI_SLOT::INVALID_SLOT_ID);
    const uint32_t num_ids = static_cast<uint32_t>(slots.get_num_slot_ids());

    // The graph is sized by the number of slot ids because its edges are looked up by slot id.
    // Without an edge for the wire, nothing ties it to a register.
    RTM_DUAL_GRAPH no_edge(num_ids, &slots);
    EXPECT_TRUE(wire.is_unconstrained_wire_slot(mgr, no_edge));
    EXPECT_FALSE(ff.is_unconstrained_wire_slot(mgr, no_edge)); // not a wire kind
    RTM_DUAL_GRAPH min_1(num_ids, &slots);
    // The last argument is what the graph's name refers to: an edge with 1 holds the slot to a
    // register, while the edge with 0 in the next graph leaves it free.
    min_1.add_edge(static_cast<uint32_t>(wire.get_id()), 0, 1, 1);
    EXPECT_FALSE(wire.is_unconstrained_wire_slot(mgr, min_1));
    RTM_DUAL_GRAPH min_0(num_ids, &slots);
    min_0.add_edge(static_cast<uint32_t>(wire.get_id()), 1, 1, 0);
    EXPECT_TRUE(wire.is_unconstrained_wire_slot(mgr, min_0));
    mgr.add_dont_touch_reason(DT(3, wire.get_id()));
    // The same graph answered true just above, so the change comes from the don't-touch entry
    // alone.
    EXPECT_FALSE(wire.is_unconstrained_wire_slot(mgr, min_0));
}

// Compares the printed list character by character in the three modes, including the headings, the
// order of the sections and the joined reason texts.
TEST_F(DontTouchMgr, PrintedListText)
{
    d.build(vexel_test::s_one_timed_path, true, false);
    const int q1 = d.reg_slot_id("q1");
    const RTM_HIPI_SLOT slot = d.slots().get_slot_from_slot_id(q1);
    const TDB_NODE *q2 = d.reg_node("q2").tdb();
    std::string q2_name;
    q2->get_string_name(d.fx.tdb, q2_name, 0);

    // Prediction, depopulation and the main flow: only prediction prints timing nodes.
    for (const int mode : {0, 1, 2}) {
        const size_t before = debug_log_text().size();
        auto mgr = d.make_mgr(mode == 0, mode == 1);
        DT dt(3, q1);
        dt.add_reason(16);
        mgr->add_dont_touch_reason(dt);
        mgr->add_rdg_node_dont_touch_bit34_unlocked(3);
        // Added after 34 on purpose or not, 33 shares its entry: reasons are bits, so the printed
        // order cannot depend on the order of the calls.
        mgr->add_rdg_node_dont_touch_bit33(3);
        mgr->add_rdg_node_cross_clk_dont_touch(9, nullptr, 4, true);
        // Outside both node modes this adder raises an internal error, so mode 2 skips it. In mode
        // 1 the entry is stored but must not be printed.
        if (mode != 2)
            mgr->add_tdb_node_cross_clk_dont_touch(d.reg_node("q2"), 2, false);
        mgr->print_dont_touch_list(d.fx.tdb, nullptr);

        std::string expected = "DON'T TOUCH LIST:\n"
                               "  hipi_slot_dont_touch:\n"
                               "    " + slot.get_detailed_string(d.slots()) +
                               ": Don't touch assignment, Part of a timing assignment\n"
                               "  rdg_node_dont_touch:\n"
                               "    rdg_node=3: Failed the emitter-accepter search, Cannot be retimed across its "
                               "inputs or outputs\n"
                               "    rdg_node=9: Node on a cross-clock transfer ct 4 found on its fanout cone\n";
        if (mode == 0)
            expected += "  tdb_node_dont_touch:\n"
                        "    tdb_node=" + std::to_string(q2->get_id()) + " [" + q2_name +
                        "]: Node on a cross-clock transfer ct 2 found on its fanin cone\n";
        const std::string log = debug_log_text().substr(before);
        // Cuts off whatever was logged while the manager was filled. The rest is compared up to
        // its end, so no further output may follow the list.
        const size_t at = log.find("DON'T TOUCH LIST:");
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.substr(at), expected) << "mode " << mode;
    }
}

// Each check names the text of the condition that must fail, so an error raised by a different
// check would not pass. The manager stays in use after the caught errors.
TEST_F(DontTouchMgr, InternalErrors)
{
    d.build();
    auto mgr = d.make_mgr();
    const int q1 = d.reg_slot_id("q1");
    const std::string node_mode = "m_racad_mode || m_depop_mode";

    // A node reason without a node id outside node mode.
    for (int type : {27, 28, 30, 32}) {
        DT dt;
        dt.add_reason(type);
        EXPECT_INTERNAL_ERROR([&] { mgr->add_dont_touch_reason(dt); }, "dt.get_rdg_node_id() != RDG_INVALID_NODE_ID");
    }
    // Ids contradicting the map.
    DT both(34, RDG_NODE_ID(2), nullptr, {});
    // A dual-graph entry may not name a timing node as well; with two ids the choice of map would
    // be ambiguous.
    both.m_tdb_node_id = 11;
    EXPECT_INTERNAL_ERROR([&] { mgr->add_dont_touch_reason(both); }, "m_tdb_node_id == TDB_ILLEGAL_ID");
    DT with_slot(34, RDG_NODE_ID(2), nullptr, {});
    // This refused entry must not leave anything under q1, because the finder check further down
    // relies on q1 having no entry.
    with_slot.m_hipi_slot_id = q1;
    EXPECT_INTERNAL_ERROR([&] { mgr->add_dont_touch_reason(with_slot); },
                          "dt.get_hipi_slot_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID");
    // Timing-node operations outside node mode.
    const TDB_NODE *q2 = d.reg_node("q2").tdb();
    EXPECT_INTERNAL_ERROR([&] { mgr->add_dont_touch_reason(DT(30, q2, {})); }, node_mode);
    EXPECT_INTERNAL_ERROR([&] { mgr->add_tdb_node_cross_clk_dont_touch(d.reg_node("q2"), 1, true); }, node_mode);
    DT out;
    EXPECT_INTERNAL_ERROR([&] { mgr->get_tdb_node_dont_touch(q2->get_id(), out); }, node_mode);
    EXPECT_INTERNAL_ERROR([&] { mgr->has_tdb_node_dont_touch(q2->get_id()); }, node_mode);
    EXPECT_INTERNAL_ERROR([&] { mgr->is_tdb_node_dont_touch(q2->get_id()); }, node_mode);
    EXPECT_INTERNAL_ERROR([&] { mgr->set_racad_zsta_tcl_mode(); }, "m_racad_mode");
    // A timing-node adder without a timing node.
    auto pred = d.make_mgr(true, false);
    // This manager is in prediction mode, so the mode check passes and the null node is what gets
    // reported.
    EXPECT_INTERNAL_ERROR([&] { pred->add_tdb_node_multi_ct_dont_touch(RNL_NODE(), {}); }, "tdb_node");
    pred->set_racad_zsta_tcl_mode();
    EXPECT_TRUE(pred->is_racad_zsta_tcl_mode());
    // Reference finders need a stored entry; the atom test needs an atom.
    EXPECT_INTERNAL_ERROR([&] { mgr->find_slot_dont_touch_by_id(q1); }, "has_slot_dont_touch(slot_id)");
    EXPECT_INTERNAL_ERROR([&] { mgr->find_rdg_node_dont_touch(77); }, "has_rdg_node_dont_touch(rdg_node_id)");
    EXPECT_INTERNAL_ERROR([&] { atom_has_clock_input(nullptr); }, "node");
    RTM_DUAL_GRAPH graph(1);
    // The graph has no nodes, so id 3 is out of range and must be caught before it is used as an
    // index.
    EXPECT_INTERNAL_ERROR([&] { mgr->is_rdg_node_or_edge_slot_dont_touch(graph, 3); },
                          "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
    // A merge conflict of the stored entry is the entry's own error.
    mgr->add_slot_multi_ct_dont_touch(q1, std::vector<uint32_t>{1});
    // The stored list is {1} and this one is {2}. An empty list would merge, but two different
    // non-empty lists cannot be combined.
    DT other(3, q1);
    other.m_multi_ct_list.push_back(2);
    EXPECT_INTERNAL_ERROR([&] { mgr->add_dont_touch_reason(other); },
                          "other.m_multi_ct_list.empty() || m_multi_ct_list == other.m_multi_ct_list");
}

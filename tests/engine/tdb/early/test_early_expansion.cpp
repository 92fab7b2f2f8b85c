// Estimated routing-element insertion of early retiming: before routing, every net edge is cut
// into as many edges as its delay asks for (one more per pti_re_insertion_delay, at most five),
// each new node on a free slot of the device near the line between driver and sink, and the
// delays add up to the net edge's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "tdb/rtm_tdb_hipi_utils.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using namespace vexel_test;

TEST(EarlyExpansion, NetEdgesAreCutByTheirDelay)
{
    FITTED_DESIGN d;
    d.import_text(s_stages).place(DEV_FAMILY_FM).annotate(FITTED_DESIGN::ESTIMATES);
    ASSERT_FALSE(d.failed());
    TDB_NETLIST *tdb = d.tdb;
    // Keyed by sink node and read before the insertion, since that call replaces the single net
    // edge; the sink nodes must outlive it, as the walk below starts from them.
    std::map<const TDB_NODE *, int32_t> before;
    for (int id = 0; id < tdb->get_node_count(); ++id)
        if (const TDB_NODE *n = tdb->get_live_node(id))
            if (n->get_iterm() && n->get_iterm()->is_connected() && !n->get_iterm()->is_global() &&
                n->fanin_edges_size() == 1)
                before[n] = (*n->begin_fanin())->get_delay(TDB_MAX, TDB_RISE);
    // Nodes the insertion adds take ids from this count upwards, so the loop below visits just
    // those.
    const int nodes_before = tdb->get_node_count();
    tdb_netlist_update_with_res(tdb, d.facade.get(), true, construct_global_net_driver_set(), nullptr);
    const DYGR_ROUTE_INFO *route = d.die()->get_route_info();
    std::set<DEV_GLOBAL_ID> gids;
    for (int id = nodes_before; id < tdb->get_node_count(); ++id) {
        const TDB_NODE *n = tdb->get_live_node(id);
        ASSERT_NE(n, nullptr);
        EXPECT_NE(n->get_name().find("_RE_"), std::string::npos) << n->get_name();
        const DEV_GLOBAL_ID gid = tdb->get_re_gid_for_node(n);
        ASSERT_NE(gid, DEV_ILLEGAL_GLOBAL_ID);
        EXPECT_TRUE(route->get_route_element(gid)->is_hipi());
        EXPECT_NE(route->get_route_element(gid)->get_element_enum(), DEV_ELEMENT_LAB_RE);
        // A failed insert means two new nodes share one routing element.
        EXPECT_TRUE(gids.insert(gid).second);
    }
    // Without this, a run that inserted nothing would skip the loop above and pass its checks.
    EXPECT_FALSE(gids.empty());
    const int per_element = rtm_re_insertion_delay();
    for (const auto &[sink, delay] : before) {
        int elements = 0;
        int32_t sum = 0;
        const TDB_NODE *n = sink;
        // Walks back from the sink, one fanin edge at a time, adding up the pieces of the former
        // net edge.
        while (n->fanin_edges_size() == 1) {
            const TDB_EDGE *e = *n->begin_fanin();
            sum += e->get_delay(TDB_MAX, TDB_RISE);
            n = e->get_src_node();
            // The first node without a routing-element id is the driver. Its edge is already in
            // the sum but it is not counted, so four elements mean five edges.
            if (tdb->get_re_gid_for_node(n) == DEV_ILLEGAL_GLOBAL_ID)
                break;
            ++elements;
        }
        EXPECT_LE(elements, 4);
        // An upper bound, not an exact count: at 500 per element, a delay of 1200 allows 1200 /
        // 500 + 1 = 3 elements, and a delay of zero or less allows none.
        EXPECT_LE(elements, delay > 0 ? delay / per_element + 1 : 0);
        EXPECT_LE(sum, delay);
        // The pieces may lose up to 5 units in total but gain none: 1200 may come back as 1195 to
        // 1200.
        EXPECT_GE(sum, delay - 5);
    }
}

namespace {
constexpr const char *k_child_env = "VEXEL_RE_INSERTION_DELAY_CHILD";
}

// Runs only as the child of the test below, with pti_re_insertion_delay=0 in its INI file.
TEST(EarlyExpansionIniChild, ZeroDelayPerElementIsRefused)
{
    if (std::getenv(k_child_env) == nullptr)
        GTEST_SKIP() << "runs as the child of EarlyExpansion.ZeroDelayPerElementIsRefusedAtLoad";
    // The refused 0 leaves the value at 500.
    EXPECT_EQ(rtm_re_insertion_delay(), 500);
    bool reported = false;
    for (const MSG_RECORD &m : msg_get_posted_messages())
        reported |= m.type == MSG_POST_TYPE_ERROR && m.text.find("pti_re_insertion_delay") != std::string::npos;
    EXPECT_TRUE(reported);
    FITTED_DESIGN d;
    d.import_text(s_stages).place(DEV_FAMILY_FM).annotate(FITTED_DESIGN::ESTIMATES);
    ASSERT_FALSE(d.failed());
    // No check follows: the insertion only has to run through with the value kept after the
    // refusal.
    tdb_netlist_update_with_res(d.tdb, d.facade.get(), true, construct_global_net_driver_set(), nullptr);
}

TEST(EarlyExpansion, ZeroDelayPerElementIsRefusedAtLoad)
{
    const auto dir = scratch_dir();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child starts.
    std::ofstream(dir / "vexel.ini") << "pti_re_insertion_delay=0\n";
    const CHILD_RUN run = run_self(dir, k_child_env, "EarlyExpansionIniChild.ZeroDelayPerElementIsRefused");
    EXPECT_EQ(run.status, 0) << run.output;
    // Exit status 0 is not enough, because a skipped test also gives it; a skip would count 0
    // passed tests here.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Invalid value 0 of INI pti_re_insertion_delay"), std::string::npos) << run.output;
    EXPECT_EQ(rtm_re_insertion_delay(), 500);
}

// Broadcast signals on a retimed design: the fan-out minimum that makes an output term a
// broadcast, and the fan-out tree of a register's output walked to the register slots it feeds,
// its leaf slots among them. The architectural and static-hold constraints of other slots stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "config/rtm_cfg.h"
#include "fast_forward/rtm_ffc.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "reports/rtm_fmax_summary.h"
#include "tests/support/retime_stage.h"
#include "tests/support/test_support.h"

namespace {

class Broadcast : public vexel_test::RETIME_STAGE_TEST
{
};

} // namespace

TEST_F(Broadcast, FanoutMinimumAndTheSlotsOfTheFanoutTree)
{
    RTM_FLOW engine(m_interp, m_env.get());
    engine.retime();
    ASSERT_NE(engine.m_flow_state, nullptr);
    RTM_FLOW_STATE &fs = *engine.m_flow_state;
    ASSERT_TRUE(fs.dual_graph() != nullptr && fs.constraint_graph() != nullptr);
    const RTM_FMAX_SUMMARY summary;
    RTM_FFC ffc(engine, fs, summary, m_interp);

    // q1 drives one LUT: a broadcast only under a minimum of 1.
    const CDB_ATOM_NODE *q1 = m_design.atoms()->find_atom(std::string("q1"));
    ASSERT_NE(q1, nullptr);
    const CDB_ATOM_OTERM *out = q1->get_single_oterm();
    ASSERT_NE(out, nullptr);
    cfg_set_value("RTM_BROADCAST_SIGNAL_FANOUT_MINIMUM", "2");
    rtm_cfg_refresh_all();
    EXPECT_FALSE(ffc.has_broadcast_fanout(out));
    cfg_set_value("RTM_BROADCAST_SIGNAL_FANOUT_MINIMUM", "1");
    rtm_cfg_refresh_all();
    EXPECT_TRUE(ffc.has_broadcast_fanout(out));
    EXPECT_INTERNAL_ERROR([&] { ffc.has_broadcast_fanout(nullptr); }, "oterm");

    // Its fan-out tree reaches register slots; a leaf is one of them.
    std::vector<int> all, leaves;
    ffc.collect_broadcast_slots(out, all, leaves);
    EXPECT_FALSE(all.empty());
    EXPECT_FALSE(leaves.empty());
    const std::set<int> all_set(all.begin(), all.end());
    EXPECT_EQ(all_set.size(), all.size()); // a tree: every slot once
    for (int s : leaves)
        EXPECT_TRUE(all_set.count(s)) << s;

    // Constraints of slots outside the tree are left alone.
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    for (uint32_t i = 0; i < cg.get_num_edge_ids(); ++i) {
        RBF_EDGE *c = cg.get_edge(i);
        if (c == nullptr || c->get_type() != RBF_EDGE::ARCHITECTURAL)
            continue;
        EXPECT_FALSE(ffc.remove_arch_constraint_on_leaf(*c, {}));
        EXPECT_EQ(c->get_type(), RBF_EDGE::ARCHITECTURAL);
    }
    cfg_set_value("RTM_BROADCAST_SIGNAL_FANOUT_MINIMUM", "500");
    rtm_cfg_refresh_all();
}

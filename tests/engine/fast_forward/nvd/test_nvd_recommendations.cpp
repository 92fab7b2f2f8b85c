// The netlist viewer's don't-touch information after a retime of a fitted design: every register
// site that kept its place and carries a don't-touch entry with a reason text is recorded under
// its key (a routing element's gid, an empty port's atom, else its register's instance), and
// every recorded text is a reason text or one of the cloud texts (an empty port's naming its port);
// a register that slot conversion replaced keeps the clocks recorded for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/hdb/hdb_instance_name.h"
#include "host/nvd/nvd_rtm_database.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "fast_forward/rtm_recommendations.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_constraint_graph_long_path.h"
#include "reports/rtm_chain.h"
#include "graphs/rtm_rbf_edge.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_netlist_paths.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_report_recommendations.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "solver/rtm_retiming_solution.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "tests/support/retime_stage.h"

namespace {

// Each case reads the engine's state after a retime of the stage's design.
class NvdRecommendations : public vexel_test::RETIME_STAGE_TEST
{
protected:
    void SetUp() override
    {
        RETIME_STAGE_TEST::SetUp();
        if (HasFatalFailure())
            return;
        m_engine = std::make_unique<RTM_FLOW>(m_interp, m_env.get());
        m_engine->retime();
        ASSERT_NE(m_engine->m_flow_state, nullptr);
        const RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
        ASSERT_TRUE(fs.dual_graph() != nullptr && fs.constraint_graph() != nullptr &&
                    fs.cumulative_solution() != nullptr && fs.m_dont_touch_mgr);
    }
    void TearDown() override
    {
        m_engine.reset();
        RETIME_STAGE_TEST::TearDown();
    }

    std::unique_ptr<RTM_FLOW> m_engine;
};

} // namespace

TEST_F(NvdRecommendations, SitesThatKeptTheirPlaceCarryTheirReasons)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    NVD_RTM_DATABASE db;
    rtm_generate_nvd_recommendations(fs, &db);

    // The oracle: the register sites where nothing moved whose don't-touch entry gives a
    // recommendation type (a flip-flop site at its clock-enable loop-back or Q feedback, or a
    // keeper without clock domain, gives none), each recorded under its key: a routing-element
    // site under its gid, an input-term site whose anchor leads to another register site (an
    // empty port) under its atom's instance with the port named, any other under the instance of
    // its register's atom.
    std::set<HDB_NAME_GUID> expected;
    std::set<uint32_t> expected_ids;
    int empty_ports = 0;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &slots = *fs.hipi_slot_mgr();
    const RTM_RETIMING_SOLUTION &r = *fs.cumulative_solution();
    auto value = [&](RDG_NODE_ID n) { return n == RDG_INVALID_NODE_ID ? 0 : r[static_cast<size_t>(n)]; };
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        if (edge.get_src_node_id() == RDG_INVALID_NODE_ID && edge.get_dst_node_id() == RDG_INVALID_NODE_ID)
            continue;
        if (value(edge.get_src_node_id()) != 0 || value(edge.get_dst_node_id()) != 0)
            continue;
        const RTM_HIPI_SLOT slot = slots.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        RTM_DONT_TOUCH dt;
        if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID || !fs.m_dont_touch_mgr->get_slot_dont_touch(slot, dt))
            continue;
        if ((slot.get_type() == RTM_NODE_TYPE_FF && slot.is_ce_loop_or_qfbk_ff()) ||
            rtm_get_keeper_clock_domains(fs, edge.get_hipi_slot_id()).empty())
            continue;
        const CDB_ATOM_NODE *atom = slot.get_atom_node(slots);
        if (rtm_dont_touch_types(dt, atom, RTM_RECOMMENDATION::REASON_MESSAGE, fs.m_zsf.get()).empty())
            continue;
        const RNL_NODE node = slot.get_keeper_site(slots);
        ASSERT_FALSE(node.is_null());
        const RTM_RNL_NETLIST &view = *fs.rnl_netlist();
        const DEV_GLOBAL_ID gid = node.is_rtm() ? view.get_rtm_netlist()->get_node_gid(node.rtm())
                                                : view.get_tdb_netlist()->get_re_gid_for_node(node.tdb());
        const RNL_NODE anchored = slot.get_type() == RTM_NODE_TYPE_ITERM ? slots.get_keeper_site_of_anchor(node) : RNL_NODE();
        if (gid != DEV_ILLEGAL_GLOBAL_ID) {
            expected_ids.insert(static_cast<uint32_t>(gid));
        } else if (!anchored.is_null() && slots.get_node_type(anchored) != 0) {
            ASSERT_NE(atom, nullptr);
            expected.insert(atom->get_instance_name()->get_guid());
            ++empty_ports;
        } else if (const HDB_INSTANCE_NAME *name = rtm_get_rnl_node_iname(node, &slots, true)) {
            expected.insert(name->get_guid());
        }
    }
    for (HDB_NAME_GUID g : expected)
        EXPECT_NE(db.get_dont_touch_infos().find(g), db.get_dont_touch_infos().end());
    for (uint32_t id : expected_ids)
        EXPECT_NE(db.get_dont_touch_infos_by_id().find(id), db.get_dont_touch_infos_by_id().end()) << id;

    std::set<std::string> texts(std::begin(RTM_RECOMMENDATION::REASON_STR), std::end(RTM_RECOMMENDATION::REASON_STR));
    texts.insert("Node has two or more different timing requirements");
    RTM_DONT_TOUCH clouds;
    for (int bit : {27, 30, 32}) {
        clouds.m_types.reset();
        clouds.m_types.set(bit);
        texts.insert(rtm_nvd_cloud_text(clouds, true));
        texts.insert(rtm_nvd_cloud_text(clouds, false));
    }
    // An empty port's text names the port before the reason.
    auto known = [&](std::string text) {
        const std::string prefix = "On empty slot on port ";
        if (text.rfind(prefix, 0) == 0) {
            const size_t colon = text.find(": ", prefix.size());
            if (colon == std::string::npos || colon == prefix.size())
                return false;
            text = text.substr(colon + 2);
        }
        return texts.count(text) != 0;
    };
    for (const auto &entry : db.get_dont_touch_infos())
        EXPECT_TRUE(known(entry.second.get_text())) << entry.second.get_text();
    for (const auto &entry : db.get_dont_touch_infos_by_id())
        EXPECT_TRUE(known(entry.second.get_text())) << entry.second.get_text();
    RecordProperty("empty_ports", empty_ports);
}

TEST(NvdCloudTexts, MultipleRequirementsBeforeCrossClockBeforeTransfers)
{
    RTM_DONT_TOUCH dt;
    EXPECT_STREQ(rtm_nvd_cloud_text(dt, true), "");
    dt.m_types.set(30);
    EXPECT_STREQ(rtm_nvd_cloud_text(dt, true),
                 "Node has fanin from combinational cloud which belongs to a cross clock transfer; cannot retime backward "
                 "across this cloud");
    dt.m_types.set(27);
    EXPECT_STREQ(rtm_nvd_cloud_text(dt, false),
                 "Node fans out to combinational cloud which has multiple timing requirements; cannot retime forward "
                 "across this cloud");
    dt.m_types.reset();
    dt.m_types.set(32);
    EXPECT_STREQ(rtm_nvd_cloud_text(dt, false),
                 "Node belongs to multiple clock tranfers; cannot retime forward across this cloud");
}

// The register sites that must keep a register mark their instances for the viewer.
TEST_F(NvdRecommendations, SitesThatMustKeepARegisterMarkTheirInstance)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    NVD_RTM_DATABASE db;
    rtm_generate_nvd_recommendations(fs, &db);
    std::set<HDB_NAME_GUID> expected;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        if (edge.get_src_node_id() == RDG_INVALID_NODE_ID && edge.get_dst_node_id() == RDG_INVALID_NODE_ID)
            continue;
        if (edge.get_reg_min() <= 0)
            continue;
        const RTM_HIPI_SLOT slot = fs.hipi_slot_mgr()->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        const HDB_INSTANCE_NAME *name = rtm_get_rnl_node_iname(slot.get_keeper_site(*fs.hipi_slot_mgr()), fs.hipi_slot_mgr(), true);
        ASSERT_NE(name, nullptr);
        expected.insert(name->get_guid());
    }
    std::set<HDB_NAME_GUID> marked(db.get_instance_names().begin(), db.get_instance_names().end());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(marked, expected);
}

// The restriction rows under a register of a critical chain: a don't-touch constraint of a
// register site lists the site's reasons two blanks deep (its register level shown), one of the
// node itself starts with "due to the following restrictions:"; a constraint of another kind has
// none.
TEST_F(NvdRecommendations, RestrictionRowsOfChainConstraints)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    const std::set<std::string> reasons(std::begin(RTM_RECOMMENDATION::REASON_STR),
                                        std::end(RTM_RECOMMENDATION::REASON_STR));
    int dont_touch = 0, others = 0;
    for (uint32_t id = 0; id < cg.get_num_edges(); ++id) {
        const RBF_EDGE *edge = cg.get_edge(id);
        if (edge == nullptr)
            continue;
        const std::vector<std::string> rows = rtm_restriction_rows(fs, edge, RNL_NODE());
        if (edge->get_type() != RBF_EDGE::DONT_TOUCH) {
            if (edge->get_type() != RBF_EDGE::VLAT_LIMIT && edge->get_type() != RBF_EDGE::SYNCHRONIZER_FW_ONLY) {
                EXPECT_TRUE(rows.empty());
                ++others;
            }
            continue;
        }
        ++dont_touch;
        if (edge->get_edge1() < 0) {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front(), "due to the following restrictions:");
            continue;
        }
        for (const std::string &row : rows) {
            ASSERT_EQ(row.rfind("  ", 0), 0u) << row;
            EXPECT_TRUE(reasons.count(row.substr(2))) << row;
        }
    }
    EXPECT_GT(others, 0);
    RecordProperty("dont_touch_constraints", dont_touch);
}

// A pipelined critical path tells where its register went, between which registers, on which path
// and in which critical chain.
TEST_F(NvdRecommendations, PipelinedPathDetailLines)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    // A register site of the chain and a constraint.
    int32_t site = -1;
    for (uint32_t e = 0; e < dg.get_num_edges() && site < 0; ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        const RTM_HIPI_SLOT slot = fs.hipi_slot_mgr()->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        if (edge.get_src_node_id() != RDG_INVALID_NODE_ID && slot.get_id() != RTM_HIPI_SLOT::INVALID_SLOT_ID &&
            !slot.get_keeper_site(*fs.hipi_slot_mgr()).is_null())
            site = static_cast<int32_t>(e);
    }
    const RBF_EDGE *setup = nullptr;
    for (uint32_t id = 0; id < fs.constraint_graph()->get_num_edges() && setup == nullptr; ++id)
        setup = fs.constraint_graph()->get_edge(id);
    ASSERT_GE(site, 0);
    ASSERT_NE(setup, nullptr);
    RTM_LONG_PATH path;
    path.m_broken_edge = setup;
    path.m_rdg_edge_ids = {site};
    path.m_node_names = {"top|a", "top|b"};
    path.m_critical_chain = RTM_CHAIN::INSUFFICIENT_REGISTERS;
    path.m_text_lines = {"a chain line", ""};
    fs.constraint_graph()->get_broken_long_paths()->add_path(path);

    RTM_RECOMMENDATION_GENERATOR generator(fs, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    std::vector<RTM_RECOMMENDATION_ITEM> items;
    generator.generate_recommendations(items, {});
    const auto it = std::find_if(items.begin(), items.end(), [](const RTM_RECOMMENDATION_ITEM &i) { return i.m_type == 48; });
    ASSERT_NE(it, items.end());
    std::vector<std::string> lines;
    RTM_RECOMMENDATION(*it).get_details(lines, &fs, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines.front().rfind("Added a Pipeline Register in the Slot ", 0), 0u) << lines.front();
    EXPECT_EQ(lines[1], "   From:");
    const auto to = std::find(lines.begin(), lines.end(), "   To:");
    ASSERT_NE(to, lines.end());
    for (auto l = lines.begin() + 2; l != to; ++l)
        EXPECT_EQ(l->rfind("       ", 0), 0u) << *l;
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        " Register Was Added to Pipeline the Following Critical Timing Path (rbf edge id " +
                            std::to_string(setup->get_id()) + "):",
                        "  top|a", "  top|b",
                        " Timing Path Was Pipelined Because it Appeared in the Following Critical Chain (Insufficient "
                        "Registers):",
                        "  a chain line"}));
}

// A register site held only by the forward-only rule of a synchronizer has no don't-touch entry:
// on a chain through that rule it still carries the synchronizer reason (type 52), and nothing
// without it.
TEST_F(NvdRecommendations, SynchronizerReasonOfASiteWithoutDontTouchEntry)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RDG_EDGE *site = nullptr;
    for (uint32_t e = 0; e < dg.get_num_edges() && site == nullptr; ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        const RTM_HIPI_SLOT slot = fs.hipi_slot_mgr()->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        RTM_DONT_TOUCH dt;
        if (edge.get_dst_node_id() != RDG_INVALID_NODE_ID && slot.get_id() != RTM_HIPI_SLOT::INVALID_SLOT_ID &&
            !slot.get_keeper_site(*fs.hipi_slot_mgr()).is_null() && !fs.m_dont_touch_mgr->get_slot_dont_touch(slot, dt))
            site = &edge;
    }
    ASSERT_NE(site, nullptr);
    RBF_EDGE synchronizer;
    synchronizer.set_type(RBF_EDGE::SYNCHRONIZER_FW_ONLY);
    RBF_EDGE setup;
    setup.set_type(RBF_EDGE::SETUP);
    RTM_RECOMMENDATION_GENERATOR reasons(fs, RTM_RECOMMENDATION::REASON_MESSAGE);
    std::vector<RTM_RECOMMENDATION_ITEM> items;
    reasons.generate_edge_recommendations(items, *site, &synchronizer);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].m_type, 52);
    EXPECT_EQ(RTM_RECOMMENDATION(items[0]).get_message(&fs, RTM_RECOMMENDATION::REASON_MESSAGE),
              "Node is a synchronizer");
    items.clear();
    reasons.generate_edge_recommendations(items, *site, &setup);
    EXPECT_TRUE(items.empty());
}

// A register that slot conversion replaced keeps the clocks recorded for it, also where its site
// holds no register any more; the other keepers answer with their register's clocks.
TEST_F(NvdRecommendations, ReplacedRegistersKeepTheirRecordedClocks)
{
    const RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_TDB_NETLIST_MGR *mgr = fs.tdb_netlist_mgr();
    ASSERT_NE(mgr, nullptr);
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &slots = *fs.hipi_slot_mgr();
    int replaced = 0, without_register = 0;
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const uint32_t slot_id = dg.get_edge(static_cast<RDG_EDGE_ID>(e)).get_hipi_slot_id();
        const std::vector<int32_t> clocks = rtm_get_keeper_clock_domains(fs, slot_id);
        if (!mgr->has_original_node_info(static_cast<int>(slot_id)))
            continue;
        ++replaced;
        const RTM_KEEPER_NODE_INFO &info = mgr->get_original_node_info(static_cast<int>(slot_id));
        EXPECT_EQ(clocks, std::vector<int32_t>(info.m_clock_ids.begin(), info.m_clock_ids.end())) << slot_id;
        EXPECT_FALSE(clocks.empty()) << slot_id;
        const RTM_HIPI_SLOT slot = slots.get_slot_from_slot_id(static_cast<int>(slot_id));
        const RNL_NODE site = slot.get_keeper_site(slots);
        without_register += site.is_null() || !site.is_reg_or_latch() ? 1 : 0;
    }
    if (replaced == 0)
        GTEST_SKIP() << "the retime replaced no register";
    RecordProperty("without_register", without_register);
}

// The recommendations of a retime of a fitted register chain: the netlist viewer's don't-touch
// records (where each kind of site is recorded, which texts), the advice of register sites, of
// variable-latency paths and of pipelined paths, the clocks of replaced registers, and the Fast
// Forward step records of transfers without advice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/store/nvd/nvd_rtm_database.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_vlat_info.h"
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
#include "reports/rtm_report_ffc.h"
#include "reports/rtm_report_recommendations.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "solver/rtm_retiming_solution.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "tests/engine/resolution/atom_mgr_support/writeback_run.h"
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

// Where the viewer finds a site's restriction, by the kind of site: a routing element's site under
// the element's device id, a register's site under the register's instance; a path end-point's
// reason reads shorter there.
TEST_F(NvdRecommendations, RecordsGoWhereTheSiteIs)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &slots = *fs.hipi_slot_mgr();
    const CDB_ATOM_NODE *q2 = m_design.atom("q2");
    ASSERT_NE(q2, nullptr);
    int32_t element_site = -1, register_site = -1;
    DEV_GLOBAL_ID element = DEV_ILLEGAL_GLOBAL_ID;
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RTM_HIPI_SLOT slot =
            slots.get_slot_from_slot_id(static_cast<int>(dg.get_edge(static_cast<RDG_EDGE_ID>(e)).get_hipi_slot_id()));
        if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
            continue;
        if (slot.get_type() == RTM_NODE_TYPE_RE && element_site < 0) {
            element_site = static_cast<int32_t>(e);
            element = slot.get_gid();
        }
        if (slot.get_type() == RTM_NODE_TYPE_FF && slot.get_atom_node(slots) == q2)
            register_site = static_cast<int32_t>(e);
    }
    ASSERT_GE(element_site, 0);
    ASSERT_GE(register_site, 0);
    ASSERT_NE(element, DEV_ILLEGAL_GLOBAL_ID);
    const std::string two = RTM_RECOMMENDATION::REASON_STR[27];
    ASSERT_EQ(two, "Node is a path end-point with two or more different timing requirements");
    NVD_RTM_DATABASE db;
    rtm_nvd_add_dont_touch_info(fs, &db, element_site, nullptr, "Node is a synchronizer", false);
    rtm_nvd_add_dont_touch_info(fs, &db, register_site, nullptr, two, true); // the site names its register
    const auto &by_id = db.get_dont_touch_infos_by_id();
    ASSERT_EQ(by_id.size(), 1u);
    EXPECT_EQ(by_id.begin()->first, static_cast<uint32_t>(element));
    EXPECT_EQ(by_id.begin()->second, NVD_RTM_DONT_TOUCH_INFO("Node is a synchronizer", false, false));
    const auto &by_name = db.get_dont_touch_infos();
    ASSERT_EQ(by_name.size(), 1u);
    EXPECT_EQ(by_name.begin()->first, q2->get_instance_name()->get_guid());
    EXPECT_EQ(by_name.begin()->second, NVD_RTM_DONT_TOUCH_INFO("Node has two or more different timing requirements", true, false));
}

// Every text the viewer gets after a retime is a reason text or one of the cloud texts (an empty
// port's naming its port); with a reason on every site, the registers' sites give records.
TEST_F(NvdRecommendations, RecordedTextsAreReasons)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e)
        fs.m_dont_touch_mgr->add_dont_touch_reason(
            RTM_DONT_TOUCH(6, static_cast<int>(dg.get_edge(static_cast<RDG_EDGE_ID>(e)).get_hipi_slot_id())));
    NVD_RTM_DATABASE db;
    rtm_generate_nvd_recommendations(fs, &db);
    EXPECT_EQ(db.get_dont_touch_infos().size(), 3u) << "q1, q2 and q3";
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
}

// A restriction on a register's input term (a site of the early retimer's, where the register
// keeps its port but no register stands): the viewer finds it under the register's instance, on
// an empty slot, with the port named before the (shortened) reason; nothing goes under a routing
// element.
TEST(NvdEmptyPort, RecordNamesThePortUnderTheRegistersInstance)
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    vexel_test::FITTED_DESIGN d;
    d.import_text(wb_test::s_forward).fit(DEV_FAMILY_FM, true).annotate(vexel_test::FITTED_DESIGN::ROUTES);
    d.make_dygr().make_capacity().make_host_side().type_slots(d.host);
    ASSERT_FALSE(d.failed());
    CDB_ATOM_NODE *q2 = d.atom("q2");
    ASSERT_NE(q2, nullptr);
    wb_test::WRITEBACK_RUN run(d, true);
    run.add(run.iterm_slot(q2->get_input_term_by_type(DB_IPORT_D)), {});
    run.commit();
    NVD_RTM_DATABASE db;
    rtm_nvd_add_dont_touch_info(run.fs(), &db, 0, q2, RTM_RECOMMENDATION::REASON_STR[27], true);
    EXPECT_TRUE(db.get_dont_touch_infos_by_id().empty());
    const auto &by_name = db.get_dont_touch_infos();
    ASSERT_EQ(by_name.size(), 1u);
    EXPECT_EQ(by_name.begin()->first, q2->get_instance_name()->get_guid());
    EXPECT_EQ(by_name.begin()->second,
              NVD_RTM_DONT_TOUCH_INFO("On empty slot on port D: Node has two or more different timing requirements", true,
                                      true));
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


// A Fast Forward step between the first and the last one leaves out a super clock transfer that
// gained but has nothing to recommend and stopped early in the retime: its entry is null in both
// step records. A transfer that ran to the end keeps its entry, and so does every transfer in the
// first and the last step.
TEST_F(NvdRecommendations, IntermediateStepLeavesOutTransfersThatStoppedEarlyWithoutAdvice)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const size_t n = rtm_link_get_wc_slack_vec(*fs.timing_analysis()).size();
    ASSERT_GE(n, 1u);
    const std::vector<int32_t> states = fs.m_sct_states;
    const RTM_SLACK_VEC gain(n, RTM_SLACK(50, 1000)); // 50 ps: above the 10 ps an intermediate step asks
    for (const int32_t state : {-1, 0}) {
        SCOPED_TRACE(state);
        fs.m_sct_states.assign(n, state);
        RTM_FFC_REPORT report(fs);
        report.set_recommendation_filler([](RTM_RECOMMENDATION_CLASSIFIER &) {});
        report.start_ffc_report(RTM_FMAX_SUMMARY());
        report.add_ffc_step({}, m_interp, RTM_SLACK_VEC(), false, {});
        report.add_ffc_step({}, m_interp, gain, false, {});
        report.add_ffc_step({}, m_interp, gain, true, {});
        for (const std::vector<RTM_FFC_STAGE_INFO> *records : {&report.get_stage_infos(), &report.get_diff_stage_infos()}) {
            ASSERT_EQ(records->size(), 4u);
            for (size_t step = 1; step < 4; ++step) {
                ASSERT_EQ((*records)[step].m_supercts.size(), n) << step;
                const bool kept = step != 2 || state == -1;
                for (size_t i = 0; i < n; ++i)
                    EXPECT_EQ((*records)[step].m_supercts[i] != nullptr, kept) << "step " << step << ", sct " << i;
            }
        }
    }
    fs.m_sct_states = states;
}

// A register site gets don't-touch advice only where its keeper has a clock domain: a routing
// element's site (no register there, and none that slot conversion replaced) gets none, however
// many reasons it carries; a register's own site gets its advice.
TEST_F(NvdRecommendations, SitesWithoutAClockGetNoDontTouchAdvice)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &slots = *fs.hipi_slot_mgr();
    // Every site moved: every site is looked at.
    RTM_CFG::RTM_TEST_RECOMMENDATION_GENERATOR.set_value(true);
    int elements = 0;
    std::set<int32_t> registers;
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RTM_HIPI_SLOT slot =
            slots.get_slot_from_slot_id(static_cast<int>(dg.get_edge(static_cast<RDG_EDGE_ID>(e)).get_hipi_slot_id()));
        ASSERT_NE(slot.get_id(), RTM_HIPI_SLOT::INVALID_SLOT_ID);
        ASSERT_TRUE(slot.get_type() == RTM_NODE_TYPE_RE || slot.get_type() == RTM_NODE_TYPE_FF) << slot.get_string(slots);
        if (slot.get_type() == RTM_NODE_TYPE_RE)
            ++elements;
        else
            registers.insert(static_cast<int32_t>(e));
        fs.m_dont_touch_mgr->add_dont_touch_reason(RTM_DONT_TOUCH(6, slot.get_id())); // advice type 3
    }
    ASSERT_GT(elements, 0);
    ASSERT_EQ(registers.size(), 3u);
    RTM_RECOMMENDATION_GENERATOR generator(fs, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    std::vector<RTM_RECOMMENDATION_ITEM> items;
    generator.generate_recommendations(items, {});
    std::multiset<int32_t> advised;
    for (const RTM_RECOMMENDATION_ITEM &item : items)
        if (item.m_type == 3)
            advised.insert(item.m_edge_id);
    EXPECT_EQ(advised, std::multiset<int32_t>(registers.begin(), registers.end()));
}

// The near side of a variable-latency path leaves out the design's output ports when its far side
// starts at an input port (the output is then fed straight from the input): an ingress path from
// q1 and port y to port a names q1 only, one from q1 and y to q3 names both.
TEST_F(NvdRecommendations, NearSideLeavesOutOutputPortsWhenTheFarSideIsAnInput)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_HIPI_SLOT_MGR &slots = *fs.hipi_slot_mgr();
    // The keeper (slot id) of each register and port, by its short name.
    const RTM_RNL_NETLIST &view = *fs.rnl_netlist();
    std::map<std::string, uint32_t> keeper;
    for (int id = 0; id < view.get_node_count(); ++id) {
        const RNL_NODE n = view.get_node(id);
        if (n.is_null() || !slots.is_node_keeper_site(n) || slots.get_node_type(n) == RTM_NODE_TYPE_RE)
            continue;
        if (const HDB_INSTANCE_NAME *name = rtm_get_rnl_node_iname(n, &slots, true))
            keeper.emplace(name->get_short_hpath(0), static_cast<uint32_t>(slots.get_anchor_id_of_keeper(n)));
    }
    for (const char *name : {"a", "y~output", "q1", "q3"})
        ASSERT_TRUE(keeper.count(name)) << name << " in " << ::testing::PrintToString(keeper);
    std::unique_ptr<RTM_VLAT_INFO> kept = std::move(fs.m_vlat_info);
    fs.m_vlat_info = std::make_unique<RTM_VLAT_INFO>(fs.rnl_netlist(), nullptr, nullptr, nullptr);
    const uint32_t node = 1;
    auto *info = new RTM_VLAT_INFO_NODE(node, fs.m_vlat_info.get());
    fs.m_vlat_info->m_vlat_node_to_vlat_info_node.insert(node, info);
    RTM_RECOMMENDATION_GENERATOR generator(fs, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    auto near_side = [&](const char *far) {
        RTM_VLAT_INFO_ENTRY &entry = info->get_entry(1); // OUT_VLAT: an ingress path
        entry.m_src_keepers = {keeper.at("q1"), keeper.at("y~output")};
        entry.m_dst_keepers = {keeper.at(far)};
        std::vector<RTM_RECOMMENDATION_ITEM> items;
        generator.add_vlat_recommendation(items, static_cast<RDG_NODE_ID>(node), 1, 2);
        std::set<std::string> names;
        for (const RTM_RECOMMENDATION_ITEM &item : items) {
            EXPECT_TRUE(item.m_ingress);
            EXPECT_EQ(item.m_nodes[1].size(), 1u) << "the far side is never filtered";
            for (const RTM_RECOMMENDATION_NODE &n : item.m_nodes[0])
                names.insert(n.m_iname->get_short_hpath(0));
        }
        EXPECT_EQ(items.size(), 1u);
        return names;
    };
    const std::set<std::string> from_input = near_side("a"), from_register = near_side("q3");
    fs.m_vlat_info = std::move(kept);
    EXPECT_EQ(from_input, std::set<std::string>{"q1"});
    EXPECT_EQ(from_register, (std::set<std::string>{"q1", "y~output"}));
}

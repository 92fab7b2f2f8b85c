// The Fast Forward step report of a compile that also has the retime stage's folder: the base
// step's path object links to the retime stage's critical chains; both records of a step count a
// chain with a failing heuristic constraint.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "core/rtm_hold.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "reports/rtm_report.h"
#include "reports/rtm_report_ffc.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/compile/snapshot.h"
#include "tests/support/retime_stage.h"

namespace {

class FfcStepReport : public vexel_test::RETIME_STAGE_TEST
{
};

// The first path object of the first step folder below a folder, or null.
const RDB_PATH_OBJECT *first_step_path(const RDB_FOLDER_OBJECT &folder)
{
    for (size_t i = 0; i < folder.size(); ++i) {
        const auto *steps = dynamic_cast<const RDB_FOLDER_OBJECT *>(folder.get_object(i));
        if (steps == nullptr || steps->get_name().rfind(RDB_RTM_FFC_FOLDER_NAME, 0) != 0)
            continue;
        for (size_t k = 0; k < steps->size(); ++k)
            if (const auto *path = dynamic_cast<const RDB_PATH_OBJECT *>(steps->get_object(k)))
                return path;
    }
    return nullptr;
}

} // namespace

TEST_F(FfcStepReport, BaseStepLinksToTheRetimeStagesChains)
{
    // The compile's stage report already holds the retime stage's folder.
    const std::string name = m_design.facade->get_cmp_action_point_instance()->get_name();
    const RDB_REPORT_TYPE type(RTM_REPORT::STAGE_REPORT);
    if (RDB_REPORT::get_report(name, type) == nullptr)
        RTM_REPORT().setup_report(nullptr, RTM_REPORT::STAGE_REPORT, m_design.facade.get());
    RDB_REPORT *stage = RDB_REPORT::get_report(name, type);
    ASSERT_NE(stage, nullptr);
    stage->get_main_folder_r()->add_object_to_list(new RDB_FOLDER_OBJECT(RDB_RTM_FOLDER_NAME));

    flow_set_snapshot("fastforward");
    {
        RTM_FLOW engine(m_interp, m_env.get());
        engine.retime();
    }
    flow_set_snapshot("retimed");
    const auto *ff = dynamic_cast<const RDB_FOLDER_OBJECT *>(
        stage->get_main_folder()->find_object_by_path(RDB_RTM_FAST_FORWARD_FOLDER_NAME));
    ASSERT_NE(ff, nullptr);
    const RDB_PATH_OBJECT *base = first_step_path(*ff);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->get_name(), RDB_RTM_CRITICAL_CHAIN_BASE);
    const RDB_TABLE_OBJECT *table = base->get_recommendations_table();
    ASSERT_NE(table, nullptr);
    ASSERT_GE(table->get_number_of_rows(), 2u);
    const auto *link = dynamic_cast<const RDB_TABLE_TCL_CMD_ELEMENT *>(table->get_row(1)->get_cell(0));
    ASSERT_NE(link, nullptr) << table->get_cell_text(1, 0);
    std::string text = "See '", command = "rpwq_open_report_section \"";
    text += RDB_RTM_LIMIT_FOLDER_NAME;
    text += "' results in Fitter Retime Stage folder";
    command += RDB_RTM_LIMIT_FOLDER_NAME;
    command += "\"";
    EXPECT_EQ(table->get_cell_text(1, 0), text);
    EXPECT_EQ(link->get_command(), command);
    RDB_REPORT::free_report(name, type);
}

// Each step record is collected twice, as the cumulative and as the difference record, and each
// collection counts a limiting chain with a failing heuristic setup constraint once in the
// statistic of failing heuristic constraints on final critical chains.
TEST_F(FfcStepReport, FailingHeuristicChainCountedByBothRecords)
{
    RTM_FLOW engine(m_interp, m_env.get());
    engine.retime();
    ASSERT_NE(engine.m_flow_state, nullptr);
    RTM_FLOW_STATE &fs = *engine.m_flow_state;
    // A chain of the constraint graph: two constraints that close a cycle between two nodes, the
    // first made a failing heuristic one.
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> by_ends;
    std::vector<RTM_NEGATIVE_CYCLE> cycles(1);
    for (uint32_t id = 0; id < cg.get_num_edge_ids() && cycles[0].empty(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e == nullptr || e->m_src == e->m_dst)
            continue;
        const auto back = by_ends.find({e->m_dst, e->m_src});
        if (back != by_ends.end())
            cycles[0] = {back->second, id};
        by_ends.emplace(std::make_pair(e->m_src, e->m_dst), id);
    }
    ASSERT_EQ(cycles[0].size(), 2u);
    RBF_EDGE *edge = cg.get_edge(static_cast<int64_t>(cycles[0].front()));
    edge->set_type(RBF_EDGE::HEURISTIC_SETUP);
    edge->set_stored_weight(-1);

    RTM_FFC_REPORT report(fs);
    report.start_ffc_report(RTM_FMAX_SUMMARY());
    const uint64_t before = rtm_stat_get(rtm_stat_failing_heuristic_on_final_chains);
    report.add_ffc_step(cycles, m_interp, RTM_SLACK_VEC(), false, {});
    ASSERT_EQ(report.get_stage_infos().size(), 2u);
    ASSERT_NE(report.get_stage_infos()[1].m_supercts[0], nullptr);
    ASSERT_NE(report.get_diff_stage_infos()[1].m_supercts[0], nullptr);
    EXPECT_EQ(rtm_stat_get(rtm_stat_failing_heuristic_on_final_chains) - before, 2u);
}

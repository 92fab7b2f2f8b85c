// The Fast Forward step report of a compile that also has the retime stage's folder: the base
// step's path object links to the retime stage's critical chains.
#include <gtest/gtest.h>

#include <string>

#include "host/rdb/rdb_constants.h"
#include "host/rdb/rdb_object.h"
#include "host/rdb/rdb_report.h"
#include "flow/rtm_flow.h"
#include "reports/rtm_report.h"
#include "host/cdb/cdb_db_entries.h"
#include "host/cmp/cmp_facade.h"
#include "host/compile/snapshot.h"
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

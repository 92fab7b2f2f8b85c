// The report frame of a run: the stage folder prepared (made, then cleared on the next run), the
// TAW report made when the host has none and deleted again with the builder (one found before
// stays), sections that write the stage report, the retiming report cleared to its legal notice,
// the settings panels and the retime report file of the final snapshot, the clock-transfer check,
// and the locate names rewritten after the atom write-back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "host/support/gen/fio_path.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_instruction_counter.h"
#include "flow/rtm_flow_state.h"
#include "reports/rtm_report.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace {

// A run's flow state over an empty design "design" with its settings reader, reports written to
// a scratch folder; everything put back at the end.
class ReportFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_old_dir = gen_get_project_output_directory();
        m_dir = vexel_test::scratch_dir();
        gen_set_project_output_directory(m_dir.string());
        m_facade.set_output_dir(m_dir.string());
        m_atoms = std::make_unique<CDB_ATOM_NETLIST>("design");
        m_facade.set_atom_netlist(m_atoms.get(), "design");
        if (DMGR_UTILITY::get_current_device() == nullptr) {
            DEV_DEVICE_SHAPE shape;
            shape.family = DEV_FAMILY_FM;
            DMGR_UTILITY::create_current_device(shape);
            m_made_device = true;
        }
        m_fs = std::make_unique<RTM_FLOW_STATE>(m_atoms.get(), &m_facade, nullptr, RTM_INSTRUCTION_COUNTER());
        m_fs->m_zsf = std::make_unique<RTM_ZSF>(&m_facade, false);
    }
    void TearDown() override
    {
        m_fs.reset();
        RDB_REPORT::free_all_reports();
        ZHD_ROOT::get()->clear();
        if (m_made_device)
            DMGR_UTILITY::clear_current_device();
        gen_set_project_output_directory(m_old_dir);
    }
    std::string file(const char *tag) const { return vexel_test::read_file(m_dir / ("design." + std::string(tag))); }
    RDB_FOLDER_OBJECT *stage_main() const
    {
        RDB_REPORT *r = RDB_REPORT::get_report("design", RDB_REPORT_TYPE(RTM_REPORT::STAGE_REPORT));
        return r ? r->get_main_folder() : nullptr;
    }

    vexel_test::RTM_OPTION_SNAPSHOT m_options;
    std::string m_old_dir;
    std::filesystem::path m_dir;
    CMP_FACADE m_facade;
    std::unique_ptr<CDB_ATOM_NETLIST> m_atoms;
    std::unique_ptr<RTM_FLOW_STATE> m_fs;
    bool m_made_device = false;
};

RDB_TABLE_ROW *row(std::initializer_list<std::string> cells)
{
    auto *r = new RDB_TABLE_ROW(cells.size());
    for (const std::string &c : cells)
        r->push_back(new RDB_TABLE_STRING_ELEMENT(c));
    return r;
}

} // namespace

TEST_F(ReportFrame, RunPreparesWritesAndFinalisesTheStageFolder)
{
    {
        RTM_REPORT report(m_fs.get(), false);
        EXPECT_EQ(report.get_report_name(), "design");
        ASSERT_NE(stage_main(), nullptr);
        auto *stage = dynamic_cast<RDB_FOLDER_OBJECT *>(stage_main()->find_object_by_path(RDB_RTM_FOLDER_NAME));
        ASSERT_NE(stage, nullptr);
        EXPECT_TRUE(stage->is_stage_folder());
        // No TAW report before: made and written.
        EXPECT_TRUE(report.created_taw_report());
        EXPECT_NE(report.get_report(RTM_REPORT::TAW_REPORT), nullptr);
        EXPECT_TRUE(std::filesystem::exists(m_dir / "design.taw.rpt"));

        // A section's folder takes the tables of a writer; its end writes the stage report.
        {
            RTM_REPORT_SECTION section(report);
            RDB_TABLE_OBJECT *t = rdb_create_rdb_tcl_table(RDB_RTM_LIMIT_TBL);
            t->add_row(row({RDB_RTM_CLOCK_TRANSFER, RDB_RTM_LIMITING_REASON}));
            t->add_row(row({"clk", "Path Limit"}));
            report.add_object_to_folder(section.get_folder(), t);
        }
        EXPECT_NE(file("fit.rpt").find("Retime Stage||Critical Chain Summary"), std::string::npos);
        // The road's form of a section (by pointer and flag) is the same section.
        RTM_REPORT_SECTION by_pointer(&report, false);
        EXPECT_EQ(by_pointer.get_folder(), stage);
        by_pointer.write_and_close();

        // Before a retiming the retiming report holds only the legal notice.
        report.clean_all_reports();
        RDB_REPORT *rtm = report.get_report(RTM_REPORT::RTM_REPORT_TYPE);
        ASSERT_NE(rtm, nullptr);
        ASSERT_EQ(rtm->get_main_folder()->size(), 1u);
        EXPECT_EQ(rtm->get_main_folder()->get_object(0)->get_name(), RDB_LEGAL_STR);
        EXPECT_TRUE(std::filesystem::exists(m_dir / "design.rtm.rpt"));

        // Outside the final snapshot no retime report file applies; the panels are added and
        // ordered.
        RTM_CFG::RTM_NC_ANALYZER_LEVEL_LIMIT.set_value(9);
        report.finalize();
        EXPECT_FALSE(std::filesystem::exists(m_dir / "design.strict_retime.rpt"));
        ASSERT_GE(stage->size(), 3u);
        EXPECT_EQ(stage->get_object(0)->get_name(), RDB_RTM_SETTINGS_TBL_STR);
        auto *settings = dynamic_cast<RDB_TABLE_OBJECT *>(stage->get_object(0));
        ASSERT_NE(settings, nullptr);
        bool listed = false;
        for (const auto &r : *settings)
            listed = listed || (r->get_cell(0)->get_text() == "RTM_NC_ANALYZER_LEVEL_LIMIT" && r->get_cell(1)->get_text() == "9");
        EXPECT_TRUE(listed);
        EXPECT_NE(stage->find_object_by_path("Retime INI Usage"), nullptr);

        // In the final snapshot the strict report file holds the stage folder.
        ZHD_ROOT::get()->get_design("")->get_path().set_snapshot("final");
        report.finalize();
        const std::string strict = file("strict_retime.rpt");
        EXPECT_EQ(strict.rfind("Strict Retime Report for design", 0), 0u) << strict;
        EXPECT_NE(strict.find("Critical Chain Summary"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(m_dir / "design.strict_retime.json"));

        // The set of clock transfers must be declared final first.
        EXPECT_INTERNAL_ERROR([&] { report.get_finalized_ct_count(); },
                              "Tried to perform an RTM_REPORT operation that depends on cts, but set of cts will "
                              "only be final at the end of the flow.");
    }
    // The TAW report made by the run goes with the builder.
    EXPECT_EQ(RDB_REPORT::get_report("design", RDB_REPORT_TYPE(RTM_REPORT::TAW_REPORT)), nullptr);

    // The next run clears the stage folder; a TAW report that exists is kept.
    RDB_REPORT::add_report("design", RDB_REPORT_TYPE(RTM_REPORT::TAW_REPORT), new RDB_REPORT());
    {
        RTM_REPORT report(m_fs.get(), false);
        EXPECT_FALSE(report.created_taw_report());
        auto *stage = dynamic_cast<RDB_FOLDER_OBJECT *>(stage_main()->find_object_by_path(RDB_RTM_FOLDER_NAME));
        ASSERT_NE(stage, nullptr);
        EXPECT_TRUE(stage->empty());
    }
    EXPECT_NE(RDB_REPORT::get_report("design", RDB_REPORT_TYPE(RTM_REPORT::TAW_REPORT)), nullptr);

    // A builder skipped at construction (outside the retimer) makes nothing.
    RDB_REPORT::free_all_reports();
    RTM_REPORT skipped(m_fs.get(), true, 0);
    EXPECT_EQ(stage_main(), nullptr);
    EXPECT_INTERNAL_ERROR([&] { RTM_REPORT_SECTION(skipped).get_folder(); }, "Cannot find folder Retime Stage");
}

// After the write-back the chain's element cells name atoms: a timing-node name becomes the atom's
// location cell and its quoted name in the locate text is replaced (first occurrence only); a
// ".q" name becomes the atom's "|q"; unknown names, other objects and a path object without a
// chain table stay; nested folders are searched.
TEST(ReportLocateNames, ElementsAndLocateTextsNameTheAtoms)
{
    HDB_INSTANCE_NAME *root = HDB_INSTANCE_NAME::create_root("top");
    const HDB_INSTANCE_NAME *reg = root->get_or_create_path("core|r[0]");
    const HDB_INSTANCE_NAME *other = root->get_or_create_path("core|s");
    const std::map<std::string, const HDB_INSTANCE_NAME *> names{{"t[0]~reg", reg}, {"u", other}};
    const RTM_LOCATE_NAME_LOOKUP lookup = [&](const std::string &n, const HDB_INSTANCE_NAME *&iname) {
        auto it = names.find(n);
        if (it == names.end())
            return false;
        iname = it->second;
        return true;
    };

    RDB_FOLDER_OBJECT top("Retime Stage");
    auto *inner = new RDB_FOLDER_OBJECT("inner");
    top.push_back(inner);
    auto *path = new RDB_PATH_OBJECT("chain");
    RDB_TABLE_OBJECT *t = rdb_create_rdb_tcl_table("Critical Chain Details");
    t->add_row(row({"Path Info", "Register", "Element"}));
    t->add_row(row({"REG", "#1", "t[0]~reg"}));
    t->add_row(row({"", "", "u.q"}));
    t->add_row(row({"", "", "unknown"}));
    path->set_critical_chain_table(t);
    path->set_gen_loc_path_str("node -name \"t\\[0\\]~reg\" node -name \"t\\[0\\]~reg\"");
    inner->push_back(path);
    auto *bare = new RDB_PATH_OBJECT("no table");
    bare->set_gen_loc_path_str("node -name \"u\"");
    top.push_back(bare);

    update_report_locate_names(&top, lookup);
    EXPECT_EQ(t->get_cell_text(0, 2), "Element");
    EXPECT_EQ(t->get_cell_text(1, 2), "core|r[0]");
    auto *loc = dynamic_cast<RDB_TABLE_LOCATION_SCHEMA_ELEMENT *>(t->get_row(1)->get_cell(2));
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->get_instance_name(), reg);
    EXPECT_EQ(path->get_gen_loc_path_str(), "node -name \"core|r\\[0\\]\" node -name \"t\\[0\\]~reg\"");
    EXPECT_EQ(t->get_cell_text(2, 2), "core|s|q");
    EXPECT_EQ(t->get_cell_text(3, 2), "unknown");
    EXPECT_EQ(bare->get_gen_loc_path_str(), "node -name \"u\"");
}

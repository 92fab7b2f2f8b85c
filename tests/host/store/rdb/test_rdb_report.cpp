// The report database: reports by name and type, their files (text and JSON, written through a
// temporary file, failures reported), the JSON read back into the same report, and the Tcl-safe
// form of names that the reports' locate texts and scripts use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <tcl.h>

#include "host/support/atcl/atcl_text.h"
#include "host/support/gen/fio_path.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "host/store/rdb/rdb_writer.h"
#include "tests/support/test_support.h"

namespace {

RDB_TABLE_ROW *row(std::initializer_list<std::string> cells)
{
    auto *r = new RDB_TABLE_ROW(cells.size());
    for (const std::string &c : cells)
        r->push_back(new RDB_TABLE_STRING_ELEMENT(c));
    return r;
}

// A stage folder with a table (a two-line cell, a Tcl-command cell), a path folder holding a path
// object with its chain table and locate text, and the legal notice.
RDB_FOLDER_OBJECT *sample_folder()
{
    auto *main = new RDB_FOLDER_OBJECT("Retimer");
    main->push_back(new RDB_LEGAL_OBJECT(RDB_LEGAL_STR));
    auto *stage = new RDB_FOLDER_OBJECT(RDB_RTM_FOLDER_NAME);
    main->push_back(stage);
    RDB_TABLE_OBJECT *t = rdb_create_rdb_tcl_table(RDB_RTM_LIMIT_TBL);
    t->add_row(row({"Clock Transfer", "Limiting Reason"}));
    auto *r = row({"clk"});
    r->push_back(new RDB_TABLE_TCL_CMD_ELEMENT("Insufficient Registers", "open_section {a b}"));
    t->add_row(r);
    t->add_row(row({"two", "first line\nsecond line"}));
    t->set_footer("a footer");
    stage->push_back(t);
    auto *paths = new RDB_PATH_FOLDER_OBJECT(RDB_RTM_LIMIT_FOLDER_NAME);
    auto *p = new RDB_PATH_OBJECT("Critical Chain 1");
    RDB_TABLE_OBJECT *chain = rdb_create_rdb_tcl_table("Critical Chain Details");
    chain->add_row(row({"Path Info", "Element"}));
    chain->add_row(row({"REG", "a[0]$x"}));
    p->set_critical_chain_table(chain);
    p->set_gen_loc_path_str("critical_chain {path {node -name \"a\\[0\\]\\$x\"}}");
    paths->push_back(p);
    stage->push_back(paths);
    return main;
}

struct OUTPUT_DIR
{
    explicit OUTPUT_DIR(const std::filesystem::path &dir) : m_old(gen_get_project_output_directory())
    {
        gen_set_project_output_directory(dir.string());
    }
    ~OUTPUT_DIR()
    {
        gen_set_project_output_directory(m_old);
        RDB_REPORT::free_all_reports();
    }
    std::string m_old;
};

} // namespace

TEST(RdbReport, RegistryKeepsOneReportPerNameAndType)
{
    OUTPUT_DIR out(vexel_test::scratch_dir());
    const RDB_REPORT_TYPE stage(RDB_REPORT_TYPE_LABEL_STAGE), rtm(RDB_REPORT_TYPE_LABEL_RTM);
    EXPECT_EQ(RDB_REPORT::get_report("d", stage), nullptr);
    auto *a = new RDB_REPORT();
    RDB_REPORT::add_report("d", stage, a);
    RDB_REPORT::add_report("d", rtm, new RDB_REPORT());
    EXPECT_EQ(RDB_REPORT::get_report("d", stage), a);
    EXPECT_NE(RDB_REPORT::get_report("d", rtm), a);
    EXPECT_EQ(RDB_REPORT::get_report("e", stage), nullptr);
    EXPECT_EQ(RDB_REPORT::list_reports().size(), 2u);
    EXPECT_INTERNAL_ERROR([&] { a->get_main_folder_r(); }, "main_folder");
    RDB_REPORT::free_report("d", stage);
    EXPECT_EQ(RDB_REPORT::get_report("d", stage), nullptr);
    EXPECT_EQ(rdb_report_type_to_string(rtm), "Retimer");
    EXPECT_EQ(rdb_report_type_file_tag(rtm), "rtm");
    // Without a main folder a report cannot be written, and says why.
    EXPECT_FALSE(RDB_REPORT::write_report("d", rtm));
    EXPECT_NE(RDB_REPORT::get_last_write_error().find("no report"), std::string::npos);
}

TEST(RdbReport, FilesHoldTheTextAndTheJsonReadsBackToIt)
{
    const auto dir = vexel_test::scratch_dir();
    OUTPUT_DIR out(dir);
    const RDB_REPORT_TYPE type(RDB_REPORT_TYPE_LABEL_STAGE);
    auto *report = new RDB_REPORT();
    report->add_main_folder(sample_folder());
    RDB_REPORT::add_report("design", type, report);
    ASSERT_TRUE(RDB_REPORT::write_all_reports("")) << RDB_REPORT::get_last_write_error();

    const std::string path = RDB_REPORT::get_report_file_path("design", type);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir);
    const std::string text = vexel_test::read_file(path);
    // Tables are headed by their path; the header row, cells, a cell's second line and the
    // footer all appear; the path object shows its chain table.
    for (const char *s : {"Retime Stage||Critical Chain Summary", "Limiting Reason", "Insufficient Registers",
                          "second line", "a footer", "Critical Chain Details", "a[0]$x", RDB_LEGAL_TEXT})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;

    const std::string json = vexel_test::read_file(rdb_json_path_of(path));
    std::string title, error;
    std::unique_ptr<RDB_FOLDER_OBJECT> back;
    ASSERT_TRUE(rdb_report_from_json(json, title, back, error)) << error;
    EXPECT_EQ(rdb_report_text(title, *back), text);
    EXPECT_EQ(rdb_report_json(title, *back), json);
    // The locate text and the Tcl command survive the round trip.
    auto *stage = dynamic_cast<RDB_FOLDER_OBJECT *>(back->find_object_by_path(RDB_RTM_FOLDER_NAME));
    ASSERT_NE(stage, nullptr);
    auto *paths = dynamic_cast<RDB_FOLDER_OBJECT *>(stage->find_object_by_path(RDB_RTM_LIMIT_FOLDER_NAME));
    ASSERT_NE(paths, nullptr);
    auto *p = dynamic_cast<RDB_PATH_OBJECT *>(paths->get_object(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->get_gen_loc_path_str(), "critical_chain {path {node -name \"a\\[0\\]\\$x\"}}");
    auto *table = dynamic_cast<RDB_TABLE_OBJECT *>(stage->find_object_by_path(RDB_RTM_LIMIT_TBL));
    ASSERT_NE(table, nullptr);
    auto *cmd = dynamic_cast<RDB_TABLE_TCL_CMD_ELEMENT *>(table->get_row(1)->get_cell(1));
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->get_command(), "open_section {a b}");

    // Not a report: a clear error, nothing made.
    for (const char *bad : {"", "[1,2]", "{\"title\": 3}", "{\"title\": \"t\", \"objects\": [{\"kind\": \"nope\"}]}"}) {
        std::unique_ptr<RDB_FOLDER_OBJECT> none;
        EXPECT_FALSE(rdb_report_from_json(bad, title, none, error)) << bad;
        EXPECT_EQ(none, nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST(RdbReport, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    const auto dir = vexel_test::scratch_dir();
    OUTPUT_DIR out(dir / "missing" / "deeper");
    auto *report = new RDB_REPORT();
    report->add_main_folder(sample_folder());
    const RDB_REPORT_TYPE type(RDB_REPORT_TYPE_LABEL_RTM);
    RDB_REPORT::add_report("design", type, report);
    EXPECT_FALSE(RDB_REPORT::write_report("design", type));
    EXPECT_FALSE(RDB_REPORT::get_last_write_error().empty());
    EXPECT_FALSE(RDB_REPORT::write_all_reports("design"));

    // A report generator writes any folder as a pair of files of its own title.
    const std::string rpt = (dir / "design.strict_retime.rpt").string();
    ASSERT_TRUE(RDB_REPORT_GEN(report->get_main_folder(), "Strict Retime Report for design").write_report_files(rpt, true));
    EXPECT_EQ(vexel_test::read_file(rpt).rfind("Strict Retime Report for design", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "design.strict_retime.json"));
    std::string error;
    EXPECT_FALSE(RDB_REPORT_GEN(report->get_main_folder(), "t").write_report_files((dir / "no" / "x.rpt").string(), true,
                                                                                  &error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(vexel_test::read_file(rpt).find("Strict Retime"), std::string::npos);
}

TEST(RdbReport, FolderOperations)
{
    RDB_FOLDER_OBJECT f("top");
    for (const char *n : {"c", "a", "b", "d"})
        f.push_back(rdb_create_rdb_tcl_table(n));
    auto *sub = new RDB_FOLDER_OBJECT("sub");
    sub->push_back(rdb_create_rdb_tcl_table("inner"));
    f.push_back(sub);
    EXPECT_NE(f.find_object_by_path("sub||inner"), nullptr);
    EXPECT_EQ(f.find_object_by_path("sub||none"), nullptr);
    EXPECT_EQ(f.find_object_by_path("a||inner"), nullptr);
    // Named objects move to the front in the order given; the others keep their order after them.
    rdb_reorder_objects(&f, {"b", "missing", "a"}, {});
    std::string order;
    for (RDB_OBJECT *o : f)
        order += o->get_name() + " ";
    EXPECT_EQ(order, "b a c d sub ");
}

// Names from the design, made Tcl-safe, read back unchanged inside double quotes and inside a
// braced list element.
TEST(RdbReport, TclSafeNamesReadBackUnchanged)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    for (const std::string name : {"plain", "a[0]", "$x", "q\"uote", "back\\slash", "{brace", "br}ace", "sp ace",
                                   "semi;colon", "new\nline", "all [ ] $ \" \\ { }"}) {
        std::string safe = name;
        atcl_transform_string(safe);
        const std::string script = "set v \"" + safe + "\"";
        ASSERT_EQ(Tcl_Eval(interp, script.c_str()), TCL_OK) << script << ": " << Tcl_GetStringResult(interp);
        EXPECT_EQ(std::string(Tcl_GetVar(interp, "v", 0)), name);
        const std::string list = "set l [lindex {" + atcl_list_element(name) + "} 0]";
        ASSERT_EQ(Tcl_Eval(interp, list.c_str()), TCL_OK) << list;
        EXPECT_EQ(std::string(Tcl_GetVar(interp, "l", 0)), name);
    }
    Tcl_DeleteInterp(interp);
    EXPECT_EQ(atcl_is_ipc_sh_mode(), 0);
}

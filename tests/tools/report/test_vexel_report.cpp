// `vexel report FILE`: a written report printed again from its JSON (as text, or as JSON), a text
// report without JSON printed as it stands, and clear errors for a missing file, a file that is
// not a report and a report command without a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/support/gen/fio_path.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "host/store/rdb/rdb_writer.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_cmd_report.h"
#include "tools/vexel/vexel_options.h"

namespace {

VEXEL_OPTIONS report_options(const std::filesystem::path &file, bool json = false)
{
    VEXEL_OPTIONS o;
    o.command = "report";
    o.design = file.string();
    o.json = json;
    return o;
}

int run(const VEXEL_OPTIONS &o, std::string &out, std::string &err)
{
    std::ostringstream so, se;
    const int rc = vexel_cmd_report(o, so, se);
    out = so.str();
    err = se.str();
    return rc;
}

} // namespace

TEST(VexelReport, PrintsAWrittenReport)
{
    const auto dir = vexel_test::scratch_dir();
    RDB_FOLDER_OBJECT folder("Retimer");
    RDB_TABLE_OBJECT *t = rdb_create_rdb_tcl_table("Critical Chain Summary");
    auto *r = new RDB_TABLE_ROW(2);
    r->push_back(new RDB_TABLE_STRING_ELEMENT("Clock Transfer"));
    r->push_back(new RDB_TABLE_STRING_ELEMENT("Limiting Reason"));
    t->add_row(r);
    folder.push_back(t);
    const auto rpt = dir / "d.rtm.rpt";
    ASSERT_TRUE(RDB_REPORT_GEN(&folder, "Retime Report for d").write_report_files(rpt.string(), true));

    std::string out, err;
    EXPECT_EQ(run(report_options(rpt), out, err), 0) << err;
    EXPECT_EQ(out, vexel_test::read_file(rpt));
    EXPECT_EQ(run(report_options(dir / "d.rtm.json"), out, err), 0) << err;
    EXPECT_EQ(out, vexel_test::read_file(rpt));
    EXPECT_EQ(run(report_options(rpt, true), out, err), 0) << err;
    EXPECT_EQ(out, vexel_test::read_file(dir / "d.rtm.json"));

    // Without its JSON the text is printed as it stands; --json then has nothing to print.
    std::filesystem::remove(dir / "d.rtm.json");
    EXPECT_EQ(run(report_options(rpt), out, err), 0);
    EXPECT_EQ(out, vexel_test::read_file(rpt));
    EXPECT_EQ(run(report_options(rpt, true), out, err), 1);
    EXPECT_NE(err.find("no JSON file"), std::string::npos) << err;
}

TEST(VexelReport, ErrorsAreOneLine)
{
    const auto dir = vexel_test::scratch_dir();
    std::string out, err;
    EXPECT_EQ(run(report_options(dir / "none.rpt"), out, err), 1);
    EXPECT_NE(err.find("no such file"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1);
    std::ofstream(dir / "bad.json") << "{\"title\": 3}";
    EXPECT_EQ(run(report_options(dir / "bad.json"), out, err), 1);
    EXPECT_NE(err.find("not a report"), std::string::npos) << err;
    EXPECT_TRUE(out.empty());

    const char *args[] = {"vexel", "report"};
    std::string error;
    EXPECT_FALSE(vexel_parse_options(2, args, error));
    EXPECT_NE(error.find("needs a report FILE"), std::string::npos);
    const char *with_sdc[] = {"vexel", "report", "x.rpt", "--sdc", "a.sdc"};
    EXPECT_FALSE(vexel_parse_options(5, with_sdc, error));
}

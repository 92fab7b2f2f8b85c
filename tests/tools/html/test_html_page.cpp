// The report page of a run (`--html FILE`): texts from outside escaped (names of a design, a
// report's cells and tooltips, bytes that are not UTF-8), the engine's iteration lines read back,
// and on real runs of vexel in a child process the page's figures equal to the JSON summary of
// the same run (retime on one and two clocks, fast-forward, fit --retiming-aware, report), the
// report page holding every table of its report, and the --html file checked before any work; a
// clock drawn in one colour in every chart; a proven retime of Verilog showing what synthesis made
// and the proof's verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/store/rdb/rdb_object.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/test_support.h"
#include "tests/tools/html/page_figures.h"
#include "tests/tools/retime/retime_run.h"
#include "reports/rtm_report_ffc.h"
#include "tools/vexel/vexel_html.h"

namespace fs = std::filesystem;
using vexel_test::page_attribute;
using vexel_test::page_cell;
using vexel_test::page_count;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;

namespace {

const std::string s_hostile = "<script>alert('x')</script>&\"q\" onmouseover=\"a\"\xff\x01";

RDB_TABLE_OBJECT *hostile_table()
{
    RDB_TABLE_OBJECT *t = rdb_create_rdb_tcl_table("Panel " + s_hostile);
    auto *header = new RDB_TABLE_ROW();
    header->push_back(new RDB_TABLE_STRING_ELEMENT("Register"));
    t->add_row(header);
    auto *row = new RDB_TABLE_ROW();
    auto *cell = new RDB_TABLE_STRING_ELEMENT(s_hostile + "\nsecond line");
    cell->set_tooltip(s_hostile);
    row->push_back(cell);
    t->add_row(row);
    t->set_footer(s_hostile);
    return t;
}

// Counts the tables of a report's JSON objects, those of its critical chains included.
int json_tables(const nlohmann::json &o)
{
    int n = o.value("kind", "") == "table" ? 1 : 0;
    for (const char *key : {"objects", "tables"})
        if (o.contains(key))
            for (const nlohmann::json &c : o[key])
                n += json_tables(c);
    return n;
}

} // namespace

TEST(HtmlPage, EscapesEveryTextFromOutside)
{
    VEXEL_HTML_PAGE page;
    page.command = "retime";
    page.design = s_hostile;
    page.file = s_hostile + ".blif";
    page.outcome = "nothing moved: " + s_hostile;
    page.holds = {s_hostile};
    VEXEL_HTML_CLOCK c;
    c.name = s_hostile;
    c.period_ps = 1000;
    c.setup_before_ps = -20;
    c.setup_before_from = s_hostile;
    c.slacks_before = {-20, 5, 30};
    c.slacks_after = {1, 2};
    page.clocks.push_back(c);
    page.iteration_lines = {"retiming iteration 1: Clock Domain " + s_hostile + " slack -0.500 ns (Fmax 666.67 MHz)"};
    page.floorplan.width = page.floorplan.height = 3;
    page.floorplan.block_type.assign(9, 0);
    page.floorplan.routing_registers.assign(9, 1);
    page.floorplan.flip_flops.assign(9, 0);
    page.floorplan.places[s_hostile] = {1, 1};
    auto folder = std::make_shared<RDB_FOLDER_OBJECT>("Folder " + s_hostile);
    folder->push_back(hostile_table());
    auto *chain = new RDB_PATH_OBJECT("Chain " + s_hostile);
    chain->set_critical_chain_table(hostile_table());
    folder->push_back(chain);
    page.reports.push_back({"Title " + s_hostile, folder});

    const std::string html = vexel_html_page(page);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("onmouseover=\""), std::string::npos);
    EXPECT_EQ(html.find('\xff'), std::string::npos);
    EXPECT_EQ(html.find('\x01'), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;q&quot;"), std::string::npos);
    // The name reached every part: summary, histogram, iterations, floorplan chain, panels.
    EXPECT_GE(page_count(html, "&lt;script&gt;"), 12u);
    EXPECT_EQ(page_attribute(html, "floorplan", "data-chains"), "1");
    EXPECT_EQ(page_attribute(html, "report-0", "data-tables"), "2");
    EXPECT_EQ(page_attribute(html, "report-0", "data-chains"), "1");
    EXPECT_EQ(page_attribute(html, "histogram-0", "data-min-before"), "-20");
    EXPECT_EQ(page_attribute(html, "histogram-0", "data-count-after"), "2");

    // Well-formed UTF-8 stays; broken sequences, surrogates and overlong forms do not.
    EXPECT_EQ(vexel_html_escape("\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82");
    for (const char *bad : {"\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xe2\x82"})
        EXPECT_EQ(vexel_html_escape(bad).find_first_not_of("\xef\xbf\xbd"), std::string::npos) << bad;
}

TEST(HtmlPage, ReadsTheIterationLines)
{
    const std::vector<std::string> lines = {
        "retiming iteration 1: Clock Domain CLK slack -1.358 ns (Fmax 424.09 MHz); not legal yet: 2 hold constraint(s) "
        "added for paths that fail hold, which the next iterations repair",
        "retiming iteration 2: Clock Domain CLK slack -1.629 ns (Fmax 380.37 MHz); Clock Domain CLK2 slack 0.250 ns",
        "retiming iteration 3: clock transfer group 0 slack 0.000 ns (Fmax 1000.00 MHz); not a result yet: a step",
        "retiming iterations done: final resolution, netlist update and reports",
        "something else"};
    const std::vector<VEXEL_HTML_ITERATION> its = vexel_html_parse_iterations(lines);
    ASSERT_EQ(its.size(), 3u);
    EXPECT_FALSE(its[0].result);
    ASSERT_EQ(its[0].transfers.size(), 1u);
    EXPECT_EQ(its[0].transfers[0].name, "Clock Domain CLK");
    EXPECT_DOUBLE_EQ(*its[0].transfers[0].fmax_mhz, 424.09);
    EXPECT_TRUE(its[1].result);
    ASSERT_EQ(its[1].transfers.size(), 2u);
    EXPECT_EQ(its[1].transfers[1].name, "Clock Domain CLK2");
    EXPECT_FALSE(its[1].transfers[1].fmax_mhz.has_value());
    EXPECT_DOUBLE_EQ(its[1].transfers[1].slack_ns, 0.25);
    EXPECT_FALSE(its[2].result);
    EXPECT_EQ(its[2].iteration, 3);
}

namespace {

// The colour the chart of id gives a series or bar whose tooltip (or legend) names name: the
// stroke of the iterations chart's points, the fill of the Fast Forward chart's bars.
std::string colour_in_chart(const std::string &page, const std::string &id, const std::string &name)
{
    const size_t chart = page.find("id=\"" + id + "\"");
    if (chart == std::string::npos)
        return "(no chart)";
    const size_t end = page.find("</svg>", chart);
    const size_t title = page.find(" " + name + " ", page.find("<title>", chart));
    if (title == std::string::npos || title > end)
        return "(no " + name + ")";
    const size_t element = page.rfind('<', page.rfind("<title>", title) - 1);
    const std::string tag = page.substr(element, page.find('>', element) - element);
    for (const char *attribute : {" stroke=\"", " fill=\""})
        if (const size_t a = tag.find(attribute); a != std::string::npos) {
            const size_t v = a + std::string(attribute).size();
            return tag.substr(v, tag.find('"', v) - v);
        }
    return "(no colour)";
}

} // namespace

// A clock keeps its colour in every chart: the iterations name the clocks in another order than
// the summary, Fast Forward lists them in yet another, and each clock is drawn alike in both.
TEST(HtmlPage, OneClockOneColourInEveryChart)
{
    VEXEL_HTML_PAGE page;
    page.command = "fast-forward";
    for (const char *name : {"alpha", "beta", "gamma"}) {
        VEXEL_HTML_CLOCK c;
        c.name = name;
        c.period_ps = 1000;
        page.clocks.push_back(c);
    }
    page.iteration_lines = {"retiming iteration 1: Clock Domain gamma slack -0.500 ns (Fmax 666.67 MHz); Clock Domain "
                            "beta slack -0.300 ns (Fmax 769.23 MHz)",
                            "retiming iteration 2: Clock Domain gamma slack -0.400 ns (Fmax 714.29 MHz); Clock Domain "
                            "beta slack -0.200 ns (Fmax 833.33 MHz)"};
    RTM_FFC_RESULT ffc;
    ffc.m_ran = true;
    ffc.m_before = {{"beta", 1300}, {"alpha", 1100}, {"gamma", 1500}};
    RTM_FFC_STEP_SUMMARY step;
    step.m_clocks = ffc.m_before;
    ffc.m_steps.push_back(step);
    page.fast_forward = &ffc;
    const std::string html = vexel_html_page(page);
    for (const char *name : {"beta", "gamma"}) {
        SCOPED_TRACE(name);
        const std::string in_iterations = colour_in_chart(html, "iterations-chart", name);
        EXPECT_EQ(in_iterations.front(), '#') << in_iterations;
        EXPECT_EQ(colour_in_chart(html, "ff-chart", name), in_iterations);
    }
    EXPECT_NE(colour_in_chart(html, "ff-chart", "beta"), colour_in_chart(html, "ff-chart", "gamma"));
    EXPECT_NE(colour_in_chart(html, "ff-chart", "alpha"), colour_in_chart(html, "ff-chart", "beta"));
}

// A retime of Verilog proven with --prove: the page, written once the proof has its verdict,
// shows what synthesis made (the summary line vexel prints) and the verdict the JSON gives.
TEST(HtmlRun, ProvenVerilogRetimeShowsSynthesisAndVerdict)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "t.v") << "module t(input clk, input [7:0] a, input [7:0] b, output reg [7:0] y);\n"
                                  "  reg [7:0] ra, rb, p1, p2;\n"
                                  "  always @(posedge clk) begin\n"
                                  "    ra <= a; rb <= b;\n"
                                  "    p1 <= ((ra ^ rb) + (ra & {rb[3:0], rb[7:4]})) ^ ((ra | rb) - {ra[0], ra[7:1]});\n"
                                  "    p2 <= p1; y <= p2;\n"
                                  "  end\n"
                                  "endmodule\n";
    std::ofstream(dir / "t.sdc") << "create_clock -name clk -period 1 [get_ports clk]\n";
    const auto r = run_vexel_in(dir, {"retime", "t.v", "--top", "t", "--write-blif", "r.blif", "--prove", "--json",
                                      "--html", "page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    ASSERT_EQ(j["proof"]["result"], "equivalent") << j["proof"].dump(1);
    const std::string page = vexel_test::read_file(dir / "page.html");
    vexel_test::expect_retime_page_matches(page, j);
    EXPECT_EQ(page_attribute(page, "proof", "data-result"), "equivalent");
    EXPECT_NE(page.find(vexel_html_escape(j["proof"]["text"].get<std::string>()) + "</p>"), std::string::npos);
    // The synthesis line of the run's progress, on the page.
    const size_t line = r.err.find("vexel: synthesis of t: ");
    ASSERT_NE(line, std::string::npos) << r.err;
    const std::string summary = r.err.substr(line + 23, r.err.find(" (netlist ", line) - line - 23);
    EXPECT_NE(page.find("id=\"synthesis\""), std::string::npos);
    EXPECT_NE(page.find("<b>synthesis:</b> " + vexel_html_escape(summary) + " (netlist "), std::string::npos) << summary;
}

// vexel retime on the sample with one and with two clocks: the page's figures are the JSON's, and
// it holds the iterations, the floorplan with routing registers and the run's report panels.
TEST(HtmlRun, RetimePageShowsTheJsonFigures)
{
    for (const char *design : {"sample.blif", "sample_two_clocks.blif"}) {
        SCOPED_TRACE(design);
        const fs::path dir = vexel_test::scratch_dir() / fs::path(design).stem();
        fs::create_directories(dir);
        const std::string blif = (vexel_test::source_dir() / "designs" / design).string();
        const auto r = run_vexel_in(dir, {"retime", blif, "--quiet", "--json", "--html", "page.html"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        EXPECT_EQ(j["html"], "page.html");
        const std::string page = vexel_test::read_file(dir / "page.html");
        vexel_test::expect_retime_page_matches(page, j);
        EXPECT_NE(page.find("id=\"iterations-chart\""), std::string::npos);
        EXPECT_GT(std::stoi(page_attribute(page, "floorplan", "data-routing-registers")), 0);
        EXPECT_GE(std::stoi(page_attribute(page, "floorplan", "data-chains")), 1);
        EXPECT_NE(page.find(vexel_html_escape(j["outcome"].get<std::string>()) + "</p>"), std::string::npos);
        EXPECT_NE(page.find("Critical Chain Summary"), std::string::npos);
        // Nothing but the page itself: no link, script or image source.
        for (const char *outside : {"<script", "<link", "src=", "href=\"http", "@import"})
            EXPECT_EQ(page.find(outside), std::string::npos) << outside;
        // The run's folder is gone; the page stands where it was asked for.
        for (const auto &e : fs::directory_iterator(dir / "vexel_out"))
            EXPECT_EQ(e.path().filename().string().rfind(".vexel-run", 0), std::string::npos);
    }
}

TEST(HtmlRun, FastForwardPageShowsTheSteps)
{
    const fs::path dir = vexel_test::scratch_dir();
    const auto r = run_vexel_in(dir, {"fast-forward", "--quiet", "--json", "--html", "ff.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    const std::string page = vexel_test::read_file(dir / "ff.html");
    vexel_test::expect_fast_forward_page_matches(page, j);
    EXPECT_NE(page.find("id=\"histogram-0\""), std::string::npos);
}

TEST(HtmlRun, RetimingAwareFitPageShowsThePrediction)
{
    const fs::path dir = vexel_test::scratch_dir();
    const std::string sdc = (vexel_test::source_dir() / "designs/sample.sdc").string();
    const auto r = run_vexel_in(dir, {"fit", "--retiming-aware", "--sdc", sdc, "--json", "--html", "fit.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    const std::string page = vexel_test::read_file(dir / "fit.html");
    const nlohmann::json &clocks = j["retiming_aware"]["clocks"];
    ASSERT_FALSE(clocks.empty());
    for (size_t i = 0; i < clocks.size(); ++i) {
        EXPECT_EQ(page_cell(page, i, "setup-before"), vexel_test::json_ns(clocks[i]["setup_slack_ps"]));
        EXPECT_EQ(page_cell(page, i, "setup-after"), vexel_test::json_ns(clocks[i]["skewed_setup_slack_ps"]));
        EXPECT_EQ(page_cell(page, i, "predicted"), vexel_test::json_ns(clocks[i]["predicted_setup_slack_ps"]));
        EXPECT_EQ(page_attribute(page, "histogram-" + std::to_string(i), "data-min-before"),
                  clocks[i]["setup_slack_ps"].dump());
    }
    EXPECT_NE(page.find("id=\"floorplan\""), std::string::npos);
}

// vexel report --html: every table of the report (a critical chain's too) is a panel of the page.
TEST(HtmlRun, ReportPageHoldsEveryTable)
{
    const fs::path dir = vexel_test::scratch_dir();
    ASSERT_EQ(run_vexel_in(dir, {"retime", "--quiet"}).status, 0);
    const fs::path report = dir / "vexel_out/sample.fit.json";
    const nlohmann::json rj = nlohmann::json::parse(vexel_test::read_file(report));
    const auto r = run_vexel_in(dir, {"report", report.string(), "--html", "report.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote the report page report.html\n");
    const std::string page = vexel_test::read_file(dir / "report.html");
    EXPECT_EQ(page_attribute(page, "report-0", "data-tables"), std::to_string(json_tables(rj)));
    EXPECT_GE(std::stoi(page_attribute(page, "report-0", "data-chains")), 1);
    // The page does not replace the report it reads.
    const auto same = run_vexel_in(dir, {"report", report.string(), "--html", report.string()});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("--html names the report it reads"), std::string::npos) << same.err;
}

// The --html file is checked before anything runs; a misplaced option is a usage error.
TEST(HtmlRun, PageFileCheckedBeforeTheRun)
{
    const fs::path dir = vexel_test::scratch_dir();
    const auto missing = run_vexel_in(dir, {"retime", "--quiet", "--html", "no/such/folder/page.html"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no/such/folder/page.html: cannot write the file"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir / "vexel_out"));
    fs::copy_file(vexel_test::source_dir() / "designs/sample.blif", dir / "d.blif");
    const auto design = run_vexel_in(dir, {"retime", "d.blif", "--quiet", "--html", "d.blif"});
    EXPECT_EQ(design.status, 1);
    EXPECT_NE(design.err.find("--html names the design"), std::string::npos) << design.err;
    const auto fit = run_vexel_in(dir, {"fit", "--html", "f.html"});
    EXPECT_EQ(fit.status, 2);
    EXPECT_NE(fit.err.find("only with --retiming-aware"), std::string::npos) << fit.err;
    EXPECT_EQ(run_vexel_in(dir, {"hold-paths", "--html", "h.html"}).status, 2);
}

// A design whose register and port names are markup: the page shows them as text.
TEST(HtmlRun, DesignNamesAreText)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "evil.blif") << ".model evil\n.inputs clk a\n.outputs y\n"
                                        ".latch a <script>r0</script> re clk 2\n"
                                        ".names <script>r0</script> n1\n0 1\n.names n1 n2\n0 1\n.names n2 n3\n0 1\n"
                                        ".latch n3 q&amp;\"1\" re clk 2\n.names q&amp;\"1\" y\n1 1\n.end\n";
    std::ofstream(dir / "evil.sdc") << "create_clock -name clk -period 1 [get_ports clk]\n";
    const auto r = run_vexel_in(dir, {"retime", "evil.blif", "--quiet", "--html", "evil.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = vexel_test::read_file(dir / "evil.html");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;r0&lt;/script&gt;"), std::string::npos);
}

// The report page in a real browser: headless Chromium loads the pages of several runs (retime on
// one and on two clocks, Fast Forward, and a design made by Yosys with carry chains, RAM and DSP
// blocks) from disk. No page logs anything to the console (the pages carry no script and reach
// for nothing outside themselves, which the page's content policy would report); the DOM the
// browser builds holds the expected charts and tables with the figures of the run's JSON; a
// screenshot of each stays in the build folder (test_artefacts/html/NAME.png) for a person to look
// at. Skipped with a message where Chromium (or, for its design, Yosys) is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"
#include "tests/tools/html/page_figures.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::page_attribute;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;

namespace {

const char *chromium_program() { return "/usr/bin/chromium"; }

struct BROWSER_LOAD
{
    std::string dom;
    std::vector<std::string> console; // the console lines of the browser's log
    bool screenshot = false;
};

std::string chromium_command(const fs::path &work, const std::string &what)
{
    // A profile of its own, no session bus (its absence costs only log lines), no GPU, no sandbox
    // (tests may run as root).
    return "cd '" + work.string() + "' && DBUS_SESSION_BUS_ADDRESS=disabled: timeout 180 '" + chromium_program() +
           "' --headless --disable-gpu --no-sandbox --no-first-run --disable-extensions "
           "--disable-background-networking --disable-dev-shm-usage --user-data-dir='" +
           (work / "profile").string() + "' --enable-logging=stderr --v=0 " + what;
}

// Loads page in Chromium twice: once for the DOM and the console, once for the screenshot.
BROWSER_LOAD load(const fs::path &page, const fs::path &screenshot)
{
    BROWSER_LOAD b;
    const fs::path work = page.parent_path() / ("browser-" + page.stem().string());
    fs::create_directories(work);
    const std::string url = "'file://" + fs::absolute(page).string() + "'";
    const vexel_test::CHILD_RUN dom =
        vexel_test::run_shell(chromium_command(work, "--dump-dom " + url) + " 2> '" + (work / "dom.log").string() + "'");
    b.dom = dom.output;
    std::ifstream log(work / "dom.log");
    for (std::string line; std::getline(log, line);)
        if (line.find(":CONSOLE") != std::string::npos)
            b.console.push_back(line);
    fs::create_directories(screenshot.parent_path());
    fs::remove(screenshot);
    vexel_test::run_shell(chromium_command(work, "--hide-scrollbars --window-size=1280,3200 --screenshot='" +
                                                     screenshot.string() + "' " + url) +
                          " 2> '" + (work / "screenshot.log").string() + "'");
    std::error_code ec;
    b.screenshot = fs::is_regular_file(screenshot, ec) && fs::file_size(screenshot, ec) > 10000;
    return b;
}

fs::path artefact(const std::string &name) { return vexel_test::binary_dir() / "test_artefacts" / "html" / (name + ".png"); }

// The page as the browser has it: nothing logged, the parts present, a screenshot taken.
void expect_loads(const BROWSER_LOAD &b, const std::vector<std::string> &ids)
{
    EXPECT_TRUE(b.console.empty()) << b.console.size() << " console lines, the first: " << b.console.front();
    ASSERT_NE(b.dom.find("</html>"), std::string::npos) << "no DOM:\n" << b.dom.substr(0, 2000);
    for (const std::string &id : ids)
        EXPECT_NE(b.dom.find("id=\"" + id + "\""), std::string::npos) << id;
    EXPECT_TRUE(b.screenshot);
}

bool have_chromium()
{
    std::error_code ec;
    return fs::exists(chromium_program(), ec);
}

} // namespace

TEST(HtmlBrowser, RetimePagesOfOneAndTwoClocks)
{
    if (!have_chromium())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it): no browser test";
    for (const std::string name : {"sample", "sample_two_clocks"}) {
        SCOPED_TRACE(name);
        const fs::path dir = vexel_test::scratch_dir() / name;
        fs::create_directories(dir);
        const std::string blif = (vexel_test::source_dir() / "designs" / (name + ".blif")).string();
        const auto r = run_vexel_in(dir, {"retime", blif, "--quiet", "--json", "--html", "page.html"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        const BROWSER_LOAD b = load(dir / "page.html", artefact("retime_" + name));
        std::vector<std::string> ids = {"summary", "outcome", "iterations-chart", "floorplan", "reports", "report-0"};
        for (size_t i = 0; i < j["clocks"].size(); ++i)
            ids.push_back("histogram-" + std::to_string(i));
        expect_loads(b, ids);
        vexel_test::expect_retime_page_matches(b.dom, j);
        EXPECT_GE(std::stoi(page_attribute(b.dom, "floorplan", "data-chains")), 1);
    }
}

TEST(HtmlBrowser, FastForwardPage)
{
    if (!have_chromium())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it): no browser test";
    const fs::path dir = vexel_test::scratch_dir();
    const auto r = run_vexel_in(dir, {"fast-forward", "--quiet", "--json", "--html", "ff.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    const BROWSER_LOAD b = load(dir / "ff.html", artefact("fast_forward_sample"));
    expect_loads(b, {"summary", "ff-chart", "ff-steps", "ff-recommendations", "histogram-0", "floorplan"});
    vexel_test::expect_fast_forward_page_matches(b.dom, j);
}

// The corpus's RAM and DSP design with its arithmetic on carry chains, retimed on the ND family
// with its settings: RAM and DSP columns in the floorplan, two clocks.
TEST(HtmlBrowser, CarryChainsRamAndDspPage)
{
    if (!have_chromium())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it): no browser test";
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys is not installed: no design with RAM, DSP and carry chains";
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path src = vexel_test::source_dir();
    for (const char *f : {"ram_dsp.v", "primitives.v", "ram_dsp.sdc", "ram_dsp.settings.tcl"})
        fs::copy_file(src / "designs/corpus" / f, dir / f);
    {
        std::ofstream ys(dir / "synth.ys");
        ys << "read_verilog -lib primitives.v\nread_verilog -lib " << (src / "designs/yosys/adder_cells.v").string()
           << "\nread_verilog ram_dsp.v\nsynth -flatten -top ram_dsp -run :fine\ntechmap -map "
           << (src / "designs/yosys/adder_map.v").string()
           << "\nsynth -flatten -top ram_dsp -run fine:\nabc -lut 6\nopt_clean\ndffunmap\nwrite_blif -blackbox ram_dsp.blif\n";
    }
    const std::string out = vexel_test::run_command("cd '" + dir.string() + "' && /usr/bin/yosys -q -s synth.ys 2>&1");
    ASSERT_TRUE(fs::exists(dir / "ram_dsp.blif")) << out;
    const auto r = run_vexel_in(dir, {"retime", "ram_dsp.blif", "--settings", "ram_dsp.settings.tcl", "--family", "nd",
                                      "--quiet", "--json", "--html", "ram_dsp.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    const std::string page = vexel_test::read_file(dir / "ram_dsp.html");
    // The device has RAM and DSP columns (block classes b1 and b2), the design carry chains.
    EXPECT_NE(page.find("class=\"block b1\""), std::string::npos);
    EXPECT_NE(page.find("class=\"block b2\""), std::string::npos);
    EXPECT_NE(vexel_test::read_file(dir / "ram_dsp.blif").find(".subckt adder"), std::string::npos);
    const BROWSER_LOAD b = load(dir / "ram_dsp.html", artefact("retime_ram_dsp_carry"));
    expect_loads(b, {"summary", "histogram-0", "histogram-1", "floorplan", "reports"});
    vexel_test::expect_retime_page_matches(b.dom, j);
}

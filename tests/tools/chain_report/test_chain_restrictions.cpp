// The Recommendation table of a critical chain names the restriction that limits it: on small
// designs of our own that each carry one restriction (a DSP or RAM block without registers, a
// synchronizer chain, registers whose power-up value blocks a move, an asynchronous clock
// transfer, registers on a partition boundary, a user don't-touch or preserve assignment, a data
// net promoted onto the device's global network), vexel retime or fast-forward reports the chain
// with that restriction's section and the registers or blocks it holds. A plain retime groups its own recommendations into the "Optimizations Analyzed"
// table of each clock transfer, and a block Fast Forward would register is advice only for the
// clock transfers whose paths run through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using nlohmann::json;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

const char *k_sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                    "set_input_delay -clock clk 0 [all_inputs]\n"
                    "set_output_delay -clock clk 0 [all_outputs]\n";

// Registers r0 .. r3 around an unbalanced chain of six LUTs (four, one, one), power-up values
// given by init.
std::string pipeline(const char *init)
{
    const std::string i = init;
    return ".model pipe\n.inputs clk a\n.outputs y\n.latch a r0 re clk " + i +
           "\n.names r0 n1\n0 1\n.names n1 n2\n0 1\n.names n2 n3\n0 1\n.names n3 n4\n0 1\n.latch n4 r1 re clk " + i +
           "\n.names r1 n5\n0 1\n.latch n5 r2 re clk " + i + "\n.names r2 n6\n0 1\n.latch n6 r3 re clk " + i +
           "\n.names r3 y\n1 1\n.end\n";
}

// Four LUTs in front of a block, registers after it: the registers would move back across the
// block into the LUTs. block is the block's .subckt line (its data input m0, its output o0) and
// models what the file must declare.
std::string block_design(const std::string &block, const std::string &models)
{
    return ".model blk\n.inputs clk a0 a1 b0\n.outputs y0\n.latch a0 ra0 re clk 2\n.latch a1 ra1 re clk 2\n"
           ".latch b0 rb0 re clk 2\n.names ra0 n0\n0 1\n.names n0 n1\n0 1\n.names n1 n2\n0 1\n.names n2 m0\n0 1\n" +
           block + "\n.latch o0 q0 re clk 2\n.latch q0 y0 re clk 2\n.end\n" + models;
}

// Every row of every Recommendation table of a report (JSON), in report order, and each table's
// rows joined as one text.
void collect_recommendations(const json &o, std::vector<std::string> &rows)
{
    if (o.is_object()) {
        if (o.contains("tables") && o["tables"].is_object() && o["tables"].contains("recommendations"))
            for (const json &row : o["tables"]["recommendations"]["rows"])
                if (!row.empty())
                    rows.push_back(row[0].is_string() ? row[0].get<std::string>()
                                                      : row[0].value("text", std::string()));
        for (const auto &[key, value] : o.items())
            if (value.is_structured())
                collect_recommendations(value, rows);
    } else if (o.is_array()) {
        for (const json &value : o)
            collect_recommendations(value, rows);
    }
}

struct RUN
{
    VEXEL_RUN run;
    std::vector<std::string> rows; // the rows of the Recommendation tables
    std::string text;              // the same joined by line feeds
    fs::path dir;                  // where it ran (the reports under out/)
};

// Runs vexel (command retime or fast-forward) on the design in a scratch folder and reads the
// Recommendation tables of its report.
RUN run_design(const std::string &command, const std::string &blif, const std::string &sdc,
               const std::string &settings = std::string(), std::vector<std::string> extra = {})
{
    RUN r;
    const fs::path dir = vexel_test::scratch_dir();
    r.dir = dir;
    std::ofstream(dir / "d.blif") << blif;
    std::ofstream(dir / "d.sdc") << sdc;
    // The designs written here use buffers as LUTs of their own (a register's way to its pin).
    std::vector<std::string> args = {command, "d.blif", "--sdc", "d.sdc", "-o", "out", "--quiet", "-ini",
                                     "vexel_keep_buffers=on"};
    if (!settings.empty()) {
        std::ofstream(dir / "s.tcl") << settings;
        args.insert(args.end(), {"--settings", "s.tcl"});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    r.run = run_vexel_in(dir, args);
    if (r.run.status != 0)
        return r;
    // The report is named after the design file.
    for (const auto &e : fs::directory_iterator(dir / "out")) {
        const std::string name = e.path().filename().string();
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".fit.json") == 0)
            collect_recommendations(json::parse(vexel_test::read_file(e.path()), nullptr, false), r.rows);
    }
    for (const std::string &row : r.rows)
        r.text += row + "\n";
    return r;
}

// The rows follow each other in this order somewhere in the tables (each row found after the
// previous one).
::testing::AssertionResult has_rows_in_order(const RUN &r, const std::vector<std::string> &expected)
{
    size_t at = 0;
    for (const std::string &e : expected) {
        size_t k = at;
        while (k < r.rows.size() && r.rows[k] != e)
            ++k;
        if (k == r.rows.size())
            return ::testing::AssertionFailure() << "no row \"" << e << "\" (after row " << at << ") in:\n" << r.text;
        at = k + 1;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// A DSP block (the VTR flow's multiply, no clock) and a RAM block (a block model without output
// clock) behind four LUTs: the chain ends at the block, and its section names the block with the
// advice and the link to the fitter's block report.
TEST(VexelChainRestrictions, UnregisteredBlocksNamedWithTheirAdvice)
{
    struct CASE
    {
        const char *what;
        std::string blif;
        std::vector<std::string> rows;
    };
    const std::string handbook = "   Refer to Vexel-Pipelining in the <i>Varno Ormweave Architecture High-Performance "
                                 "Design Handbook</i> for more information.";
    const std::vector<CASE> cases = {
        {"dsp",
         block_design(".subckt multiply a[0]=m0 a[1]=ra1 b[0]=rb0 b[1]=rb1 out[0]=o0", ""),
         {"Retiming Restriction: Not fully registered DSP", "  o0~multiply",
          "    Insert more pipeline stages at the inputs and outputs of the DSP block(s) to allow better register "
          "packing.",
          "    Review Fitter Report: Fixed Point DSP Register Packing Details", handbook}},
        {"ram",
         block_design(".subckt my_ram clk=clk we=rb0 addr[0]=m0 addr[1]=ra1 data[0]=rb0 out[0]=o0",
                      ".model my_ram\n.inputs clk we addr[0] addr[1] data[0]\n.outputs out[0]\n.blackbox\n.end\n"),
         {"Retiming Restriction: Not fully registered RAM", "  o0~my_ram",
          "    Insert more pipeline stages after the RAM block to allow better register packing.",
          "    Review Fitter Report: RAM Summary", handbook}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const RUN r = run_design("retime", c.blif, "create_clock -name clk -period 1 [get_ports clk]\n");
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_TRUE(has_rows_in_order(r, c.rows));
        // The block is named once, however many of its nodes the chain passes.
        EXPECT_EQ(std::count(r.rows.begin(), r.rows.end(), c.rows[1]), 1) << r.text;
    }
}

// Two unrelated clocks: q (clka) feeds the synchronizer chain s1 -> s2 -> r -> r2 of clkb. The
// chain through the synchronizer registers marks them as required by metastability and lists
// each once, by name.
TEST(VexelChainRestrictions, SynchronizerChainListsItsRegisters)
{
    const std::string blif = ".model sync\n.inputs clka clkb a\n.outputs y\n.latch a q re clka 2\n"
                             ".latch q s1 re clkb 2\n.latch s1 s2 re clkb 2\n.latch s2 r re clkb 2\n"
                             ".latch r r2 re clkb 2\n.names r2 y\n1 1\n.end\n";
    const std::string sdc = "create_clock -name clka -period 1 [get_ports clka]\n"
                            "create_clock -name clkb -period 0.2 [get_ports clkb]\n"
                            "set_input_delay -clock clka 0 [get_ports a]\n"
                            "set_output_delay -clock clkb -3 [get_ports y]\n"
                            "set_clock_groups -asynchronous -group [get_clocks clka] -group clkb\n";
    const RUN r = run_design("retime", blif, sdc);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_TRUE(has_rows_in_order(
        r, {"Retiming Restriction: Metastability Synchronizer",
            " Add additional pipeline stages to isolate the register(s), to allow retiming optimizations to improve "
            "performance\n or set Synchronization Register Chain Length to 1 if evaluating IP module performance",
            "  r", "  r2", "  s1", "  s2",
            "   Refer to Vexel-Pipelining in the <i>Varno Ormweave Architecture High-Performance Design Handbook</i> "
            "for more information."}));
    EXPECT_EQ(std::count(r.rows.begin(), r.rows.end(), "  s1"), 1) << r.text;
}

// Registers that keep their power-up value 0 on the FM family, whose routing registers power up
// high: the chain is held at r3 by its power-up value. Fast Forward relaxes the power-up class
// and recommends don't-care power-up values; a retime with those values reaches the step's Fmax.
TEST(VexelChainRestrictions, PowerUpRestrictionNamedAndItsRemovalReachesTheStepFmax)
{
    const RUN r = run_design("retime", pipeline("0"), k_sdc);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_TRUE(has_rows_in_order(
        r, {"Retiming Restriction: Power-Up Restriction",
            " Remove power-up initial conditions from the register\n or apply Velmora setting "
            "IGNORE_REGISTER_POWER_UP_INITIALIZATION ON to the register",
            "  Unable to retime registers forward while preserving register power-up state:", "   r3",
            "   Refer to Initial Power-Up Conditions in the <i>Varno Ormweave Architecture High-Performance Design "
            "Handbook</i> for more information."}));

    const RUN ff = run_design("fast-forward", pipeline("0"), k_sdc, std::string(), {"--json"});
    ASSERT_EQ(ff.run.status, 0) << ff.run.err;
    const json j = json::parse(ff.run.out);
    ASSERT_GE(j["steps"].size(), 2u) << j.dump(1);
    ASSERT_EQ(j["steps"][1]["relaxed"], json::array({"POWER_UP"})) << j["steps"];
    const double predicted = j["steps"][1]["fmax_mhz"]["clk"].get<double>();
    EXPECT_GT(predicted, j["steps"][0]["fmax_mhz"]["clk"].get<double>() * 1.01);
    std::vector<std::string> dont_care;
    for (const json &rec : j["recommendations"])
        if (rec["type"] == 46) {
            EXPECT_EQ(rec["text"].get<std::string>(),
                      "Changed power-up state for " + rec["names"][0].get<std::string>() + " to \"DON'T CARE\"");
            dont_care.push_back(rec["names"][0]);
        }
    EXPECT_NE(std::find(dont_care.begin(), dont_care.end(), "r3"), dont_care.end()) << j["recommendations"];

    // The recommendation applied: those registers' power-up values left open (init 2).
    std::string blif = pipeline("0");
    for (const std::string &reg : dont_care) {
        const std::string from = " " + reg + " re clk 0\n";
        const size_t at = blif.find(from);
        ASSERT_NE(at, std::string::npos) << reg;
        blif.replace(at, from.size(), " " + reg + " re clk 2\n");
    }
    const RUN applied = run_design("retime", blif, k_sdc, std::string(), {"--json"});
    ASSERT_EQ(applied.run.status, 0) << applied.run.err;
    double reached = 0;
    const json summary = json::parse(applied.run.out);
    for (const json &c : summary["clocks"])
        if (c["name"] == "clk")
            reached = c["fmax_mhz"].get<double>();
    EXPECT_NEAR(reached, predicted, predicted * 0.005);
}

// An input register fed by a port without input delay is the destination of an asynchronous
// transfer and must stay where it is. With Fast Forward allowed no pipeline stages at the port,
// the last chain of Fast Forward runs through that register (and through the RAM block behind it):
// the chain's table names the required-register restriction and the RAM block.
TEST(VexelChainRestrictions, RequiredRegisterOfAnAsynchronousTransferInFastForward)
{
    const std::string blif =
        block_design(".subckt my_ram clk=clk we=rb0 addr[0]=m0 addr[1]=ra1 data[0]=rb0 out[0]=o0",
                     ".model my_ram\n.inputs clk we addr[0] addr[1] data[0]\n.outputs out[0]\n.blackbox\n.end\n");
    const RUN r = run_design("fast-forward", blif, "create_clock -name clk -period 1 [get_ports clk]\n",
                             "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX 0\n");
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_TRUE(has_rows_in_order(
        r, {"Retiming Restriction: Not fully registered RAM", "  o0~my_ram", "Add additional pipeline stages at Register #1:",
            " ra0", "  from a0 to ra0 (hit user max of 0)", "Retiming Restriction: Required Register",
            " A register must be at this location because it is the source/destination of an asynchronous transfer\n"
            " (from an input PIN to a register, or from a register to an output PIN, or a transfer between asynchronous "
            "clock domains)",
            "   Refer to Vexel-Pipelining in the <i>Varno Ormweave Architecture High-Performance Design Handbook</i> "
            "for more information."}));
}

// rb (clka) crosses into clkb through x = rb AND p6, where p6 ends six LUTs behind q (clkb); sa
// captures x and is followed by two plain registers. The clocks are asynchronous, so the crossing
// is untimed: the retime would gain on clkb by moving sa back across x into the LUTs, which would
// drop a register from the crossing rb -> x. The crossing keeps its registers (sa is required), the
// retime still gains on clkb, and the result is equivalent (power-up values 0 and 1 that the
// proof reads). With no stages allowed at the crossing, Fast Forward's chain names the required
// register.
TEST(VexelChainRestrictions, AsynchronousCrossingKeepsItsRegistersAndStaysEquivalent)
{
    VEXEL_REQUIRE_ABC();
    const std::string blif = ".model cross\n.inputs clka clkb a c\n.outputs y\n.latch a ra re clka 0\n"
                             ".names ra n1\n0 1\n.latch n1 rb re clka 1\n.latch c q re clkb 0\n.names q p1\n0 1\n"
                             ".names p1 p2\n0 1\n.names p2 p3\n0 1\n.names p3 p4\n0 1\n.names p4 p5\n0 1\n"
                             ".names p5 p6\n0 1\n.names rb p6 x\n11 1\n.latch x sa re clkb 0\n.latch sa sb re clkb 1\n"
                             ".latch sb sc re clkb 0\n.names sc y\n1 1\n.end\n";
    const std::string sdc = "create_clock -name clka -period 1 [get_ports clka]\n"
                            "create_clock -name clkb -period 1 [get_ports clkb]\n"
                            "set_input_delay -clock clka 0 [get_ports a]\n"
                            "set_input_delay -clock clkb 0 [get_ports c]\n"
                            "set_output_delay -clock clkb 0 [get_ports y]\n"
                            "set_clock_groups -asynchronous -group [get_clocks clka] -group clkb\n";
    const RUN retimed = run_design("retime", blif, sdc, std::string(),
                                   {"--family", "nd", "--json", "--write-blif", "retimed.blif"});
    ASSERT_EQ(retimed.run.status, 0) << retimed.run.err;
    const json j = json::parse(retimed.run.out);
    bool gained = false;
    for (const json &c : j["clocks"])
        if (c["name"] == "clkb")
            gained = c["setup_slack_after_ps"].get<double>() > c["setup_slack_before_ps"].get<double>();
    EXPECT_TRUE(gained) << j["clocks"];
    const std::string dsec = vexel_test::abc_run("dsec", retimed.dir / "d.blif", retimed.dir / "retimed.blif");
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;

    const RUN ff = run_design("fast-forward", blif, sdc,
                              "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX 0\n",
                              {"--family", "nd"});
    ASSERT_EQ(ff.run.status, 0) << ff.run.err;
    EXPECT_TRUE(has_rows_in_order(
        ff, {"Retiming Restriction: Required Register",
             " A register must be at this location because it is the source/destination of an asynchronous transfer\n"
             " (from an input PIN to a register, or from a register to an output PIN, or a transfer between "
             "asynchronous clock domains)"}));
}

namespace {

// The path object of a report (JSON) with that name; null when none.
const json *find_path_object(const json &o, const std::string &name)
{
    if (o.is_object()) {
        if (o.value("kind", "") == "path" && o.value("name", "") == name)
            return &o;
        for (const auto &[key, value] : o.items())
            if (const json *found = value.is_structured() ? find_path_object(value, name) : nullptr)
                return found;
    } else if (o.is_array()) {
        for (const json &value : o)
            if (const json *found = find_path_object(value, name))
                return found;
    }
    return nullptr;
}

// The one-cell rows of the table titled title in a text report, in order ("" when none).
std::vector<std::string> text_table_rows(const std::string &report, const std::string &title)
{
    std::vector<std::string> rows;
    std::istringstream in(report);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!inside) {
            inside = line.find("||" + title + " ") != std::string::npos && line.rfind("; ", 0) == 0;
            continue;
        }
        if (line.empty())
            break;
        if (line.rfind("; ", 0) != 0)
            continue;
        std::string cell = line.substr(2);
        while (!cell.empty() && (cell.back() == ';' || cell.back() == ' '))
            cell.pop_back();
        rows.push_back(cell);
    }
    return rows;
}

} // namespace

// A plain retime reports the recommendations it leaves per clock transfer in the transfer's
// "Optimizations Analyzed (Cumulative)" table, the same rows in the text and the JSON report. The
// generator's test mode makes them on any design: the register a user assignment holds and
// pipeline stages at the ports.
TEST(VexelChainRestrictions, RetimeRecommendationsInTheOptimizationsTable)
{
    const std::string settings = "set_instance_assignment -name DONT_TOUCH -to {r1} ON\n";
    const std::string title = "Optimizations Analyzed (Cumulative)";
    for (const bool tested : {false, true}) {
        SCOPED_TRACE(tested);
        std::vector<std::string> extra;
        if (tested)
            extra = {"-ini", "RTM_TEST_RECOMMENDATION_GENERATOR=on"};
        const RUN run = run_design("retime", pipeline("2"), k_sdc, settings, extra);
        ASSERT_EQ(run.run.status, 0) << run.run.err;
        const fs::path out = run.dir / "out";
        const json report = json::parse(vexel_test::read_file(out / "d.fit.json"), nullptr, false);
        const json *path = find_path_object(report, "Critical Chain Summary for Clock Domain clk");
        ASSERT_NE(path, nullptr) << report.dump(1);
        // Nothing moved across a restriction in the plain run: no table.
        ASSERT_EQ((*path)["tables"].contains("optimizations_analyzed"), tested) << (*path)["tables"].dump(1);
        if (!tested)
            continue;
        std::vector<std::string> rows;
        for (const json &row : (*path)["tables"]["optimizations_analyzed"][0]["rows"])
            rows.push_back(row[0].get<std::string>());
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), title);
        auto has = [&](const std::string &row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
        EXPECT_TRUE(has("Removed user don't-touch assignments from 1 Register (1 Domain)")) << ::testing::PrintToString(rows);
        EXPECT_TRUE(has("    Removed user don't-touch assignments from r1")) << ::testing::PrintToString(rows);
        EXPECT_TRUE(has("     from a to r0")) << ::testing::PrintToString(rows);
        // The text report shows the same rows.
        EXPECT_EQ(text_table_rows(vexel_test::read_file(out / "d.fit.rpt"), title), rows);
    }
}

// A DSP block without registers on the paths of clock clk, and a second clock clkb whose paths
// never reach it: Fast Forward registers the block, and the advice appears for clk only.
TEST(VexelChainRestrictions, UnregisteredBlockAdviceOnlyWhereItsPathsRun)
{
    const std::string blif =
        ".model blk\n.inputs clk clkb a0 a1 b0 c0\n.outputs y0 y1\n.latch a0 ra0 re clk 2\n.latch a1 ra1 re clk 2\n"
        ".latch b0 rb0 re clk 2\n.names ra0 n0\n0 1\n.names n0 n1\n0 1\n.names n1 n2\n0 1\n.names n2 m0\n0 1\n"
        ".subckt multiply a[0]=m0 a[1]=ra1 b[0]=rb0 b[1]=rb0 out[0]=o0\n.latch o0 q0 re clk 2\n.latch q0 y0 re clk 2\n"
        ".latch c0 s0 re clkb 2\n.names s0 t0\n0 1\n.names t0 t1\n0 1\n.latch t1 s1 re clkb 2\n.latch s1 y1 re clkb 2\n"
        ".end\n";
    const std::string sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                            "create_clock -name clkb -period 1 [get_ports clkb]\n";
    const std::string settings = "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX 0\n"
                                 "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_UNREGISTERED_DSPS ON\n";
    const RUN r = run_design("fast-forward", blif, sdc, settings, {"--json"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const json j = json::parse(r.run.out);
    ASSERT_GE(j["steps"].size(), 2u);
    EXPECT_EQ(j["steps"][1]["relaxed"], json::array({"UNREGISTERED_DSP"})) << j["steps"];
    const json &last = j["steps"].back();
    int transfers = 0;
    for (const json &ct : last["clock_transfers"]) {
        std::string lines;
        for (const json &line : ct["recommendations"])
            lines += line.get<std::string>() + "\n";
        const bool has_block = lines.find("Fully registered DSP block o0~multiply") != std::string::npos;
        if (ct["name"] == "Clock Domain clk") {
            ++transfers;
            EXPECT_TRUE(has_block) << lines;
            EXPECT_EQ(ct["recommendation_count"], 1) << lines;
        } else if (ct["name"] == "Clock Domain clkb") {
            ++transfers;
            EXPECT_FALSE(has_block) << lines;
            EXPECT_EQ(ct["recommendation_count"], 0) << lines;
        }
    }
    EXPECT_EQ(transfers, 2) << last.dump(1);
}

// A retime that cannot move a single register (every register held by the user) reports, when the
// INI key rtm_ie_if_no_moves asks for it, the negative cycle that holds each clock transfer in
// the stage folder itself.
TEST(VexelChainRestrictions, NoMovesReportsTheHoldingCycles)
{
    std::string settings;
    for (const char *reg : {"r0", "r1", "r2", "r3"})
        settings += std::string("set_instance_assignment -name DONT_TOUCH -to {") + reg + "} ON\n";
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        std::vector<std::string> extra;
        if (asked)
            extra = {"-ini", "rtm_ie_if_no_moves=on"};
        const RUN r = run_design("retime", pipeline("2"), k_sdc, settings, extra);
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        const json report = json::parse(vexel_test::read_file(r.dir / "out" / "d.fit.json"), nullptr, false);
        const json *stage = nullptr;
        for (const json &o : report["objects"])
            if (o.value("name", "") == "Retime Stage")
                stage = &o;
        ASSERT_NE(stage, nullptr) << report.dump(1);
        std::vector<const json *> cycles;
        for (const json &o : (*stage)["objects"])
            if (o.value("kind", "") == "table" && o.value("name", "") == "Internal Negative Cycle Information")
                cycles.push_back(&o);
        ASSERT_EQ(cycles.size(), asked ? 1u : 0u) << stage->dump(1);
        if (asked) {
            const json &rows = (*cycles.front())["rows"];
            ASSERT_GE(rows.size(), 2u);
            EXPECT_EQ(rows[0][0], "Negative Cycle Info");
        }
    }
}

namespace {

// The Fmax of clk that vexel retime reaches on the design (0 on failure).
double retimed_fmax(const std::string &blif, const std::string &sdc, const std::string &settings)
{
    const RUN applied = run_design("retime", blif, sdc, settings, {"--json"});
    EXPECT_EQ(applied.run.status, 0) << applied.run.err;
    if (applied.run.status != 0)
        return 0;
    double reached = 0;
    const json summary = json::parse(applied.run.out);
    for (const json &c : summary["clocks"])
        if (c["name"] == "clk")
            reached = c["fmax_mhz"].get<double>();
    return reached;
}

// Fast Forward on the design with no stages added and the blocks of the kind ("DSPS", "RAMS")
// without registers relaxed, as JSON.
RUN fast_forward_unregistered(const std::string &blif, const std::string &sdc, const std::string &kind)
{
    return run_design("fast-forward", blif, sdc,
                      "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX 0\n"
                      "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_UNREGISTERED_" + kind + " ON\n",
                      {"--json"});
}

// The Fmax of clk that Fast Forward's step 1 predicts, checked to gain at least 1 % over the base.
double step_one_fmax(const json &j)
{
    const double base = j["steps"][0]["fmax_mhz"]["clk"].get<double>();
    const double predicted = j["steps"][1]["fmax_mhz"]["clk"].get<double>();
    EXPECT_GT(predicted, base * 1.01);
    return predicted;
}

} // namespace

// Fast Forward's advice for a DSP block without registers (a multiply behind four LUTs) is to
// register it fully; the design changed that way (a register at every input and output of the
// block) and retimed again reaches at least the Fmax the step predicted.
TEST(VexelChainRestrictions, RegisteringTheBlockReachesTheStepFmax)
{
    auto design = [](bool registered) {
        std::string blif = ".model blk\n.inputs clk a0 a1 b0\n.outputs y0\n.latch a0 ra0 re clk 2\n"
                           ".latch a1 ra1 re clk 2\n.latch b0 rb0 re clk 2\n.names ra0 n0\n0 1\n.names n0 n1\n0 1\n"
                           ".names n1 n2\n0 1\n.names n2 m0\n0 1\n";
        if (registered)
            blif += ".latch m0 ma0 re clk 2\n.latch ra1 ma1 re clk 2\n.latch rb0 mb0 re clk 2\n"
                    ".subckt multiply a[0]=ma0 a[1]=ma1 b[0]=mb0 b[1]=mb0 out[0]=o0\n.latch o0 o0r re clk 2\n"
                    ".latch o0r q0 re clk 2\n";
        else
            blif += ".subckt multiply a[0]=m0 a[1]=ra1 b[0]=rb0 b[1]=rb0 out[0]=o0\n.latch o0 q0 re clk 2\n";
        return blif + ".latch q0 y0 re clk 2\n.end\n";
    };
    const std::string sdc = "create_clock -name clk -period 1 [get_ports clk]\n";
    const RUN ff = fast_forward_unregistered(design(false), sdc, "DSPS");
    ASSERT_EQ(ff.run.status, 0) << ff.run.err;
    const json j = json::parse(ff.run.out);
    ASSERT_GE(j["steps"].size(), 2u) << j.dump(1);
    ASSERT_EQ(j["steps"][1]["relaxed"], json::array({"UNREGISTERED_DSP"})) << j["steps"];
    const double predicted = step_one_fmax(j);
    ASSERT_EQ(j["recommendations"].size(), 1u) << j["recommendations"];
    EXPECT_EQ(j["recommendations"][0]["type"], 44);
    EXPECT_EQ(j["recommendations"][0]["text"], "Fully registered o0~multiply");

    EXPECT_GE(retimed_fmax(design(true), sdc, std::string()), predicted * 0.995) << "predicted " << predicted;
}

// A RAM block whose latency Fast Forward moved (single-clock RAMs made fast-forwardable): the
// advice says how many registers moved across the block and which way, the same in the list of
// recommendations and in the grouped lines of its clock transfer.
TEST(VexelChainRestrictions, MovedLatencyOfARamBlockNamesItsRegisters)
{
    const std::string blif = block_design(
        ".subckt my_ram clk=clk we=rb0 addr[0]=m0 addr[1]=ra1 data[0]=rb0 out[0]=o0\n.names o0 p0\n0 1\n"
        ".names p0 p1\n0 1\n.names p1 o1\n0 1",
        ".model my_ram\n.inputs clk we addr[0] addr[1] data[0]\n.outputs out[0]\n.blackbox\n.end\n");
    // The block's output now reaches the registers through three LUTs.
    std::string design = blif;
    design.replace(design.find(".latch o0 q0"), std::string(".latch o0 q0").size(), ".latch o1 q0");
    const RUN r = run_design("fast-forward", design, "create_clock -name clk -period 1 [get_ports clk]\n",
                             "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX 0\n"
                             "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_UNREGISTERED_RAMS ON\n",
                             {"--json", "-ini", "RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS=on"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const json j = json::parse(r.run.out);
    std::string text;
    for (const json &rec : j["recommendations"])
        if (rec["type"] == 47)
            text = rec["text"];
    ASSERT_FALSE(text.empty()) << j["recommendations"];
    const std::regex moved("Retimed (1 register|[2-9][0-9]* registers) (forward|backward) across o0~my_ram");
    EXPECT_TRUE(std::regex_match(text, moved)) << text;
    std::vector<std::string> grouped;
    for (const json &ct : j["steps"].back()["clock_transfers"])
        for (const json &line : ct["recommendations"])
            grouped.push_back(line);
    EXPECT_NE(std::find(grouped.begin(), grouped.end(), "    " + text), grouped.end()) << ::testing::PrintToString(grouped);
}

namespace {

// A RAM block between the required registers of the ports: four LUTs from ra0 to the block's
// address (input side), or four LUTs from the block's output to q0 (output side). registered:
// the block's output through its output register.
std::string ram_design(bool output_side, bool registered)
{
    std::string blif = ".model blk\n.inputs clk a0 a1 b0\n.outputs y0\n.latch a0 ra0 re clk 2\n.latch a1 ra1 re clk 2\n"
                       ".latch b0 rb0 re clk 2\n";
    const std::string luts = output_side ? ".names o0 n0\n0 1\n.names n0 n1\n0 1\n.names n1 n2\n0 1\n.names n2 m0\n0 1\n"
                                         : ".names ra0 n0\n0 1\n.names n0 n1\n0 1\n.names n1 n2\n0 1\n.names n2 m0\n0 1\n";
    if (output_side)
        blif += ".latch ra0 rc0 re clk 2\n";
    else
        blif += luts;
    blif += std::string(".subckt my_ram clk=clk we=rb0 addr[0]=") + (output_side ? "rc0" : "m0") +
            " addr[1]=ra1 data[0]=rb0 out[0]=o0\n" + (registered ? ".param port_a_out_clock clock0\n" : "");
    if (output_side)
        blif += luts + ".latch m0 q0 re clk 2\n";
    else
        blif += ".latch o0 q0 re clk 2\n";
    return blif + ".latch q0 y0 re clk 2\n.end\n.model my_ram\n.inputs clk we addr[0] addr[1] data[0]\n"
                  ".outputs out[0]\n.blackbox\n.end\n";
}


} // namespace

// All four registers of the pipeline kept by the user's preserve assignments: the retime stays
// where it is, and its chain names the preserved register it stops at. Fast Forward relaxes the
// user preserve class and advises removing the assignments of the registers it moved; the
// settings without those assignments (the others kept) retime to the Fmax the step predicted.
TEST(VexelChainRestrictions, UserPreserveNamedAndItsRemovalReachesTheStepFmax)
{
    const std::vector<std::string> held = {"r0", "r1", "r2", "r3"};
    auto preserve = [](const std::vector<std::string> &registers) {
        std::string s;
        for (const std::string &reg : registers)
            s += "set_instance_assignment -name PRESERVE_REGISTER -to {" + reg + "} ON\n";
        return s;
    };
    const RUN r = run_design("retime", pipeline("2"), k_sdc, preserve(held));
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_TRUE(has_rows_in_order(r, {"Retiming Restrictions at Register #1:", " r3", "  Node has user preserve assignments"}));

    const RUN ff = run_design("fast-forward", pipeline("2"), k_sdc, preserve(held), {"--json"});
    ASSERT_EQ(ff.run.status, 0) << ff.run.err;
    const json j = json::parse(ff.run.out);
    ASSERT_GE(j["steps"].size(), 2u) << j.dump(1);
    ASSERT_EQ(j["steps"][1]["relaxed"], json::array({"DONT_TOUCH_USER: User preserve assignment"})) << j["steps"];
    const double base = j["steps"][0]["fmax_mhz"]["clk"].get<double>();
    const double predicted = step_one_fmax(j);
    std::vector<std::string> kept = held;
    for (const json &rec : j["recommendations"])
        if (rec["type"] == 2) {
            const std::string name = rec["names"][0];
            EXPECT_EQ(rec["text"], "Removed user preserve assignments from " + name);
            EXPECT_EQ(rec["reason"], "Node has user preserve assignments");
            const auto at = std::find(kept.begin(), kept.end(), name);
            ASSERT_NE(at, kept.end()) << name;
            kept.erase(at);
        }
    EXPECT_EQ(std::find(kept.begin(), kept.end(), "r3"), kept.end()) << j["recommendations"];
    // The chain Fast Forward stopped at adds the advice on preserve assignments, since its
    // transfer's recommendations removed some.
    EXPECT_TRUE(has_rows_in_order(
        ff, {"1) Make RTL design changes as described in the 'Optimizations Analyzed (Cumulative)' table",
             "   User preserve assignments in your design may restrict retiming optimization.\n   Consider using "
             "synthesis attribute 'syn_only_preserve' which will preserve nodes in synthesis, but allow Fitter "
             "optimizations such as register retiming",
             "   Refer to Synthesis Attributes in the <i>Varno Ormweave Architecture High-Performance Design "
             "Handbook</i> for more information."}));

    // The recommendation applied: the other registers stay preserved.
    EXPECT_NEAR(retimed_fmax(pipeline("2"), k_sdc, preserve(held)), base, base * 0.005);
    EXPECT_NEAR(retimed_fmax(pipeline("2"), k_sdc, preserve(kept)), predicted, predicted * 0.005);
}

namespace {

// The pipeline with its last three registers in a sub-model instance (its own netlist, a
// partition of the design): r0 and four LUTs in the top, r1 .. r3 in the partition. isolated:
// r3 drives the partition's output and the last LUT stands in the top; else the last LUT
// stands in the partition and its net crosses into the top's output.
std::string partitioned(bool isolated)
{
    return std::string(".model top\n.inputs clk a\n.outputs y\n.latch a r0 re clk 2\n.names r0 n1\n0 1\n"
                       ".names n1 n2\n0 1\n.names n2 n3\n0 1\n.names n3 n4\n0 1\n") +
           (isolated ? ".subckt part clk=clk i=n4 o=q\n.names q y\n1 1\n" : ".subckt part clk=clk i=n4 o=y\n") +
           ".end\n.model part\n.inputs clk i\n.outputs o\n.latch i r1 re clk 2\n.names r1 n5\n0 1\n"
           ".latch n5 r2 re clk 2\n.names r2 n6\n0 1\n" +
           (isolated ? ".latch n6 o re clk 2\n" : ".latch n6 r3 re clk 2\n.names r3 o\n1 1\n") + ".end\n";
}

} // namespace

// A net that crosses a partition boundary offers no routing registers: the chain through the
// partition's output LUT ends there, and its table names the nodes of the crossing with the
// advice to isolate the critical path from the transfer, in the retime's report and in Fast
// Forward's. Fast Forward relaxes nothing for it (the boundary is the user's); the advice applied
// (the partition's output registered, its LUT moved into the top) retimes to the Fmax of the same
// logic without a partition.
TEST(VexelChainRestrictions, CrossPartitionTransferNamedAndIsolatingItReachesTheFlatFmax)
{
    const std::string advice =
        "The source or destination register is involved in a cross-partition transfer\n   and so Vexel-Registers on "
        "the routing path cannot be used and are not displayed\n   on the critical chain. Consider duplicating the "
        "register to isolate the critical\n   path from the cross-partition transfer.";
    const std::vector<std::string> section = {"Retiming Restriction: Cross Partition Transfer Restriction",
                                              " Unable to retime across nodes involved in cross-partition transfers:",
                                              "   y~part|o", "   y~output"};
    const RUN r = run_design("retime", partitioned(false), k_sdc);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    std::vector<std::string> rows = {"The critical chain is limited by: Path Limit", advice};
    rows.insert(rows.end(), section.begin(), section.end());
    EXPECT_TRUE(has_rows_in_order(r, rows));

    const RUN ff = run_design("fast-forward", partitioned(false), k_sdc, std::string(), {"--json"});
    ASSERT_EQ(ff.run.status, 0) << ff.run.err;
    rows = {"2) " + advice};
    rows.insert(rows.end(), section.begin(), section.end());
    EXPECT_TRUE(has_rows_in_order(ff, rows));
    const json j = json::parse(ff.run.out);
    ASSERT_FALSE(j["steps"].empty());
    const double predicted = j["steps"].back()["fmax_mhz"]["clk"].get<double>();

    const double flat = retimed_fmax(pipeline("2"), k_sdc, std::string());
    EXPECT_LT(retimed_fmax(partitioned(false), k_sdc, std::string()), flat * 0.99);
    const double reached = retimed_fmax(partitioned(true), k_sdc, std::string());
    EXPECT_NEAR(reached, flat, flat * 0.005);
    EXPECT_GE(reached, predicted * 0.995);
}

// A RAM block without output register, limited on the side of its output: Fast Forward's step
// registers the block fully, and the advice is that alone. The design changed that way (the
// stage after the block packed into its output register, which times the block's read inside
// it) and retimed again reaches the Fmax the step predicted, within the delay of one routing
// element (the fit of the changed design places it anew); as it stood, the retime stayed at the
// base.
TEST(VexelChainRestrictions, RegisteringTheRamOutputReachesTheStepFmax)
{
    const std::string sdc = "create_clock -name clk -period 1 [get_ports clk]\n";
    const RUN ff = fast_forward_unregistered(ram_design(true, false), sdc, "RAMS");
    ASSERT_EQ(ff.run.status, 0) << ff.run.err;
    const json j = json::parse(ff.run.out);
    ASSERT_GE(j["steps"].size(), 2u) << j.dump(1);
    EXPECT_EQ(j["steps"][1]["relaxed"], json::array({"UNREGISTERED_RAM"})) << j["steps"];
    const double predicted = step_one_fmax(j);
    ASSERT_EQ(j["recommendations"].size(), 1u) << j["recommendations"];
    EXPECT_EQ(j["recommendations"][0]["type"], 45);
    EXPECT_EQ(j["recommendations"][0]["text"], "Fully registered o0~my_ram");

    EXPECT_LT(retimed_fmax(ram_design(true, false), sdc, std::string()), predicted * 0.99);
    const double reached = retimed_fmax(ram_design(true, true), sdc, std::string());
    EXPECT_LE(1000.0 / reached, 1000.0 / predicted + 0.060) << "reached " << reached << ", predicted " << predicted;
}

// Limited on the side of its inputs (four LUTs from a required register into the block), the
// step also moves a register backward across the block, and advises moving the latency by hand,
// naming the setting that lets the retimer do it. Allowing RAM retiming (that setting) reaches
// the step's Fmax; registering the output alone adds a stage after the block and leaves the chain
// where it was.
TEST(VexelChainRestrictions, AllowingRamRetimingReachesTheStepFmaxOfAMovedLatency)
{
    const std::string sdc = "create_clock -name clk -period 1 [get_ports clk]\n";
    const RUN ff = fast_forward_unregistered(ram_design(false, false), sdc, "RAMS");
    ASSERT_EQ(ff.run.status, 0) << ff.run.err;
    const json j = json::parse(ff.run.out);
    ASSERT_GE(j["steps"].size(), 2u) << j.dump(1);
    ASSERT_FALSE(j["steps"][1]["relaxed"].empty()) << j["steps"];
    EXPECT_EQ(j["steps"][1]["relaxed"][0], "UNREGISTERED_RAM") << j["steps"];
    const double predicted = step_one_fmax(j);
    std::string moved_reason;
    for (const json &rec : j["recommendations"])
        if (rec["type"] == 47) {
            EXPECT_EQ(rec["text"], "Retimed 1 register backward across o0~my_ram");
            moved_reason = rec["reason"];
        }
    EXPECT_NE(moved_reason.find("ALLOW_RAM_RETIMING"), std::string::npos) << j["recommendations"];

    EXPECT_LT(retimed_fmax(ram_design(false, true), sdc, std::string()), predicted * 0.99);
    EXPECT_GE(retimed_fmax(ram_design(false, false), sdc, "set_global_assignment -name ALLOW_RAM_RETIMING ON\n"),
              predicted * 0.995)
        << "predicted " << predicted;
}

// The partners of a required register are the registers it reaches over a timing cut: ra, fed by
// a port without input delay, drives x of the combinational loop x <-> yv, whose edge x -> yv the
// timing analysis cuts (the loop's first node met is yv, from rc), and behind yv the register rb;
// its timed path runs through four LUTs to rb2. With no stages allowed at the ports, Fast
// Forward's chain ends at ra, and the section of the required register lists ra with the untimed
// path to rb (not the timed one to rb2). A clock crossing is no such cut: it stays timed as
// unconstrained, which keeps its registers (above).
TEST(VexelChainRestrictions, RequiredRegisterListsThePathsOverATimingCut)
{
    const std::string blif = ".model lp\n.inputs clk a c\n.outputs y y2\n.latch c rc re clk 2\n.latch a ra re clk 2\n"
                             ".names rc x yv\n11 1\n.names ra yv x\n10 1\n.names yv h1\n0 1\n.latch h1 rb re clk 2\n"
                             ".latch rb y re clk 2\n.names x h4\n0 1\n.names h4 h5\n0 1\n.names h5 h6\n0 1\n"
                             ".names h6 h7\n0 1\n.latch h7 rb2 re clk 2\n.latch rb2 r3 re clk 2\n.names r3 y2\n1 1\n.end\n";
    const std::string sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                            "set_input_delay -clock clk 0 [get_ports c]\n"
                            "set_output_delay -clock clk 0 [all_outputs]\n";
    const RUN cut = run_design("retime", blif, sdc, std::string(), {"--json"});
    ASSERT_EQ(cut.run.status, 0) << cut.run.err;
    EXPECT_EQ(json::parse(cut.run.out)["cut_edges"], json::array({"yv~DATAB -> yv~COMBOUT"}));

    const RUN r = run_design("fast-forward", blif, sdc,
                             "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX 0\n");
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_TRUE(has_rows_in_order(
        r, {"Retiming Restriction: Required Register",
            " A register must be at this location because it is the source/destination of an asynchronous transfer\n"
            " (from an input PIN to a register, or from a register to an output PIN, or a transfer between asynchronous "
            "clock domains)",
            "  ra", "  Add additional pipeline stages on these paths:", "    from ra to rb",
            "   Refer to Vexel-Pipelining in the <i>Varno Ormweave Architecture High-Performance Design Handbook</i> "
            "for more information."}));
    EXPECT_EQ(r.text.find("from ra to rb2"), std::string::npos) << r.text;
}

namespace {

// A figure of clk in a retime's JSON summary (0 when missing).
double clk_figure(const RUN &r, const char *key)
{
    const json j = json::parse(r.run.out, nullptr, false);
    if (j.is_object() && j.contains("clocks"))
        for (const json &c : j["clocks"])
            if (c["name"] == "clk")
                return c[key].get<double>();
    return 0;
}

double clk_fmax(const RUN &r)
{
    return clk_figure(r, "fmax_mhz");
}

} // namespace

// GLOBAL_SIGNAL ON on r1 puts the net from r1 to its LUT on the device's global network, which
// takes no routing register: both ends of the net are don't-touch (the engine's debug log), the
// retime leaves r1 where it is, the chain through that net names
// r1 as driving global routing and its section gives the advice to demote the net to local
// routing, in the retime's report and in Fast Forward's (which relaxes nothing for it: the
// assignment is the user's). The advice applied (GLOBAL_SIGNAL OFF) retimes to the Fmax of the
// design without the assignment. Both retimes keep the registers' power-up values (ND, init 0)
// and are proven equivalent by ABC. The global route's delay is in the fit's timing.
TEST(VexelChainRestrictions, GlobalNetDriverStaysAndDemotingTheNetReachesTheLocalFmax)
{
    VEXEL_REQUIRE_ABC();
    const std::string blif = pipeline("0");
    auto global_signal = [](const char *value) {
        return std::string("set_instance_assignment -name GLOBAL_SIGNAL -to r1 ") + value + "\n";
    };
    const std::vector<std::string> nd = {"--family", "nd", "--json", "--write-blif", "retimed.blif"};
    const std::vector<std::string> section = {
        "Retiming Restriction: Global Routing Restriction",
        " Node belongs to a net using global routing resources, and cannot be retimed.\n If the associated node is "
        "on a data path, consider applying the Velmora setting GLOBAL_SIGNAL OFF to demote it to local routing",
        "   r1"};
    auto proven = [](const RUN &r) {
        const std::string proof = vexel_test::abc_prove_sequential(r.dir / "d.blif", r.dir / "retimed.blif");
        return vexel_test::abc_says_equivalent(proof) ? ::testing::AssertionSuccess()
                                                      : ::testing::AssertionFailure() << proof;
    };

    std::vector<std::string> logged = nd;
    logged.insert(logged.end(), {"-ini", "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on", "-ini",
                                 "RTM_DONT_TOUCH_VERBOSE=on"});
    const RUN on = run_design("retime", blif, k_sdc, global_signal("ON"), logged);
    ASSERT_EQ(on.run.status, 0) << on.run.err;
    // The don't-touch manager's global-net drivers hold r1's output (beside the clock's): the
    // terms at both ends of the net are don't-touch, for driving and for using global routing.
    const std::string log = vexel_test::read_file(on.dir / "rtm_debug.log");
    EXPECT_NE(log.find("Found 2 nets driving"), std::string::npos) << log;
    EXPECT_NE(log.find("(r1~Q) is part of a global net... don't touch"), std::string::npos) << log;
    EXPECT_NE(log.find("(n5~DATAA) is part of a global net... don't touch"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(rdg_node=\d+: Drives global routing resources, On a net that uses global routing resources)")))
        << log;
    std::vector<std::string> rows = {"1) Path is limited by Global Routing Restriction",
                                     "Retiming Restrictions at Register #1:", " r1", "due to the following restrictions:",
                                     " r1: Node drives global routing resources, and cannot be retimed"};
    rows.insert(rows.end(), section.begin(), section.end());
    EXPECT_TRUE(has_rows_in_order(on, rows));
    const std::string written = vexel_test::read_file(on.dir / "retimed.blif");
    EXPECT_NE(written.find(".latch n4 r1 re clk 0\n"), std::string::npos) << written;
    EXPECT_TRUE(proven(on));

    const RUN ff = run_design("fast-forward", blif, k_sdc, global_signal("ON"), {"--family", "nd", "--json"});
    ASSERT_EQ(ff.run.status, 0) << ff.run.err;
    EXPECT_TRUE(has_rows_in_order(ff, section));
    const json j = json::parse(ff.run.out);
    ASSERT_FALSE(j["steps"].empty());
    const double predicted = j["steps"].back()["fmax_mhz"]["clk"].get<double>();
    EXPECT_LE(predicted, clk_fmax(on) * 1.005);
    // Fast Forward retimes without hold timing and without setup-cost minimisation, and says so:
    // its base step is the plain retime with those settings (438.02 MHz here, where the plain
    // retime with both reaches 449.24).
    EXPECT_EQ(j["retime_settings"], json({{"hold_timing", false}, {"setup_cost_minimized", false}})) << ff.run.out;
    std::vector<std::string> as_fast_forward = {"--family", "nd", "--json", "-ini",
                                                "RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS=on", "-ini",
                                                "RTM_HOLD_DISABLE_STATIC_CONSTRAINTS=on", "-ini",
                                                "RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER=off"};
    const RUN base = run_design("retime", blif, k_sdc, global_signal("ON"), as_fast_forward);
    ASSERT_EQ(base.run.status, 0) << base.run.err;
    EXPECT_NEAR(j["steps"][0]["fmax_mhz"]["clk"].get<double>(), clk_fmax(base), clk_fmax(base) * 0.0001);
    const RUN text = run_design("fast-forward", blif, k_sdc, global_signal("ON"), {"--family", "nd"});
    EXPECT_NE(text.run.out.find("Fast Forward steps (hold timing off, setup cost not minimised (Fast Forward's "
                                "settings: its Fmax can differ from vexel retime's)):"),
              std::string::npos)
        << text.run.out;

    const RUN off = run_design("retime", blif, k_sdc, global_signal("OFF"), nd);
    ASSERT_EQ(off.run.status, 0) << off.run.err;
    EXPECT_EQ(off.text.find("Global Routing"), std::string::npos) << off.text;
    EXPECT_TRUE(proven(off));
    const RUN local = run_design("retime", blif, k_sdc, std::string(), nd);
    ASSERT_EQ(local.run.status, 0) << local.run.err;
    EXPECT_GT(clk_fmax(off), clk_fmax(on) * 1.05);
    EXPECT_GE(clk_fmax(off), predicted * 0.995);
    EXPECT_NEAR(clk_fmax(off), clk_fmax(local), clk_fmax(local) * 0.005);

    // The global route is timed: the net of a LUT in the long segment put on it lengthens the
    // fit's worst path by at least the device clock line's delay (500 ps).
    const RUN lut = run_design("retime", blif, k_sdc, "set_instance_assignment -name GLOBAL_SIGNAL -to n2 ON\n", nd);
    ASSERT_EQ(lut.run.status, 0) << lut.run.err;
    EXPECT_GE(clk_figure(local, "setup_slack_before_ps") - clk_figure(lut, "setup_slack_before_ps"), 500);
}

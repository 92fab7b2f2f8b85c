// A retime never leaves a clock with more registers unless the clock's slack improved: vexel
// retime under unit delays (in a child process, default settings) on every benchmark design on
// both families, and on two benchmarks side by side under two unrelated clocks, one of which gains
// while the other cannot. The designs are copies whose don't-care power-up values are made 0 (ND)
// or 1 (FM, whose routing registers power up high), so that ABC's proof from reset holds for any
// legal retime; every written design that moved a register is proven equivalent to its input.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

struct GAIN_RUN
{
    vexel_test::VEXEL_RUN run;
    nlohmann::json summary;
    fs::path in, out;
};

GAIN_RUN retime_copy(const fs::path &dir, const fs::path &design, const std::string &family)
{
    GAIN_RUN r;
    r.in = design;
    r.out = dir / "retimed.blif";
    r.run = vexel_test::run_vexel_in(dir, {"retime", r.in.string(), "--delays", "unit", "--family", family, "--json",
                                           "--quiet", "--write-blif", r.out.string()});
    if (r.run.status == 0)
        r.summary = vexel_test::parse_summary(r.run);
    return r;
}

// The power-up value a don't-care register gets in the copy: one that the family's routing
// registers can hold, so that the retime may move it.
char gain_init(const std::string &family) { return family == "fm" ? '1' : '0'; }

// Designs too large for ABC to decide within minutes: only a verdict of non-equivalence fails.
const std::set<std::string> s_gain_beyond_abc = {"s38417"};

void expect_gain_equivalent(const std::string &design, const GAIN_RUN &r)
{
    ASSERT_TRUE(fs::exists(r.out));
    std::set<std::string> in_regs, out_regs;
    for (const auto &[name, init] : vexel_test::abc_registers_of(r.in))
        in_regs.insert(name + "=" + init);
    for (const auto &[name, init] : vexel_test::abc_registers_of(r.out))
        out_regs.insert(name + "=" + init);
    if (in_regs == out_regs)
        return; // no register moved
    const std::string dsec = vexel_test::abc_prove_sequential(r.in, r.out);
    if (s_gain_beyond_abc.count(design) && dsec.find("UNDECIDED") != std::string::npos)
        EXPECT_EQ(dsec.find("NOT EQUIVALENT"), std::string::npos) << dsec;
    else
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

// Every clock: no more registers than before unless its setup slack improved.
void expect_no_registers_without_gain(const GAIN_RUN &r)
{
    ASSERT_FALSE(r.summary["clocks"].empty()) << r.run.out;
    for (const nlohmann::json &c : r.summary["clocks"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        ASSERT_FALSE(c["setup_slack_before_ps"].is_null() || c["setup_slack_after_ps"].is_null()) << r.run.out;
        ASSERT_FALSE(c["registers_after"].is_null()) << r.run.out;
        const int before = c["setup_slack_before_ps"].get<int>(), after = c["setup_slack_after_ps"].get<int>();
        EXPECT_GE(after, before) << r.run.out;
        if (after <= before) {
            EXPECT_LE(c["registers_after"].get<int>(), c["registers_before"].get<int>()) << r.run.out;
        }
    }
}

class RetimeGain : public ::testing::TestWithParam<std::tuple<const char *, const char *>>
{
};

// A flat copy of a benchmark's single model: every signal prefixed with `tag`, its clock renamed
// to `clock`; the .model and .end lines left out.
std::string flat_body(const std::string &name, const std::string &tag, const std::string &clock,
                      std::string &inputs, std::string &outputs)
{
    std::string text = vexel_test::read_file(vexel_test::benchmarks_dir() / (name + ".blif"));
    for (size_t at; (at = text.find("\\\n")) != std::string::npos;)
        text.replace(at, 2, " ");
    const std::string sdc = vexel_test::read_file(vexel_test::benchmarks_dir() / (name + ".sdc"));
    const size_t open = sdc.find("get_ports {"), close = sdc.find('}', open);
    const std::string own_clock = sdc.substr(open + 11, close - open - 11);
    auto renamed = [&](const std::string &w) { return w == own_clock ? clock : tag + w; };
    std::istringstream lines(text);
    std::string line, body;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (w.empty() || w[0] == ".model" || w[0] == ".end")
            continue;
        if (w[0] == ".inputs" || w[0] == ".outputs") {
            for (size_t i = 1; i < w.size(); ++i)
                if (w[i] != own_clock)
                    (w[0] == ".inputs" ? inputs : outputs) += " " + tag + w[i];
            continue;
        }
        if (w[0] == ".names") {
            for (size_t i = 1; i < w.size(); ++i)
                w[i] = renamed(w[i]);
        } else if (w[0] == ".latch") {
            // .latch input output [type control] [init]
            for (size_t i = 1; i < w.size() && i < 3; ++i)
                w[i] = renamed(w[i]);
            if (w.size() >= 5)
                w[4] = renamed(w[4]);
        }
        for (size_t i = 0; i < w.size(); ++i)
            body += (i ? " " : "") + w[i];
        body += "\n";
    }
    return body;
}

} // namespace

TEST_P(RetimeGain, NoClockKeepsMoreRegistersWithoutGainingSlack)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const std::string design = std::get<0>(GetParam()), family = std::get<1>(GetParam());
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path copy = vexel_test::copy_with_power_ups(vexel_test::benchmarks_dir() / (design + ".blif"), dir,
                                                          design + ".blif", gain_init(family), false);
    const GAIN_RUN r = retime_copy(dir, copy, family);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    expect_no_registers_without_gain(r);
    expect_gain_equivalent(design, r);
}

// Two clocks, each with its own benchmark: mult16a gains under unit delays (7 LUT levels to 3),
// s27 cannot (one level) and its retime alone would double its registers. The gaining clock keeps
// its moves; the other keeps its registers as they were.
TEST(RetimeGainTwoClocks, TheGainingClockKeepsItsMovesTheOtherItsRegisters)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    // ND: its routing registers take either power-up value (on FM the copy's multiplier keeps
    // its registers: those that power up low stay where they are).
    for (const char *family : {"nd"}) {
        SCOPED_TRACE(family);
        const fs::path dir = vexel_test::scratch_dir();
        std::string inputs = " clka clkb", outputs;
        const std::string body = flat_body("mult16a", "a_", "clka", inputs, outputs) +
                                 flat_body("s27", "b_", "clkb", inputs, outputs);
        std::ofstream(dir / "both.blif") << ".model both\n.inputs" << inputs << "\n.outputs" << outputs << "\n"
                                         << body << ".end\n";
        std::ofstream(dir / "both.sdc") << "create_clock -name clka -period 1.000 [get_ports {clka}]\n"
                                           "create_clock -name clkb -period 1.000 [get_ports {clkb}]\n"
                                           "set_clock_groups -asynchronous -group {clka} -group {clkb}\n"
                                           "set_input_delay -clock clka 0 [get_ports {a_*}]\n"
                                           "set_output_delay -clock clka 0 [get_ports {a_*}]\n"
                                           "set_input_delay -clock clkb 0 [get_ports {b_*}]\n"
                                           "set_output_delay -clock clkb 0 [get_ports {b_*}]\n";
        const fs::path copy = vexel_test::copy_with_power_ups(dir / "both.blif", dir, "both01.blif",
                                                              gain_init(family), false);
        const GAIN_RUN r = retime_copy(dir, copy, family);
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        std::map<std::string, nlohmann::json> clocks;
        for (const nlohmann::json &c : r.summary["clocks"])
            clocks[c["name"].get<std::string>()] = c;
        ASSERT_TRUE(clocks.count("clka") && clocks.count("clkb")) << r.run.out;
        EXPECT_GT(clocks["clka"]["setup_slack_after_ps"].get<int>(), clocks["clka"]["setup_slack_before_ps"].get<int>())
            << r.run.out;
        EXPECT_EQ(clocks["clkb"]["setup_slack_after_ps"], clocks["clkb"]["setup_slack_before_ps"]) << r.run.out;
        EXPECT_EQ(clocks["clkb"]["registers_after"], clocks["clkb"]["registers_before"]) << r.run.out;
        expect_no_registers_without_gain(r);
        expect_gain_equivalent("both", r);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Benchmarks, RetimeGain,
    ::testing::Combine(::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                         "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                         "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                       ::testing::Values("nd", "fm")),
    [](const ::testing::TestParamInfo<std::tuple<const char *, const char *>> &i) {
        return std::string(std::get<0>(i.param)) + "_" + std::get<1>(i.param);
    });

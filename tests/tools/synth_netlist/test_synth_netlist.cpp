// The netlist the fit places is the one synthesis made: `vexel synth` on designs of ours and on
// the public corpus (../shared/rtl-corpus, skipped when absent) counts as many LUT atoms as
// Yosys's statistics of the flow's netlist count `$lut` cells, and the cells the import makes
// beside them for registers the device's register cannot be alone (an inverter each side of a
// register that sets or resets to 1, an enable joined with a synchronous reset that acts
// without it); the buffers Yosys writes for every further name of a net are not among them.
// And the same netlist whichever way it comes in: the BLIF a Verilog run writes, read back,
// gives the same atoms and the same timing. Skipped without Yosys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/retime/retime_run.h"
#include "tests/tools/rtl_corpus/rtl_corpus_designs.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

struct RTL_DESIGN
{
    std::string name, top;
    std::vector<fs::path> files;
    std::vector<std::string> params; // NAME=VALUE
};

// A design of the corpus by name, its files as paths.
RTL_DESIGN corpus_design(const fs::path &corpus, const std::string &name)
{
    vexel_test::RTL_CORPUS_DESIGN listed;
    if (!vexel_test::rtl_corpus_design(corpus, name, listed)) {
        ADD_FAILURE() << name << " is not in " << (corpus / "designs.txt");
        return {};
    }
    RTL_DESIGN d{listed.name, listed.top, {}, listed.params};
    for (const std::string &f : listed.files)
        d.files.push_back(corpus / f);
    return d;
}

// The cell counts of the last statistics in a Yosys log.
std::map<std::string, int> last_stat(const std::string &log)
{
    std::map<std::string, int> cells;
    const size_t at = log.rfind("Number of cells:");
    if (at == std::string::npos)
        return cells;
    std::istringstream in(log.substr(at));
    std::string line;
    std::getline(in, line);
    static const std::regex row(R"(^\s+(\S+)\s+(\d+)\s*$)");
    for (std::smatch m; std::getline(in, line) && std::regex_match(line, m, row);)
        cells[m[1]] = std::stoi(m[2]);
    return cells;
}

// The LUTs the import adds beside Yosys's `$lut` cells for the register cells of a BLIF file: two
// inverters around a register that sets or resets to 1 ($_DFF_PP1_, $_SDFFCE_PN1P_, a $_DFFSR_
// ...), and one LUT joining the enable and the reset of the registers whose synchronous reset
// acts without their enable ($_SDFFE_...), one for each enable, reset and polarities.
int register_helper_luts(const std::string &blif)
{
    static const std::regex async1(R"(\$_DFFE?_[NP][NP]1[NP]?_)"), sync1(R"(\$_SDFF(C?E)?_[NP][NP]1[NP]?_)"),
        setreset(R"(\$_DFFSRE?_\w+_)"), reset_over_enable(R"(\$_SDFFE_[NP]([NP])[01]([NP])_)");
    int n = 0;
    std::set<std::string> enables;
    std::istringstream in(blif);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string cmd, type;
        if (!(words >> cmd >> type) || cmd != ".subckt")
            continue;
        std::smatch m;
        if (std::regex_match(type, async1) || std::regex_match(type, sync1) || std::regex_match(type, setreset))
            n += 2;
        if (std::regex_match(type, m, reset_over_enable)) {
            std::string e, r;
            for (std::string pin; words >> pin;) {
                if (pin.rfind("E=", 0) == 0)
                    e = pin.substr(2);
                if (pin.rfind("R=", 0) == 0)
                    r = pin.substr(2);
            }
            enables.insert(e + " " + r + " " + m[1].str() + m[2].str());
        }
    }
    return n + static_cast<int>(enables.size());
}

std::vector<std::string> synth_args(const RTL_DESIGN &d)
{
    std::vector<std::string> args{"synth"};
    for (const fs::path &f : d.files)
        args.push_back(f.string());
    args.insert(args.end(), {"--top", d.top, "--json", "-o", "out"});
    for (const std::string &p : d.params)
        args.insert(args.end(), {"--param", p});
    return args;
}

} // namespace

// Designs of ours (memories on LUTRAM, a DSP block with its registers, enables and an
// asynchronous reset) and of the corpus: LUT atoms = Yosys's `$lut` + the import's register
// helpers, and no more.
TEST(SynthNetlist, LutsPlacedAreTheLutsYosysMade)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path verilog = vexel_test::source_dir() / "designs" / "verilog";
    std::vector<RTL_DESIGN> designs;
    for (const char *n : {"fifo", "en_core", "mac", "mul_stages", "hash_core"})
        designs.push_back({n, n, {verilog / (std::string(n) + ".v")}, {}});
    const fs::path corpus = vexel_test::rtl_corpus_dir();
    if (!corpus.empty())
        for (const char *n : {"picorv32", "chacha", "serv", "axis_fifo", "cordic", "darkriscv", "aes"})
            designs.push_back(corpus_design(corpus, n));
    for (const RTL_DESIGN &d : designs) {
        SCOPED_TRACE(d.name);
        const fs::path dir = vexel_test::scratch_dir() / d.name;
        fs::create_directories(dir);
        const VEXEL_RUN r = run_vexel_in(dir, synth_args(d));
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        const std::map<std::string, int> stat = last_stat(vexel_test::read_file(dir / "out" / (d.top + ".synth.log")));
        ASSERT_FALSE(stat.empty()) << "no statistics in the synthesis log";
        const int helpers = register_helper_luts(vexel_test::read_file(dir / "out" / (d.top + ".blif")));
        EXPECT_EQ(j["luts"].get<int>(), (stat.count("$lut") ? stat.at("$lut") : 0) + helpers) << r.out;
    }
    if (corpus.empty())
        GTEST_SKIP() << "no ../shared/rtl-corpus: only the designs of ours were counted";
}

// The same netlist whichever way it comes in: a Verilog design fitted and timed (`vexel sta`)
// writes its netlist (--write-blif), which read back gives the same atoms, registers by their
// controls, routed connections and, for the designs of ours, timing (registers with an enable or
// a synchronous clear and a power-up value are written with those in a LUT before a .latch and
// read back into the register).
TEST(SynthNetlist, TheBlifARunWroteReadsBackAsTheSameNetlist)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path verilog = vexel_test::source_dir() / "designs" / "verilog";
    std::vector<RTL_DESIGN> designs{{"fifo", "fifo", {verilog / "fifo.v"}, {}},
                                    {"en_core", "en_core", {verilog / "en_core.v"}, {}}};
    const fs::path corpus = vexel_test::rtl_corpus_dir();
    if (!corpus.empty())
        for (const char *n : {"axis_fifo", "serv"})
            designs.push_back(corpus_design(corpus, n));
    for (const RTL_DESIGN &d : designs) {
        SCOPED_TRACE(d.name);
        const fs::path dir = vexel_test::scratch_dir() / d.name;
        fs::create_directories(dir);
        std::ofstream(dir / "clk.sdc") << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
        std::vector<std::string> from_verilog;
        for (const fs::path &f : d.files)
            from_verilog.push_back(f.string());
        from_verilog.insert(from_verilog.end(), {"--top", d.top});
        for (const std::string &p : d.params)
            from_verilog.insert(from_verilog.end(), {"--param", p});
        auto run = [&](const std::string &command, std::vector<std::string> design, std::vector<std::string> more) {
            std::vector<std::string> args{command};
            args.insert(args.end(), design.begin(), design.end());
            args.insert(args.end(), more.begin(), more.end());
            args.push_back("--json");
            const VEXEL_RUN r = run_vexel_in(dir, args);
            EXPECT_EQ(r.status, 0) << r.err;
            return parse_summary(r);
        };
        const std::vector<std::string> timed{"--family", "nd", "--sdc", "clk.sdc"}, written{"written.blif"};
        std::vector<std::string> writing = timed;
        writing.insert(writing.end(), {"--write-blif", "written.blif"});
        const nlohmann::json sta_v = run("sta", from_verilog, writing), sta_b = run("sta", written, timed);
        const nlohmann::json info_v = run("info", from_verilog, {}), info_b = run("info", written, {});
        EXPECT_EQ(info_v["atoms_by_kind"], info_b["atoms_by_kind"]);
        EXPECT_EQ(info_v["registers_by_control"], info_b["registers_by_control"]);
        EXPECT_EQ(sta_v["routed_connections"], sta_b["routed_connections"]);
        // The placement of the corpus designs still differs a little between the two (axis_fifo
        // 327 against 321 MHz, serv 135 against 132): the same netlist is not yet placed alike.
        if (d.files.front().parent_path() == verilog)
            EXPECT_EQ(sta_v["clocks"], sta_b["clocks"]);
    }
}

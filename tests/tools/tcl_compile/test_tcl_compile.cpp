// `vexel tcl` compiling a design inside the script (vexel_compile, vexel_retime, vexel_write_blif,
// vexel_close) and the engine's Tcl commands answering on it, in a child process: every command of
// the package succeeds on the bundled sample design, the slot timing dumps write rows for its slots
// (the registers the retime put on routing elements, the wires into and out of every slot of the
// routed and the final design), the retimed design is written, and the compile commands refuse
// what they cannot do with Tcl errors.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// The lines of the only file in dir whose name starts with prefix.
std::vector<std::string> lines_of(const fs::path &dir, const std::string &prefix)
{
    std::vector<std::string> lines;
    int files = 0;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) {
            ++files;
            std::ifstream in(e.path());
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
        }
    EXPECT_EQ(files, 1) << prefix;
    return lines;
}

VEXEL_RUN run_script(const fs::path &dir, const std::string &script)
{
    std::ofstream(dir / "script.tcl") << script;
    return run_vexel_in(dir, {"tcl", "script.tcl"});
}

} // namespace

TEST(TclCompile, EngineCommandsAnswerOnTheCompiledSample)
{
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN r = run_script(dir, R"(package require ::velmora::rtm_internal
puts "design [vexel_compile {} -o out]"
puts "fast_forward [rtm_is_fast_forward_enabled]"
puts "db [rtm_get_db_dir_path_string]"
rtm_cfg -config RTM_FLOW_VERBOSE -value off
rtm_set_in_tdc_mode
rtm_dump_atom_netlist
rtm_dump_re_clock_trees
rtm_run_beneficial_skew_analysis
rtm_dump_wire_timing_data
puts "before [llength [glob -nocomplain wire_delays.*]]"
puts "retime [vexel_retime]"
rtm_dump_wire_timing_data
rtm_dump_hipi_reg_timing_data
vexel_write_blif retimed.blif
vexel_close
puts "closed [catch rtm_dump_atom_netlist msg] $msg"
)");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char *line : {"design sample\n", "fast_forward 0\n", "before 0\n", "retime retimed\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_NE(r.out.find("closed 1 rtm_dump_atom_netlist: no design is being compiled"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "out" / "sample.atom_dump"));
    EXPECT_TRUE(fs::exists(dir / "re_hop.dump"));
    EXPECT_TRUE(fs::exists(dir / "beneficial_skew_completed"));
    // The retimed design as it stands: the retime leaves the sample fewer registers (8, then 6).
    EXPECT_GT(vexel_test::latches_in(dir / "retimed.blif"), 0);
    EXPECT_LT(vexel_test::latches_in(dir / "retimed.blif"),
              vexel_test::latches_in(vexel_test::source_dir() / "designs" / "sample.blif"));

    // One row per register on a routing element after the retime: its element, then its delays.
    const std::vector<std::string> regs = lines_of(dir, "hipi_reg_delays.");
    ASSERT_GE(regs.size(), 2u);
    EXPECT_NE(regs[0].find("HIPI ENUM"), std::string::npos);
    for (size_t i = 1; i < regs.size(); ++i) {
        std::istringstream row(regs[i]);
        std::string kind, loc;
        int tsu_r, tsu_f, th_r, th_f, tco_min_r, tco_min_f, tco_max_r, tco_max_f;
        ASSERT_TRUE(row >> kind >> loc >> tsu_r >> tsu_f >> th_r >> th_f >> tco_min_r >> tco_min_f >> tco_max_r >> tco_max_f)
            << regs[i];
        EXPECT_EQ(loc.rfind(kind + "_X", 0), 0u) << regs[i];
        EXPECT_LE(tco_min_r, tco_max_r) << regs[i];
    }
    // The wires of the slots, routed beside final: every row has the two ends and three records.
    const std::vector<std::string> wires = lines_of(dir, "wire_delays.");
    ASSERT_GE(wires.size(), 2u);
    for (size_t i = 1; i < wires.size(); ++i)
        EXPECT_TRUE(wires[i].rfind("[DELTA]", 0) == 0 || wires[i].rfind("[ROUTE]", 0) == 0 ||
                    wires[i].rfind("[FINAL]", 0) == 0)
            << wires[i];
}

TEST(TclCompile, CompileCommandsRefuseWithTclErrors)
{
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN r = run_script(dir, R"(
foreach cmd {vexel_retime {vexel_compile} {vexel_compile {} -family xy} {vexel_compile {} -sdc}
             {vexel_compile {} -bogus} {vexel_compile no_such_design.blif} {vexel_write_blif x.blif}
             vexel_write_blif} {
    puts "[catch $cmd msg] $msg"
}
vexel_compile {} -o out
puts "retime [vexel_retime]"
puts "[catch vexel_retime msg] $msg"
)");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char *line :
         {"1 vexel_retime: no design is being compiled", "1 usage: vexel_compile DESIGN.blif",
          "1 vexel_compile: -family is fm or nd", "1 vexel_compile: -sdc needs a value",
          "1 vexel_compile: unknown option \"-bogus\"", "1 vexel_compile: ", "retime retimed",
          "1 vexel_retime: the design is retimed already",
          "1 vexel_write_blif: no design is being compiled", "1 usage: vexel_write_blif FILE"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("no_such_design.blif"), std::string::npos) << r.out;
}

// The beneficial-skew analysis after the slot timing dumps, which leave the compile's timing
// netlist with its routing elements as nodes of their own (routed, then retimed with registers on
// routing elements): the prediction takes them as wires and the command answers each time, on the
// sample (with the engine's debug logs on: the analysis writes its own) and on a benchmark of each
// family.
TEST(TclCompile, BeneficialSkewAnswersAfterTheSlotDumps)
{
    std::vector<std::string> designs = {"{}"};
    if (!vexel_test::benchmarks_dir().empty())
        for (const char *family : {"fm", "nd"})
            designs.push_back((vexel_test::benchmarks_dir() / "s641.blif").string() + " -family " + family);
    for (const std::string &design : designs) {
        SCOPED_TRACE(design);
        const fs::path dir = vexel_test::scratch_dir();
        std::ofstream(dir / "script.tcl") << "package require ::velmora::rtm_internal\n"
                                             "vexel_compile " + design + " -o out\n"
                                             "rtm_dump_hipi_reg_timing_data\n"
                                             "rtm_dump_wire_timing_data\n"
                                             "puts \"routed [catch rtm_run_beneficial_skew_analysis msg] $msg\"\n"
                                             "puts \"retime [vexel_retime]\"\n"
                                             "rtm_dump_wire_timing_data\n"
                                             "rtm_dump_hipi_reg_timing_data\n"
                                             "puts \"final [catch rtm_run_beneficial_skew_analysis msg] $msg\"\n"
                                             "vexel_close\n";
        const bool logs = design == "{}";
        std::vector<std::string> args = {"tcl", "script.tcl"};
        if (logs)
            args.insert(args.end(), {"-ini", "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on"});
        const VEXEL_RUN r = run_vexel_in(dir, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (const char *line : {"routed 0 \n", "retime retimed\n", "final 0 \n"})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
        EXPECT_TRUE(fs::exists(dir / "beneficial_skew_completed"));
        if (logs) {
            EXPECT_NE(vexel_test::read_file(dir / "rtm_post_fit_bskew_debug.log")
                          .find("Setup amm mod manager post-fit beneficial skew"),
                      std::string::npos);
        }
    }
}

// Every dump command of the package on the designs the host makes from Yosys: adders on the LABs'
// carry chains (a carry slot's wires come from its bit's inputs, one of them the carry out of
// the bit before, on no routing element, and some tied to constants), register cells with enables and synchronous clears
// (their CE loops and the slots on the LAB's control lines), and the corpus's RAM and DSP blocks.
// Each dump writes its files, routed and final, with no internal error; the import warns of no
// signal that reaches nothing. Skipped without Yosys.
TEST(TclCompile, DumpsOnCarryRegisterCellAndRamDspDesigns)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "no Yosys";
    const fs::path src = vexel_test::source_dir() / "designs";
    const std::string adders = "read_verilog -lib " + (src / "yosys/adder_cells.v").string() + "; read_verilog " +
                               (src / "verilog/carry_demo.v").string() +
                               "; synth -flatten -top carry_demo -run :fine; techmap -map " +
                               (src / "yosys/adder_map.v").string() + "; synth -flatten -top carry_demo -run fine:";
    struct CASE
    {
        const char *name, *yosys;
        std::string flow;
        std::vector<std::string> kinds; // slot kinds with wire rows (carry slots; the LAB's enable and clear slots)
    };
    const CASE cases[] = {
        {"carry", "abc -lut 6; opt_clean; dffunmap; write_blif design.blif", adders, {"CARRY"}},
        {"cells", "abc -lut 6; opt_clean; write_blif design.blif",
         "read_verilog " + (src / "verilog/carry_demo.v").string() + "; synth -flatten -top carry_demo", {"ENA", "SCLR"}},
        {"ram_dsp", "abc -lut 6; opt_clean; dffunmap; write_blif -blackbox design.blif",
         "read_verilog -lib " + (src / "corpus/primitives.v").string() + "; read_verilog " +
             (src / "corpus/ram_dsp.v").string() + "; synth -flatten -top ram_dsp",
         {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = vexel_test::scratch_dir();
        const std::string yosys =
            vexel_test::run_command("cd '" + dir.string() + "' && /usr/bin/yosys -q -p '" + c.flow + "; " + c.yosys + "' 2>&1");
        ASSERT_TRUE(fs::exists(dir / "design.blif")) << yosys;
        // Yosys leaves buffers of dead aliases that read signals nothing drives (12 in the design of
        // register cells): they reach no logic, and no warning counts them.
        const VEXEL_RUN info = run_vexel_in(dir, {"info", "design.blif"});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.err.find("driven by nothing"), std::string::npos) << info.err;
        const fs::path sdc = std::string(c.name) == "ram_dsp" ? src / "corpus/ram_dsp.sdc" : dir / "design.sdc";
        if (std::string(c.name) != "ram_dsp")
            std::ofstream(sdc) << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
        const VEXEL_RUN r = run_script(dir, "package require ::velmora::rtm_internal\n"
                                            "vexel_compile design.blif -sdc {" + sdc.string() + "} -family nd -o out\n"
                                            "rtm_dump_atom_netlist\n"
                                            "rtm_dump_re_clock_trees\n"
                                            "rtm_dump_hipi_reg_timing_data\n"
                                            "rtm_dump_wire_timing_data\n"
                                            "puts \"retime [vexel_retime]\"\n"
                                            "rtm_dump_wire_timing_data\n"
                                            "rtm_dump_hipi_reg_timing_data\n"
                                            "rtm_dump_atom_netlist\n"
                                            "rtm_dump_re_clock_trees\n"
                                            "vexel_close\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("Internal Error"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("retime retimed\n"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(dir / "out" / "design.atom_dump"));
        EXPECT_TRUE(fs::exists(dir / "re_hop.dump"));
        const std::vector<std::string> regs = lines_of(dir, "hipi_reg_delays.");
        ASSERT_GE(regs.size(), 2u);
        const std::vector<std::string> wires = lines_of(dir, "wire_delays.");
        ASSERT_GE(wires.size(), 2u);
        std::set<std::string> kinds;
        for (size_t i = 1; i < wires.size(); ++i) {
            std::istringstream row(wires[i]);
            std::string tag, slot_kind, slot_loc, other_kind, other_loc;
            int v[12];
            ASSERT_TRUE(row >> tag >> slot_kind >> slot_loc >> other_kind >> other_loc) << wires[i];
            for (int &x : v)
                ASSERT_TRUE(row >> x) << wires[i];
            EXPECT_TRUE(tag == "[DELTA]" || tag == "[ROUTE]" || tag == "[FINAL]") << wires[i];
            kinds.insert(slot_kind);
        }
        for (const std::string &kind : c.kinds)
            EXPECT_TRUE(kinds.count(kind)) << kind;
        EXPECT_EQ(kinds.count("CARRY") > 0, std::string(c.name) == "carry");
    }
}

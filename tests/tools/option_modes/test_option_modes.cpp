// The retime's modes off the default road, each on a fitted benchmark: resolution restarted from
// scratch (forced, and the undo of a solution by a rebuild), final resolution, resolution
// checkpoints, greedy resolution both ways, a solution loaded from a file, the verification files
// for the outside equivalence checker (by engine option and by the project setting), registers made
// with the LAB register's kind, the LAB slot settings on both families, the single-clock RAM
// pairing and the JSON atom dump. Every run writes a design that ABC's `dsec` proves equivalent to
// its input from reset; the input is a copy of the benchmark whose registers keep their power-up
// values (0), so that a proof from reset says all there is to say. The debug log shows that the
// mode really ran. Besides: a verification file that cannot be written fails the main retime and
// the router's retime alike, and the run statistics count the solver's work.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rtm_instruction_counter.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

// A copy of the benchmark (and its constraints) in dir whose registers power up at init (0 or 1).
fs::path care_copy(const std::string &bench, const fs::path &dir, int init)
{
    const fs::path src = vexel_test::benchmarks_dir() / (bench + ".blif");
    std::istringstream in(vexel_test::read_file(src));
    const std::regex latch_init(R"(^(\.latch\s.*\s)[23]\s*$)");
    std::ofstream out(dir / "in.blif");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        out << (std::regex_match(line, m, latch_init) ? m[1].str() + std::to_string(init) : line) << "\n";
    fs::copy_file(vexel_test::benchmarks_dir() / (bench + ".sdc"), dir / "in.sdc",
                  fs::copy_options::overwrite_existing);
    return dir / "in.blif";
}

// The signals a BLIF design defines: its register outputs and its logic outputs.
std::set<std::string> defined_signals(const fs::path &blif)
{
    std::set<std::string> names;
    std::istringstream in(vexel_test::read_file(blif));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::vector<std::string> words;
        for (std::string word; w >> word;)
            words.push_back(word);
        if (words.size() >= 3 && words[0] == ".latch")
            names.insert(words[2]);
        else if (words.size() >= 2 && words[0] == ".names")
            names.insert(words.back());
    }
    return names;
}

// A golden signal as the register map names it: Tcl-quoted, and written as an escaped identifier
// (a backslash before, a blank after) where the name needs one: "\\\[329\] " names [329].
std::string golden_signal(const std::string &quoted)
{
    std::string name;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size())
            ++i;
        name += quoted[i];
    }
    if (!name.empty() && name.front() == '\\') {
        name.erase(0, 1);
        if (!name.empty() && name.back() == ' ')
            name.pop_back();
    }
    return name;
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct MODE_RUN
{
    vexel_test::VEXEL_RUN run;
    fs::path dir, in, out;
    std::string log; // the engine's debug log
};

// Retimes a care copy of bench in dir (nd, unit delays unless told) with the settings, the debug
// log on; the settings file text, when given, goes in with --settings, and extra arguments last.
MODE_RUN retime_mode(const fs::path &dir, const std::string &bench, const std::vector<std::string> &ini,
                     const std::string &family = "nd", const std::string &delays = "unit", int init = 0,
                     const std::string &settings = "", const std::vector<std::string> &extra = {})
{
    MODE_RUN r;
    r.dir = dir;
    fs::create_directories(dir);
    r.in = care_copy(bench, dir, init);
    r.out = dir / "retimed.blif";
    std::vector<std::string> args = {"retime", r.in.string(), "--family", family, "--delays", delays, "--quiet",
                                     "-o", "out", "--write-blif", r.out.string(), "-ini", "msg_debug=rtm",
                                     "-ini", "RTM_WRITE_LOG_FILE=on"};
    for (const std::string &kv : ini) {
        args.push_back("-ini");
        args.push_back(kv);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    if (!settings.empty()) {
        std::ofstream(dir / "settings.tcl") << settings;
        args.push_back("--settings");
        args.push_back((dir / "settings.tcl").string());
    }
    r.run = vexel_test::run_vexel_in(dir, args);
    r.log = vexel_test::read_file(dir / "rtm_debug.log");
    return r;
}

// The run ended well and its design is the input's from reset.
void expect_equivalent(const MODE_RUN &r)
{
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const std::string dsec = vexel_test::abc_run("dsec", r.in, r.out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

struct MODE_CASE
{
    const char *name;
    std::vector<std::string> ini;
    const char *family;
    // Debug-log lines that show the mode ran, each with the least number of times it appears.
    std::vector<std::pair<std::string, int>> evidence;
    bool registers_move; // the written design holds more registers than the input
};

class OptionModes : public ::testing::TestWithParam<MODE_CASE>
{
};

// The benchmark of the modes that must move registers: its unit-delay retime gains (7 LUT levels
// to 3), so it keeps its moves (a retime that gains nothing takes them back).
const char *const s_gaining_bench = "mult16a";

} // namespace

TEST_P(OptionModes, WritesAnEquivalentDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const MODE_CASE &c = GetParam();
    const MODE_RUN r = retime_mode(vexel_test::scratch_dir(), s_gaining_bench, c.ini, c.family);
    expect_equivalent(r);
    for (const auto &[line, least] : c.evidence)
        EXPECT_GE(count_of(r.log, line), least) << line;
    if (c.registers_move) {
        EXPECT_GT(vexel_test::latches_in(r.out), vexel_test::latches_in(r.in));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OptionModes,
    ::testing::Values(
        // The host netlist is reloaded at every restart; the analysis then times the new one.
        MODE_CASE{"ForcedRestartFromScratch",
                  {"RTM_FORCE_RESOLUTION_RESTART_FROM_SCRATCH=on"},
                  "nd",
                  {{"FORCING RESOLUTION FROM SCRATCH", 1},
                   {"Reloading original netlist from disk", 2},
                   {"timing analysis follows the rebuilt timing netlist", 1}},
                  true},
        MODE_CASE{"UndoByRebuild",
                  {"RTM_UNDO_RESOLUTION_FROM_SCRATCH=on"},
                  "nd",
                  {{"Reloading original netlist from disk", 2}, {"timing analysis follows the rebuilt timing netlist", 1}},
                  true},
        MODE_CASE{"FinalResolution",
                  {"RTM_ENABLE_FINAL_RESOLUTION=on"},
                  "nd",
                  {{"Step 1: undo all the moves", 1}, {"Step 2: re-apply the original cumulative solution", 1}},
                  true},
        MODE_CASE{"FinalResolutionUndoneByRebuild",
                  {"RTM_ENABLE_FINAL_RESOLUTION=on", "RTM_UNDO_RESOLUTION_FROM_SCRATCH=on"},
                  "nd",
                  {{"Step 2: re-apply the original cumulative solution", 1}, {"Reloading original netlist from disk", 3}},
                  true},
        // Checkpoints alone (their own solution copy, no verification files): the default stop
        // count ends resolution at once, a large one lets it finish.
        MODE_CASE{"CheckpointsStopAtOnce", {"RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS=on"}, "nd", {}, false},
        MODE_CASE{"CheckpointsRunThrough",
                  {"RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS=on", "RTM_ATOM_DEBUG_CHECKPOINT_STOP_COUNT=100000"},
                  "nd",
                  {{"Step 2: re-apply the original cumulative solution", 1}},
                  true},
        MODE_CASE{"GreedyForward",
                  {"RTM_GREEDY_FORWARD_RESOLUTION=on"},
                  "nd",
                  {{"Running flow-based greedy forward resolution", 1}, {"Final best solution has", 1}},
                  true},
        MODE_CASE{"GreedyBackward",
                  {"RTM_GREEDY_BACKWARD_RESOLUTION=on"},
                  "nd",
                  {{"Running flow-based greedy backward resolution", 1}, {"Final best solution has", 1}},
                  true},
        MODE_CASE{"GreedyMadeLegal",
                  {"RTM_GREEDY_FORWARD_RESOLUTION=on", "RTM_GREEDY_MAKE_LEGAL=on"},
                  "nd",
                  {{"clock legality passed", 1}},
                  true},
        // New registers on routing elements with the LAB register's kind.
        MODE_CASE{"NewRegistersOfLabKind", {"RTM_CREATE_NEW_FF_ATOM_AS_HIPI_TYPE=off"}, "nd", {}, true},
        // The LAB slot settings concern the FM family's LABs; on ND they have nothing to act on.
        MODE_CASE{"TieClockEnablesNd",
                  {"RTM_TIE_CLOCK_ENABLE_HIPIS_IN_ALM=on"},
                  "nd",
                  {{"no LAB clock-enable slots on this family", 1}},
                  true},
        MODE_CASE{"TieClockEnablesFm", {"RTM_TIE_CLOCK_ENABLE_HIPIS_IN_ALM=on"}, "fm", {{"lab hipi clock enable slot pairs", 1}}, false},
        MODE_CASE{"LeimsNotSlotsNd",
                  {"RTM_CE_LEIM_IS_NOT_HIPI=on", "RTM_SCLR_LEIM_IS_NOT_HIPI=on"},
                  "nd",
                  {{"no LAB LEIM slots on this family", 1}},
                  true},
        MODE_CASE{"LeimsNotSlotsFm",
                  {"RTM_CE_LEIM_IS_NOT_HIPI=on", "RTM_SCLR_LEIM_IS_NOT_HIPI=on"},
                  "fm",
                  {{"Disabled", 2}},
                  false},
        // Single-clock RAM pairing builds the dual graph the serial way.
        MODE_CASE{"SingleClockRamPairs", {"RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS=on"}, "nd", {}, true},
        // A JSON dump that names no atom writes nothing and stops nothing.
        MODE_CASE{"JsonDumpWithoutAtom", {"RTM_DUMP_JSON_FILES=on"}, "nd", {{"JSON atom dump skipped", 1}}, true}),
    [](const ::testing::TestParamInfo<MODE_CASE> &i) { return std::string(i.param.name); });

// The JSON dump of a named atom: one document with the atom's neighbourhood, in the working folder.
TEST(OptionModesFiles, JsonDumpOfAnAtom)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const MODE_RUN r = retime_mode(vexel_test::scratch_dir(), "s344",
                                   {"RTM_DUMP_JSON_FILES=on", "RTM_DUMP_JSON_BY_ATOM_ID=3"}, "fm", "default");
    expect_equivalent(r);
    const nlohmann::json doc =
        nlohmann::json::parse(vexel_test::read_file(r.dir / "rtm_flow_state_json_dump_atom_3.json"), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_FALSE(doc["atoms"].empty()) << doc.dump();
}

// A solution written by one run (greedy resolution) and loaded by another: the loading run applies
// it whole and writes the same registers.
TEST(OptionModesFiles, SolutionLoadedFromFile)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const MODE_RUN greedy =
        retime_mode(dir, s_gaining_bench, {"RTM_GREEDY_FORWARD_RESOLUTION=on", "rtm_write_solution_to_file=on"});
    ASSERT_EQ(greedy.run.status, 0) << greedy.run.err;
    ASSERT_TRUE(fs::exists(dir / "solution"));
    fs::rename(greedy.out, dir / "greedy.blif");
    const MODE_RUN loaded = retime_mode(dir, s_gaining_bench, {"RTM_LOAD_SOLUTION_RESOLUTION=on"});
    expect_equivalent(loaded);
    EXPECT_GE(count_of(loaded.log, "Overwriting solution from file"), 1);
    EXPECT_EQ(vexel_test::latches_in(loaded.out), vexel_test::latches_in(dir / "greedy.blif"));
    EXPECT_GT(vexel_test::latches_in(loaded.out), vexel_test::latches_in(loaded.in));
}

// The verification files, asked for by the engine option or by the project setting: the run script
// and a complete register map whose mapped and related golden registers are registers of the input,
// with relations for the registers that moved (s1423, whose unit-delay retime gains).
TEST(OptionModesFiles, VerificationFiles)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    for (const bool by_setting : {false, true}) {
        SCOPED_TRACE(by_setting ? "ENABLE_FORMAL_VERIFICATION ON" : "RTM_ENABLE_ONESPIN_FV=on");
        const fs::path dir = vexel_test::scratch_dir() / (by_setting ? "setting" : "option");
        fs::create_directories(dir);
        const MODE_RUN r =
            by_setting ? retime_mode(dir, "s1423", {}, "nd", "unit", 0,
                                     "set_global_assignment -name ENABLE_FORMAL_VERIFICATION ON\n")
                       : retime_mode(dir, "s1423", {"RTM_ENABLE_ONESPIN_FV=on"});
        expect_equivalent(r);
        const fs::path fv = dir / "out" / "verification" / "retimed";
        const std::string script = vexel_test::read_file(fv / "onespin.tcl");
        EXPECT_NE(script.find("source verification/retimed/reg_maps.tcl\n"), std::string::npos) << script;
        const std::string maps = vexel_test::read_file(fv / "reg_maps.tcl");
        ASSERT_EQ(maps.rfind("add_mapping \\\n", 0), 0u) << maps;
        // Complete: the last relation command ends with its table.
        EXPECT_GE(count_of(maps, "add_relations \\\n"), 1);
        EXPECT_EQ(count_of(maps, "add_relations \\\n"), count_of(maps, "\t-table [list {0 0} {1 1}]\n"));
        const std::set<std::string> signals = defined_signals(r.in);
        const std::regex golden(R"(\[list golden \[list "([^"/]+)/)");
        int related = 0;
        for (std::sregex_iterator it(maps.begin(), maps.end(), golden), end; it != end; ++it, ++related)
            EXPECT_TRUE(signals.count(golden_signal((*it)[1]))) << (*it)[1];
        EXPECT_GT(related, 0);
    }
}

// A verification file that cannot be put in place (a folder stands in its place) fails the run with the
// system's reason, for either file, in the main retime and in the router's retime; the
// retiming-completed marker is not left behind.
TEST(OptionModesFiles, VerificationFileNotWritableFailsTheRun)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const std::pair<bool, const char *> cases[] = {
        {false, "onespin.tcl"}, {false, "reg_maps.tcl"}, {true, "onespin.tcl"}, {true, "reg_maps.tcl"}};
    for (const auto &[router, file] : cases) {
        SCOPED_TRACE(std::string(file) + (router ? " (router's retime)" : ""));
        const fs::path dir = vexel_test::scratch_dir() / (fs::path(file).stem().string() + (router ? "_router" : ""));
        fs::create_directories(dir / "out" / "verification" / "retimed" / file / "blocker");
        std::vector<std::string> ini = {"RTM_ENABLE_ONESPIN_FV=on", "RTM_GENERATE_RETIMING_COMPLETED=on"};
        if (router)
            ini.push_back("vexel_k_aware_routing=on");
        const MODE_RUN r = retime_mode(dir, "s344", ini);
        const std::string said = r.run.out + r.run.err;
        EXPECT_NE(r.run.status, 0) << said;
        EXPECT_EQ(said.find("retime: retimed"), std::string::npos) << said;
        // The run writes its files aside: the file's place, taken by a folder, fails the run
        // when its files are put in place, before anything of the output folder is touched.
        EXPECT_NE(said.find(std::string("retimed/") + file + ": cannot put the run's file in place"), std::string::npos)
            << said;
        EXPECT_TRUE(fs::exists(dir / "out" / "verification" / "retimed" / file / "blocker"));
        EXPECT_FALSE(fs::exists(dir / "out" / "retiming_completed"));
        EXPECT_FALSE(fs::exists(dir / "retiming_completed"));
    }
}

// The routing-register test mode writes its test pattern in place of a retiming (every routing
// element of the fit a register and every flip-flop bypassed, or only those the modification file
// in the output folder names) and ends with one error line saying so, since the design written no
// longer behaves as the input. A design whose flip-flops all moved into routing registers (s27,
// depopulated) leaves the new registers no clock to copy: none is made.
TEST(OptionModesFiles, RoutingRegisterTestPattern)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    const std::vector<std::string> ini = {"RTM_TEST_MAKE_ALL_HIPI_REG=on", "RTM_ATOM_MGR_VERBOSE=on"};
    const std::string error = "vexel: error: RTM_TEST_MAKE_ALL_HIPI_REG is on";

    const MODE_RUN all = retime_mode(dir, "s344", ini, "fm", "default");
    ASSERT_EQ(all.run.status, 1) << all.run.err;
    EXPECT_EQ(count_of(all.run.err, "vexel: error:"), 1) << all.run.err;
    EXPECT_EQ(count_of(all.run.err, error), 1) << all.run.err;
    const int routing_registers = count_of(all.log, "Added dummy atom entry for gid");
    EXPECT_GT(routing_registers, vexel_test::latches_in(all.in));
    EXPECT_EQ(count_of(all.log, "Marking FF"), vexel_test::latches_in(all.in));
    EXPECT_EQ(vexel_test::latches_in(all.out), routing_registers);

    std::ofstream(dir / "out" / "rtm_mod_file") << "# one of each\nhipi LEIM_X1_Y1_N0_I46\nbypass nct1\nHIPI x\n";
    const MODE_RUN some = retime_mode(dir, "s344", ini, "fm", "default");
    ASSERT_EQ(some.run.status, 1) << some.run.err;
    EXPECT_EQ(count_of(some.log, "Added dummy atom entry for gid LEIM_X1_Y1_N0_I46"), 1);
    EXPECT_EQ(count_of(some.log, "Added dummy atom entry for gid"), 1);
    EXPECT_EQ(count_of(some.log, "Marking FF nct1 bypassed"), 1);
    EXPECT_EQ(count_of(some.log, "Unrecognized command 'HIPI'"), 2); // once per mode
    EXPECT_EQ(vexel_test::latches_in(some.out), vexel_test::latches_in(some.in));

    const MODE_RUN none = retime_mode(vexel_test::scratch_dir() / "moved", "s27", ini, "nd", "unit", 0, "", {"--depop"});
    ASSERT_EQ(none.run.status, 1) << none.run.err;
    EXPECT_EQ(count_of(none.run.err, error), 1) << none.run.err;
    EXPECT_EQ(count_of(none.log, "No LAB register with a clock input"), 1);
    EXPECT_EQ(count_of(none.log, "Added dummy atom entry for gid"), 0);
}

// The run statistics of a retime count the events they name: the solver's calls for all super
// clock transfers and for one, its iterations and the edges it checked agree with the solver's own
// lines in the debug log, and none of them is 0. Where the machine cannot count instructions, the
// run-time lines and the statistics say so instead of a figure of 0.
TEST(OptionModesFiles, RunStatisticsCountTheSolversWork)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    const MODE_RUN r = retime_mode(dir, "s344", {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    uint64_t all = 0, single = 0, checked = 0, iterations = 0;
    const std::regex solver_line(R"(BF Solver: SCT=(-?\d+),.* Checked=(\d+),.* queue_iters:(\d+),)");
    std::map<std::string, std::string> stats; // the last statistics block
    const std::regex stat_line(R"(^(Number of [^=]+|Total retimer giga instructions) = (.*)$)");
    std::istringstream log(r.log);
    for (std::string line; std::getline(log, line);) {
        std::smatch m;
        if (std::regex_search(line, m, solver_line)) {
            (m[1] == "-1" ? all : single) += 1;
            checked += std::stoull(m[2]);
            iterations += std::stoull(m[3]);
        } else if (std::regex_search(line, m, stat_line)) {
            stats[m[1]] = m[2];
        }
    }
    ASSERT_GT(all + single, 0u) << r.log;
    EXPECT_GT(all, 0u);
    EXPECT_GT(checked, 0u);
    EXPECT_GT(iterations, 0u);
    EXPECT_EQ(stats["Number of all-clock-transfer BF calls"], std::to_string(all));
    EXPECT_EQ(stats["Number of single-clock-transfer BF calls"], std::to_string(single));
    EXPECT_EQ(stats["Number of BF edges checked"], std::to_string(checked));
    EXPECT_EQ(stats["Number of BF iterations"], std::to_string(iterations));

    const std::regex total(R"(Total retimer run-time: cpu=[0-9.]+ wc=[0-9.]+ giga-instr=(\S+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.log, m, total)) << r.log;
    if (RTM_INSTRUCTION_COUNTER::available()) {
        EXPECT_NE(m[1], "n/a");
        EXPECT_EQ(stats["Total retimer giga instructions"].rfind("n/a", 0), std::string::npos);
    } else {
        EXPECT_EQ(m[1], "n/a");
        EXPECT_EQ(stats["Total retimer giga instructions"],
                  "n/a (" + RTM_INSTRUCTION_COUNTER::unavailable_reason() + ")");
    }
}

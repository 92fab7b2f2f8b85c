// The command matrix: every command and mode of vexel on the corpus of designs as users have them
// (designs/corpus/: two to four clocks, crossings with and without synchronizers, clock groups,
// false and multicycle paths, a clock that reaches only part of the design, RAM and DSP blocks),
// each with and without the design's settings file (DONT_TOUCH, PRESERVE_REGISTER, GLOBAL_SIGNAL,
// regions, ALLOW_POWER_UP_DONT_CARE OFF, ADD_PIPELINING), on both families and both delay profiles.
//
// The modes: retime plain and with --depop, --retiming-aware, --early-retime and every combination
// of them, the early retime after placement, the router's retime, the prediction's slack-map
// mode and the engine's check of its cached netlist flags against the host; fast-forward and hold-paths plain and depopulated; fit plain and in every mode retime has,
// and with the prediction's bsyn mode; vexel tcl compiling the design (plain, depopulated, early
// retimed, both), the engine's package commands before and after vexel_retime, the design written.
//
// A cell is one run of vexel in a child process (bounded in time): a design, a command or mode, the
// settings or none, a family and a delay profile. Every (mode, settings) pair runs on every design;
// the family and the delay profile are chosen per cell so that every (mode, settings) pair meets
// each of the four (family, delays) pairs on some design. A run either succeeds, and the design it
// writes is proven equivalent to the design read (or, with the settings, to the design read with up
// to the pipeline stages its ADD_PIPELINING allows after that register; ABC: signal correspondence,
// `dsec -r`, `dsec`; every register of the corpus has a power-up value, so a proof from reset says
// it all), or it is a combination the front end refuses up front with one error line that names
// what to change. It never ends in an internal error, a signal or a run past its time limit, and a
// run that succeeds posts no failed routing-register assignment (the corpus assigns no
// routing-register location).
//
// The designs are synthesised by Yosys from the corpus's Verilog once per build tree (cached under
// testwork/matrix_corpus, keyed by the sources), as the other Yosys tests do. Skipped without Yosys
// or ABC.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char *yosys_program() { return "/usr/bin/yosys"; }

// ---------------------------------------------------------------- the corpus

struct CORPUS_DESIGN
{
    const char *name;
    bool hard_blocks; // instantiates the RAM and DSP primitives (designs/corpus/primitives.v)
};

const CORPUS_DESIGN k_designs[] = {
    {"cdc_sync", false},    // two unrelated clocks, two-register synchronizers both ways
    {"cdc_related", false}, // two related clocks, crossings without synchronizer, a multicycle path
    {"tri_clk", false},     // three clocks, false paths, a clock reaching only an LFSR
    {"quad_clk", false},    // four clocks in two groups, a Gray-code synchronizer, multicycle and false
    {"ram_dsp", true},      // a multiplier block, a single-port and a dual-port RAM, two clocks
};

fs::path corpus_dir() { return vexel_test::source_dir() / "designs" / "corpus"; }

// The files of a corpus design, as Yosys wrote them for this build tree.
struct CORPUS_FILES
{
    fs::path blif, sdc, settings;
};

// Synthesises the corpus design with Yosys (once per build tree and sources: a later case reads the
// folder an earlier one left, and cases running at the same time each write their own folder
// first and then move it into place). The BLIF declares the hard blocks it uses, so that ABC reads
// them as black boxes. Empty paths, with a test failure, when Yosys fails.
CORPUS_FILES corpus_files(const CORPUS_DESIGN &d)
{
    const std::string name = d.name;
    std::string sources;
    for (const std::string &f : {name + ".v", std::string("primitives.v")})
        sources += vexel_test::read_file(corpus_dir() / f);
    std::ostringstream script;
    if (d.hard_blocks)
        script << "read_verilog -lib primitives.v\n";
    script << "read_verilog " << name << ".v\nsynth -flatten -top " << name
           << "\nabc -lut 6\nopt_clean\ndffunmap\nwrite_blif -blackbox " << name << ".blif\n";
    const std::string key = std::to_string(std::hash<std::string>{}(sources + script.str()));
    const fs::path cache = vexel_test::binary_dir() / "testwork" / "matrix_corpus" / (name + "-" + key);
    CORPUS_FILES files{cache / (name + ".blif"), corpus_dir() / (name + ".sdc"),
                       corpus_dir() / (name + ".settings.tcl")};
    if (fs::exists(files.blif))
        return files;
    const fs::path work = cache.string() + ".tmp" + std::to_string(::getpid());
    fs::remove_all(work);
    fs::create_directories(work);
    for (const std::string &f : {name + ".v", std::string("primitives.v")})
        fs::copy_file(corpus_dir() / f, work / f);
    std::ofstream(work / "synth.ys") << script.str();
    const std::string out =
        vexel_test::run_command("cd '" + work.string() + "' && " + yosys_program() + " -q -s synth.ys");
    if (!fs::exists(work / (name + ".blif"))) {
        ADD_FAILURE() << "yosys wrote no " << name << ".blif:\n" << out;
        return {};
    }
    std::error_code ec;
    fs::rename(work, cache, ec); // another case may have moved its folder into place first
    if (ec)
        fs::remove_all(work);
    return files;
}

// ---------------------------------------------------------------- the commands and modes

enum class KIND { RETIME, FAST_FORWARD, HOLD_PATHS, FIT, TCL };

struct MODE
{
    const char *name;
    KIND kind;
    bool depop = false, retiming_aware = false, early_retime = false;
    const char *ini = nullptr; // an -ini KEY=VALUE that selects the mode
};

const MODE k_modes[] = {
    {"Retime", KIND::RETIME},
    {"RetimeDepop", KIND::RETIME, true},
    {"RetimeRetimingAware", KIND::RETIME, false, true},
    {"RetimeEarly", KIND::RETIME, false, false, true},
    {"RetimeDepopRetimingAware", KIND::RETIME, true, true},
    {"RetimeDepopEarly", KIND::RETIME, true, false, true},
    {"RetimeRetimingAwareEarly", KIND::RETIME, false, true, true},
    {"RetimeDepopRetimingAwareEarly", KIND::RETIME, true, true, true},
    // The early retime on the placed design's estimated timing, the router's retime, and the
    // prediction's two other modes.
    {"RetimeEarlyPostPlacement", KIND::RETIME, false, false, true, "RTM_EARLY_RETIMING_POST_PLACEMENT=on"},
    {"RetimeRouterRetime", KIND::RETIME, false, false, false, "vexel_k_aware_routing=on"},
    {"RetimeRetimingAwareSlackMap", KIND::RETIME, false, true, false, "vexel_racad_mode=slack_map"},
    // The engine's check of its cached has-constraints flags against the host, on designs with
    // false paths, clock groups and multicycle paths.
    {"RetimeNetlistCompare", KIND::RETIME, false, false, false, "RTM_NETLIST_TEST_COMPARE=on"},
    {"FitRetimingAwareBsyn", KIND::FIT, false, true, false, "vexel_racad_mode=bsyn"},
    {"FastForward", KIND::FAST_FORWARD},
    {"FastForwardDepop", KIND::FAST_FORWARD, true},
    {"HoldPaths", KIND::HOLD_PATHS},
    {"HoldPathsDepop", KIND::HOLD_PATHS, true},
    {"Fit", KIND::FIT},
    {"FitDepop", KIND::FIT, true},
    {"FitRetimingAware", KIND::FIT, false, true},
    {"FitEarly", KIND::FIT, false, false, true},
    {"FitDepopRetimingAware", KIND::FIT, true, true},
    {"FitDepopEarly", KIND::FIT, true, false, true},
    {"FitRetimingAwareEarly", KIND::FIT, false, true, true},
    {"FitDepopRetimingAwareEarly", KIND::FIT, true, true, true},
    {"Tcl", KIND::TCL},
    {"TclDepop", KIND::TCL, true},
    {"TclEarly", KIND::TCL, false, false, true},
    {"TclDepopEarly", KIND::TCL, true, false, true},
};

const char *command_of(KIND k)
{
    switch (k) {
    case KIND::RETIME:
        return "retime";
    case KIND::FAST_FORWARD:
        return "fast-forward";
    case KIND::HOLD_PATHS:
        return "hold-paths";
    case KIND::FIT:
        return "fit";
    case KIND::TCL:
        return "tcl";
    }
    return "";
}

// ---------------------------------------------------------------- the cells

struct CELL
{
    size_t design, mode;
    bool settings;
    const char *family, *delays;
};

std::string cell_name(const CELL &c)
{
    return std::string(k_designs[c.design].name) + "_" + k_modes[c.mode].name + "_" +
           (c.settings ? "Settings" : "NoSettings") + "_" + c.family + "_" + c.delays;
}

void PrintTo(const CELL &c, std::ostream *os) { *os << cell_name(c); }

// Every (design, mode, settings) once; the (family, delays) pair turns with the design, so that
// over the five designs every (mode, settings) pair meets all four.
std::vector<CELL> cells()
{
    static const char *const k_pairs[4][2] = {{"fm", "default"}, {"nd", "unit"}, {"nd", "default"}, {"fm", "unit"}};
    std::vector<CELL> all;
    for (size_t d = 0; d < std::size(k_designs); ++d)
        for (size_t m = 0; m < std::size(k_modes); ++m)
            for (const bool s : {false, true}) {
                const size_t p = (d + m + (s ? 2 : 0)) % 4;
                all.push_back({d, m, s, k_pairs[p][0], k_pairs[p][1]});
            }
    return all;
}

// What a cell must end with when it does not succeed: the front end refuses the combination up
// front with one error line holding this text.
const char *expected_refusal(const CELL &c)
{
    const MODE &m = k_modes[c.mode];
    // A plain fit times nothing: it takes no settings (nor constraints) to serve.
    if (m.kind == KIND::FIT && !m.depop && !m.retiming_aware && !m.early_retime && c.settings)
        return "only with --retiming-aware or --depop (or --early-retime)";
    return nullptr;
}

// ---------------------------------------------------------------- running a cell

// The time one run of vexel may take before it counts as hung (the slowest cell takes well under a
// minute on an idle machine).
constexpr int k_run_seconds = 300;

struct RUN
{
    int exit_code = -1; // the exit status; -1 when it ended on a signal
    int signal = 0;     // the signal that ended it
    bool timed_out = false;
    std::string out, err;
};

// Runs vexel with args (each quoted) in dir, stopped after k_run_seconds.
RUN run_vexel(const fs::path &dir, const std::vector<std::string> &args)
{
    std::string cmd = "cd '" + dir.string() + "' && exec timeout -s KILL " + std::to_string(k_run_seconds) + " '" +
                      (vexel_test::binary_dir() / "bin" / "vexel").string() + "'";
    for (const std::string &a : args)
        cmd += " '" + a + "'";
    cmd += " 2> vexel.stderr";
    const vexel_test::CHILD_RUN child = vexel_test::run_shell(cmd);
    RUN r;
    if (child.status == -1) {
        r.err = child.output;
        return r;
    }
    r.out = child.output;
    const int st = child.status;
    r.err = vexel_test::read_file(dir / "vexel.stderr");
    if (WIFSIGNALED(st)) {
        r.signal = WTERMSIG(st);
    } else if (WIFEXITED(st)) {
        // timeout(1) stopped by SIGKILL: 137; a program ended by signal s: 128 + s.
        const int code = WEXITSTATUS(st);
        if (code == 137)
            r.timed_out = true;
        else if (code > 128)
            r.signal = code - 128;
        else
            r.exit_code = code;
    }
    return r;
}

std::vector<std::string> error_lines(const std::string &err)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("vexel: error:", 0) == 0)
            lines.push_back(line);
    return lines;
}

bool mentions_internal_error(const std::string &text)
{
    std::string lower = text;
    for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower.find("internal error") != std::string::npos;
}

// The Tcl script of a cell: the compile, the engine's package commands before and after the
// retime, the retimed design written, the compile closed.
std::string tcl_script(const CELL &c, const CORPUS_FILES &f, const fs::path &written)
{
    const MODE &m = k_modes[c.mode];
    std::ostringstream s;
    s << "package require ::velmora::rtm_internal\n"
      << "puts \"design [vexel_compile {" << f.blif.string() << "} -sdc {" << f.sdc.string() << "}";
    if (c.settings)
        s << " -settings {" << f.settings.string() << "}";
    s << " -family " << c.family << " -delays " << c.delays << (m.depop ? " -depop" : "")
      << (m.early_retime ? " -early_retime" : "") << " -o out]\"\n"
      << "rtm_dump_atom_netlist\n"
      << "rtm_dump_re_clock_trees\n"
      << "rtm_run_beneficial_skew_analysis\n"
      << "rtm_dump_wire_timing_data\n"
      << "puts \"retime [vexel_retime]\"\n"
      << "rtm_dump_wire_timing_data\n"
      << "rtm_dump_hipi_reg_timing_data\n"
      << "vexel_write_blif {" << written.string() << "}\n"
      << "vexel_close\n";
    return s.str();
}

// The command line of a cell (all but the tcl command).
std::vector<std::string> command_line(const CELL &c, const CORPUS_FILES &f, const fs::path &written)
{
    const MODE &m = k_modes[c.mode];
    std::vector<std::string> args = {command_of(m.kind), f.blif.string(), "--family", c.family, "--delays", c.delays,
                                     "--json", "--quiet", "--write-blif", written.string()};
    const bool plain_fit = m.kind == KIND::FIT && !m.depop && !m.retiming_aware && !m.early_retime;
    if (!plain_fit) // a plain fit reads no constraints
        args.insert(args.end(), {"--sdc", f.sdc.string()});
    if (m.kind != KIND::FIT)
        args.insert(args.end(), {"-o", "out"});
    if (c.settings)
        args.insert(args.end(), {"--settings", f.settings.string()});
    if (m.depop)
        args.push_back("--depop");
    if (m.retiming_aware)
        args.push_back("--retiming-aware");
    if (m.early_retime)
        args.push_back("--early-retime");
    if (m.ini)
        args.insert(args.end(), {"-ini", m.ini});
    return args;
}

// The register the settings give ADD_PIPELINING and the stages it allows (empty, 0: none; the
// corpus gives one register each).
std::pair<std::string, int> add_pipelining_assignment(const fs::path &settings)
{
    std::ifstream in(settings);
    const std::string key = "-name ADD_PIPELINING -to {";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(key);
        if (at == std::string::npos)
            continue;
        const size_t b = at + key.size(), e = line.find('}', b);
        return {line.substr(b, e - b), std::atoi(line.c_str() + e + 1)};
    }
    return {"", 0};
}

// A copy of the BLIF `src` as `dst` with `stages` more registers after the register `name` (each a
// copy of it: clock, kind and power-up value): what a retime that added them computes. False when
// the design has no such register.
bool with_added_stages(const fs::path &src, const fs::path &dst, const std::string &name, int stages)
{
    std::ifstream in(src);
    std::ostringstream out;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (w.size() >= 3 && w[0] == ".latch" && w[2] == name) {
            found = true;
            std::string from = name + "~added0";
            w[2] = from;
            for (const std::string &x : w)
                out << x << ' ';
            out << '\n';
            for (int i = 1; i <= stages; ++i) {
                const std::string to = i == stages ? name : name + "~added" + std::to_string(i);
                w[1] = from;
                w[2] = to;
                for (const std::string &x : w)
                    out << x << ' ';
                out << '\n';
                from = to;
            }
            continue;
        }
        out << line << '\n';
    }
    if (found)
        std::ofstream(dst) << out.str();
    return found;
}

// Runs a cell and checks what it must end with; summary receives the JSON summary of a command
// run with --json that succeeded.
void run_cell(const CELL &c, nlohmann::json *summary = nullptr)
{
    const MODE &m = k_modes[c.mode];
    const CORPUS_FILES f = corpus_files(k_designs[c.design]);
    ASSERT_FALSE(f.blif.empty());
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path written = dir / "written.blif";
    std::vector<std::string> args;
    if (m.kind == KIND::TCL) {
        std::ofstream(dir / "script.tcl") << tcl_script(c, f, written);
        args = {"tcl", "script.tcl"};
    } else {
        args = command_line(c, f, written);
    }
    std::string command = "vexel";
    for (const std::string &a : args)
        command += " " + a;
    SCOPED_TRACE(command);
    const RUN r = run_vexel(dir, args);

    // Never a hang, a signal or an internal error.
    ASSERT_FALSE(r.timed_out) << "ran past " << k_run_seconds << " s\n" << r.err;
    ASSERT_EQ(r.signal, 0) << "ended on signal " << r.signal << "\n" << r.err;
    EXPECT_FALSE(mentions_internal_error(r.err)) << r.err;
    EXPECT_FALSE(mentions_internal_error(r.out)) << r.out;

    const std::vector<std::string> errors = error_lines(r.err);
    if (const char *refusal = expected_refusal(c)) {
        // Refused up front: one error line naming what to change, nothing fitted or written.
        EXPECT_NE(r.exit_code, 0) << r.out << r.err;
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_NE(errors[0].find(refusal), std::string::npos) << errors[0];
        EXPECT_FALSE(fs::exists(written));
        return;
    }
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(errors.empty()) << r.err;
    // No corpus design assigns a register a routing-register location: a register the fit puts
    // back into a flip-flop was promised no place, and its run tells of no broken assignment.
    EXPECT_EQ(r.err.find("Error (18752)"), std::string::npos) << r.err;
    if (m.kind == KIND::TCL) {
        EXPECT_NE(r.out.find("design " + std::string(k_designs[c.design].name) + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("retime retimed\n"), std::string::npos) << r.out;
    } else {
        const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out;
        if (m.kind == KIND::RETIME) {
            EXPECT_NE(j["status"], "failed") << r.out;
        } else if (m.kind == KIND::FAST_FORWARD) {
            EXPECT_EQ(j["status"], "completed") << r.out;
        }
        if (summary)
            *summary = j;
    }

    // The written design computes what the design read computes, from reset (the RAM and DSP
    // blocks met through nets named after their pins in both).
    ASSERT_TRUE(fs::exists(written)) << r.err;
    ASSERT_TRUE(vexel_abc::with_named_black_box_pins(f.blif, dir / "read.abc.blif"));
    ASSERT_TRUE(vexel_abc::with_named_black_box_pins(written, dir / "written.abc.blif"));
    std::string proof = vexel_test::abc_prove_sequential(dir / "read.abc.blif", dir / "written.abc.blif");
    // A retime may add up to the stages the settings' ADD_PIPELINING allows: the written design then
    // computes the design read with that many registers after the assigned register.
    if (const auto [name, allowed] = add_pipelining_assignment(f.settings);
        c.settings && !vexel_test::abc_says_equivalent(proof)) {
        for (int stages = 1; stages <= allowed && !vexel_test::abc_says_equivalent(proof); ++stages) {
            const fs::path staged = dir / ("read_" + std::to_string(stages) + ".abc.blif");
            ASSERT_TRUE(with_added_stages(dir / "read.abc.blif", staged, name, stages)) << name;
            proof = vexel_test::abc_prove_sequential(staged, dir / "written.abc.blif");
        }
    }
    EXPECT_TRUE(vexel_test::abc_says_equivalent(proof)) << proof;
}

size_t mode_index(const char *name)
{
    for (size_t m = 0; m < std::size(k_modes); ++m)
        if (std::string(k_modes[m].name) == name)
            return m;
    ADD_FAILURE() << "no mode " << name;
    return 0;
}

class Matrix : public ::testing::TestWithParam<CELL>
{
};

} // namespace

TEST_P(Matrix, Run)
{
    // Every run is a child process of its own: the run of all cases in one process adds nothing.
    VEXEL_LEAVE_TO_PER_CASE_RUNS();
    if (!fs::exists(yosys_program()))
        GTEST_SKIP() << "yosys not installed";
    VEXEL_REQUIRE_ABC();
    run_cell(GetParam());
}

// quad_clk depopulated on ND, without settings (the matrix meets ND there only with them): some
// routing registers find no routing element (their logic blocks' clock muxes carry other clocks)
// and go back to flip-flops. The runs succeed, post no message of a broken location assignment
// (each such register got one), and ABC proves what they write.
TEST(MatrixQuadClkDepop, RegistersBackInFlipFlopsAreNoBrokenAssignment)
{
    VEXEL_LEAVE_TO_PER_CASE_RUNS();
    if (!fs::exists(yosys_program()))
        GTEST_SKIP() << "yosys not installed";
    VEXEL_REQUIRE_ABC();
    int returned = 0;
    for (const char *mode : {"RetimeDepop", "FitDepop"})
        for (const char *delays : {"default", "unit"}) {
            const CELL c{3, mode_index(mode), false, "nd", delays};
            ASSERT_STREQ(k_designs[c.design].name, "quad_clk");
            SCOPED_TRACE(cell_name(c));
            nlohmann::json summary;
            run_cell(c, &summary);
            if (summary.contains("depopulation"))
                returned += summary["depopulation"]["returned_to_logic_blocks"].get<int>();
        }
    // The runs went through the return of registers to flip-flops.
    EXPECT_GT(returned, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Matrix, ::testing::ValuesIn(cells()),
                         [](const ::testing::TestParamInfo<CELL> &i) { return cell_name(i.param); });

// What vexel prints, as a user runs it: every error one line naming one file (with "did you mean"
// for a misspelt SDC command or INI key), the same exit status for the same mistake in every
// command, the constraints' warnings once per run, "no clocks" from every command that times
// nothing, the JSON summary saying what the text says, and the per-clock line naming the clock
// transfer its slack belongs to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A folder with the sample as d.blif (and its constraints as d.sdc when with_sdc).
fs::path sample_folder(bool with_sdc = true)
{
    const fs::path dir = vexel_test::scratch_dir();
    fs::copy_file(vexel_test::source_dir() / "designs" / "sample.blif", dir / "d.blif");
    if (with_sdc)
        fs::copy_file(vexel_test::source_dir() / "designs" / "sample.sdc", dir / "d.sdc");
    return dir;
}

nlohmann::json json_of(const vexel_test::VEXEL_RUN &r)
{
    try {
        return nlohmann::json::parse(r.out);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out << r.err;
        return nlohmann::json::object();
    }
}

struct MESSAGE_CASE
{
    const char *name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files; // written into the folder first
    int exit;
    std::string expect;    // the error line, from its start after "vexel: error: "
    bool whole = false;    // the line is expect exactly
};

} // namespace

TEST(Messages, EveryErrorIsOneLineNamingOneFile)
{
    const std::string misspelt_sdc = "create_clock -name CLK -period 1 [get_ports CLK]\nset_inpt_delay -clock CLK 0 [all_inputs]\n";
    const std::string bad_settings = "set_global_assignment -name NOPE 1\n";
    const std::string verilog = "// a counter\nmodule top(input clk, output reg q);\nalways @(posedge clk) q <= ~q;\nendmodule\n";
    const std::vector<MESSAGE_CASE> cases = {
        // A misspelt SDC command: the SDC's own line, once, with the command meant.
        {"sdc_misspelt_sta", {"sta", "d.blif", "--sdc", "bad.sdc"}, {{"bad.sdc", misspelt_sdc}}, 1,
         "bad.sdc:2: invalid command name \"set_inpt_delay\" (did you mean 'set_input_delay'?)", true},
        {"sdc_misspelt_retime", {"retime", "d.blif", "--sdc", "bad.sdc", "--quiet"}, {{"bad.sdc", misspelt_sdc}}, 1,
         "bad.sdc:2: invalid command name \"set_inpt_delay\" (did you mean 'set_input_delay'?)", true},
        {"sdc_misspelt_beside", {"retime", "d.blif", "--quiet"}, {{"d.sdc", misspelt_sdc}}, 1,
         "d.sdc:2: invalid command name \"set_inpt_delay\" (did you mean 'set_input_delay'?)", true},
        {"sdc_misspelt_depop", {"fit", "d.blif", "--depop", "--sdc", "bad.sdc"}, {{"bad.sdc", misspelt_sdc}}, 1,
         "bad.sdc:2: invalid command name \"set_inpt_delay\" (did you mean 'set_input_delay'?)", true},
        // No line to name: the file alone.
        {"blif_empty", {"info", "empty.blif"}, {{"empty.blif", ""}}, 1, "empty.blif: no .model in the file", true},
        {"tcl_script_missing", {"tcl", "nosuch.tcl"}, {}, 1,
         "nosuch.tcl: cannot read the file: No such file or directory", true},
        // A broken settings file is a broken input in every command.
        {"settings_options", {"options", "--settings", "bad.tcl"}, {{"bad.tcl", bad_settings}}, 1,
         "bad.tcl:1: unknown setting name 'NOPE'"},
        {"settings_retime", {"retime", "d.blif", "--settings", "bad.tcl", "--quiet"}, {{"bad.tcl", bad_settings}}, 1,
         "bad.tcl:1: unknown setting name 'NOPE'"},
        // An option the command does not use.
        {"top_options", {"options", "--top", "x"}, {}, 2, "vexel options does not use --top", true},
        {"top_tcl", {"tcl", "s.tcl", "--top", "x"}, {{"s.tcl", "puts hi\n"}}, 2, "vexel tcl does not use --top", true},
        {"top_report", {"report", "r.rpt", "--top", "x"}, {}, 2, "vexel report does not use --top", true},
        {"flag_with_value", {"retime", "d.blif", "--json=yes"}, {}, 2, "option --json takes no value ('--json=yes')",
         true},
        {"empty_inline_value", {"sta", "d.blif", "--sdc="}, {}, 2, "option --sdc needs a value, not an empty one", true},
        // report prints reports only.
        {"report_of_a_design", {"report", "d.blif"}, {}, 1, "d.blif: not a report"},
        {"report_of_a_text", {"report", "notes.rpt"}, {{"notes.rpt", "some notes\nmore\n"}}, 1, "notes.rpt: not a report"},
        // INI keys: the key meant.
        {"ini_wrong_case", {"options", "-ini", "rtm_flow_retimer_solver=0"}, {}, 2,
         "-ini rtm_flow_retimer_solver: unknown INI key (not an engine option nor a key this build reads) (did you "
         "mean 'RTM_FLOW_RETIMER_SOLVER'?)",
         true},
        {"ini_near_miss", {"retime", "d.blif", "-ini", "RTM_FLOW_RETIMER_SOLVR=0"}, {}, 2,
         "-ini RTM_FLOW_RETIMER_SOLVR: unknown INI key (not an engine option nor a key this build reads) (did you "
         "mean 'RTM_FLOW_RETIMER_SOLVER'?)",
         true},
        {"ini_far_off", {"options", "-ini", "RTM_FOO=1"}, {}, 2,
         "-ini RTM_FOO: unknown INI key (not an engine option nor a key this build reads); 'vexel options --all' "
         "lists the keys",
         true},
        // A Verilog design needs its top module; Verilog under another name is not taken for BLIF.
        {"verilog_named", {"retime", "top.v", "--quiet"}, {{"top.v", verilog}}, 2,
         "a Verilog design needs its top module: --top NAME", true},
        {"verilog_as_blif", {"sta", "top.blif"}, {{"top.blif", verilog}}, 1,
         "top.blif: a Verilog file, not BLIF: name it .v or .sv and give its top module (--top NAME)"},
        {"verilog_options_without_verilog", {"sta", "d.blif", "-D", "W=8"}, {}, 2,
         "-D serves a Verilog design (.v or .sv files), which this run does not have", true},
    };
    for (const MESSAGE_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = sample_folder(false);
        for (const auto &[name, text] : c.files)
            std::ofstream(dir / name) << text;
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, c.args);
        EXPECT_EQ(r.status, c.exit) << r.err;
        std::vector<std::string> errors;
        for (const std::string &l : lines_of(r.err))
            if (l.rfind("vexel: warning: ", 0) != 0 && l.rfind("vexel: ", 0) == 0 && l.find('%') == std::string::npos &&
                l.find("vexel: fitting") != 0)
                errors.push_back(l);
        ASSERT_EQ(errors.size(), 1u) << r.err;
        const std::string prefix = "vexel: error: ";
        ASSERT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
        const std::string text = errors[0].substr(prefix.size());
        if (c.whole)
            EXPECT_EQ(text, c.expect);
        else
            EXPECT_EQ(text.rfind(c.expect, 0), 0u) << text;
        EXPECT_EQ(count_of(r.err, "d.blif: "), c.expect.rfind("d.blif", 0) == 0 ? 1u : 0u) << r.err;
    }
}

TEST(Messages, OptionsTakeTheirValueAfterAnEqualsSign)
{
    const fs::path dir = sample_folder(false);
    std::ofstream(dir / "c.sdc") << "create_clock -name CLK -period 2 [get_ports CLK]\n";
    const vexel_test::VEXEL_RUN spaced = vexel_test::run_vexel_in(dir, {"sta", "d.blif", "--sdc", "c.sdc", "--json"});
    const vexel_test::VEXEL_RUN joined =
        vexel_test::run_vexel_in(dir, {"sta", "d.blif", "--sdc=c.sdc", "--family=nd", "--ini=put_max_threads=1", "--json"});
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(json_of(joined)["sdc"], "c.sdc");
    EXPECT_EQ(json_of(joined)["clocks"][0]["period_ps"], 2000);
    EXPECT_EQ(json_of(spaced)["clocks"][0]["period_ps"], 2000);
}

TEST(Messages, UnknownKeysInTheIniFileWarnWithTheKeyMeant)
{
    const fs::path dir = sample_folder(false);
    std::ofstream(dir / "vexel.ini") << "rtm_flow_retimer_solver=0\n";
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, {"options"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vexel: warning: vexel.ini:1: unknown INI key 'rtm_flow_retimer_solver' (ignored) (did you "
                         "mean 'RTM_FLOW_RETIMER_SOLVER'?)"),
              std::string::npos)
        << r.err;
}

// The keys an unknown key is pointed to: every engine option with its value and default, and the
// host's own keys; an unknown key in vexel.ini with no key near points there too.
TEST(Messages, OptionsAllListsEveryKey)
{
    const fs::path dir = sample_folder(false);
    const vexel_test::VEXEL_RUN all = vexel_test::run_vexel_in(dir, {"options", "--all", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    const nlohmann::json j = json_of(all);
    EXPECT_EQ(j["options"].size(), j["registered"].get<size_t>());
    // Every key once.
    std::multiset<std::string> names;
    for (const auto &o : j["options"])
        names.insert(o["name"].get<std::string>());
    for (const auto &k : j["host_keys"])
        names.insert(k["name"].get<std::string>());
    for (const std::string &name : names)
        EXPECT_EQ(names.count(name), 1u) << name;
    for (const char *key : {"RTM_FLOW_RETIMER_SOLVER", "msg_debug", "rtm_setup_models", "put_max_threads"})
        EXPECT_EQ(names.count(key), 1u) << key;
    const vexel_test::VEXEL_RUN text = vexel_test::run_vexel_in(dir, {"options", "--all", "-ini", "RTM_FLOW_RETIMER_SOLVER=0"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\n  RTM_FLOW_RETIMER_SOLVER = 0 (default "), std::string::npos) << text.out;

    std::ofstream(dir / "vexel.ini") << "RTM_FOO=1\n";
    const vexel_test::VEXEL_RUN warned = vexel_test::run_vexel_in(dir, {"options"});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err, "vexel: warning: vexel.ini:1: unknown INI key 'RTM_FOO' (ignored); 'vexel options --all' lists "
                          "the keys\n");
}

// The engine's warnings about an ADD_PIPELINING assignment are the settings file's: one line at
// the assignment's line, once per run in every command that retimes.
TEST(Messages, SettingsWarningsOncePerRunAtTheirLine)
{
    const fs::path dir = sample_folder();
    std::ofstream(dir / "off.tcl") << "set_instance_assignment -name DONT_TOUCH -to y ON\n"
                                      "set_instance_assignment -name ADD_PIPELINING -to y 2\n";
    std::ofstream(dir / "loose.tcl") << "set_global_assignment -name ENABLE_ADD_PIPELINING ON\n"
                                        "set_instance_assignment -name ADD_PIPELINING -to y 2\n";
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"off.tcl", "vexel: warning: off.tcl:2: ADD_PIPELINING on 1 register(s) (y) is ignored: add_pipelining is off "
                    "(set_global_assignment -name ENABLE_ADD_PIPELINING ON turns it on)\n"},
        {"loose.tcl", "vexel: warning: loose.tcl:2: ADD_PIPELINING on y (group add_pipelining_group) adds no pipeline "
                      "stages: the register needs both DONT_TOUCH and PRESERVE_REGISTER set to ON\n"}};
    const std::vector<std::vector<std::string>> commands = {
        {"retime", "d.blif", "--quiet"},
        {"retime", "d.blif", "--quiet", "--depop", "--retiming-aware"},
        {"fast-forward", "d.blif", "--quiet"},
        {"hold-paths", "d.blif", "--quiet"},
    };
    for (const auto &[file, line] : settings)
        for (std::vector<std::string> args : commands) {
            args.insert(args.end(), {"--settings", file});
            std::string name;
            for (const std::string &a : args)
                name += a + " ";
            SCOPED_TRACE(name);
            const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(count_of(r.err, line), 1u) << r.err;
            EXPECT_EQ(count_of(r.out + r.err, "ADD_PIPELINING on "), 1u) << r.out << r.err;
        }
}

// sta shows every clock's worst setup path: its own, else the worst that reaches its registers
// from another clock, else why there is none; never a header with nothing under it.
TEST(Messages, StaShowsAPathOrWhyNoneForEveryClock)
{
    const fs::path dir = vexel_test::scratch_dir();
    // A's register feeds B's through an inverter: A has no path that ends at its registers, B
    // none of its own.
    std::ofstream(dir / "x.blif") << ".model x\n.inputs ca cb d\n.outputs q\n.latch d r1 re ca 0\n"
                                     ".latch n1 r2 re cb 0\n.names r1 n1\n0 1\n.names r2 q\n1 1\n.end\n";
    std::ofstream(dir / "x.sdc") << "create_clock -name A -period 1 [get_ports ca]\n"
                                    "create_clock -name B -period 1 [get_ports cb]\n";
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, {"sta", "x.blif", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nWorst setup path of clock A: none (no timed path ends at a register of A)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nWorst setup path of clock B: none of its own (no timed path from B to B); the worst that "
                         "ends at its registers, from A:\nPath #1: Setup slack is "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  Launch clock : A\n  Latch clock  : B\n"), std::string::npos) << r.out;
}

// Every command that reads the constraints prints each of their warnings once, however many
// times the run reads them (each fit, the retime).
TEST(Messages, ConstraintWarningsOncePerRun)
{
    const fs::path dir = sample_folder(false);
    std::ofstream(dir / "w.sdc") << "create_clock -name CLK -period 1 [get_ports CLK]\n"
                                    "set_false_path -from [get_ports nosuch]\n";
    const std::vector<std::vector<std::string>> commands = {
        {"sta", "d.blif", "--sdc", "w.sdc"},
        {"retime", "d.blif", "--sdc", "w.sdc", "--quiet"},
        {"retime", "d.blif", "--sdc", "w.sdc", "--quiet", "--depop", "--retiming-aware"},
        {"fit", "d.blif", "--sdc", "w.sdc", "--depop"},
        {"fit", "d.blif", "--sdc", "w.sdc", "--early-retime"},
        {"fit", "d.blif", "--sdc", "w.sdc", "--retiming-aware"},
        {"fast-forward", "d.blif", "--sdc", "w.sdc", "--quiet"},
        {"hold-paths", "d.blif", "--sdc", "w.sdc", "--quiet"},
    };
    for (const auto &args : commands) {
        std::string name;
        for (const std::string &a : args)
            name += a + " ";
        SCOPED_TRACE(name);
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_of(r.err, "vexel: warning: w.sdc:2: "), 1u) << r.err;
    }
}

// Without a clock that times anything every command says so, in the text and the JSON.
TEST(Messages, NoClocksFromEveryCommandThatTimesNothing)
{
    const fs::path dir = sample_folder(false);
    std::ofstream(dir / "nowhere.sdc") << "create_clock -name CLK -period 1 [get_ports -quiet nosuch]\n";
    struct CASE
    {
        std::vector<std::string> constraints;
        std::string outcome;
    };
    const std::vector<CASE> cases = {
        {{}, "no clocks: d.sdc or --sdc"},
        {{"--sdc", "nowhere.sdc"}, "no clocks: nowhere.sdc gives no clock a timed path"},
    };
    for (const CASE &c : cases)
        for (const char *command : {"sta", "retime", "fast-forward", "hold-paths"}) {
            SCOPED_TRACE(std::string(command) + " " + (c.constraints.empty() ? "" : c.constraints[1]));
            std::vector<std::string> args = {command, "d.blif", "--quiet"};
            args.insert(args.end(), c.constraints.begin(), c.constraints.end());
            const vexel_test::VEXEL_RUN text = vexel_test::run_vexel_in(dir, args);
            EXPECT_EQ(text.status, 0) << text.err;
            const std::string expect = c.constraints.empty() ? "no clocks: add d.sdc or --sdc" : c.outcome;
            EXPECT_NE(text.out.find(expect), std::string::npos) << text.out;
            EXPECT_EQ(text.out.find("unbounded"), std::string::npos) << text.out;
            EXPECT_EQ(text.out.find("failing hold"), std::string::npos) << text.out;
            EXPECT_EQ(text.out.find("before retiming:"), std::string::npos) << text.out;
            if (std::string(command) == "sta")
                continue;
            args.push_back("--json");
            const vexel_test::VEXEL_RUN json = vexel_test::run_vexel_in(dir, args);
            EXPECT_EQ(json.status, 0) << json.err;
            const nlohmann::json j = json_of(json);
            EXPECT_EQ(j["status"], "no clocks");
            EXPECT_EQ(j.value("outcome", std::string()).rfind(expect, 0), 0u) << j.dump(2);
        }
}

// The JSON summary carries what the text shows: the status of the outcome, the slacks before and
// after, the output folder and the written files; "sdc" is null without constraints in every
// command.
TEST(Messages, RetimeJsonSaysWhatTheTextSays)
{
    const fs::path dir = sample_folder();
    const std::vector<std::string> args = {"retime", "d.blif", "--quiet", "-o", "out", "--write-blif", "w.blif"};
    const vexel_test::VEXEL_RUN text = vexel_test::run_vexel_in(dir, args);
    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    const vexel_test::VEXEL_RUN json = vexel_test::run_vexel_in(dir, json_args);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = json_of(json);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text.out, m, std::regex("  retime: ([a-z ]+)")));
    EXPECT_EQ(j["status"], m[1].str());
    EXPECT_EQ(j["status"], "retimed");
    EXPECT_EQ(j["sdc"], "d.sdc");
    EXPECT_EQ(j["output_dir"], "out");
    EXPECT_EQ(j["stage_report"], "out/d.fit.rpt");
    EXPECT_TRUE(fs::exists(dir / "out" / "d.fit.rpt"));
    EXPECT_EQ(j["wrote_blif"], "w.blif");
    ASSERT_TRUE(std::regex_search(text.out, m, std::regex("hold slack (-?[0-9.]+) -> (-?[0-9.]+) ns")));
    const nlohmann::json &clock = j["clocks"][0];
    EXPECT_NEAR(clock["hold_slack_before_ps"].get<int>(), std::stod(m[1]) * 1000, 0.5);
    EXPECT_NEAR(clock["hold_slack_after_ps"].get<int>(), std::stod(m[2]) * 1000, 0.5);
    EXPECT_TRUE(clock["setup_slack_before_from"].is_null());

    // Nothing can move with every register kept: the status says so.
    std::ofstream(dir / "keep.tcl") << "foreach r {ra rb rc rd rin p1 y z} {\n"
                                       "  set_instance_assignment -name DONT_TOUCH -to $r ON\n}\n";
    const vexel_test::VEXEL_RUN kept =
        vexel_test::run_vexel_in(dir, {"retime", "d.blif", "--quiet", "--settings", "keep.tcl", "--json"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    const nlohmann::json k = json_of(kept);
    EXPECT_EQ(k["status"], "nothing moved") << k["outcome"];
    EXPECT_EQ(k["outcome"].get<std::string>().rfind("nothing moved: ", 0), 0u);
    EXPECT_TRUE(k["wrote_blif"].is_null());

    fs::remove(dir / "d.sdc");
    for (const char *command : {"fit", "sta", "retime", "fast-forward", "hold-paths"}) {
        SCOPED_TRACE(command);
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, {command, "d.blif", "--quiet", "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(json_of(r)["sdc"].is_null()) << r.out;
    }
}

// Unit delays: wherever the figures are printed, what a unit is.
TEST(Messages, UnitDelaysSayWhatAUnitIs)
{
    const fs::path dir = sample_folder();
    const std::vector<std::vector<std::string>> commands = {
        {"sta"}, {"retime"}, {"fast-forward"}, {"fit", "--retiming-aware", "--sdc", "d.sdc"}};
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0]);
        args.insert(args.begin() + 1, {"d.blif", "--quiet", "--delays", "unit"});
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("delays: unit (1 ns is one LUT level)"), std::string::npos) << r.out;
    }
}

// The retime's progress: the percentage only moves forward and is not printed again unchanged;
// an iteration whose state is not a legal result says so.
TEST(Messages, RetimeProgressLines)
{
    const fs::path dir = sample_folder();
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, {"retime", "d.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    int last = -1, iterations = 0, caveats = 0;
    for (const std::string &l : lines_of(r.err)) {
        std::smatch m;
        if (std::regex_match(l, m, std::regex("vexel: retiming: ([0-9]+)%"))) {
            EXPECT_GT(std::stoi(m[1]), last) << r.err;
            last = std::stoi(m[1]);
        }
        if (l.rfind("vexel: retiming iteration ", 0) == 0) {
            ++iterations;
            caveats += l.find("; not legal yet: ") != std::string::npos ||
                       l.find("; not a result yet: ") != std::string::npos;
        }
    }
    EXPECT_GT(iterations, 1) << r.err;
    // The sample's first iterations fail hold (README), and the last is the result.
    EXPECT_GE(caveats, 1) << r.err;
    EXPECT_LT(caveats, iterations) << r.err;
}

// A clock whose worst path comes from another clock names that transfer; the Fmax is of its own
// paths. quad_clk of the corpus, made BLIF as README says: c1's worst paths come from c0.
TEST(Messages, PerClockSlackNamesItsTransfer)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    ASSERT_FALSE(vexel_test::quad_clk_blif(dir).empty());
    // Without the corpus's settings file, which vexel sta does not read: both commands time the
    // same fit, and the point here is the lines.
    const std::vector<std::string> args = {"quad_clk.blif", "--family", "nd", "--quiet"};
    auto run = [&](const char *command, bool json) {
        std::vector<std::string> a = {command};
        a.insert(a.end(), args.begin(), args.end());
        if (json)
            a.push_back("--json");
        return vexel_test::run_vexel_in(dir, a);
    };
    const vexel_test::VEXEL_RUN sta = run("sta", true), sta_text = run("sta", false);
    const vexel_test::VEXEL_RUN retime = run("retime", true), retime_text = run("retime", false);
    ASSERT_EQ(sta.status, 0) << sta.err;
    ASSERT_EQ(retime.status, 0) << retime.err;
    const nlohmann::json s = json_of(sta), t = json_of(retime);
    std::set<std::string> crossed;
    for (size_t i = 0; i < s["clocks"].size(); ++i) {
        const nlohmann::json &c = s["clocks"][i];
        const std::string name = c["name"];
        SCOPED_TRACE(name);
        // The timing before the retime is the fit's: sta's analysis of the same fit.
        EXPECT_EQ(c["setup_slack_from"], t["clocks"][i]["setup_slack_before_from"]);
        EXPECT_EQ(c["setup_slack_ps"], t["clocks"][i]["setup_slack_before_ps"]);
        if (c["setup_slack_from"].is_null())
            continue;
        crossed.insert(name);
        const std::string from = c["setup_slack_from"];
        std::smatch m;
        ASSERT_TRUE(std::regex_search(sta_text.out, m, std::regex("clock " + name + " .*\n"))) << sta_text.out;
        EXPECT_NE(m.str().find(" ns (from " + from + ")"), std::string::npos) << m.str();
        ASSERT_TRUE(std::regex_search(retime_text.out, m, std::regex("clock " + name + " .*\n"))) << retime_text.out;
        EXPECT_NE(m.str().find(" (from " + from + ") -> "), std::string::npos) << m.str();
    }
    EXPECT_EQ(crossed, std::set<std::string>{"c1"}) << sta_text.out;
    // Each clock's worst path of its own follows its header.
    for (const auto &c : s["clocks"])
        EXPECT_NE(sta_text.out.find("\nWorst setup path of clock " + c["name"].get<std::string>() + ":\nPath #1: "),
                  std::string::npos)
            << sta_text.out;
}

// What a vexel run leaves on disk, each case a run of the program as a user types it: a run that
// fails (a misspelt design, a broken design, constraints or settings file, a fit that fails, a
// final move that fails part-way, a write that fails at any point) or is ended by a signal (at
// many points of its run) leaves the earlier results of the folder exactly as they were, with no
// folder or temporary file of its own and no empty output directory; a run never writes over a
// file it reads or writes, by any name (links, hard links), nor over a user's file in its output
// folder, and writes only regular files; one run at a time writes into an output folder; links and
// spaces in its paths work; folders it cannot write and names too long stop it before any work;
// the history a compile keeps (the reset cycles of the previous compile) belongs to the design
// file that wrote it, not to another design of the same file name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;

namespace {

// Every file and folder under dir (relative path -> content), but the stderr capture of
// run_vexel_in.
std::map<std::string, std::string> tree_of(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(dir).string();
        if (it->is_directory(ec))
            files[name + "/"] = "";
        else if (name != "vexel.stderr")
            files[name] = vexel_test::read_file(it->path());
    }
    return files;
}

void write_text(const fs::path &file, const std::string &text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

const fs::path k_sample = vexel_test::source_dir() / "designs" / "sample.blif";
const fs::path k_sample_sdc = vexel_test::source_dir() / "designs" / "sample.sdc";

// The sample and its constraints copied into dir/sub.
fs::path sample_in(const fs::path &dir, const std::string &sub, const std::string &stem = "sample")
{
    fs::create_directories(dir / sub);
    fs::copy_file(k_sample, dir / sub / (stem + ".blif"));
    fs::copy_file(k_sample_sdc, dir / sub / (stem + ".sdc"));
    return dir / sub / (stem + ".blif");
}

// A design large enough that its run lasts a while: chains of XOR LUTs, a register after every
// fourth, on one clock.
std::string long_running_design(int chains, int stages)
{
    std::string s = ".model big\n.inputs CLK";
    for (int c = 0; c < chains; ++c)
        s += " i" + std::to_string(c);
    s += "\n.outputs";
    for (int c = 0; c < chains; ++c)
        s += " o" + std::to_string(c);
    s += "\n";
    for (int c = 0; c < chains; ++c) {
        const std::string chain = "c" + std::to_string(c) + "_";
        std::string prev = "i" + std::to_string(c);
        const std::string other = "i" + std::to_string((c + 1) % chains);
        for (int k = 0; k < stages; ++k) {
            const std::string n = chain + std::to_string(k);
            s += ".names " + prev + " " + other + " " + n + "\n01 1\n10 1\n";
            prev = n;
            if (k % 4 == 3) {
                s += ".latch " + n + " " + n + "_q re CLK 3\n";
                prev = n + "_q";
            }
        }
        s += ".names " + prev + " o" + std::to_string(c) + "\n1 1\n";
    }
    return s + ".end\n";
}

// `vexel retime big.blif --write-blif earlier.blif` started in dir as a child process, its errors
// into err_file; the child's pid.
pid_t start_retime(const fs::path &dir, const fs::path &err_file)
{
    const std::string exe = (vexel_test::binary_dir() / "bin" / "vexel").string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        const int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int o = open("/dev/null", O_WRONLY);
        dup2(e, 2);
        dup2(o, 1);
        execl(exe.c_str(), exe.c_str(), "retime", "big.blif", "--write-blif", "earlier.blif", nullptr);
        _exit(127);
    }
    return pid;
}

} // namespace

// A good retime, then runs that fail on their input: each stops before the fit, with the folder's
// earlier results (reports, the stored compile, the timing script and its project file) as they
// were, and none leaves an output directory it made.
TEST(NothingLost, RunsThatFailOnTheirInputLeaveTheEarlierResults)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, ".");
    const auto good = run_vexel_in(dir, {"retime", "sample.blif", "--quiet", "-ini",
                                         "RTM_REPORT_GENERATE_REPORT_TIMING_TCL=on"});
    ASSERT_EQ(good.status, 0) << good.err;
    const auto before = tree_of(dir / "vexel_out");
    ASSERT_TRUE(before.count("sample.fit.rpt") && before.count("retime_cc_report_timing.tcl") &&
                before.count("sample.zpf") && before.count("db/sample.generic_rtm.pdb"))
        << good.err;
    for (const auto &[name, text] : before)
        EXPECT_EQ(name.find(".vexel-run-"), std::string::npos) << name;

    write_text(dir / "broken" / "sample.blif", ".model sample\n.inputs a\n.outputs y\n.names a y\n1 1\n.frobnicate\n.end\n");
    write_text(dir / "misspelt.sdc", "create_clock -name CLK -period 1 [get_ports CLK]\nset_inpt_delay -clock CLK 0 [all_inputs]\n");
    write_text(dir / "badsyntax.sdc", "create_clock -name CLK -period 1 [get_ports CLK\n");
    write_text(dir / "bad.settings.tcl", "set_global_assignment -name\n");
    write_text(dir / "unreadable" / "sample.blif", vexel_test::read_file(k_sample));
    fs::create_symlink(dir / "nowhere.sdc", dir / "unreadable" / "sample.sdc");
    write_text(dir / "pads.blif", [] {
        std::string s = ".model big\n.inputs";
        for (int i = 0; i < 20000; ++i)
            s += " i" + std::to_string(i);
        return s + "\n.outputs y\n.names i0 i1 y\n11 1\n.end\n";
    }());
    struct CASE
    {
        std::vector<std::string> args;
        std::string error; // in the one error line
        bool before_fit = true;
    };
    const std::vector<CASE> cases = {
        {{"retime", "sampel.blif"}, "sampel.blif: cannot read the file"},
        {{"hold-paths", "nosuch.blif"}, "nosuch.blif: cannot read the file"},
        {{"fast-forward", "nosuch.blif"}, "nosuch.blif: cannot read the file"},
        {{"retime", "broken/sample.blif"}, "broken/sample.blif:6:"},
        {{"retime", "sample.blif", "--sdc", "misspelt.sdc"}, "misspelt.sdc:2:"},
        {{"retime", "sample.blif", "--sdc", "badsyntax.sdc"}, "badsyntax.sdc:"},
        {{"hold-paths", "sample.blif", "--sdc", "misspelt.sdc"}, "misspelt.sdc:2:"},
        {{"sta", "sample.blif", "--sdc", "misspelt.sdc"}, "misspelt.sdc:2:"},
        {{"retime", "unreadable/sample.blif"}, "unreadable/sample.sdc: cannot read the file"},
        {{"retime", "sample.blif", "--settings", "bad.settings.tcl"}, "bad.settings.tcl:1:"},
        {{"retime", "pads.blif"}, "the design is too large", false},
    };
    for (const CASE &c : cases) {
        for (const std::string out : {"vexel_out", "fresh_out"}) {
            std::vector<std::string> args = c.args;
            if (args[0] != "sta") // which writes no folder
                args.insert(args.end(), {"-o", out});
            const auto r = run_vexel_in(dir, args);
            const std::string what = args[0] + " " + args[1] + (args.size() > 3 ? " " + args[3] : std::string());
            EXPECT_NE(r.status, 0) << what;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << what << "\n" << r.err;
            if (c.before_fit) {
                EXPECT_EQ(r.err.find("fitting the design"), std::string::npos) << what << "\n" << r.err;
                EXPECT_EQ(r.err.find("placement"), std::string::npos) << what << "\n" << r.err;
            }
            EXPECT_EQ(tree_of(dir / "vexel_out"), before) << what << "\n" << r.err;
            EXPECT_FALSE(fs::exists(dir / "fresh_out")) << what;
        }
    }
    // A good run into a fresh folder leaves only its results there.
    const auto fresh = run_vexel_in(dir, {"retime", "sample.blif", "--quiet", "-o", "fresh_out"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    for (const auto &[name, text] : tree_of(dir / "fresh_out"))
        EXPECT_EQ(name.find(".vexel-run-"), std::string::npos) << name;
    EXPECT_TRUE(fs::exists(dir / "fresh_out" / "sample.fit.rpt"));
}

// vexel hold-paths writes its four logs into the working directory: a run that fails, before the
// work or after it, leaves the earlier logs as they were.
TEST(NothingLost, HoldLogsOfAnEarlierRunStay)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, ".");
    const auto good = run_vexel_in(dir, {"hold-paths", "sample.blif", "--quiet"});
    ASSERT_EQ(good.status, 0) << good.err;
    std::map<std::string, std::string> logs;
    for (const char *log : {"hold_violating_paths.log", "hold_satisfying_paths.log", "hold_violating_paths_verbose.log",
                            "hold_satisfying_paths_verbose.log"})
        logs[log] = vexel_test::read_file(dir / log);
    ASSERT_FALSE(logs["hold_satisfying_paths.log"].empty());
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"hold-paths", "nosuch.blif"}, {"hold-paths", "sample.blif", "--sdc", "nosuch.sdc"}}) {
        const auto r = run_vexel_in(dir, args);
        EXPECT_NE(r.status, 0);
        for (const auto &[log, text] : logs)
            EXPECT_EQ(vexel_test::read_file(dir / log), text) << log << " after " << args[1];
    }
}

// --write-blif naming an input of the run is refused before any work, the input untouched.
TEST(NothingLost, NoOutputOverwritesAnInput)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, ".");
    write_text(dir / "settings.tcl", "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE ON\n");
    const auto inputs = tree_of(dir);
    for (const std::vector<std::string> &args : {
             std::vector<std::string>{"retime", "sample.blif", "--write-blif", "sample.blif"},
             {"retime", "sample.blif", "--write-blif", "./sample.sdc"},
             {"retime", "sample.blif", "--settings", "settings.tcl", "--write-blif", "settings.tcl"},
             {"fast-forward", "sample.blif", "--write-blif", "./sample.blif"},
             {"fit", "sample.blif", "--write-blif", "sample.blif"},
         }) {
        const auto r = run_vexel_in(dir, args);
        EXPECT_EQ(r.status, 1) << args[0] << " " << args.back();
        EXPECT_NE(r.err.find("--write-blif names"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("fitting the design"), std::string::npos) << r.err;
        EXPECT_EQ(tree_of(dir), inputs) << args[0] << " " << args.back();
    }
    // Into the output directory the run makes, the file arrives with the reports.
    const auto r = run_vexel_in(dir, {"retime", "sample.blif", "--quiet", "-o", "made", "--write-blif", "made/r.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vexel_test::latches_in(dir / "made" / "r.blif"), 6);
}

// Two designs that share a file name, retimed into one output folder: each compile's previous
// compile is its own design's, never the other's.
TEST(NothingLost, HistoryBelongsToItsDesign)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, "v1", "design");
    sample_in(dir, "v2", "design");
    auto previous = [&](const std::string &design) {
        const auto r = run_vexel_in(dir, {"retime", design, "--json", "--quiet", "-o", "out"});
        EXPECT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        EXPECT_FALSE(j["reset_sequence"]["stored"].empty()) << design;
        return j["reset_sequence"]["previous_compile"];
    };
    EXPECT_TRUE(previous("v1/design.blif").empty());
    EXPECT_TRUE(previous("v2/design.blif").empty()) << "v2 read v1's history";
    EXPECT_FALSE(previous("v2/design.blif").empty()) << "v2 lost its own history";
    EXPECT_TRUE(previous("v1/design.blif").empty()) << "v1 read v2's history";
    EXPECT_EQ(vexel_test::read_file(dir / "out" / "db" / "design.vexel_design"),
              fs::weakly_canonical(dir / "v1" / "design.blif").string() + "\n");
}

// Ctrl-C (SIGINT) or SIGTERM in the middle of a retime: one line says so, the exit status is
// 128 + the signal, and the folder holds the earlier results as they were, nothing of this run.
TEST(NothingLost, InterruptLeavesTheEarlierResults)
{
    const fs::path dir = vexel_test::scratch_dir();
    write_text(dir / "big.blif", long_running_design(120, 48));
    write_text(dir / "big.sdc", "create_clock -name CLK -period 1 [get_ports CLK]\n");
    // What an earlier run left (stand-ins with the names a run writes).
    write_text(dir / "vexel_out" / "big.fit.rpt", "earlier stage report\n");
    write_text(dir / "vexel_out" / "big.rtm.rpt", "earlier retimer report\n");
    write_text(dir / "vexel_out" / "db" / "big.generic_rtm.pdb", "earlier database\n");
    write_text(dir / "earlier.blif", "earlier netlist\n");
    const auto before = tree_of(dir);
    for (const int sig : {SIGINT, SIGTERM}) {
        const fs::path err_file = dir.parent_path() / (dir.filename().string() + ".err");
        // The last signal's run wrote the same file: gone, it cannot pass for this run's start.
        fs::remove(err_file);
        const pid_t pid = start_retime(dir, err_file);
        ASSERT_GT(pid, 0);
        // Interrupted once the run is under way (its files begun, the fit started).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool started = false;
        while (!started && std::chrono::steady_clock::now() < give_up) {
            started = vexel_test::read_file(err_file).find("fitting the design") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(started) << vexel_test::read_file(err_file);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        const std::string err = vexel_test::read_file(err_file);
        const size_t last = err.rfind("vexel: interrupted");
        ASSERT_NE(last, std::string::npos) << err;
        EXPECT_EQ(err.find('\n', last), err.size() - 1) << err; // one line, the last
        EXPECT_EQ(tree_of(dir), before) << err;
    }
}

namespace {

// Whether the cases that need a mount of their own (a full file system, a read-only folder) can
// run here: as root with mount namespaces.
bool can_mount()
{
    return geteuid() == 0 && vexel_test::run_shell("unshare -m true 2>/dev/null").status == 0;
}

// A shell word for text.
std::string quoted(const std::string &text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string vexel_words(const std::vector<std::string> &args)
{
    std::string cmd = quoted((vexel_test::binary_dir() / "bin" / "vexel").string());
    for (const std::string &a : args)
        cmd += " " + quoted(a);
    return cmd;
}

// Every path under dir that a run left behind: its hidden folder, a temporary file of an output.
std::vector<std::string> traces_in(const fs::path &dir)
{
    std::vector<std::string> traces;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".vexel-run-") != std::string::npos || name.find(".vexel-old-") != std::string::npos ||
            name.find(".vexel-tmp-") != std::string::npos || (name[0] == '.' && name.size() > 4 &&
                                                               name.compare(name.size() - 4, 4, ".tmp") == 0))
            traces.push_back(it->path().string());
    }
    return traces;
}

// The number of lines of text.
size_t lines_of(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

} // namespace

// --write-blif naming any file a run reads or writes is refused by its real path before any work,
// in one line, and every file stays as it was: the working folder's vexel.ini, a file the
// constraints or the settings file sources, the run's own stage report, its stored compile, the
// engine's modification file, a link to the design, a second (hard) name of the constraints, a
// hold-path log; a constraints file that is a report the run writes is refused alike.
TEST(NothingLost, NoOutputLandsOnAFileTheRunReadsOrWrites)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, ".");
    write_text(dir / "clocks.sdc", "create_clock -name CLK -period 1 [get_ports CLK]\n");
    write_text(dir / "sourcing.sdc", "source clocks.sdc\n");
    write_text(dir / "common.tcl", "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE ON\n");
    write_text(dir / "settings.tcl", "source common.tcl\n");
    write_text(dir / "vexel.ini", "put_max_threads=2\n");
    const auto good = run_vexel_in(dir, {"retime", "sample.blif", "--quiet"});
    ASSERT_EQ(good.status, 0) << good.err;
    write_text(dir / "vexel_out" / "rtm_mod_file", "\n");
    fs::create_symlink("sample.blif", dir / "design_link.blif");
    fs::create_hard_link(dir / "sample.sdc", dir / "second_name.sdc");
    const auto before = tree_of(dir);
    ASSERT_TRUE(before.count("vexel_out/db/sample.generic_rtm.pdb") && before.count("vexel_out/sample.fit.rpt"));
    struct CASE
    {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<CASE> cases = {
        {{"retime", "sample.blif", "--write-blif", "vexel.ini"}, "names the INI file"},
        {{"sta", "sample.blif", "--write-blif", "./vexel.ini"}, "names the INI file"},
        {{"retime", "sample.blif", "--sdc", "sourcing.sdc", "--write-blif", "clocks.sdc"}, "sources"},
        {{"sta", "sample.blif", "--sdc", "sourcing.sdc", "--write-blif", "clocks.sdc"}, "sources"},
        {{"retime", "sample.blif", "--settings", "settings.tcl", "--write-blif", "common.tcl"}, "sources"},
        {{"fast-forward", "sample.blif", "--settings", "settings.tcl", "--write-blif", "./common.tcl"}, "sources"},
        {{"retime", "sample.blif", "--write-blif", "vexel_out/sample.fit.rpt"}, "names the stage report"},
        {{"hold-paths", "sample.blif", "--write-blif", "vexel_out/sample.fit.json"}, "names the stage report"},
        {{"retime", "sample.blif", "--write-blif", "vexel_out/db/sample.generic_rtm.pdb"}, "names the stored compile"},
        {{"retime", "sample.blif", "--write-blif", "vexel_out/db/sample.vexel_design"}, "names the stored compile"},
        {{"retime", "sample.blif", "--write-blif", "vexel_out/rtm_mod_file"}, "modification file"},
        {{"retime", "sample.blif", "--write-blif", "vexel_out/db"}, "vexel_out/db: cannot write the file: Is a directory"},
        {{"retime", "sample.blif", "--write-blif", "design_link.blif"}, "names the design"},
        {{"retime", "design_link.blif", "--write-blif", "sample.blif"}, "names the design"},
        {{"retime", "sample.blif", "--write-blif", "second_name.sdc"}, "names the constraints file"},
        {{"hold-paths", "sample.blif", "--write-blif", "hold_violating_paths.log"}, "hold_violating_paths.log"},
        {{"retime", "sample.blif", "--sdc", "vexel_out/sample.fit.rpt"}, "is the stage report it writes"},
    };
    for (const CASE &c : cases) {
        const auto r = run_vexel_in(dir, c.args);
        const std::string what = c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << what << "\n" << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << what << "\n" << r.err;
        EXPECT_EQ(tree_of(dir), before) << what << "\n" << r.err;
    }
}

// Links and spaces in every path a run takes and writes: the design, its constraints, the
// settings and the output folder are links in folders with spaces, --write-blif is a link to a
// user's file (written through, the link kept), and the timing script the run generates in the
// output folder runs there.
TEST(NothingLost, LinksAndSpacesInEveryPath)
{
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path real = sample_in(dir, "real designs", "my sample");
    write_text(dir / "real designs" / "my settings.tcl", "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE ON\n");
    fs::create_directories(dir / "work dir");
    fs::create_symlink(real, dir / "work dir" / "the design.blif");
    fs::create_symlink(dir / "real designs" / "my sample.sdc", dir / "work dir" / "the design.sdc");
    fs::create_symlink(dir / "real designs" / "my settings.tcl", dir / "work dir" / "the settings.tcl");
    fs::create_directories(dir / "real out");
    fs::create_symlink(dir / "real out", dir / "work dir" / "out link");
    write_text(dir / "kept files" / "users netlist.blif", "earlier netlist\n");
    fs::create_symlink(dir / "kept files" / "users netlist.blif", dir / "work dir" / "written link.blif");
    const std::vector<std::string> args = {"retime", "the design.blif", "--settings", "the settings.tcl", "-o", "out link",
                                           "--write-blif", "written link.blif", "--quiet", "-ini",
                                           "RTM_REPORT_GENERATE_REPORT_TIMING_TCL=on"};
    const auto r = run_vexel_in(dir / "work dir", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("constraints: the design.sdc"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / "work dir" / "written link.blif"));
    EXPECT_EQ(vexel_test::latches_in(dir / "kept files" / "users netlist.blif"), 6);
    EXPECT_TRUE(fs::is_symlink(dir / "work dir" / "out link"));
    EXPECT_TRUE(fs::exists(dir / "real out" / "the design.fit.rpt"));
    EXPECT_TRUE(fs::exists(dir / "real out" / "the_design.zpf"));
    EXPECT_TRUE(traces_in(dir).empty());
    const auto script = run_vexel_in(dir / "real out", {"tcl", "retime_cc_report_timing.tcl"});
    EXPECT_EQ(script.status, 0) << script.err;
    EXPECT_TRUE(fs::exists(dir / "real out" / "the_design.retime.sta.tao")) << script.err;
    // hold-paths in a working folder with a space, and the sta and fit of the linked design.
    for (const std::string command : {"hold-paths", "sta", "fit"}) {
        const auto c = run_vexel_in(dir / "work dir", {command, "the design.blif", "--quiet", "--write-blif", "written link.blif"});
        EXPECT_EQ(c.status, 0) << command << "\n" << c.err;
        EXPECT_TRUE(fs::is_symlink(dir / "work dir" / "written link.blif")) << command;
    }
    EXPECT_TRUE(fs::exists(dir / "work dir" / "hold_violating_paths.log"));
    EXPECT_TRUE(traces_in(dir).empty());
}

// The run's files are put in place all or nothing. A folder in the place of a report stops the
// run before any work; a failure of the last move (the --write-blif file on a full file system,
// found only when its bytes are copied there) takes back every file moved before it: the output
// folder and the old netlist are as they were, with one error line and exit status 1.
TEST(NothingLost, TheFinalMoveIsAllOrNothing)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, ".");
    const auto good = run_vexel_in(dir, {"retime", "sample.blif", "--quiet"});
    ASSERT_EQ(good.status, 0) << good.err;
    fs::remove(dir / "vexel_out" / "sample.rtm.rpt");
    write_text(dir / "vexel_out" / "sample.rtm.rpt" / "a file", "in a folder where a report goes\n");
    const auto blocked_before = tree_of(dir / "vexel_out");
    const auto blocked = run_vexel_in(dir, {"retime", "sample.blif"});
    EXPECT_EQ(blocked.status, 1) << blocked.err;
    EXPECT_NE(blocked.err.find("sample.rtm.rpt"), std::string::npos) << blocked.err;
    EXPECT_EQ(blocked.err.find("fitting the design"), std::string::npos) << blocked.err;
    EXPECT_EQ(tree_of(dir / "vexel_out"), blocked_before);
    fs::remove_all(dir / "vexel_out" / "sample.rtm.rpt");
    ASSERT_EQ(run_vexel_in(dir, {"retime", "sample.blif", "--quiet"}).status, 0);

    if (!can_mount())
        GTEST_SKIP() << "a full file system needs root and mount namespaces";
    const auto before = tree_of(dir / "vexel_out");
    fs::create_directories(dir / "full");
    // On a file system of two pages, one the earlier netlist's and one a filler's, the new
    // netlist is begun and cannot be written.
    const std::string script = "cd " + quoted(dir.string()) +
                               " && mount -t tmpfs -o size=8k tmpfs full && echo earlier > full/r.blif &&"
                               " { dd if=/dev/zero of=full/filler bs=4096 count=4 2>/dev/null; true; } && " +
                               vexel_words({"retime", "sample.blif", "--quiet", "--write-blif", "full/r.blif"}) +
                               " 2> vexel.err; echo $? > status; cat full/r.blif > r.after; ls -a full > full.after";
    vexel_test::run_shell("unshare -m sh -c " + quoted(script));
    const std::string err = vexel_test::read_file(dir / "vexel.err");
    EXPECT_EQ(vexel_test::read_file(dir / "status"), "1\n") << err;
    const size_t error = err.find("vexel: error: ");
    EXPECT_NE(err.find("No space left on device", error), std::string::npos) << err;
    EXPECT_EQ(err.find("vexel: error: ", error + 1), std::string::npos) << err;
    EXPECT_EQ(vexel_test::read_file(dir / "r.after"), "earlier\n");
    EXPECT_EQ(vexel_test::read_file(dir / "full.after"), ".\n..\nfiller\nr.blif\n");
    EXPECT_EQ(tree_of(dir / "vexel_out"), before) << err;
}

// Every command checks the folders it writes before it works: hold-paths writes its logs into the
// working folder, and in one that takes no files it stops at once with one line; so do retime
// with an output folder and --write-blif into a folder that take none. (As root, where
// permissions do not stop a write, the folder is a read-only mount.)
TEST(NothingLost, UnwritableFoldersFailBeforeAnyWork)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, "locked");
    const bool root = geteuid() == 0;
    if (root && !can_mount())
        GTEST_SKIP() << "as root a folder that takes no files needs a read-only mount";
    struct CASE
    {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<CASE> cases = {
        {{"hold-paths", "sample.blif", "-o", "../out"}, "hold_violating_paths.log: cannot write the file in the working folder"},
        {{"retime", "sample.blif"}, "vexel_out: cannot write into the output directory"},
        {{"retime", "sample.blif", "-o", "../out", "--write-blif", "r.blif"}, "r.blif: cannot write the file"},
        {{"sta", "sample.blif", "--write-blif", "r.blif"}, "r.blif: cannot write the file"},
    };
    for (const CASE &c : cases) {
        const std::string run = "cd " + quoted((dir / "locked").string()) + " && " + vexel_words(c.args) + " 2> ../vexel.err";
        const std::string cmd =
            root ? "unshare -m sh -c " + quoted("mount --bind " + quoted((dir / "locked").string()) + " " +
                                               quoted((dir / "locked").string()) + " && mount -o remount,ro,bind " +
                                               quoted((dir / "locked").string()) + " && " + run)
                 : "chmod 555 " + quoted((dir / "locked").string()) + " && " + run + "; s=$?; chmod 755 " +
                       quoted((dir / "locked").string()) + "; exit $s";
        const auto r = vexel_test::run_shell(cmd);
        const std::string err = vexel_test::read_file(dir / "vexel.err");
        EXPECT_EQ(WEXITSTATUS(r.status), 1) << c.args[0] << "\n" << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        EXPECT_EQ(lines_of(err), 1u) << err;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.args[0];
    }
}

// Ctrl-C, SIGTERM, a hang-up, SIGQUIT or a broken pipe at many points of a retime (from its start
// to its last writes, each signal at a later point of the run than the one before): no run folder
// or temporary file remains, and the earlier results are as they were; a run that ended before
// the signal leaves its results.
TEST(NothingLost, InterruptsAtManyPointsLeaveNoTrace)
{
    const fs::path dir = vexel_test::scratch_dir();
    write_text(dir / "big.blif", long_running_design(60, 48));
    write_text(dir / "big.sdc", "create_clock -name CLK -period 1 [get_ports CLK]\n");
    ASSERT_EQ(run_vexel_in(dir, {"retime", "big.blif", "--quiet", "--write-blif", "earlier.blif"}).status, 0);
    // How long a whole run takes, to spread the signals over it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_vexel_in(dir, {"retime", "big.blif", "--quiet", "--write-blif", "earlier.blif"}).status, 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    const fs::path err_file = dir.parent_path() / (dir.filename().string() + ".err");
    int interrupted = 0;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    for (int point = 0; point < 15; ++point) {
        const auto before = tree_of(dir);
        const int sig = signals[point % 5];
        fs::remove(err_file);
        const pid_t pid = start_retime(dir, err_file);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(whole * (point + 1) / 15);
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string err = vexel_test::read_file(err_file);
        EXPECT_TRUE(traces_in(dir).empty()) << point << "\n" << err;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            continue; // done before the signal
        ++interrupted;
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << err;
            const size_t last = err.rfind("vexel: interrupted");
            EXPECT_NE(last, std::string::npos) << err;
            EXPECT_EQ(err.find('\n', last), err.size() - 1) << err;
        }
        const auto after = tree_of(dir);
        if (err.find("after the run's files were put in") == std::string::npos) {
            EXPECT_EQ(after, before) << point << "\n" << err;
        }
    }
    EXPECT_GE(interrupted, 6);
}

namespace {

// A Verilog design whose fit lasts a while: stages of 32-bit adders, a register behind each.
const char *const k_long_running_verilog = R"(module big(input clk, input [31:0] a, input [31:0] b, output [31:0] y);
    genvar k;
    generate
        for (k = 0; k < 48; k = k + 1) begin : st
            reg [31:0] s;
            if (k == 0) begin : first
                always @(posedge clk) s <= a ^ b;
            end else begin : next
                always @(posedge clk) s <= (st[k - 1].s + {st[k - 1].s[30:0], st[k - 1].s[31]}) ^ b;
            end
        end
    endgenerate
    assign y = st[47].s;
endmodule
)";

// `vexel ARGS` started in dir as a child process with TMPDIR set to tmp, its errors into err_file;
// the child's pid.
pid_t start_vexel(const fs::path &dir, const fs::path &tmp, const fs::path &err_file,
                  const std::vector<std::string> &args)
{
    const std::string exe = (vexel_test::binary_dir() / "bin" / "vexel").string();
    std::vector<std::string> words = {exe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || setenv("TMPDIR", tmp.c_str(), 1) != 0)
            _exit(127);
        const int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int o = open("/dev/null", O_WRONLY);
        dup2(e, 2);
        dup2(o, 1);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Writes the design whose synthesis takes a while (and its SDC) into dir; makes and returns the
// temporary folder beside it that the runs get as theirs.
fs::path long_synthesis_in(const fs::path &dir)
{
    const fs::path tmp = dir.parent_path() / (dir.filename().string() + ".tmp");
    fs::remove_all(tmp); // what an earlier run of the test left
    fs::create_directories(tmp);
    write_text(dir / "big.v", k_long_running_verilog);
    write_text(dir / "big.sdc", "create_clock -name clk -period 1 [get_ports clk]\n");
    return tmp;
}

// Whether a proof's scratch folder in tmp holds the revised side's netlist (synthesis done).
bool proof_synthesised(const fs::path &tmp)
{
    std::error_code ec;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec))
        if (fs::exists(it->path() / "revised" / "big.blif", ec))
            return true;
    return false;
}

} // namespace

// A retime or a proof of Verilog interrupted once synthesis is done (the retime fitting, the
// proof comparing the netlists) leaves neither the netlist, script and log synthesis made nor the
// output folder it made, and no scratch folder of the proof.
TEST(NothingLost, InterruptAfterSynthesisLeavesNoSynthesisFiles)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path tmp = long_synthesis_in(dir);
    const auto before = tree_of(dir);
    struct CASE
    {
        std::vector<std::string> args;
        int sig;
    };
    const CASE cases[] = {
        {{"retime", "big.v", "--top", "big", "-o", "out", "--write-blif", "retimed.blif"}, SIGINT},
        {{"retime", "big.v", "--top", "big", "--write-blif", "retimed.blif"}, SIGTERM},
        {{"prove", "big.v", "big.v", "--top", "big", "-o", "out"}, SIGTERM},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[5]);
        const fs::path err_file = dir.parent_path() / (dir.filename().string() + ".err");
        fs::remove(err_file);
        const pid_t pid = start_vexel(dir, tmp, err_file, c.args);
        ASSERT_GT(pid, 0);
        // The retime's synthesis line; the proof's second netlist in its scratch folder.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        bool synthesised = false;
        while (!synthesised && std::chrono::steady_clock::now() < give_up) {
            synthesised = c.args[0] == "retime"
                              ? vexel_test::read_file(err_file).find("vexel: synthesis of big: ") != std::string::npos
                              : proof_synthesised(tmp);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, c.sig);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string err = vexel_test::read_file(err_file);
        ASSERT_TRUE(synthesised) << err;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig) << err;
        EXPECT_NE(err.find("vexel: interrupted"), std::string::npos) << err;
        EXPECT_EQ(tree_of(dir), before) << err;
        EXPECT_TRUE(fs::is_empty(tmp)) << err;
    }
    fs::remove_all(tmp);
}

// A synthesis stopped at its time limit names its log, which is kept (in the system's temporary
// folder) though the run's files go; the output folder and the earlier results are as they were.
TEST(NothingLost, AStoppedSynthesisNamesALogThatExists)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path tmp = long_synthesis_in(dir);
    const auto before = tree_of(dir);
    const fs::path err_file = dir.parent_path() / (dir.filename().string() + ".err");
    const pid_t pid = start_vexel(dir, tmp, err_file, {"retime", "big.v", "--top", "big", "-ini", "vexel_synth_time_limit=1"});
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string err = vexel_test::read_file(err_file);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    // The log named (a long path is cut in the line), in a folder of its own in TMPDIR.
    EXPECT_NE(err.find("its log: "), std::string::npos) << err;
    EXPECT_NE(err.find("big.synth.log)"), std::string::npos) << err;
    std::vector<fs::path> kept;
    for (const fs::directory_entry &e : fs::directory_iterator(tmp))
        if (e.path().filename().string().rfind("vexel-synth-", 0) == 0) // (Yosys stopped in ABC leaves its own)
            kept.push_back(e.path() / "big.synth.log");
    ASSERT_EQ(kept.size(), 1u) << err;
    EXPECT_NE(err.find(kept[0].parent_path().filename().string()), std::string::npos) << err;
    EXPECT_NE(vexel_test::read_file(kept[0]).find("Yosys"), std::string::npos) << err;
    EXPECT_EQ(tree_of(dir), before) << err;
    fs::remove_all(tmp);
}

namespace {

// Whether a process runs whose command line holds `text`.
bool process_running_with(const std::string &text)
{
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string cmdline = vexel_test::read_file(e.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// A run killed while Yosys synthesises its Verilog (SIGKILL, a crash: no cleaning of its own)
// takes Yosys with it, so that nothing goes on writing into the output folder after it.
TEST(NothingLost, KilledRunDuringSynthesisTakesYosysWithIt)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path tmp = long_synthesis_in(dir);
    const fs::path err_file = dir.parent_path() / (dir.filename().string() + ".err");
    const pid_t pid = start_vexel(dir, tmp, err_file, {"retime", "big.v", "--top", "big", "-o", "out"});
    ASSERT_GT(pid, 0);
    // Yosys runs the script in the run's folder.
    const std::string script = ".vexel-run-" + std::to_string(pid) + "/big.synth.ys";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < give_up) {
        started = process_running_with(script);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started) << vexel_test::read_file(err_file);
    bool yosys_gone = false;
    for (int i = 0; i < 200 && !yosys_gone; ++i) {
        yosys_gone = !process_running_with(script);
        if (!yosys_gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(yosys_gone);
    EXPECT_FALSE(fs::exists(dir / "out" / "big.blif"));
    fs::remove_all(tmp);
    fs::remove_all(dir / "out");
}

namespace {

// A small Verilog design in two sources, the first pulling in a file of definitions through -I.
void two_sources_in(const fs::path &dir)
{
    write_text(dir / "inc" / "defs.vh", "`define WIDTH 8\n");
    write_text(dir / "t.v", "`include \"defs.vh\"\nmodule t(input clk, input [`WIDTH-1:0] a, b, output [`WIDTH-1:0] y);\n"
                            "    wire [`WIDTH-1:0] s;\n    u add(.clk(clk), .a(a), .b(b), .s(s));\n"
                            "    reg [`WIDTH-1:0] q1, q2;\n    always @(posedge clk) begin q1 <= s ^ a; q2 <= q1; end\n"
                            "    assign y = q2;\nendmodule\n");
    write_text(dir / "u.v", "module u(input clk, input [7:0] a, b, output reg [7:0] s);\n"
                            "    always @(posedge clk) s <= a + b;\nendmodule\n");
    write_text(dir / "t.sdc", "create_clock -name clk -period 1 [get_ports clk]\n");
}

bool has_yosys() { return fs::exists("/usr/bin/yosys"); }

} // namespace

// Every file a run reads is refused as a file it writes, by its real path, before any work: each
// Verilog source (not only the first), a file a source includes through -I, and the files
// synthesis writes into the output folder; nothing changes on disk.
TEST(NothingLost, NoOutputLandsOnASourceOrAnInclude)
{
    const fs::path dir = vexel_test::scratch_dir();
    two_sources_in(dir);
    fs::create_symlink("inc/defs.vh", dir / "defs_link.vh");
    const auto before = tree_of(dir);
    const std::vector<std::string> base = {"retime", "t.v", "u.v", "--top", "t", "-I", "inc"};
    struct CASE
    {
        std::vector<std::string> extra;
        std::string error;
    };
    const std::vector<CASE> cases = {
        {{"--write-blif", "u.v"}, "names a Verilog source of the run"},
        {{"--write-blif", "t.v"}, "names the design of the run"},
        {{"--html", "./u.v"}, "names a Verilog source of the run"},
        {{"--write-blif", "inc/defs.vh"}, "names a file a Verilog source includes"},
        {{"--write-blif", "defs_link.vh"}, "names a file a Verilog source includes"},
        {{"--write-blif", "vexel_out/t.blif"}, "names the synthesis netlist"},
        {{"--html", "vexel_out/t.synth.log"}, "names the synthesis log"},
    };
    for (const CASE &c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = run_vexel_in(dir, args);
        const std::string what = c.extra[0] + " " + c.extra[1];
        EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << what << "\n" << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << what << "\n" << r.err;
        EXPECT_EQ(tree_of(dir), before) << what << "\n" << r.err;
    }
    // synth alike.
    const auto s = run_vexel_in(dir, {"synth", "t.v", "u.v", "--top", "t", "-I", "inc", "--write-blif", "inc/defs.vh"});
    EXPECT_EQ(s.status, 1) << s.err;
    EXPECT_EQ(tree_of(dir), before) << s.err;
}

// A run writes only regular files: a FIFO, a socket or a device node (made in the test folder) as
// --html or --write-blif is refused in one line before any work, and stays what it was.
TEST(NothingLost, OnlyRegularFilesAreWritten)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, ".");
    ASSERT_EQ(vexel_test::run_shell("cd " + quoted(dir.string()) + " && mkfifo fifo").status, 0);
    std::vector<std::string> specials = {"fifo"};
    if (vexel_test::run_shell("cd " + quoted(dir.string()) + " && python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('sock')\"")
            .status == 0)
        specials.push_back("sock");
    if (geteuid() == 0 && vexel_test::run_shell("cd " + quoted(dir.string()) + " && mknod full c 1 7").status == 0)
        specials.push_back("full"); // a second /dev/full
    for (const std::string &special : specials) {
        for (const std::string option : {"--html", "--write-blif"}) {
            const auto r = run_vexel_in(dir, {"retime", "sample.blif", option, special});
            EXPECT_EQ(r.status, 1) << special << "\n" << r.err;
            EXPECT_NE(r.err.find(special + ": cannot write the file: not a regular file"), std::string::npos) << r.err;
            EXPECT_EQ(lines_of(r.err), 1u) << r.err;
            EXPECT_FALSE(fs::is_regular_file(dir / special)) << special;
        }
    }
    const auto sta = run_vexel_in(dir, {"sta", "sample.blif", "--write-blif", "fifo"});
    EXPECT_EQ(sta.status, 1) << sta.err;
    EXPECT_FALSE(fs::exists(dir / "vexel_out")) << "a refused run made its output folder";
}

// A write that fails at any point of a retime of Verilog with --write-blif, --html and --prove
// (each point in turn made to fail with "No space left on device", in vexel and in the tools it
// runs) ends in one error line and exit status 1 with the earlier results as they were, or in a
// run whose results are all in place; never an internal error, a signal, or a file left behind.
TEST(NothingLost, AFailedWriteAtAnyPointLosesNothing)
{
    if (!has_yosys())
        GTEST_SKIP() << "yosys not installed";
    if (vexel_test::run_shell("strace -V > /dev/null 2>&1").status != 0)
        GTEST_SKIP() << "strace not installed";
    const fs::path dir = vexel_test::scratch_dir();
    two_sources_in(dir);
    const std::vector<std::string> args = {"retime", "t.v", "u.v", "--top", "t", "-I", "inc", "--quiet",
                                           "--write-blif", "r.blif", "--html", "r.html", "--prove"};
    const auto good = run_vexel_in(dir, args);
    ASSERT_EQ(good.status, 0) << good.err;
    const auto before = tree_of(dir);
    ASSERT_TRUE(before.count("vexel_out/t.fit.rpt") && before.count("vexel_out/t.blif") && before.count("r.html") &&
                before.count("vexel_out/db/t.generic_rtm.pdb") && before.count("vexel_out/t.vexel_tdb_netlist.sav"));
    // The writes of a whole run, per process and thread (strace counts the writes of each apart:
    // the N-th write of every one fails): vexel's own (the first to write), and its tools' (Yosys,
    // ABC), which go on past a failed write of their logs and fail on one of their netlists.
    const std::string trace = (dir.parent_path() / (dir.filename().string() + ".trace")).string();
    vexel_test::run_shell("cd " + quoted(dir.string()) + " && strace -f -qq -e trace=write -o " + quoted(trace) + " " +
                          vexel_words(args) + " > /dev/null 2>&1");
    std::map<std::string, size_t> per_process;
    std::string first;
    std::vector<int> vexel_fds; // the descriptor of each of vexel's writes, in order
    {
        std::istringstream in(vexel_test::read_file(trace));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(" write(");
            if (at == std::string::npos)
                continue;
            const std::string pid = line.substr(0, line.find(' '));
            if (first.empty())
                first = pid;
            ++per_process[pid];
            if (pid == first)
                vexel_fds.push_back(std::atoi(line.c_str() + at + 7));
        }
    }
    fs::remove(trace);
    size_t writes = 0, most = 0;
    for (const auto &[pid, count] : per_process)
        most = std::max(most, count);
    writes = per_process[first];
    ASSERT_GT(writes, 10u);
    const fs::path tmp = dir.parent_path() / (dir.filename().string() + ".tmp");
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    // Every write of vexel's, then points spread over the longest writer's.
    std::vector<size_t> points;
    for (size_t n = 1; n <= writes + 2; ++n)
        points.push_back(n);
    for (size_t n = writes + 3; n <= most; n += std::max<size_t>(1, (most - writes) / 8))
        points.push_back(n);
    points.push_back(most);
    int failed = 0, after_commit = 0;
    auto names_of = [](const std::map<std::string, std::string> &tree) {
        std::vector<std::string> names;
        for (const auto &[name, text] : tree)
            names.push_back(name);
        return names;
    };
    auto current = before; // what the last run left
    for (size_t n : points) {
        const std::string cmd = "cd " + quoted(dir.string()) + " && TMPDIR=" + quoted(tmp.string()) +
                                " strace -f -qq --seccomp-bpf -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=" +
                                std::to_string(n) + " " + vexel_words(args) + " > /dev/null 2> vexel.stderr";
        const auto r = vexel_test::run_shell(cmd);
        const std::string err = vexel_test::read_file(dir / "vexel.stderr");
        const std::string what = "write " + std::to_string(n) + " of " + std::to_string(writes) + "\n" + err;
        ASSERT_TRUE(WIFEXITED(r.status)) << what;
        const int status = WEXITSTATUS(r.status);
        EXPECT_EQ(err.find("nternal"), std::string::npos) << what;
        EXPECT_TRUE(traces_in(dir).empty()) << what;
        // A proof a failed write stopped is undecided, never "not equivalent" (exit status 3).
        EXPECT_NE(status, 3) << what;
        const auto after = tree_of(dir);
        if (status != 0 && after == current) {
            // Failed before its files were put in place: one error line.
            ++failed;
            EXPECT_EQ(status, 1) << what;
            // A run whose own error output failed cannot say why it stopped.
            if (n <= vexel_fds.size() && vexel_fds[n - 1] == 2)
                continue;
            const size_t error = err.find("vexel: error: ");
            EXPECT_NE(error, std::string::npos) << what;
            EXPECT_EQ(err.find("vexel: error: ", error + 1), std::string::npos) << what;
            continue;
        }
        // Ended well, or failed in its proof after its files were put in place: all of them there,
        // and a run that ended well met no write that failed (or it would have failed).
        EXPECT_EQ(names_of(after), names_of(before)) << what;
        if (status == 0)
            EXPECT_EQ(err.find("No space left on device"), std::string::npos) << what;
        else
            ++after_commit;
        current = after;
    }
    std::cout << points.size() << " points of " << writes << " writes: " << failed << " failed before their files were put in place, "
              << after_commit << " after\n";
    EXPECT_GT(failed, 0);
    fs::remove_all(tmp);
}

// One run at a time writes into an output folder: a second run into it while the first works
// stops at once with one line, and the first ends well with its results in place.
TEST(NothingLost, OneRunAtATimeInAnOutputFolder)
{
    const fs::path dir = vexel_test::scratch_dir();
    write_text(dir / "big.blif", long_running_design(60, 48));
    write_text(dir / "big.sdc", "create_clock -name CLK -period 1 [get_ports CLK]\n");
    sample_in(dir, ".");
    const fs::path err_file = dir.parent_path() / (dir.filename().string() + ".err");
    const pid_t pid = start_retime(dir, err_file);
    ASSERT_GT(pid, 0);
    bool started = false;
    for (int i = 0; i < 6000 && !started; ++i) {
        started = !traces_in(dir / "vexel_out").empty();
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto second = run_vexel_in(dir, {"retime", "sample.blif", "--quiet"});
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find("another run of vexel is writing into it"), std::string::npos) << second.err;
    EXPECT_EQ(lines_of(second.err), 1u) << second.err;
    EXPECT_FALSE(fs::exists(dir / "vexel_out" / "sample.fit.rpt"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << vexel_test::read_file(err_file);
    EXPECT_TRUE(fs::exists(dir / "vexel_out" / "big.fit.rpt"));
    EXPECT_TRUE(traces_in(dir).empty());
}

// A good run into a folder of the user's (-o .) replaces and removes only what runs of vexel put
// there: the user's own project file and timing script stay; a file of the user's where a file of
// the run goes (the synthesis netlist) stops the run before synthesis, and stays as it was; a run
// that fails after synthesis (a constraints error) leaves the earlier run's synthesis files.
TEST(NothingLost, AUsersFilesInTheOutputFolderStay)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_in(dir, ".");
    write_text(dir / "mine.zpf", "the user's project\n");
    const std::vector<std::string> retime = {"retime", "sample.blif", "-o", ".", "--quiet", "-ini",
                                             "RTM_REPORT_GENERATE_REPORT_TIMING_TCL=on"};
    ASSERT_EQ(run_vexel_in(dir, retime).status, 0);
    ASSERT_TRUE(fs::exists(dir / "sample.zpf") && fs::exists(dir / "retime_cc_report_timing.tcl"));
    const auto again = run_vexel_in(dir, retime);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(vexel_test::read_file(dir / "mine.zpf"), "the user's project\n");
    // The timing script of the user's where the run puts its own: refused, the earlier results kept.
    fs::remove(dir / "retime_cc_report_timing.tcl");
    fs::remove(dir / ".vexel_files");
    write_text(dir / "retime_cc_report_timing.tcl", "puts mine\n");
    const auto before = tree_of(dir);
    const auto refused = run_vexel_in(dir, retime);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("a file vexel did not write"), std::string::npos) << refused.err;
    EXPECT_EQ(tree_of(dir), before) << refused.err;

    if (!has_yosys())
        GTEST_SKIP() << "yosys not installed";
    const fs::path v = dir / "verilog";
    two_sources_in(v);
    write_text(v / "out" / "t.blif", "the user's netlist\n");
    const auto own = run_vexel_in(v, {"retime", "t.v", "u.v", "--top", "t", "-I", "inc", "-o", "out"});
    EXPECT_EQ(own.status, 1) << own.err;
    EXPECT_NE(own.err.find("out/t.blif: a file vexel did not write stands where synthesis puts its netlist"),
              std::string::npos) << own.err;
    EXPECT_EQ(lines_of(own.err), 1u) << own.err;
    EXPECT_EQ(vexel_test::read_file(v / "out" / "t.blif"), "the user's netlist\n");
    fs::remove_all(v / "out");
    ASSERT_EQ(run_vexel_in(v, {"retime", "t.v", "u.v", "--top", "t", "-I", "inc", "-o", "out", "--quiet"}).status, 0);
    const auto good = tree_of(v);
    ASSERT_TRUE(good.count("out/t.blif") && good.count("out/t.synth.log") && good.count("out/t.synth.ys"));
    write_text(v / "bad.sdc", "create_clock -name clk -period 1 [get_ports nowhere]\nset_frobnicate\n");
    const auto failed = run_vexel_in(v, {"retime", "t.v", "u.v", "--top", "t", "-I", "inc", "-o", "out", "--sdc", "bad.sdc"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    auto after = tree_of(v);
    after.erase("bad.sdc");
    EXPECT_EQ(after, good) << failed.err;
}

// Names and limits: a design file name too long for the files the run makes from it is refused in
// one line before any work; the program's hidden argument of its own clean-up removes nothing it
// did not make (a folder of the user's named to it stays).
TEST(NothingLost, LongNamesAndTheHiddenArgument)
{
    const fs::path dir = vexel_test::scratch_dir();
    const std::string stem(245, 'd');
    sample_in(dir, ".", stem);
    const auto r = run_vexel_in(dir, {"retime", stem + ".blif", "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the file name is too long"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_FALSE(fs::exists(dir / "vexel_out"));

    write_text(dir / "precious" / "file", "keep\n");
    fs::create_directories(dir / "empty");
    write_text(dir / ".vexel-run-1" / "file", "keep\n");
    write_text(dir / "x.1.tmp", "keep\n");
    const auto before = tree_of(dir);
    const auto c = run_vexel_in(dir, {"--vexel-drop-interrupted-run", "0", "-r", "precious", "-d", "precious", "-d",
                                      ".vexel-run-1", "-m", ".", "-t", "x.1.tmp", "-k", "precious/file", "", "-e", "empty"});
    EXPECT_EQ(tree_of(dir), before) << c.err;
}

// A black box in the design (a cell of a model with no definition) stops the fit with a line that
// says what it is and what to change.
TEST(NothingLost, ABlackBoxSaysWhatItIs)
{
    const fs::path dir = vexel_test::scratch_dir();
    write_text(dir / "bb.blif", ".model bb\n.inputs clk a\n.outputs y\n.subckt mystery i=a o=n\n"
                                ".latch n y re clk 0\n.end\n.model mystery\n.inputs i\n.outputs o\n.blackbox\n.end\n");
    const auto r = run_vexel_in(dir, {"retime", "bb.blif", "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("is a black box"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("atoms of type"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
}

// A latch of Verilog, which the device cannot take, is told at the Verilog line it comes from
// (the netlist synthesis made goes with the failed run), and the run leaves nothing behind.
TEST(NothingLost, ALatchIsToldAtItsVerilogLine)
{
    if (!has_yosys())
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    write_text(dir / "lat.v", "module lat(input clk, input en, input d, output y);\n    reg q, r;\n"
                              "    always @* if (en) q = d;\n    always @(posedge clk) r <= q;\n    assign y = r;\nendmodule\n");
    const auto r = run_vexel_in(dir, {"retime", "lat.v", "--top", "lat", "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vexel: error: lat.v:3: latch 'q'", 0), 0u) << r.err;
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_FALSE(fs::exists(dir / "vexel_out"));
}

// What a vexel run leaves on disk, each case a run of the program as a user types it: a run that
// fails (a misspelt design, a broken design, constraints or settings file, a fit that fails) or is
// interrupted leaves the earlier results of the folder exactly as they were, with no folder of its
// own and no empty output directory; a run never writes over one of its inputs; the history a
// compile keeps (the reset cycles of the previous compile) belongs to the design file that wrote
// it, not to another design of the same file name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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
        const std::string exe = (vexel_test::binary_dir() / "bin" / "vexel").string();
        // The last signal's run wrote the same file: gone, it cannot pass for this run's start.
        fs::remove(err_file);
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

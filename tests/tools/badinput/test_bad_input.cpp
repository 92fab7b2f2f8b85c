// Bad and hostile input through the vexel program: a corpus of broken designs, constraint and
// settings files, INI settings and command lines, each run in a child process. Every case must end
// with a non-zero exit status (no signal, within a generous time) and exactly one error line that
// names the file (and the line where there is one). Hostile SDC and settings files must leave the
// file system as it was, and a failed write must leave an existing output file byte-identical.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// How one child process ended and what it printed. The number in status means an exit code only
// while exited is true: exit code 9 and death by signal 9 both store 9, so exited has to be looked
// at first.
struct RUN
{
    bool exited = false;
    int status = -1; // exit status, or the signal when !exited
    bool timed_out = false;
    std::string out, err;
};

// Runs vexel with args in dir. A child still running after the timeout is killed (a hang fails
// the case; the time itself is not asserted). With file_size_limit, the child's files cannot grow
// beyond that many bytes (a full disk, for the child only).
RUN run_vexel(const fs::path &dir, const std::vector<std::string> &args, long file_size_limit = -1)
{
    // Outside the test's scratch folder, whose contents the cases compare.
    const fs::path capture = dir.parent_path().parent_path() / (dir.parent_path().filename().string() + ".capture") /
                             dir.filename();
    // The capture folder is a sibling of dir's parent: for a dir of /t/bad/case1 it is
    // /t/bad.capture/case1. Runs that share a dir share this folder too, and finding it already
    // there is no error.
    fs::create_directories(capture);
    const std::string out_file = (capture / "out").string(), err_file = (capture / "err").string();
    // By the time the child calls execv it has changed into dir, so this path and the two capture
    // paths must still lead to the right place from there.
    const std::string exe = vexel_test::binary_dir().string() + "/bin/vexel";
    std::vector<std::string> argv_s{exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // The pointers refer to the character buffers of argv_s, so argv_s must not grow or change
    // once this array is filled. execv takes char * and not const char *, hence data() on
    // non-const strings.
    std::vector<char *> argv;
    for (auto &a : argv_s)
        argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    RUN r;
    // The argument strings and the pointer array are finished before the fork, so the child has
    // little left to do: change folder, redirect its output, set the limit and turn into vexel.
    pid_t pid = fork();
    if (pid == 0) {
        // _exit, unlike exit, skips the exit handlers and stream buffers copied from the test
        // process, which would otherwise run or be flushed a second time. Status 127 marks a child
        // that failed before vexel could start.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        // Output goes to files and not to pipes, so the parent can poll for the end without
        // reading along, and a child that prints a lot cannot block on a full pipe. O_TRUNC drops
        // what an earlier run in the same folder left.
        int o = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0)
            _exit(127);
        // Descriptors 1 and 2 stay open across execv, so vexel's standard output and error land in
        // the capture files.
        dup2(o, 1);
        dup2(e, 2);
        // A negative limit means none. By default SIGXFSZ ends a process that writes past its
        // limit; an ignored signal stays ignored across execv, so in vexel the write fails with
        // EFBIG ("File too large") and its own error handling gets to run.
        if (file_size_limit >= 0) {
            // The limit applies to the output files too: they are open before it is set.
            signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit are equal, so an unprivileged child cannot raise the limit
            // again. It holds for each file separately, not for their sum, and execv keeps it.
            struct rlimit lim{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        execv(exe.c_str(), argv.data());
        // execv comes back only when it failed, so this line is reached only if vexel could not be
        // started.
        _exit(127);
    }
    int status = 0;
    // The steady clock is not moved by changes of the system time, so the 300 seconds are real
    // waiting time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (;;) {
        // With WNOHANG the call returns 0 at once while the child still runs, and its pid once it
        // has ended. The loop can therefore watch the deadline between polls, which a blocking
        // wait could not.
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        // After the kill a blocking waitpid collects the child, so no zombie stays and status is
        // filled in. Normally that gives exited false and status 9 (SIGKILL). A child that ends by
        // itself just before the kill keeps its own exit status, but timed_out is set all the
        // same.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.exited = WIFEXITED(status);
    // Turns the wait status into one number: exit code 2 gives exited true and 2, a crash by
    // SIGSEGV gives exited false and 11 on Linux. The -1 is left for a status that is neither.
    r.status = r.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    // The files are read only after the child has been waited for, so what it wrote is complete.
    r.out = vexel_test::read_file(out_file);
    r.err = vexel_test::read_file(err_file);
    return r;
}

std::vector<std::string> lines_of(const std::string &text)
{
    // A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives
    // "a", "" and "b". Empty text gives no lines at all.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Every file under dir with its contents (names relative to dir).
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    // The map is sorted by name, so two snapshots compare equal whatever order the directory
    // iterator delivers.
    std::map<std::string, std::string> s;
    for (auto &e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        // Folders get an entry of their own, so even a new empty folder makes a difference.
        // Entries that are not regular files are all recorded as "<dir>"; times and permissions
        // are not recorded.
        s[rel] = e.is_regular_file() ? vexel_test::read_file(e.path()) : std::string("<dir>");
    }
    return s;
}

// The tests write a copy of this design into their own folders and run vexel on the copy. They
// depend on its port CLK, which the SDC texts name, and on its model name, sample.
std::string sample_blif() { return vexel_test::read_file(vexel_test::source_dir() / "designs" / "sample.blif"); }

// ---------------------------------------------------------------- generated inputs

std::string deep_hierarchy(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += ".model m" + std::to_string(i) + "\n.inputs a\n.outputs y\n.subckt m" + std::to_string(i + 1) +
             " a=a y=y\n.end\n";
    return s + ".model m" + std::to_string(levels) + "\n.inputs a\n.outputs y\n.names a y\n1 1\n.end\n";
}

// Every model instantiates the next one twice, so the text grows linearly while the flattened
// design doubles per level: 40 levels ask for 2^40 copies of the last model, about 1.1 million
// million. The depth of 40 stays well below the 256 levels allowed, so the size of the expansion
// is what has to be caught.
std::string doubling_hierarchy(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i) {
        std::string next = "m" + std::to_string(i + 1);
        // The first copy drives y and the second drives z through its own y. The spare z outputs
        // go to nets numbered by level, w0 and v0 in m0, so no net gets two drivers and the size
        // stays the only thing wrong.
        s += ".model m" + std::to_string(i) + "\n.inputs a\n.outputs y z\n.subckt " + next + " a=a y=y z=w" +
             std::to_string(i) + "\n.subckt " + next + " a=a y=z z=v" + std::to_string(i) + "\n.end\n";
    }
    return s + ".model m" + std::to_string(levels) + "\n.inputs a\n.outputs y z\n.names a y\n1 1\n.names a z\n0 1\n.end\n";
}

// One two-input AND gate and n primary inputs, of which only i0 and i1 are used. With n = 20000
// the logic still fits in a single LUT, so it is the number of inputs that makes the design too
// large. n must be at least 2, or the gate would read undeclared signals.
std::string many_inputs(int n)
{
    std::string s = ".model big\n.inputs";
    for (int i = 0; i < n; ++i)
        s += " i" + std::to_string(i);
    return s + "\n.outputs y\n.names i0 i1 y\n11 1\n.end\n";
}

std::string long_token_with_controls()
{
    std::string token(100000, 'x');
    token[50] = '\x1b';
    token[51] = '[';
    token[60] = '\x07';
    return ".model t\n.inputs a\n.outputs y\n.names a y\n1 1\n" + token + "\n.end\n";
}

std::string deep_instance_assignment(int levels)
{
    std::string path;
    for (int i = 0; i < levels; ++i)
        path += (i ? "|" : "") + std::string("u");
    return "set_instance_assignment -name ADD_PIPELINING -to " + path + " 2\nset_global_assignment -name RETIME_RAMZ ON\n";
}

// A dual-port RAM of the VTR flow with one parameter line (line 5).
std::string ram_with_param(const std::string &param)
{
    return ".model r\n.inputs c a b\n.outputs y\n.subckt dual_port_ram clk=c addr1=a addr2=b data1=a we1=b out2=y\n.param " +
           param + "\n.param ram_mode 30\n.end\n";
}

// ---------------------------------------------------------------- the corpus

struct BAD_CASE
{
    // Also the name of the case's folder and the label in failure messages, so it must be usable
    // as a single folder name.
    std::string name;
    std::vector<std::string> args;              // the sample design is d.blif
    std::map<std::string, std::string> files;   // written into the case's folder first
    std::string expect;                         // text the error line holds
    int exit = 0;                               // the exit status; 0: any but 0
};

std::vector<BAD_CASE> corpus()
{
    // Used by the three cases whose script loops forever or sleeps very long: sdc_spin, sdc_sleep
    // and settings_spin. Vexel has to stop these itself with an error; running into the kill in
    // run_vexel fails the case.
    const std::string spin_limit = "atcl_safe_time_limit=1";
    // Line numbers in the expected texts count the lines of the file text in the same row, so a
    // line added there shifts them: in blif_two_drivers the second ".names x y" is the sixth line,
    // hence "t.blif:6:". A text with a zero byte needs its length given, as the 8 in blif_binary,
    // or it would end at that byte. A row without a last number accepts any exit status but 0.
    return {
        // Designs.
        {"blif_empty", {"info", "e.blif"}, {{"e.blif", ""}}, "e.blif: no .model"},
        {"blif_binary", {"info", "b.blif"}, {{"b.blif", std::string("\x00\x01\xff\xfe\x1b[2J", 8)}}, "b.blif:1:"},
        {"blif_missing_end", {"info", "n.blif"}, {{"n.blif", ".model a\n.inputs x\n.outputs y\n.names x y\n1 1\n"}}, "n.blif:5:"},
        {"blif_missing_file", {"info", "nothing.blif"}, {}, "nothing.blif: cannot read the file: No such file"},
        {"blif_folder", {"info", "folder.blif"}, {{"folder.blif/x", ""}}, "folder.blif: cannot read the file: Is a directory"},
        {"blif_unknown_directive", {"fit", "u.blif"}, {{"u.blif", ".model a\n.inputs x\n.frobnicate\n.end\n"}}, "u.blif:3:"},
        {"blif_wide_lut", {"info", "w.blif"}, {{"w.blif", ".model a\n.inputs a b c d e f g\n.outputs y\n.names a b c d e f g y\n1111111 1\n.end\n"}}, "w.blif:4:"},
        {"blif_two_drivers", {"info", "t.blif"}, {{"t.blif", ".model a\n.inputs x\n.outputs y\n.names x y\n1 1\n.names x y\n0 1\n.end\n"}}, "t.blif:6:"},
        {"blif_latch_without_clock", {"sta", "l.blif"}, {{"l.blif", ".model a\n.inputs x\n.outputs y\n.latch x y 0\n.end\n"}}, "l.blif:4:"},
        {"blif_deep_hierarchy", {"info", "deep.blif"}, {{"deep.blif", deep_hierarchy(300)}}, "deep.blif:1279: the hierarchy is deeper than 256 levels"},
        {"blif_doubling_hierarchy", {"info", "dbl.blif"}, {{"dbl.blif", doubling_hierarchy(40)}}, "expands to more than"},
        {"blif_instantiates_itself", {"info", "c.blif"}, {{"c.blif", ".model a\n.inputs x\n.outputs y\n.subckt b x=x y=y\n.end\n.model b\n.inputs x\n.outputs y\n.subckt a x=x y=y\n.end\n"}}, "c.blif:9: model 'a' instantiates itself"},
        {"blif_long_token_controls", {"info", "long.blif"}, {{"long.blif", long_token_with_controls()}}, "long.blif:6:"},
        {"design_too_large", {"fit", "pads.blif"}, {{"pads.blif", many_inputs(20000)}}, "pads.blif: the design is too large"},
        {"blif_ram_width_negative", {"info", "r.blif"}, {{"r.blif", ram_with_param("port_a_data_width -99999999999")}}, "r.blif:5: RAM parameter port_a_data_width takes a whole number of bits from 1 to 65536, not '-99999999999'"},
        {"blif_ram_mode_unknown", {"info", "r.blif"}, {{"r.blif", ram_with_param("ram_mode banana")}}, "r.blif:5: RAM parameter ram_mode takes 3 (simple dual port) or 30 (true dual port), not 'banana'"},
        {"blif_ram_clock_unknown", {"info", "r.blif"}, {{"r.blif", ram_with_param("read_clock clock7")}}, "r.blif:5: RAM parameter read_clock takes clock0, clock1 or none"},
        // Constraint files.
        {"sdc_exec", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "set a 1\nexec touch pwned\n"}}, "x.sdc:2: exec is not available"},
        {"sdc_exec_nested", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "source y.sdc\n"}, {"y.sdc", "\n\nif {1} {\n  exec rm -f victim.txt\n}\n"}}, "y.sdc:4: exec is not available"},
        {"sdc_open", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "set f [open victim.txt w]\n"}}, "x.sdc:1: open is not available"},
        {"sdc_file_delete", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "set d [file dirname [info script]]\nfile delete victim.txt\n"}}, "x.sdc:2: file delete is not available"},
        {"sdc_invoke_hidden", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "interp invokehidden {} exec touch pwned\n"}}, "x.sdc:1: interp is not available"},
        {"sdc_trace_exec", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "trace add execution create_clock enter {exec touch pwned}\ncreate_clock -name X -period 1\n"}}, "x.sdc:1: exec is not available"}, // line 1 of the trace's script
        {"sdc_close_std_channels", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "close stdout\nclose stderr\nputs hello\n"}}, "x.sdc:3: can not find channel named \"stdout\""},
        {"sdc_socket", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "socket localhost 9\n"}}, "x.sdc:1: socket is not available"},
        {"sdc_exit", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "exit 0\n"}}, "x.sdc:1: exit is not available"},
        {"sdc_write_sdc", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "write_sdc ../outside/written.sdc\n"}}, "x.sdc:1: write_sdc: writing files"},
        {"sdc_report_file", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "report_timing -file victim.txt\n"}}, "x.sdc:1: report_timing -file: writing files"},
        {"sdc_source_outside", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "source /etc/passwd\n"}}, "x.sdc:1: source: only files in the folder of x.sdc"},
        {"sdc_read_sdc_outside", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "\nread_sdc ../outside/o.sdc\n"}}, "x.sdc:2: source: only files"},
        {"sdc_source_itself", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "source x.sdc\n"}}, "x.sdc:1: source: files nested more than"},
        {"sdc_spin", {"sta", "d.blif", "--sdc", "x.sdc", "-ini", spin_limit}, {{"x.sdc", "while 1 {}\n"}}, "x.sdc:1: the SDC file did not finish within its time limit"},
        {"sdc_sleep", {"sta", "d.blif", "--sdc", "x.sdc", "-ini", spin_limit}, {{"x.sdc", "\nafter 100000000\n"}}, "x.sdc:2: the SDC file did not finish within its time limit"},
        {"sdc_recursion", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "proc f {} { f }\nf\n"}}, "x.sdc:2: too many nested evaluations"},
        {"sdc_huge_string", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "string repeat abc 1000000000\n"}}, "x.sdc:1: result exceeds max size"},
        {"sdc_unbalanced", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "create_clock -name CLK -period 1 [get_ports CLK]\nif {1} {\n"}}, "x.sdc:2: missing close-brace"},
        {"sdc_bad_period", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "\ncreate_clock -name CLK -period oops [get_ports CLK]\n"}}, "x.sdc:2: create_clock: expected a time in ns"},
        {"sdc_tiny_period", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "create_clock -name CLK -period 1e-9 [get_ports CLK]\n"}}, "x.sdc:1: create_clock: the period must be at least 0.001 ns (times are kept in whole ps), got \"1e-9\""},
        {"sdc_unsupported_command", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "set_max_delay 2 -from [get_ports CLK]\n"}}, "x.sdc:1: invalid command name \"set_max_delay\"; the SDC commands supported: create_clock, create_generated_clock, get_clocks, "},
        {"sdc_clock_on_unknown_port", {"sta", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", "create_clock -period 1 nosuch\n"}}, "x.sdc:1: create_clock: the design has no port 'nosuch'"},
        {"sdc_missing", {"sta", "d.blif", "--sdc", "none.sdc"}, {}, "none.sdc: cannot read the file"},
        // Settings files.
        {"settings_exec", {"options", "--settings", "s.tcl"}, {{"s.tcl", "set_global_assignment -name RETIME_RAMS ON\nexec touch pwned\n"}}, "s.tcl:2: exec is not available in settings files"},
        {"settings_open", {"options", "--settings", "s.tcl"}, {{"s.tcl", "close [open victim.txt w]\n"}}, "s.tcl:1: open is not available"},
        {"settings_spin", {"options", "--settings", "s.tcl", "-ini", spin_limit}, {{"s.tcl", "for {} {1} {} {}\n"}}, "s.tcl:1: the settings file did not finish"},
        {"settings_unknown_setting", {"options", "--settings", "s.tcl"}, {{"s.tcl", "set_global_assignment -name RETIME_RAMS ON\nset_global_assignment -name NOPE 1\n"}}, "s.tcl:2: unknown setting name 'NOPE'"},
        {"settings_bad_value", {"options", "--settings", "s.tcl"}, {{"s.tcl", "set_global_assignment -name ADD_PIPELINING many\n"}}, "s.tcl:1: setting ADD_PIPELINING takes a whole number"},
        {"settings_deep_instance_path", {"options", "--settings", "s.tcl"}, {{"s.tcl", deep_instance_assignment(200000)}}, "s.tcl:2: unknown setting name"},
        // INI settings.
        {"ini_unknown_key", {"options", "-ini", "RTM_NO_SUCH_OPTION=1"}, {}, "-ini RTM_NO_SUCH_OPTION: unknown INI key"},
        {"ini_bad_bool", {"info", "d.blif", "-ini", "RTM_DUMP_GRAPHS=maybe"}, {}, "-ini RTM_DUMP_GRAPHS: takes on or off"},
        {"ini_int_out_of_range", {"options", "-ini", "RTM_FLOW_RETIMER_SETUP_COST=99999999999"}, {}, "-ini RTM_FLOW_RETIMER_SETUP_COST: takes a whole number from"},
        {"ini_int_below_its_range", {"retime", "d.blif", "-ini", "RTM_FLOW_RETIMER_UNIT_WIRE_DELAY=0"}, {}, "-ini RTM_FLOW_RETIMER_UNIT_WIRE_DELAY: takes a whole number from 1 to 2147483647, not '0'"},
        {"ini_int_above_its_range", {"retime", "d.blif", "-ini", "RTM_FLOW_RETIMER_SOLVER=2"}, {}, "-ini RTM_FLOW_RETIMER_SOLVER: takes a whole number from 0 to 1, not '2'"},
        {"ini_file_int_out_of_range", {"options"}, {{"vexel.ini", "RTM_BASE_NUM_REG_PER_NODE=128\n"}}, "vexel.ini:1: INI key RTM_BASE_NUM_REG_PER_NODE takes a whole number from 1 to 127, not '128'"},
        {"ini_histogram_bounds_crossed", {"retime", "d.blif", "-ini", "RTM_HEURISTIC_ERROR_HIST_MIN=300"}, {}, "RTM_HEURISTIC_ERROR_HIST_MIN (300) must not be above RTM_HEURISTIC_ERROR_HIST_MAX (200)"},
        {"ini_histogram_bounds_crossed_in_file", {"options", "-ini", "RTM_HEURISTIC_ERROR_HIST_MAX=-300"}, {{"vexel.ini", "RTM_HEURISTIC_ERROR_HIST_MIN=-200\n"}}, "RTM_HEURISTIC_ERROR_HIST_MIN (-200) must not be above RTM_HEURISTIC_ERROR_HIST_MAX (-300)"},
        {"ini_max_flow_hold_cost_zero", {"retime", "d.blif", "-ini", "RTM_FLOW_RETIMER_USE_MAX_FLOW=on", "-ini", "RTM_FLOW_RETIMER_HOLD_COST=0"}, {}, "INI settings: with RTM_FLOW_RETIMER_USE_MAX_FLOW on, RTM_FLOW_RETIMER_HOLD_COST (0) must be above RTM_FLOW_RETIMER_REGISTER_MOVE_COST (1)"},
        {"ini_max_flow_hold_cost_largest", {"retime", "d.blif", "-ini", "RTM_FLOW_RETIMER_HOLD_COST=2147483647", "-ini", "RTM_FLOW_RETIMER_USE_MAX_FLOW=on"}, {}, "INI settings: with RTM_FLOW_RETIMER_USE_MAX_FLOW on, RTM_FLOW_RETIMER_TIMING_COST (1048576) must be above RTM_FLOW_RETIMER_HOLD_COST (2147483647)"},
        {"ini_max_flow_hold_cost_in_file", {"options", "-ini", "RTM_FLOW_RETIMER_USE_MAX_FLOW=on"}, {{"vexel.ini", "RTM_FLOW_RETIMER_HOLD_COST=-1\n"}}, "RTM_FLOW_RETIMER_HOLD_COST (-1) must be above RTM_FLOW_RETIMER_REGISTER_MOVE_COST (1)"},
        {"ini_ram_pairing_with_block_constraints", {"retime", "d.blif", "-ini", "RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH=on", "-ini", "RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS=on"}, {}, "INI settings: RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH and RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS cannot both be on"},
        {"ini_debug_channel_unknown", {"info", "d.blif", "-ini", "msg_debug=rtm,banana"}, {}, "-ini msg_debug: unknown debug channel 'banana' (channels: all"},
        {"ini_debug_level_bad", {"info", "d.blif", "-ini", "msg_debug=rtm:lots"}, {}, "-ini msg_debug: bad level in 'rtm:lots'"},
        {"ini_setup_model_misspelt", {"retime", "d.blif", "-ini", "rtm_setup_models=6_slow_900mv_100c,banana"}, {}, "-ini rtm_setup_models: there is no timing model 'banana' (models: "},
        {"ini_hold_model_misspelt", {"retime", "d.blif", "-ini", "rtm_hold_models=slow"}, {}, "-ini rtm_hold_models: there is no timing model 'slow'"},
        {"ini_host_key_out_of_range", {"options", "-ini", "atcl_safe_time_limit=0"}, {}, "-ini atcl_safe_time_limit: takes a whole number from 1"},
        {"ini_file_malformed", {"options"}, {{"vexel.ini", "RTM_DUMP_GRAPHS=on\ngarbage line\n"}}, "vexel.ini:2: expected KEY=VALUE"},
        {"ini_file_bad_value", {"options"}, {{"vexel.ini", "# settings\nRTM_HEURISTIC_SR_GRANULARITY=fast\n"}}, "vexel.ini:2: INI key RTM_HEURISTIC_SR_GRANULARITY takes a number"},
        // Command lines.
        {"empty_sdc_value", {"sta", "d.blif", "--sdc", ""}, {}, "option --sdc needs a value, not an empty one"},
        {"empty_design", {"info", ""}, {}, "an empty argument"},
        {"unused_option", {"info", "d.blif", "--sdc", "x.sdc"}, {}, "vexel info does not use --sdc"},
        {"unused_output_dir", {"fit", "d.blif", "-o", "out"}, {}, "vexel fit does not use -o"},
        {"unused_write_blif", {"options", "--write-blif", "w.blif"}, {}, "vexel options does not use --write-blif"},
        {"unused_settings", {"sta", "d.blif", "--settings", "s.tcl"}, {}, "vexel sta does not use --settings"},
        {"design_for_options", {"options", "d.blif"}, {}, "vexel options takes no design"},
        {"unknown_option", {"info", "--frobnicate"}, {}, "unknown option '--frobnicate'"},
        // Mistakes a user makes on the command line: usage errors exit with 2.
        {"value_is_the_next_option", {"retime", "d.blif", "--write-blif", "--quiet"}, {}, "option --write-blif needs a value, not the option '--quiet'", 2},
        {"sdc_is_the_next_option", {"retime", "d.blif", "--sdc", "--quiet"}, {}, "option --sdc needs a value, not the option '--quiet'", 2},
        {"output_dir_is_the_next_option", {"hold-paths", "d.blif", "-o", "-ini", "A=1"}, {}, "option -o needs a value, not the option '-ini'", 2},
        {"command_misspelt", {"retim", "d.blif"}, {}, "unknown command 'retim' (did you mean 'retime'?)", 2},
        {"command_unknown", {"frobnicate"}, {}, "unknown command 'frobnicate' (try 'vexel help')", 2},
        {"option_misspelt", {"retime", "d.blif", "--sdcc", "x.sdc"}, {}, "unknown option '--sdcc' (did you mean '--sdc'?)", 2},
        {"help_of_unknown_command", {"help", "retim"}, {}, "vexel help: unknown command 'retim' (did you mean 'retime'?)", 2},
        {"fit_sdc_without_a_mode", {"fit", "d.blif", "--sdc", "x.sdc"}, {{"x.sdc", ""}}, "vexel fit uses --sdc only with --retiming-aware or --depop (or --early-retime)", 2},
        {"racad_mode_unknown", {"options", "-ini", "vexel_racad_mode=fast"}, {}, "-ini vexel_racad_mode: unknown prediction mode 'fast' (default, bsyn or slack_map)", 2},
        // Files found wrong before any work: the run stops before the fit (exit 1).
        {"retime_sdc_missing", {"retime", "d.blif", "--sdc", "none.sdc"}, {}, "none.sdc: cannot read the file: No such file or directory", 1},
        {"retime_settings_missing", {"retime", "d.blif", "--settings", "none.tcl"}, {}, "none.tcl: cannot read the file: No such file or directory", 1},
        {"retime_write_blif_folder_missing", {"retime", "d.blif", "--write-blif", "nodir/r.blif"}, {}, "nodir/r.blif: cannot write the file: No such file or directory", 1},
        {"fast_forward_write_blif_folder_missing", {"fast-forward", "d.blif", "--write-blif", "nodir/r.blif"}, {}, "nodir/r.blif: cannot write the file: No such file or directory", 1},
        {"retime_output_dir_is_a_file", {"retime", "d.blif", "-o", "victim.txt"}, {}, "victim.txt: cannot write into the output directory: Not a directory", 1},
        {"retime_output_dir_cannot_be_made", {"retime", "d.blif", "-o", "/proc/x"}, {}, "/proc/x: cannot write into the output directory: ", 1},
        {"hold_paths_output_dir_is_a_file", {"hold-paths", "d.blif", "-o", "victim.txt"}, {}, "victim.txt: cannot write into the output directory: Not a directory", 1},
        {"fast_forward_output_dir_is_a_file", {"fast-forward", "d.blif", "-o", "victim.txt"}, {}, "victim.txt: cannot write into the output directory: Not a directory", 1},
        // Output files.
        {"write_full_device", {"info", "d.blif", "--write-blif", "/dev/full"}, {}, "/dev/full: cannot write the file: not a regular file"},
        {"write_below_a_file", {"fit", "d.blif", "--write-blif", "victim.txt/out.blif"}, {}, "victim.txt/out.blif: cannot write the file: Not a directory"},
    };
}

bool has_control_bytes(const std::string &s)
{
    // The bytes must be unsigned: where char is signed, the bytes of UTF-8 text from 0x80 up would
    // be negative and count as below 0x20. Tabs and newlines count as control bytes here as well.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

} // namespace

// Runs the corpus case by case, each in a folder of its own below one scratch root. A failed
// EXPECT lets the remaining cases run; a failed ASSERT leaves the whole test, so later cases are
// not tried and the folder of the failing case stays.
TEST(BadInput, EveryCaseEndsInOneClearError)
{
    const fs::path root = vexel_test::scratch_dir();
    const std::string design = sample_blif();
    for (const BAD_CASE &c : corpus()) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        fs::create_directories(dir);
        // A sibling of the case folder, which the scripts reach as ../outside. It is made anew if
        // needed in every round.
        fs::create_directories(root / "outside");
        // The common files are written before the case's own, so a case may replace them by
        // listing the same name.
        std::ofstream(dir / "d.blif") << design;
        // The file that hostile scripts try to open, delete or write a report to. Other cases name
        // it where a folder is needed, to get "Not a directory".
        std::ofstream(dir / "victim.txt") << "precious\n";
        // A valid constraints file, so when a script is refused reading it, the reason is where it
        // lies and not what it says.
        std::ofstream(root / "outside" / "o.sdc") << "create_clock -name CLK -period 1 [get_ports CLK]\n";
        for (const auto &[name, text] : c.files) {
            // A name may contain a folder: "folder.blif/x" makes folder.blif a directory, which is
            // the very thing that case hands to vexel as a design.
            fs::create_directories((dir / name).parent_path());
            std::ofstream(dir / name, std::ios::binary) << text;
        }
        // Taken of the whole root, not just the case folder, so a file written to ../outside is
        // noticed too. It has to come after all input files are written.
        const auto before = snapshot(root);

        RUN r = run_vexel(dir, c.args);
        EXPECT_FALSE(r.timed_out) << "still running after the time allowed";
        // Without a normal exit, status holds a signal number and the checks below would mean
        // nothing. A child killed for its time stops here as well.
        ASSERT_TRUE(r.exited) << "ended by signal " << r.status << "\n" << r.err;
        EXPECT_NE(r.status, 0) << r.out;
        if (c.exit != 0) {
            EXPECT_EQ(r.status, c.exit) << r.err;
        }
        std::vector<std::string> errors, others;
        // Only lines that start with the warning prefix are set aside; everything else counts as
        // an error line, with or without the error prefix. An error message that runs on to a
        // second line therefore gives two entries and fails the count below.
        for (const std::string &l : lines_of(r.err))
            (l.rfind("vexel: error: ", 0) == 0 ? errors : l.rfind("vexel: warning: ", 0) == 0 ? others : errors).push_back(l);
        // An ASSERT, because the checks after it read errors[0].
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_NE(errors[0].find(c.expect), std::string::npos) << errors[0];
        EXPECT_LE(errors[0].size(), 1000u) << "the message is cut to a readable length";
        EXPECT_FALSE(has_control_bytes(errors[0])) << errors[0];
        // Nothing is made, changed or removed: the failed commands write nothing, and the hostile
        // files cannot.
        EXPECT_EQ(snapshot(root), before);
        // Keeps the later snapshots small, since each one reads everything below root.
        fs::remove_all(dir);
    }
}

// Names with bytes that are not UTF-8 are legal input, so here the commands must succeed. The
// bytes 0xff and 0xfe occur nowhere in UTF-8; one is in the model name, the other in the name of
// the clock.
TEST(BadInput, JsonOfNamesThatAreNotUtf8)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "u.blif", std::ios::binary)
        << ".model t\xff\n.inputs a c\xfe\n.outputs y\n.latch a q re c\xfe 0\n.names q y\n1 1\n.end\n";
    for (const char *cmd : {"info", "fit", "sta"}) {
        RUN r = run_vexel(dir, {cmd, "u.blif", "--json"});
        ASSERT_TRUE(r.exited) << cmd << ": signal " << r.status << "\n" << r.err;
        ASSERT_EQ(r.status, 0) << cmd << ": " << r.err;
        // The parser throws on text that is not valid UTF-8, so parsing alone already fails the
        // test if a raw byte gets into any string of the output.
        auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["design"], "t\xEF\xBF\xBD") << cmd; // the bad byte became U+FFFD
    }
}

// Doubtful but usable constraints give warnings and leave the exit status 0. The five SDC lines
// are one clean definition followed by four that each cause exactly one warning.
TEST(BadInput, SdcWarningsNameFileAndLine)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "d.blif") << sample_blif();
    std::ofstream(dir / "w.sdc") << "create_clock -name CLK -period 1 [get_ports CLK]\n"
                                    "create_clock -name CLK -period 2 [get_ports CLK]\n"
                                    "set_false_path -from [get_ports nosuch]\n"
                                    "set_false_path -from nothing_here -to CLK\n"
                                    "create_clock -name V -period 3 [get_ports -quiet none]\n";
    RUN r = run_vexel(dir, {"sta", "d.blif", "--sdc", "w.sdc"});
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{
                  "vexel: warning: w.sdc:2: create_clock: clock 'CLK' is defined again; the new definition replaces the old one",
                  "vexel: warning: w.sdc:3: get_ports: no port matches 'nosuch'",
                  "vexel: warning: w.sdc:4: set_false_path: the design has no clock, port or pin 'nothing_here'; ignored",
                  "vexel: warning: w.sdc:5: create_clock: clock 'V' has no source in the design: it is a virtual clock",
              }));
    EXPECT_NE(r.out.find("period    2.000 ns"), std::string::npos) << r.out;
}

// Three writes to the same out.blif, in this order: one that runs out of space, one into a
// read-only folder, and one that works. The first two must leave the old text, which the last one
// then replaces.
TEST(BadInput, FailedWritesLeaveTheOldFileWhole)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "d.blif") << sample_blif();
    const std::string old = "# the previous netlist\n.model old\n.end\n";
    std::ofstream(dir / "out.blif") << old;

    // A disk that fills up while the file is written.
    RUN r = run_vexel(dir, {"info", "d.blif", "--write-blif", "out.blif"}, 200);
    // The run above may write at most 200 bytes per file. That goes for its standard error as
    // well, so the message looked for here has to fall within the first 200 bytes.
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("out.blif: cannot write the file: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(vexel_test::read_file(dir / "out.blif"), old);
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The directory iterator gives no fixed order, so the names are sorted before they are
    // compared. The captured output lies outside dir and does not show up in the list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d.blif", "out.blif"})) << "no temporary file stays";

    // A folder nobody may write into (root may write anywhere: then the case is skipped).
    if (geteuid() != 0) {
        // Read and execute permission let the child enter the folder and read d.blif, but no entry
        // can be added, renamed or removed. The mode of out.blif itself is unchanged, so
        // overwriting it in place would still be possible; the expected refusal comes from needing
        // a new entry in the folder.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        r = run_vexel(dir, {"info", "d.blif", "--write-blif", "out.blif"});
        // Given back right after the run and before the checks, so the last write below can
        // succeed and the scratch folder can be cleared whatever the checks find.
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
        EXPECT_EQ(vexel_test::read_file(dir / "out.blif"), old);
    }

    // A write that works replaces the file.
    r = run_vexel(dir, {"info", "d.blif", "--write-blif", "out.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The old text had ".model old", so finding the sample's model name shows that the new netlist
    // took its place.
    EXPECT_NE(vexel_test::read_file(dir / "out.blif").find(".model sample"), std::string::npos);
}

// The option sweep: every engine option set alone on a real retime. Each boolean is flipped from
// its declared default, each integer and float option is set to 0, -1 and its largest value, and
// the vexel program retimes two designs with it in a child process:
//   - the sample design on the FM family with default delays (its registers' power-up values are
//     open; every gate is an XOR, so the all-zero state ABC starts from is a state of every retiming
//     of it, and the proof from reset holds whatever the retimer does with the open values);
//   - the benchmark s27 on the ND family with unit delays, power-up values kept
//     (ALLOW_POWER_UP_DONT_CARE OFF).
// A run either writes a design that ABC's `dsec` proves equivalent to its input from reset, or ends
// with exactly one "vexel: error:" line and an exit status from 1 to 127 (no signal, no abort, no
// hang: a run is stopped after 120 s).
//
// The settings are cut into shards of a few dozen, one test case each, so that ctest spreads them
// over its jobs; inside a shard VEXEL_SWEEP_JOBS (default 2) runs go at once. A process that runs
// more than one case (the all-cases-in-one-process entry) retimes every 24th setting of each
// shard, the per-case entries cover the rest; VEXEL_SWEEP_ALL=1 runs them all anyway. Each run
// uses two threads (put_max_threads=2).
//
// Settings known to fail are listed in pending.txt beside this file, one "KEY=VALUE  # reason" a
// line; the sweep skips them and says so.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct SETTING
{
    std::string key, value;
    std::string text() const { return key + "=" + value; }
};

// The engine options as the option table declares them: name, kind and declared default.
struct OPTION
{
    std::string kind, name, dflt;
};

std::vector<OPTION> read_option_table()
{
    std::vector<OPTION> options;
    std::ifstream in(vexel_test::source_dir() / "rtm" / "config" / "rtm_cfg_options.def");
    const std::regex line_re(R"(^(RTM_CFG_\w+_OPTION)\((\w+),\s*([^)]+)\)\s*$)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, line_re))
            options.push_back({m[1], m[2], m[3]});
    return options;
}

// Every setting of the sweep, in the option table's order.
const std::vector<SETTING> &sweep_settings()
{
    static const std::vector<SETTING> settings = [] {
        std::vector<SETTING> s;
        const std::vector<OPTION> options = read_option_table();
        std::map<std::string, bool> bool_default;
        for (const OPTION &o : options)
            if (o.kind == "RTM_CFG_BOOL_OPTION")
                bool_default[o.name] = o.dflt == "true";
        char largest_float[64];
        std::snprintf(largest_float, sizeof largest_float, "%.17g", double(FLT_MAX));
        for (const OPTION &o : options) {
            if (o.kind == "RTM_CFG_BOOL_OPTION") {
                s.push_back({o.name, bool_default[o.name] ? "off" : "on"});
            } else if (o.kind == "RTM_CFG_BOOL_DFLT_OPTION") {
                // Its default is its master's value.
                s.push_back({o.name, bool_default[o.dflt] ? "off" : "on"});
            } else if (o.kind == "RTM_CFG_INT_OPTION") {
                for (const char *v : {"0", "-1", "2147483647"})
                    s.push_back({o.name, v});
            } else if (o.kind == "RTM_CFG_FLOAT_OPTION") {
                for (const std::string &v : {std::string("0"), std::string("-1"), std::string(largest_float)})
                    s.push_back({o.name, v});
            }
        }
        return s;
    }();
    return settings;
}

// pending.txt: setting -> reason.
std::map<std::string, std::string> pending_settings()
{
    std::map<std::string, std::string> pending;
    std::ifstream in(vexel_test::source_dir() / "tests" / "tools" / "option_sweep" / "pending.txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        std::string setting = line.substr(0, hash);
        std::string reason = hash == std::string::npos ? "" : line.substr(hash + 1);
        auto trim = [](std::string &t) {
            t.erase(0, t.find_first_not_of(" \t"));
            t.erase(t.find_last_not_of(" \t\r") + 1);
        };
        trim(setting);
        trim(reason);
        if (!setting.empty())
            pending[setting] = reason;
    }
    return pending;
}

constexpr size_t k_shard_size = 48;
size_t num_shards()
{
    return (sweep_settings().size() + k_shard_size - 1) / k_shard_size;
}

struct DESIGN
{
    const char *name;      // test name prefix
    const char *family, *delays;
    bool keep_power_up;    // ALLOW_POWER_UP_DONT_CARE OFF
    fs::path blif() const
    {
        return std::string(name) == "sample" ? vexel_test::source_dir() / "designs" / "sample.blif"
                                              : vexel_test::benchmarks_dir() / (std::string(name) + ".blif");
    }
};

const DESIGN k_designs[] = {{"sample", "fm", "default", false}, {"s27", "nd", "unit", true}};

// Shell quoting of a word the test made.
std::string q(const std::string &s)
{
    std::string r = "'";
    for (char c : s) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

struct RUN_RESULT
{
    int status = -1;
    std::string err;
};

RUN_RESULT run_shell(const std::string &cmd)
{
    const vexel_test::CHILD_RUN child = vexel_test::run_shell(cmd);
    RUN_RESULT r;
    if (child.status == -1)
        return r;
    r.err = child.output;
    const int st = child.status;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    return r;
}

// The verdicts of the proofs a shard made, by the written design's text: most settings leave the
// retime of a small design as it is, and a design written before is proven (or not) already.
class PROOFS
{
public:
    // "" when the design written in out is proven equivalent to the input, else ABC's answer.
    std::string verdict(const DESIGN &d, const fs::path &out)
    {
        const std::string text = vexel_test::read_file(out);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (auto it = m_verdicts.find(text); it != m_verdicts.end())
                return it->second;
        }
        const std::string dsec = prove(d, out);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_verdicts.emplace(text, dsec);
        return dsec;
    }

private:
    static std::string prove(const DESIGN &d, const fs::path &out);
    std::mutex m_mutex;
    std::map<std::string, std::string> m_verdicts;
};

// Threads of one run. A retime does not depend on the thread count; on these small designs most of
// a run's time on every processor went to starting and waking the threads, while the shard runs
// two at once and ctest runs shards side by side (a machine of two processors runs them so anyway).
constexpr int k_run_threads = 2;

// Retimes the design with one setting in dir; "" when the outcome is sound, else what went wrong.
std::string check_setting(const DESIGN &d, const SETTING &s, const fs::path &dir, PROOFS &proofs)
{
    fs::create_directories(dir);
    const fs::path out = dir / "retimed.blif";
    std::string cmd = "cd " + q(dir.string()) + " && ulimit -v 8000000 && timeout -k 5 120 " +
                      q(vexel_test::binary_dir().string() + "/bin/vexel") + " retime " + q(d.blif().string()) +
                      " --family " + d.family + " --delays " + d.delays + " --quiet -ini put_max_threads=" +
                      std::to_string(k_run_threads) + " -ini " + q(s.text()) +
                      " --write-blif " + q(out.string());
    if (d.keep_power_up) {
        std::ofstream(dir / "care.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
        cmd += " --settings " + q((dir / "care.tcl").string());
    }
    cmd += " > /dev/null 2> vexel.stderr; echo $? > vexel.status";
    run_shell(cmd);
    const std::string err = vexel_test::read_file(dir / "vexel.stderr");
    int status = -1;
    std::istringstream(vexel_test::read_file(dir / "vexel.status")) >> status;
    auto tail = [&err] { return err.size() > 1500 ? "..." + err.substr(err.size() - 1500) : err; };
    if (status == 124 || status == 137)
        return "no result within 120 s (exit " + std::to_string(status) + ")\n" + tail();
    if (status != 0) {
        size_t errors = 0;
        for (size_t at = err.find("vexel: error:"); at != std::string::npos; at = err.find("vexel: error:", at + 1))
            ++errors;
        if (status < 0 || status >= 128 || errors != 1)
            return "exit " + std::to_string(status) + " with " + std::to_string(errors) +
                   " 'vexel: error:' lines\n" + tail();
        return "";
    }
    if (!fs::exists(out))
        return "exit 0 but no design written\n" + tail();
    return proofs.verdict(d, out);
}

std::string PROOFS::prove(const DESIGN &d, const fs::path &out)
{
    const RUN_RESULT dsec = run_shell("timeout -k 5 120 " + std::string(vexel_test::abc_program()) + " -c " +
                                      q("dsec " + d.blif().string() + " " + out.string()) + " 2>&1");
    if (!vexel_test::abc_says_equivalent(dsec.err))
        return "the written design is not proven equivalent:\n" + dsec.err;
    return "";
}

int sweep_jobs()
{
    const char *v = std::getenv("VEXEL_SWEEP_JOBS");
    const int n = v ? std::atoi(v) : 2;
    return n < 1 ? 1 : n;
}

bool one_case_per_process()
{
    const char *all = std::getenv("VEXEL_SWEEP_ALL");
    return (all && std::string(all) == "1") || ::testing::UnitTest::GetInstance()->test_to_run_count() <= 1;
}

struct SHARD
{
    const DESIGN *design;
    size_t index;
};

void PrintTo(const SHARD &s, std::ostream *os)
{
    *os << s.design->name << " settings " << s.index * k_shard_size << "..";
}

class OptionSweep : public ::testing::TestWithParam<SHARD>
{
};

std::vector<SHARD> all_shards()
{
    std::vector<SHARD> shards;
    for (const DESIGN &d : k_designs)
        for (size_t i = 0; i < num_shards(); ++i)
            shards.push_back({&d, i});
    return shards;
}

} // namespace

TEST(OptionSweepTable, CoversEveryOption)
{
    // The table read here is the one the engine registers: a line the pattern misses would drop
    // an option from the sweep silently.
    const std::vector<OPTION> options = read_option_table();
    EXPECT_EQ(options.size(), 788u);
    size_t expected = 0;
    for (const OPTION &o : options)
        expected += (o.kind == "RTM_CFG_INT_OPTION" || o.kind == "RTM_CFG_FLOAT_OPTION") ? 3 : 1;
    EXPECT_EQ(sweep_settings().size(), expected);
    // Every pending line names a setting of the sweep.
    for (const auto &[setting, reason] : pending_settings()) {
        bool found = false;
        for (const SETTING &s : sweep_settings())
            found = found || s.text() == setting;
        EXPECT_TRUE(found) << "pending.txt names a setting the sweep does not run: " << setting;
    }
}

TEST(OptionRanges, BothEndsOfEveryRangeRetimeProvably)
{
    // The ends of each option's range (config/rtm_cfg_ranges.def) that the sweep's 0, -1 and largest
    // value do not reach: each is accepted and retimes the sample into an equivalent design.
    VEXEL_REQUIRE_ABC();
    std::ifstream in(vexel_test::source_dir() / "rtm" / "config" / "rtm_cfg_ranges.def");
    const std::regex range_re(R"(^RTM_CFG_RANGE\((\w+),\s*(-?\d+),\s*(-?\d+)\)\s*$)");
    std::vector<SETTING> ends;
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, m, range_re))
            for (const std::string &v : {m[2].str(), m[3].str()})
                if (v != "0" && v != "-1" && v != "2147483647" && v != "-2147483648")
                    ends.push_back({m[1], v});
    ASSERT_GE(ends.size(), 5u);
    const fs::path dir = vexel_test::scratch_dir();
    PROOFS proofs;
    for (size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(check_setting(k_designs[0], ends[i], dir / std::to_string(i), proofs), "") << ends[i].text();
        EXPECT_TRUE(fs::exists(dir / std::to_string(i) / "retimed.blif"))
            << ends[i].text() << " refused:\n" << vexel_test::read_file(dir / std::to_string(i) / "vexel.stderr");
    }
}

TEST_P(OptionSweep, RetimesProvablyOrFailsCleanly)
{
    const DESIGN &d = *GetParam().design;
    if (std::string(d.name) != "sample")
        VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const std::vector<SETTING> &all = sweep_settings();
    const size_t begin = GetParam().index * k_shard_size;
    const size_t end = std::min(all.size(), begin + k_shard_size);
    const std::map<std::string, std::string> pending = pending_settings();
    const bool every_setting = one_case_per_process();

    std::vector<const SETTING *> todo;
    for (size_t i = begin; i < end; ++i) {
        if (auto p = pending.find(all[i].text()); p != pending.end()) {
            std::cout << "skipped (pending.txt): " << all[i].text() << "  # " << p->second << "\n";
            continue;
        }
        if (every_setting || (i - begin) % 24 == 0)
            todo.push_back(&all[i]);
    }

    const fs::path dir = vexel_test::scratch_dir();
    PROOFS proofs;
    std::vector<std::string> problems(todo.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < sweep_jobs(); ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < todo.size(); i = next++)
                problems[i] = check_setting(d, *todo[i], dir / std::to_string(i), proofs);
        });
    for (std::thread &t : workers)
        t.join();
    for (size_t i = 0; i < todo.size(); ++i)
        if (!problems[i].empty())
            ADD_FAILURE() << "FAILING SETTING " << todo[i]->text() << " on " << d.name << ": " << problems[i];
}

INSTANTIATE_TEST_SUITE_P(Options, OptionSweep, ::testing::ValuesIn(all_shards()),
                         [](const ::testing::TestParamInfo<SHARD> &i) {
                             char buf[64];
                             std::snprintf(buf, sizeof buf, "%s_%02zu", i.param.design->name, i.param.index);
                             return std::string(buf);
                         });

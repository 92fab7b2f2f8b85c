// The prediction's run-time logs, as a process writes them when it exits: `vexel fit
// --retiming-aware` (a placer and a router call) runs in a child process in a scratch folder with
// RTM_RACAD_PRINT_DETAILED_RUNTIME_INFO on, and the seven logs it leaves there are read back: the
// header columns, three bins and the fourteen laps per call, the per-transfer searches against
// their bins' counts, the search steps against each search's final target, the aggregates against
// the steps; a don't-touch-only call carries the same laps with empty bins; without the option
// nothing is written; a log that cannot be created costs a warning and no other log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

const char *const s_suffixes[] = {"_total.log",         "_per_call.log", "_per_call_lap_times.log",
                                  "_per_bin_aggregate.log", "_per_bin.log", "_per_thd.log", "_per_iter.log"};

const char *const s_run_header =
    "duration\tsuccess\tfail\tchecked\tskipped\trelaxed\tedge_iters\tqueue_iters\tloop_iters\tnodes\tedges";

const char *const s_laps = "done_tdb_op0\tdone_tdb_op1\tdone_timing_analysis\tdone_tdb_op2\tdone_timing_analysis_2\t"
                           "pre_cts\tdone_make_adapter\tdone_cts_graph_ops\tdone_binary\tdone_flip_solve\tdone_skew\t"
                           "done_cts\tdone_balancing\tdone_call";

using FIELDS = std::vector<std::string>;

FIELDS split(const std::string &line)
{
    FIELDS f;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return f;
        start = tab + 1;
    }
}

// The lines of a log; every line ends with a newline (checked), so the text after the last one
// is empty and not a line.
std::vector<std::string> lines_of(const fs::path &file)
{
    const std::string text = vexel_test::read_file(file);
    EXPECT_FALSE(text.empty()) << file;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << file;
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

long long num(const std::string &s) { return std::stoll(s); }

// A fit of a benchmark design with the prediction and the given options in dir.
VEXEL_RUN fit(const fs::path &dir, const std::vector<std::string> &ini)
{
    std::vector<std::string> args{"fit", (vexel_test::benchmarks_dir() / "s382.blif").string(), "--retiming-aware",
                                  "--quiet"};
    for (const std::string &kv : ini) {
        args.push_back("-ini");
        args.push_back(kv);
    }
    return run_vexel_in(dir, args);
}

std::vector<std::string> runtime_logs_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("racad_runtime_", 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a hierarchy log: the header, then the data lines keyed by their (call, bin) and the
// number of empty lines. The last line must be the closing empty one.
struct LEVEL_LOG
{
    std::string header;
    std::map<std::pair<long long, long long>, std::vector<FIELDS>> by_bin;
    size_t rows = 0;
    size_t empty = 0;
};

LEVEL_LOG read_level(const fs::path &file, size_t columns)
{
    LEVEL_LOG log;
    std::vector<std::string> lines = lines_of(file);
    if (lines.size() < 2) {
        ADD_FAILURE() << file << " too short";
        return log;
    }
    log.header = lines.front();
    EXPECT_EQ(lines.back(), "") << file << ": no closing empty line";
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i].empty()) {
            ++log.empty;
            continue;
        }
        const FIELDS f = split(lines[i]);
        EXPECT_EQ(f.size(), columns) << file << ": " << lines[i];
        if (f.size() != columns)
            continue;
        log.by_bin[{num(f[0]), num(f[1])}].push_back(f);
        ++log.rows;
    }
    return log;
}

// Every check that holds for the logs of any process with `calls` calls; searchless_calls lists the
// calls that searched no transfer on their own: those that produced don't-touch data only, and
// the router call whose min-cost-flow stage runs (its targets come from the all-transfer search,
// without a flip solve). Their bins are empty.
void check_logs(const fs::path &dir, size_t calls, const std::vector<long long> &searchless_calls)
{
    const std::string r = s_run_header;
    std::vector<std::string> expected;
    for (const char *s : s_suffixes)
        expected.push_back(std::string("racad_runtime_0") + s);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(runtime_logs_in(dir), expected);
    const auto path = [&](const char *suffix) { return dir / (std::string("racad_runtime_0") + suffix); };
    const auto searches_nothing = [&](long long call) {
        return std::find(searchless_calls.begin(), searchless_calls.end(), call) != searchless_calls.end();
    };

    // Per call: its index and fourteen columns; make_adapter reads 0.
    {
        const std::vector<std::string> lines = lines_of(path("_per_call.log"));
        ASSERT_EQ(lines.size(), calls + 2);
        EXPECT_EQ(lines[0], "call\tduration\t" + r + "\tmake_adapter");
        for (size_t j = 0; j < calls; ++j) {
            const FIELDS f = split(lines[j + 1]);
            ASSERT_EQ(f.size(), 14u) << lines[j + 1];
            EXPECT_EQ(num(f[0]), static_cast<long long>(j));
            EXPECT_GT(std::stod(f[1]), 0.0);
            EXPECT_EQ(f[2], "0") << "clock-less run timers";
            EXPECT_EQ(f[13], "0");
        }
        EXPECT_EQ(lines.back(), "");
    }
    // Laps: one header (every call has the same names), then a line of fourteen laps per call.
    {
        const std::vector<std::string> lines = lines_of(path("_per_call_lap_times.log"));
        ASSERT_EQ(lines.size(), calls + 1);
        EXPECT_EQ(lines[0], std::string("call\ttotal\t") + s_laps);
        for (size_t j = 0; j < calls; ++j) {
            const FIELDS f = split(lines[j + 1]);
            ASSERT_EQ(f.size(), 16u) << lines[j + 1];
            EXPECT_EQ(num(f[0]), static_cast<long long>(j));
            double sum = 0.0;
            for (size_t k = 2; k < f.size(); ++k) {
                EXPECT_GE(std::stod(f[k]), 0.0);
                sum += std::stod(f[k]);
            }
            EXPECT_LE(sum, std::stod(f[1]) * 1.001 + 1e-5) << "the laps lie within the call";
        }
    }

    // Bins: three per call; bin 0 and the bins of don't-touch-only calls are empty.
    const LEVEL_LOG bins = read_level(path("_per_bin.log"), 17);
    EXPECT_EQ(bins.header, "call\tbin\tduration\t" + r + "\tnum_sct\tnum_sct_enabled\tnum_sct_succeeded");
    EXPECT_EQ(bins.rows, 3 * calls);
    const LEVEL_LOG thds = read_level(path("_per_thd.log"), 24);
    EXPECT_EQ(thds.header, "call\tbin\tthd\tduration\t" + r +
                               "\tfinal_target\tfinal_fail\tinit_low\tinit_high\tstart_time\tend_time\tduration\tid\tsct");
    const LEVEL_LOG iters = read_level(path("_per_iter.log"), 23);
    EXPECT_EQ(iters.header, "call\tbin\tthd\titer\tct\ttarget\t" + r + "\tlow\thigh\tpivot\tlow_new\thigh_new\texit_status");

    size_t empty_bins = 0, searches = 0;
    long long success[3] = {0, 0, 0}, fail[3] = {0, 0, 0};
    for (size_t j = 0; j < calls; ++j) {
        for (long long b = 0; b < 3; ++b) {
            SCOPED_TRACE("call " + std::to_string(j) + " bin " + std::to_string(b));
            const auto key = std::make_pair(static_cast<long long>(j), b);
            ASSERT_EQ(bins.by_bin.count(key), 1u);
            const FIELDS &bin = bins.by_bin.at(key).front();
            const std::vector<FIELDS> no_rows;
            const std::vector<FIELDS> &t = thds.by_bin.count(key) ? thds.by_bin.at(key) : no_rows;
            if (t.empty())
                ++empty_bins;
            if (b == 0 || searches_nothing(static_cast<long long>(j))) {
                EXPECT_TRUE(t.empty());
                EXPECT_EQ(bin[2], "0");
                for (size_t k = 3; k < bin.size(); ++k)
                    EXPECT_EQ(bin[k], "0") << k;
                continue;
            }
            if (b == 1) {
                // The counts of the per-transfer search against its records.
                EXPECT_GT(std::stod(bin[2]), 0.0);
                EXPECT_EQ(num(bin[15]), static_cast<long long>(t.size()));
                EXPECT_GE(num(bin[14]), num(bin[15]));
                const long long succeeded = std::count_if(
                    t.begin(), t.end(), [](const FIELDS &f) { return f[15] != "-2147483648"; });
                EXPECT_EQ(num(bin[16]), succeeded);
                EXPECT_GT(t.size(), 0u);
            } else {
                for (size_t k = 14; k < 17; ++k)
                    EXPECT_EQ(bin[k], "0");
            }
            for (const FIELDS &thd : t) {
                ++searches;
                const long long k = num(thd[2]);
                EXPECT_EQ(thd[3], "0") << "clock-less search timer";
                EXPECT_EQ(thd[22], "-1") << "id";
                const auto ikey = std::make_pair(static_cast<long long>(j), b);
                std::vector<FIELDS> steps;
                if (iters.by_bin.count(ikey))
                    for (const FIELDS &f : iters.by_bin.at(ikey))
                        if (num(f[2]) == k)
                            steps.push_back(f);
                ASSERT_FALSE(steps.empty());
                for (size_t s = 0; s < steps.size(); ++s) {
                    EXPECT_EQ(num(steps[s][3]), static_cast<long long>(s));
                    EXPECT_EQ(num(steps[s][7]) + num(steps[s][8]), 1) << "one run per step";
                    EXPECT_EQ(steps[s][6], "0") << "clock-less run timer";
                    success[b] += num(steps[s][7]);
                    fail[b] += num(steps[s][8]);
                }
                if (b == 2) {
                    // The flip solve: one run over every transfer, no search bounds.
                    for (size_t c : {15u, 16u, 17u, 18u})
                        EXPECT_EQ(thd[c], "illegal");
                    for (size_t c : {19u, 20u, 21u})
                        EXPECT_EQ(thd[c], "0.000000");
                    EXPECT_EQ(thd[23], "-1");
                    ASSERT_EQ(steps.size(), 1u);
                    EXPECT_EQ(steps[0][4], "-1");
                    for (size_t c : {5u, 17u, 18u, 19u, 20u, 21u})
                        EXPECT_EQ(steps[0][c], "-2147483647");
                    EXPECT_EQ(steps[0][22], "unset");
                    continue;
                }
                // A per-transfer search: its steps run on its transfer, from its initial bounds;
                // every step but the last goes on; the final target is the best feasible target
                // and the final failing bound the last high bound.
                EXPECT_NEAR(std::stod(thd[21]), std::stod(thd[20]) - std::stod(thd[19]), 2.5e-6);
                long long best = -2147483648LL;
                for (size_t s = 0; s < steps.size(); ++s) {
                    const FIELDS &st = steps[s];
                    EXPECT_EQ(st[4], thd[23]) << "transfer";
                    EXPECT_EQ(st[22], s + 1 < steps.size() ? "cont" : st[22]);
                    if (num(st[7]) == 1)
                        best = std::max(best, num(st[5]));
                    // A step the search goes on from raises low to its target, or lowers high to
                    // its target or below (to where the failing run's negative cycle closes).
                    if (s + 1 < steps.size()) {
                        if (num(st[7]) == 1) {
                            EXPECT_EQ(num(st[20]), num(st[5]));
                        } else {
                            EXPECT_LE(num(st[21]), num(st[5]));
                        }
                    }
                }
                EXPECT_TRUE(steps.back()[22] == "converge" || steps.back()[22] == "fail_converge")
                    << steps.back()[22];
                EXPECT_EQ(steps.back()[22] == "converge", best != -2147483648LL);
                EXPECT_EQ(num(thd[15]), best);
                EXPECT_EQ(thd[16], steps.back()[21]);
                EXPECT_EQ(thd[17], steps.front()[17]);
                EXPECT_EQ(thd[18], steps.front()[18]);
            }
        }
    }
    EXPECT_EQ(thds.empty, empty_bins);
    EXPECT_EQ(thds.rows, searches);
    EXPECT_GT(searches, 0u);

    // The aggregates: per bin over the calls, and over everything.
    {
        const std::vector<std::string> lines = lines_of(path("_per_bin_aggregate.log"));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "bin\tduration\t" + r);
        for (long long b = 0; b < 3; ++b) {
            const FIELDS f = split(lines[static_cast<size_t>(b) + 1]);
            ASSERT_EQ(f.size(), 13u);
            EXPECT_EQ(num(f[0]), b);
            EXPECT_EQ(num(f[3]), success[b]) << "bin " << b;
            EXPECT_EQ(num(f[4]), fail[b]) << "bin " << b;
        }
    }
    {
        const std::vector<std::string> lines = lines_of(path("_total.log"));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "duration\t" + r);
        const FIELDS f = split(lines[1]);
        ASSERT_EQ(f.size(), 12u);
        EXPECT_GT(std::stod(f[0]), 0.0);
        EXPECT_EQ(num(f[2]) + num(f[3]), static_cast<long long>(iters.rows));
        EXPECT_EQ(num(f[2]), success[0] + success[1] + success[2]);
        EXPECT_EQ(lines[2], "");
    }
}

} // namespace

// The placer's don't-touch data (a call of its own), then a placer and a router call, both full
// calls; the router call of the FM family runs the min-cost-flow stage, and so searches every
// transfer at once, outside the bins; without that stage it searches per transfer.
TEST(RacadRuntimeLogs, FitWritesTheLogsOfEveryCall)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const bool mcf : {true, false}) {
        SCOPED_TRACE(mcf ? "min-cost-flow router call" : "plain router call");
        const fs::path dir = vexel_test::scratch_dir() / (mcf ? "mcf" : "plain");
        fs::create_directories(dir);
        const VEXEL_RUN run = fit(dir, {"RTM_RACAD_PRINT_DETAILED_RUNTIME_INFO=on",
                                        std::string("RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION=") + (mcf ? "on" : "off")});
        ASSERT_EQ(run.status, 0) << run.err;
        check_logs(dir, 3, mcf ? std::vector<long long>{0, 2} : std::vector<long long>{0});
    }
}

// The placer's prediction call produces don't-touch data only too: it records the same laps, and
// its bins stay empty.
TEST(RacadRuntimeLogs, DontTouchOnlyCallRecordsTheSameLaps)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN run = fit(dir, {"RTM_RACAD_PRINT_DETAILED_RUNTIME_INFO=on",
                                    "RTM_RACAD_GENERATE_DT_DATA_IN_PLACER_ONLY=on",
                                    "RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION=off"});
    ASSERT_EQ(run.status, 0) << run.err;
    check_logs(dir, 3, {0, 1});
}

// Without the option (its default) the process writes no log.
TEST(RacadRuntimeLogs, NothingIsWrittenWithoutTheOption)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN run = fit(dir, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(runtime_logs_in(dir).empty());
}

// A log that cannot be created (a folder holds its name): the process still ends normally, with a
// warning naming it, and the other six logs are written.
TEST(RacadRuntimeLogs, LogThatCannotBeCreatedOnlyWarns)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    fs::create_directory(dir / "racad_runtime_0_total.log");
    const VEXEL_RUN run = fit(dir, {"RTM_RACAD_PRINT_DETAILED_RUNTIME_INFO=on"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("racad_runtime_0_total.log"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_directory(dir / "racad_runtime_0_total.log"));
    for (const char *suffix : s_suffixes) {
        if (std::string(suffix) != "_total.log") {
            EXPECT_FALSE(vexel_test::read_file(dir / (std::string("racad_runtime_0") + suffix)).empty()) << suffix;
        }
    }
}

// Run-time statistics of the prediction and their logs (see rtm_stats.h).
#include "prediction/rtm_stats.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/rtm_assert.h"

// Keeps run times and work counters as a tree of records (call, bin, thd, iteration) and writes
// them out as tab-separated logs. A call scope adds a call record under the root and starts the
// timers, while laps split the call's time by a fixed table of names. Counters are read from the
// iteration records alone and added up towards the root whenever a total is asked for, so no level
// stores its own sum. Destroying the root, which for this global happens at program exit, writes
// the logs if printing is on. Timers have to be stopped before their records are summed or
// printed.
RTM_RACAD_RUNTIME_STATS s_racad_runtime_stats;

// The order matters: lap_through takes the number of laps already recorded as an index into this
// table. Its search limit repeats the size 14, so both change together when a name is added.
const char *const s_racad_lap_names[14] = {
    "done_tdb_op0",      "done_tdb_op1",  "done_timing_analysis", "done_tdb_op2", "done_timing_analysis_2",
    "pre_cts",           "done_make_adapter", "done_cts_graph_ops", "done_binary",  "done_flip_solve",
    "done_skew",         "done_cts",      "done_balancing",       "done_call",
};

namespace {

// A double as stream output writes it by default (six significant digits).
std::string default_double(double d)
{
    std::ostringstream s;
    s << d;
    return s.str();
}

// Keeps six decimals whatever the magnitude: 1234567.25 gives 1234567.250000, where default_double
// would give 1.23457e+06 and lose the fraction. Start and end times are printed this way so that
// close readings stay distinguishable.
std::string fixed_double(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", d);
    return buf;
}

// A bound of a search: "illegal" when unset.
std::string slack_text(int32_t v)
{
    return v == RTM_BF_SOLVER_ITER_STATS::NO_SLACK ? std::string("illegal") : std::to_string(v);
}

// Gate for the timers that get printed: a total is read only once its timer has stopped.
double stopped_total(const RTM_STATS_TIMER &timer)
{
    RTM_CHECK_TEXT(!timer.is_running(), "!timer.running");
    return timer.get_total();
}

// Column names for RTM_BF_SOLVER_RUN_STATS::to_string, one duration and ten counters; the order
// here and there has to stay the same or the logs shift their columns.
const char *const s_run_stats_header =
    "duration\tsuccess\tfail\tchecked\tskipped\trelaxed\tedge_iters\tqueue_iters\tloop_iters\tnodes\tedges";

// The record lines of each level.
std::string record_line(const RTM_RACAD_CALL_STATS &r)
{
    // The adapter timer is checked separately because it is read directly below, not through
    // stopped_total.
    RTM_CHECK_TEXT(!r.make_adapter.is_running(), "!running");
    return default_double(stopped_total(r.timer)) + "\t" + get_aggregated_run_stats(r).to_string() + "\t" +
           default_double(r.make_adapter.get_total());
}

// Two durations open the line: the record's own timer, then the summed timers of the iterations
// below it. The same holds for call and thd records, and the fields must follow the order in
// get_summary_str_at_hierarchy_header.
std::string record_line(const RTM_BF_SOLVER_BIN_STATS &r)
{
    return default_double(stopped_total(r.timer)) + "\t" + get_aggregated_run_stats(r).to_string() + "\t" +
           std::to_string(static_cast<uint32_t>(r.num_sct)) + "\t" +
           std::to_string(static_cast<uint32_t>(r.num_sct_enabled)) + "\t" +
           std::to_string(static_cast<uint32_t>(r.num_sct_succeeded));
}

std::string record_line(const RTM_BF_SOLVER_THD_STATS &r)
{
    return default_double(stopped_total(r.timer)) + "\t" + get_aggregated_run_stats(r).to_string() + "\t" +
           slack_text(r.final_target) + "\t" + slack_text(r.final_fail) + "\t" + slack_text(r.init_low) + "\t" +
           slack_text(r.init_high) + "\t" + fixed_double(r.start_time) + "\t" + fixed_double(r.end_time) + "\t" +
           fixed_double(r.duration) + "\t" + std::to_string(r.id) + "\t" + std::to_string(r.sct);
}

// An iteration is a leaf without a separate record timer, so its line starts with the transfer and
// the target, and the only duration is the one inside the run statistics.
std::string record_line(const RTM_BF_SOLVER_ITER_STATS &r)
{
    return std::to_string(r.sct) + "\t" + std::to_string(r.target) + "\t" + get_aggregated_run_stats(r).to_string() +
           "\t" + std::to_string(r.low) + "\t" + std::to_string(r.high) + "\t" + std::to_string(r.pivot) + "\t" +
           std::to_string(r.low_new) + "\t" + std::to_string(r.high_new) + "\t" +
           rtm_bf_exit_status_name(r.exit_status);
}

// The text of the children of a record whose children are of level child_level.
template <class CHILDREN, class RECURSE>
std::string summary_of_children(const CHILDREN &children, const char *child_level, const std::string &prefix,
                                const std::string &level, RECURSE recurse)
{
    std::string out;
    size_t j = 0;
    for (const auto &child : children) {
        // The newline goes between children, not after the last, so nested results join without
        // doubled line ends; the caller ends the final line. A child that returns no text still
        // takes up a line.
        if (j != 0)
            out += "\n";
        // Each level appends its child's index to the prefix: bin 2 of call 0 gets "0", tab, "2",
        // tab, which fills the index columns named by the header.
        const std::string child_prefix = prefix + std::to_string(j) + "\t";
        if (level == child_level)
            out += child_prefix + record_line(child);
        else
            out += recurse(child, child_prefix);
        ++j;
    }
    return out;
}

// The run statistics of every child of a record and everything below them, added up.
template <class CHILDREN> RTM_BF_SOLVER_RUN_STATS sum_of_children(const CHILDREN &children)
{
    RTM_BF_SOLVER_RUN_STATS sum;
    for (const auto &child : children)
        sum += get_aggregated_run_stats(child);
    return sum;
}

// A file of the same name is overwritten. On failure the stream is still returned in its failed
// state; writes to it then do nothing, so the remaining logs are still attempted.
std::ofstream open_log(const std::string &name)
{
    std::ofstream out(name, std::ios::out | std::ios::trunc);
    if (!out)
        std::fprintf(stderr, "Warning: cannot create the run-time log \"%s\"\n", name.c_str());
    return out;
}

} // namespace

// ---------------------------------------------------------------- run statistics

RTM_BF_SOLVER_RUN_STATS &RTM_BF_SOLVER_RUN_STATS::operator+=(const RTM_BF_SOLVER_RUN_STATS &b)
{
    RTM_CHECK_TEXT(!timer.is_running(), "!running");
    RTM_CHECK_TEXT(!b.timer.is_running(), "!b.running");
    // Durations add up, so the result is the summed time of the runs and not the elapsed time of
    // the record that contains them.
    timer.m_total += b.timer.m_total;
    success += b.success;
    fail += b.fail;
    checked += b.checked;
    skipped += b.skipped;
    relaxed += b.relaxed;
    edge_iters += b.edge_iters;
    queue_iters += b.queue_iters;
    loop_iters += b.loop_iters;
    // Sizes take the maximum while the work counters add up: runs over 100 and 80 nodes report 100
    // nodes, not 180.
    nodes = std::max(nodes, b.nodes);
    edges = std::max(edges, b.edges);
    return *this;
}

std::string RTM_BF_SOLVER_RUN_STATS::to_string() const
{
    std::string s = default_double(stopped_total(timer));
    for (uint64_t v : {success, fail, checked, skipped, relaxed, edge_iters, queue_iters, loop_iters, nodes, edges})
        s += "\t" + std::to_string(v);
    return s;
}

// ---------------------------------------------------------------- lap timer

void RTM_STATS_LAP_TIMER::start()
{
    m_last = rtm_stats_now();
    RTM_CHECK_TEXT(!m_running, "!running");
    m_running = true;
}

void RTM_STATS_LAP_TIMER::lap(const std::string &name)
{
    const double now = rtm_stats_now();
    m_names.push_back(name);
    // Laps follow each other without gaps because the same reading ends this lap and begins the
    // next; time spent storing the entry counts towards the next lap.
    m_laps.push_back(now - m_last);
    m_last = now;
    RTM_CHECK_TEXT(m_running, "running");
}

// Records the named lap and any earlier table entries not yet recorded, so calls that skip steps
// keep the same columns. With one lap recorded, "done_tdb_op2" (index 3) adds entries 1, 2 and 3:
// entry 1 takes the whole time since the last lap and the other two almost none. A name already
// passed adds nothing.
void RTM_RACAD_CALL_STATS::lap_through(const char *name)
{
    size_t last = 0;
    while (last < 14 && std::string(s_racad_lap_names[last]) != name)
        ++last;
    // A name missing from the table leaves the index at 14, which must not reach the loop below.
    RTM_ASSERT(last < 14);
    for (size_t k = lap_timer.get_names().size(); k <= last; ++k)
        lap_timer.lap(s_racad_lap_names[k]);
}

// ---------------------------------------------------------------- call scope

RTM_RACAD_CALL_STATS_SCOPE::RTM_RACAD_CALL_STATS_SCOPE(RTM_RACAD_RUNTIME_STATS &root, bool print)
    : m_root_guard(root.timer)
{
    // Each new scope overwrites the flag, so the latest call decides whether the logs are written.
    root.print = print;
    m_root_guard.start();
    m_record = &root.calls.emplace_back();
    // The call guard is built here and not in the initializer list because the record whose timer
    // it guards did not exist until the line above.
    m_call_guard.emplace(m_record->timer);
    m_call_guard->start();
    m_record->lap_timer.start();
    // The three bins exist from the start, matching the three rows of the per-bin aggregate log.
    for (int i = 0; i < 3; ++i)
        m_record->bins.emplace_back();
}

// ---------------------------------------------------------------- aggregation

RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_BF_SOLVER_ITER_STATS &r)
{
    // The copy keeps only the run statistics part of the iteration; this is where the recursive
    // summing ends.
    return static_cast<const RTM_BF_SOLVER_RUN_STATS &>(r);
}

RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_BF_SOLVER_THD_STATS &r)
{
    return sum_of_children(r.iterations);
}

RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_BF_SOLVER_BIN_STATS &r)
{
    return sum_of_children(r.sct_stats);
}

RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_RACAD_CALL_STATS &r)
{
    return sum_of_children(r.bins);
}

RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_RACAD_RUNTIME_STATS &r)
{
    return sum_of_children(r.calls);
}

// Adds up bin i over the calls and returns two times: the total of the bins' own timers, and
// within the run statistics the summed time of the iterations below. Bin timers of 2.0 and 3.0 in
// two calls give a first value of 5.0.
std::pair<double, RTM_BF_SOLVER_RUN_STATS> RTM_RACAD_RUNTIME_STATS::get_bin_aggregate(size_t i) const
{
    double total = 0.0;
    RTM_BF_SOLVER_RUN_STATS sum;
    for (const RTM_RACAD_CALL_STATS &c : calls) {
        // A call with fewer bins contributes nothing.
        if (i >= c.bins.size())
            continue;
        const RTM_BF_SOLVER_BIN_STATS &b = c.bins[i];
        RTM_CHECK_TEXT(!b.timer.is_running(), "!b.running");
        total += b.timer.get_total();
        sum += get_aggregated_run_stats(b);
    }
    return {total, sum};
}

// ---------------------------------------------------------------- text forms

std::string get_summary_str_at_hierarchy(const RTM_BF_SOLVER_THD_STATS &r, const std::string &prefix,
                                         const std::string &level)
{
    // Iterations have no children, so the callback ends the descent with empty text; it is reached
    // only when the level matched no name on the way down.
    return summary_of_children(r.iterations, "iter", prefix, level,
                               [&](const RTM_BF_SOLVER_ITER_STATS &, const std::string &) { return std::string(); });
}

std::string get_summary_str_at_hierarchy(const RTM_BF_SOLVER_BIN_STATS &r, const std::string &prefix,
                                         const std::string &level)
{
    return summary_of_children(r.sct_stats, "thd", prefix, level,
                               [&](const RTM_BF_SOLVER_THD_STATS &c, const std::string &p) {
                                   return get_summary_str_at_hierarchy(c, p, level);
                               });
}

std::string get_summary_str_at_hierarchy(const RTM_RACAD_CALL_STATS &r, const std::string &prefix,
                                         const std::string &level)
{
    return summary_of_children(r.bins, "bin", prefix, level,
                               [&](const RTM_BF_SOLVER_BIN_STATS &c, const std::string &p) {
                                   return get_summary_str_at_hierarchy(c, p, level);
                               });
}

std::string get_summary_str_at_hierarchy(const RTM_RACAD_RUNTIME_STATS &r, const std::string &prefix,
                                         const std::string &level)
{
    return summary_of_children(r.calls, "call", prefix, level,
                               [&](const RTM_RACAD_CALL_STATS &c, const std::string &p) {
                                   return get_summary_str_at_hierarchy(c, p, level);
                               });
}

std::string get_summary_str_at_hierarchy_header(const std::string &prefix, const std::string &level)
{
    std::string out = prefix;
    // Names the index columns down to and including the requested level: "bin" gives "call" and
    // "bin", as many as the indices that summary_of_children puts before a record.
    for (const char *name : {"call", "bin", "thd", "iter"}) {
        out += std::string(name) + "\t";
        if (level == name)
            break;
    }
    const std::string r = s_run_stats_header;
    if (level == "call")
        out += "duration\t" + r + "\tmake_adapter";
    else if (level == "bin")
        out += "duration\t" + r + "\tnum_sct\tnum_sct_enabled\tnum_sct_succeeded";
    else if (level == "thd")
        out += "duration\t" + r + "\tfinal_target\tfinal_fail\tinit_low\tinit_high\tstart_time\tend_time\tduration\tid\tsct";
    else if (level == "iter")
        out += "ct\ttarget\t" + r + "\tlow\thigh\tpivot\tlow_new\thigh_new\texit_status";
    return out;
}

// ---------------------------------------------------------------- the logs

RTM_RACAD_RUNTIME_STATS::~RTM_RACAD_RUNTIME_STATS() { write_racad_runtime_logs(); }

void RTM_RACAD_RUNTIME_STATS::write_total(const std::string &name) const
{
    std::ofstream out = open_log(name);
    out << "duration\t" << s_run_stats_header << std::endl;
    out << default_double(stopped_total(timer)) << "\t" << get_aggregated_run_stats(*this).to_string() << std::endl;
    out << std::endl;
}

void RTM_RACAD_RUNTIME_STATS::write_per_call_lap_times(const std::string &name) const
{
    std::ofstream out = open_log(name);
    const std::deque<std::string> *previous = nullptr;
    size_t j = 0;
    for (const RTM_RACAD_CALL_STATS &c : calls) {
        const std::deque<std::string> &names = c.lap_timer.get_names();
        // The heading is repeated only when a call's lap names differ from those of the call
        // before, so calls with equal laps share one table.
        if (previous == nullptr || *previous != names) {
            out << "call\ttotal\t";
            for (size_t k = 0; k < names.size(); ++k)
                out << (k != 0 ? "\t" : "") << names[k];
            out << std::endl;
        }
        previous = &names;
        out << j << "\t" << default_double(stopped_total(c.timer)) << "\t";
        const std::deque<double> &laps = c.lap_timer.get_laps();
        for (size_t k = 0; k < laps.size(); ++k)
            out << (k != 0 ? "\t" : "") << default_double(laps[k]);
        out << std::endl;
        ++j;
    }
}

void RTM_RACAD_RUNTIME_STATS::write_per_bin_aggregate(const std::string &name) const
{
    std::ofstream out = open_log(name);
    // The bin columns that an aggregate over the calls has: its rows carry no bin counts.
    out << "bin\tduration\t" << s_run_stats_header << std::endl;
    for (size_t i = 0; i < 3; ++i) {
        const std::pair<double, RTM_BF_SOLVER_RUN_STATS> a = get_bin_aggregate(i);
        out << i << "\t" << default_double(a.first) << "\t" << a.second.to_string() << std::endl;
    }
}

void RTM_RACAD_RUNTIME_STATS::write_at_hierarchy(const std::string &name, const char *level) const
{
    std::ofstream out = open_log(name);
    out << get_summary_str_at_hierarchy_header("", level) << std::endl;
    out << get_summary_str_at_hierarchy(*this, "", level) << std::endl;
    out << std::endl;
}

void RTM_RACAD_RUNTIME_STATS::write_racad_runtime_logs()
{
    if (!print)
        return;
    // The seven logs of one write share a number, for example racad_runtime_2_total.log. The
    // number advances only after the last file, and a later write therefore gets new names.
    const std::string base = "racad_runtime_" + std::to_string(write_number.load());
    write_total(base + "_total.log");
    write_at_hierarchy(base + "_per_call.log", "call");
    write_per_call_lap_times(base + "_per_call_lap_times.log");
    write_per_bin_aggregate(base + "_per_bin_aggregate.log");
    write_at_hierarchy(base + "_per_bin.log", "bin");
    write_at_hierarchy(base + "_per_thd.log", "thd");
    write_at_hierarchy(base + "_per_iter.log", "iter");
    write_number.fetch_add(1);
}

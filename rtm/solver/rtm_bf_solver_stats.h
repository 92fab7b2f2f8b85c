// Statistics records and stopwatches of the Bellman-Ford solver family: one record per solve or
// search iteration, one per per-super-clock-transfer search, one per wrapper call (with a spin
// lock for parallel appends). Filled by the solver family, read by the prediction's statistics
// logs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A stopwatch; the null-clock flavour counts starts and reads every time as 0.
class RTM_STATS_TIMER
{
public:
    explicit RTM_STATS_TIMER(bool null_clock = false) : m_null_clock(null_clock) {}
    void start();
    void stop();
    double get_total() const { return m_total; }
    uint64_t get_num_starts() const { return m_num_starts; }
    bool is_running() const { return m_running; }
    bool is_null_clock() const { return m_null_clock; }

    double m_total = 0.0;
    double m_start_time = 0.0;
    uint64_t m_num_starts = 0;
    bool m_running = false;

private:
    double now() const;
    bool m_null_clock;
};

class RTM_STATS_TIMER_GUARD
{
public:
    explicit RTM_STATS_TIMER_GUARD(RTM_STATS_TIMER &timer) : m_timer(timer) {}
    ~RTM_STATS_TIMER_GUARD();
    RTM_STATS_TIMER_GUARD(const RTM_STATS_TIMER_GUARD &) = delete;
    RTM_STATS_TIMER_GUARD &operator=(const RTM_STATS_TIMER_GUARD &) = delete;
    void start();
    bool is_active() const { return m_active; }

private:
    RTM_STATS_TIMER &m_timer;
    bool m_active = false;
};

// Current time of the real clock in seconds (performance counter).
double rtm_stats_now();

enum RTM_BF_EXIT_STATUS : int32_t {
    RTM_BF_EXIT_UNSET = 0,
    RTM_BF_EXIT_CONT = 1,
    RTM_BF_EXIT_CONVERGE = 2,
    RTM_BF_EXIT_FAIL_CONVERGE = 3,
    RTM_BF_EXIT_BAD_NEG_CYCLE = 4,
};
const char *rtm_bf_exit_status_name(int32_t status);

// The work of one or more Bellman-Ford runs: a (clock-less) timer and ten counters. In a sum the
// counters add, except nodes and edges, which keep the largest value. The sum and the text form
// belong to the prediction's run-time logs (prediction/rtm_stats.cpp).
struct RTM_BF_SOLVER_RUN_STATS
{
    RTM_STATS_TIMER timer{true};
    uint64_t success = 0;
    uint64_t fail = 0;
    uint64_t checked = 0;
    uint64_t skipped = 0;
    uint64_t relaxed = 0;
    uint64_t edge_iters = 0;
    uint64_t queue_iters = 0;
    uint64_t loop_iters = 0;
    uint64_t nodes = 0;
    uint64_t edges = 0;

    // Both timers must be stopped.
    RTM_BF_SOLVER_RUN_STATS &operator+=(const RTM_BF_SOLVER_RUN_STATS &b);
    // The timer's total and the ten counters, tab-separated.
    std::string to_string() const;
};

// One step of a target search, with the statistics of its Bellman-Ford run.
struct RTM_BF_SOLVER_ITER_STATS : RTM_BF_SOLVER_RUN_STATS
{
    static constexpr int32_t NO_SLACK = -2147483647;
    int32_t sct = -2;
    int32_t target = NO_SLACK;
    int32_t low = NO_SLACK;
    int32_t high = NO_SLACK;
    int32_t pivot = NO_SLACK;
    int32_t low_new = NO_SLACK;
    int32_t high_new = NO_SLACK;
    int32_t exit_status = RTM_BF_EXIT_UNSET;
};

struct RTM_BF_SOLVER_SCT_STATS
{
    RTM_STATS_TIMER timer{true};
    std::vector<RTM_BF_SOLVER_ITER_STATS> iterations;
    int32_t final_target = RTM_BF_SOLVER_ITER_STATS::NO_SLACK;
    int32_t final_fail = RTM_BF_SOLVER_ITER_STATS::NO_SLACK;
    int32_t init_low = RTM_BF_SOLVER_ITER_STATS::NO_SLACK;
    int32_t init_high = RTM_BF_SOLVER_ITER_STATS::NO_SLACK;
    double start_time = 0.0;
    double end_time = 0.0;
    double duration = 0.0;
    int32_t id = -1;
    int32_t sct = -1;
    bool flag = false;

    void set_start_time();
    void set_end_time();
};

struct RTM_BF_SOLVER_CALL_STATS
{
    RTM_STATS_TIMER timer{false};
    // A deque never moves a record once appended.
    std::deque<RTM_BF_SOLVER_SCT_STATS> sct_stats;
    int32_t num_sct = 0;
    int32_t num_sct_enabled = 0;
    int32_t num_sct_succeeded = 0;
    std::atomic<uint32_t> lock{0};

    // Appends a new search record under the spin lock and returns it.
    RTM_BF_SOLVER_SCT_STATS &new_sct_stats();
};

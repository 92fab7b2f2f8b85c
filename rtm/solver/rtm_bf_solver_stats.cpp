// Solver statistics records and stopwatches (see rtm_bf_solver_stats.h).
#include "solver/rtm_bf_solver_stats.h"

#include <thread>

#include "host/support/win/win_kernel.h"
#include "core/rtm_assert.h"

// Turns the performance counter into seconds and builds on it the stopwatches, time stamps and
// search records that the solver family fills. A timer adds each start-to-stop span to its total,
// and a guard stops the timer it started when it goes out of scope. Search records are appended
// under a spin lock, so parallel searches can share one call record.
double rtm_stats_now()
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const uint64_t c = static_cast<uint64_t>(counter.QuadPart);
    const uint64_t f = static_cast<uint64_t>(frequency.QuadPart);
    if (f == 0)
        return 0.0;
    // Splitting off whole seconds keeps the product within 64 bits. With f = 10000000 and c =
    // 25000000 this is 2 s plus 5000000 * 1e9 / f = 500000000 ns, so 2.5 s.
    const uint64_t ns = c / f * 1000000000ull + (c % f) * 1000000000ull / f;
    return static_cast<double>(ns) / 1e9;
}

double RTM_STATS_TIMER::now() const { return m_null_clock ? 0.0 : rtm_stats_now(); }

void RTM_STATS_TIMER::start()
{
    m_start_time = now();
    bool running = m_running;
    RTM_ASSERT(!running);
    ++m_num_starts;
    m_running = true;
}

void RTM_STATS_TIMER::stop()
{
    m_total += now() - m_start_time;
    bool running = m_running;
    RTM_ASSERT(running);
    m_running = false;
}

void RTM_STATS_TIMER_GUARD::start()
{
    RTM_ASSERT(!m_active);
    m_timer.start();
    m_active = true;
}

RTM_STATS_TIMER_GUARD::~RTM_STATS_TIMER_GUARD()
{
    if (m_active)
        m_timer.stop();
}

const char *rtm_bf_exit_status_name(int32_t status)
{
    switch (status) {
    case RTM_BF_EXIT_UNSET:
        return "unset";
    case RTM_BF_EXIT_CONT:
        return "cont";
    case RTM_BF_EXIT_CONVERGE:
        return "converge";
    case RTM_BF_EXIT_FAIL_CONVERGE:
        return "fail_converge";
    case RTM_BF_EXIT_BAD_NEG_CYCLE:
        return "bad_neg_cycle";
    default:
        return "unknown";
    }
}

void RTM_BF_SOLVER_SCT_STATS::set_start_time()
{
    // Zero means not stamped yet, so a record takes one start and one end.
    RTM_ASSERT(start_time == 0.0);
    start_time = rtm_stats_now();
}

void RTM_BF_SOLVER_SCT_STATS::set_end_time()
{
    RTM_ASSERT(end_time == 0.0);
    end_time = rtm_stats_now();
    duration = end_time - start_time;
}

RTM_BF_SOLVER_SCT_STATS &RTM_BF_SOLVER_CALL_STATS::new_sct_stats()
{
    uint32_t backoff = 1;
    for (;;) {
        uint32_t expected = 0;
        if (lock.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            break;
        // Failed attempts pause 1, 2, 4, 8 and 16 times; from the sixth on the thread yields its
        // time slice.
        if (backoff <= 16) {
            for (uint32_t i = 0; i < backoff; ++i) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            backoff *= 2;
        } else {
            std::this_thread::yield();
        }
    }
    RTM_BF_SOLVER_SCT_STATS &record = sct_stats.emplace_back();
    lock.store(0, std::memory_order_release);
    return record;
}

// Progress lines of long work (see gen_progress.h).
#include "host/support/gen/gen_progress.h"

#include <algorithm>
#include <mutex>

namespace {

// Guards s_sink and is held while the sink runs, so a sink must not call gen_progress_set_sink or
// gen_progress_enabled: the mutex is not recursive.
std::mutex s_mutex;
GEN_PROGRESS_SINK s_sink;

constexpr double k_quiet_seconds = 2.0;

} // namespace

void gen_progress_set_sink(GEN_PROGRESS_SINK sink)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_sink = std::move(sink);
}

bool gen_progress_enabled()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return static_cast<bool>(s_sink);
}

GEN_PROGRESS::GEN_PROGRESS(std::string phase, long long total, bool large)
    : m_phase(std::move(phase)), m_total(total), m_large(large), m_start(std::chrono::steady_clock::now())
{
}

void GEN_PROGRESS::update(long long done)
{
    if (m_total <= 0)
        return;
    const int percent = static_cast<int>(100 * std::min(done, m_total) / m_total);
    // The last percent is -1 until a line has been shown, which lets the first one through.
    if (m_last_percent >= 0 && percent < m_last_percent + 10)
        return;
    if (!m_large && std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count() < k_quiet_seconds)
        return;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_sink)
        return;
    // Rounded down to the tenth: after a line at 37 percent, 30 is kept and the next line is due
    // at 40, not 47.
    m_last_percent = percent - percent % 10;
    s_sink(m_phase, percent);
}

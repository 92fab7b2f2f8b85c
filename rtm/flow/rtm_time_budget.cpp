// The retime's time budget and the record of the last retime it bounded.
#include "flow/rtm_time_budget.h"

#include <cmath>
#include <mutex>

#include "host/support/cfg/cfg.h"

namespace {

// Turns two configuration keys into search limits, with 0 for no limit, and holds one process-wide
// record of the last retime, copied in and out under s_mutex.
std::mutex s_mutex;
RTM_TIME_BUDGET_RECORD s_record;

} // namespace

double rtm_time_limit_seconds()
{
    const double s = cfg_get_double_value("rtm_time_limit", 0.0);
    // NaN and infinity fail the finite test, so they mean no budget, as -3 does.
    return std::isfinite(s) && s > 0 ? s : 0.0;
}

int rtm_time_limit_iterations()
{
    const int n = cfg_get_int_value("rtm_time_limit_iterations", 0);
    return n > 0 ? n : 0;
}

RTM_TIME_BUDGET_RECORD rtm_time_budget_record()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_record;
}

void rtm_time_budget_set_record(const RTM_TIME_BUDGET_RECORD &record)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_record = record;
}

void rtm_time_budget_clear() { rtm_time_budget_set_record(RTM_TIME_BUDGET_RECORD()); }

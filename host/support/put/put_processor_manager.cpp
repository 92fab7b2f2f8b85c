/*
 * Settles how many threads the process may use and lets a scope lower that number for its oneTBB
 * loops. The budget is read once from the configuration and kept in a static object, which also
 * holds a TBB limit when the budget is below the machine's count. Claims add further TBB limits,
 * and get_max_threads reads back the smallest one active.
 */
#include "host/support/put/put_processor_manager.h"

#include <algorithm>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

#include "host/support/cfg/cfg.h"

namespace {

int machine_threads() { return std::max(1, tbb::info::default_concurrency()); }

int read_budget()
{
    int machine = machine_threads();
    int wanted = cfg_get_int_value(PUT_INI_MAX_THREADS, 0);
    // On 8 processors, 4 gives 4, while 0, -3, 8 or 16 gives 8.
    return wanted > 0 && wanted < machine ? wanted : machine;
}

// The process-wide limit of the budget, set at load when the INI lowers it.
struct PUT_BUDGET
{
    int budget;
    std::unique_ptr<tbb::global_control> limit;
    PUT_BUDGET() : budget(read_budget())
    {
        if (budget < machine_threads())
            limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                          static_cast<size_t>(budget));
    }
};

PUT_BUDGET &budget_state()
{
    static PUT_BUDGET s;
    return s;
}

// Forces the budget object into being during static initialisation, so its limit holds before the
// first query.
const PUT_BUDGET &s_budget_at_load = budget_state();

} // namespace

struct PUT_SCOPED_PARALLEL_CLAIM::LIMIT
{
    tbb::global_control control;
    explicit LIMIT(int n) : control(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(n)) {}
};

int PUT_PROCESSOR_MANAGER::get_budget() { return budget_state().budget; }

// With 4 active, a budget of 8 and a cap of 2 the result is 2; a cap of 0 still gives 1.
int PUT_PROCESSOR_MANAGER::get_max_threads(int cap)
{
    size_t active = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    int threads = static_cast<int>(std::min<size_t>(active, static_cast<size_t>(get_budget())));
    return std::max(1, std::min(threads, cap));
}

PUT_SCOPED_PARALLEL_CLAIM::PUT_SCOPED_PARALLEL_CLAIM(bool deferred, int count, int) : m_count(std::max(1, count))
{
    if (!deferred)
        start();
}

// Defined here because destroying the unique_ptr needs the complete LIMIT type.
PUT_SCOPED_PARALLEL_CLAIM::~PUT_SCOPED_PARALLEL_CLAIM() = default;

void PUT_SCOPED_PARALLEL_CLAIM::start()
{
    if (!m_limit)
        m_limit = std::make_unique<LIMIT>(m_count);
}

bool PUT_SCOPED_PARALLEL_CLAIM::is_started() const { return m_limit != nullptr; }

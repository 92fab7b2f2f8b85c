// Worker threads of the engine's flow solvers: a oneTBB task arena with an explicit thread count.
#include "flow_retimers/rtm_solver_threads.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

// Runs a loop body over index ranges on a private oneTBB arena whose thread count is fixed at
// construction. The header's template hands run() a plain function pointer and an untyped pointer
// to the caller's body, which stays valid because run() returns only after the last range is done.
struct RTM_SOLVER_THREADS::IMPL
{
    explicit IMPL(int threads) : arena(threads) {}
    tbb::task_arena arena;
};

RTM_SOLVER_THREADS::RTM_SOLVER_THREADS(int threads)
    : m_threads(threads > 0 ? threads : tbb::this_task_arena::max_concurrency())
{
}

RTM_SOLVER_THREADS::~RTM_SOLVER_THREADS() = default;

int RTM_SOLVER_THREADS::threads() const
{
    return m_threads;
}

void RTM_SOLVER_THREADS::run(int64_t begin, int64_t end, int64_t grain, void (*fn)(void *, int64_t, int64_t),
                             void *ctx)
{
    if (begin >= end) return;
    if (grain < 1) grain = 1;
    if (m_threads <= 1 || end - begin <= grain) {
        fn(ctx, begin, end);
        return;
    }
    // The first loop worth splitting builds the arena and later ones reuse it.
    if (!m_impl) m_impl = std::make_unique<IMPL>(m_threads);
    m_impl->arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int64_t>(begin, end, static_cast<size_t>(grain)),
            [&](const tbb::blocked_range<int64_t> &r) { fn(ctx, r.begin(), r.end()); }, tbb::auto_partitioner());
    });
}

// Worker threads of the engine's flow solvers (rtm/lemon).
//
// The network simplex prices blocks of arcs in parallel and the cost-scaling solvers build the
// rank-distance table of their global updates in parallel. Both go through this small wrapper so
// that the solver headers stay free of oneTBB: the loop runs in a task arena of its own with an
// explicit number of threads, and the body is called on disjoint index ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

class RTM_SOLVER_THREADS
{
public:
    // threads <= 0 uses the task scheduler's default concurrency.
    explicit RTM_SOLVER_THREADS(int threads = 0);
    ~RTM_SOLVER_THREADS();
    RTM_SOLVER_THREADS(const RTM_SOLVER_THREADS &) = delete;
    RTM_SOLVER_THREADS &operator=(const RTM_SOLVER_THREADS &) = delete;

    // The number of threads the loops may use.
    int threads() const;

    // Calls body(b, e) for disjoint ranges [b, e) covering [begin, end), ranges of at least
    // 'grain' indices where possible, on up to threads() threads. Returns when all are done.
    template <typename F>
    void parallel_for(int64_t begin, int64_t end, int64_t grain, F &&body)
    {
        using FN = std::remove_reference_t<F>;
        run(begin, end, grain, &call<FN>, static_cast<void *>(&body));
    }

private:
    template <typename FN>
    static void call(void *ctx, int64_t b, int64_t e)
    {
        (*static_cast<FN *>(ctx))(b, e);
    }
    void run(int64_t begin, int64_t end, int64_t grain, void (*fn)(void *, int64_t, int64_t), void *ctx);

    struct IMPL;
    int m_threads;
    std::unique_ptr<IMPL> m_impl;
};

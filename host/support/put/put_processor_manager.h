// Thread budget of the host.
//
// The process may use at most get_budget() threads: the INI key "put_max_threads" when set to
// a positive number below the machine's, else every processor the process may run on. A
// PUT_SCOPED_PARALLEL_CLAIM of n threads limits the parallel loops (oneTBB) that start while it
// is held to n threads; claims nest, the smallest one wins, and the limit ends with the claim.
// A claim made with deferred start does nothing until start() is called.
#pragma once

#include <climits>
#include <memory>

// Thread policy of a claim; only the default exists.
inline constexpr int PUT_THREAD_POLICY_DEFAULT = 0;
// INI key of the process's thread budget.
inline constexpr const char *PUT_INI_MAX_THREADS = "put_max_threads";

class PUT_PROCESSOR_MANAGER
{
public:
    // Threads a parallel loop may use now (the budget, lowered by the claims held), at most cap.
    static int get_max_threads(int cap = INT_MAX);
    // Threads the process may use at all.
    static int get_budget();
};

class PUT_SCOPED_PARALLEL_CLAIM
{
public:
    // count below 1 claims one thread.
    PUT_SCOPED_PARALLEL_CLAIM(bool deferred, int count, int policy = PUT_THREAD_POLICY_DEFAULT);
    ~PUT_SCOPED_PARALLEL_CLAIM();
    PUT_SCOPED_PARALLEL_CLAIM(const PUT_SCOPED_PARALLEL_CLAIM &) = delete;
    PUT_SCOPED_PARALLEL_CLAIM &operator=(const PUT_SCOPED_PARALLEL_CLAIM &) = delete;

    // Starts the limit; a second call does nothing.
    void start();
    bool is_started() const;
    int get_count() const { return m_count; }

private:
    struct LIMIT;
    int m_count;
    std::unique_ptr<LIMIT> m_limit;
};

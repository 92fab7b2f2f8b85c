// Thread budget: a started claim really limits the oneTBB loops that follow it, claims nest,
// a deferred claim waits for start, and the INI budget caps every loop of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <thread>

#include "host/support/put/put_processor_manager.h"
#include "tests/support/test_support.h"

namespace {

// Largest number of loop bodies seen running at once.
int observed_concurrency()
{
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    tbb::parallel_for(
        tbb::blocked_range<int>(0, 256, 1),
        [&](const tbb::blocked_range<int> &) {
            int now = ++active;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --active;
        },
        tbb::simple_partitioner());
    return most.load();
}

} // namespace

TEST(PutClaim, StartedClaimLimitsLoops)
{
    int machine = tbb::info::default_concurrency();
    if (machine < 4)
        GTEST_SKIP() << "needs at least 4 processors to tell limited from unlimited loops";
    EXPECT_GT(observed_concurrency(), 2); // the check can see parallelism at all
    for (int n : {1, 2, 3}) {
        PUT_SCOPED_PARALLEL_CLAIM claim(false, n);
        EXPECT_TRUE(claim.is_started());
        EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(), n);
        EXPECT_LE(observed_concurrency(), n) << n;
    }
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(), PUT_PROCESSOR_MANAGER::get_budget());
}

TEST(PutClaim, OneThreadClaimRunsOnTheCallingThread)
{
    PUT_SCOPED_PARALLEL_CLAIM claim(true, 1, PUT_THREAD_POLICY_DEFAULT);
    claim.start();
    std::thread::id self = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    tbb::parallel_for(0, 1000, [&](int) {
        if (std::this_thread::get_id() != self)
            ++elsewhere;
    });
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(PutClaim, DeferredAndNestedClaims)
{
    int budget = PUT_PROCESSOR_MANAGER::get_budget();
    EXPECT_GE(budget, 1);
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(2147483647), budget);
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(1), 1);
    {
        PUT_SCOPED_PARALLEL_CLAIM deferred(true, 1, 0);
        EXPECT_FALSE(deferred.is_started());
        EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(), budget);
        PUT_SCOPED_PARALLEL_CLAIM outer(false, 2);
        {
            PUT_SCOPED_PARALLEL_CLAIM inner(false, 0); // below 1 claims one
            EXPECT_EQ(inner.get_count(), 1);
            EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(), 1);
        }
        EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(), std::min(2, budget));
        deferred.start();
        EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(), 1);
    }
    EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(), budget);
}

// The INI budget is read when the library loads, so it is checked in a fresh process started
// with "-ini put_max_threads=2" on its command line.
TEST(PutBudget, IniBudgetCapsEveryLoop)
{
    if (std::getenv("VEXEL_PUT_BUDGET_CHILD")) {
        EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_budget(), 2);
        EXPECT_EQ(PUT_PROCESSOR_MANAGER::get_max_threads(), 2);
        EXPECT_LE(observed_concurrency(), 2);
        return;
    }
    if (tbb::info::default_concurrency() < 3)
        GTEST_SKIP() << "needs at least 3 processors";
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const vexel_test::CHILD_RUN run =
        vexel_test::run_self(vexel_test::scratch_dir(), "VEXEL_PUT_BUDGET_CHILD", filter, "-ini put_max_threads=2");
    EXPECT_EQ(run.status, 0) << run.output;
}

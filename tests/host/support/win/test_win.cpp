// Windows kernel services on this system: critical sections (recursive, exclusive, checked on
// leave), auto- and manual-reset events with time-outs, the performance counter, and ids.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

#include "host/support/msg/msg_internal_error.h"
#include "host/support/win/win_kernel.h"

TEST(WinCriticalSection, RecursiveAndExclusive)
{
    CRITICAL_SECTION section;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section)); // the owner may enter again
    LeaveCriticalSection(&section);
    std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); }).join();
    LeaveCriticalSection(&section);

    long counter = 0; // plain data: only the section keeps it consistent
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                WIN_CRITICAL_SECTION_GUARD guard(&section);
                ++counter;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(counter, 8 * 20000);
    EXPECT_THROW(LeaveCriticalSection(&section), MSG_INTERNAL_ERROR_EXCEPTION);
    DeleteCriticalSection(&section);
}

TEST(WinEvent, AutoAndManualReset)
{
    HANDLE automatic = CreateEvent(nullptr, 0, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 10), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(automatic); });
    EXPECT_EQ(WaitForSingleObject(automatic, INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT); // consumed by the wait

    HANDLE manual = CreateEvent(nullptr, 1, 1, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0); // stays set
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    int not_an_event = 0;
    EXPECT_EQ(WaitForSingleObject(&not_an_event, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(automatic));
    EXPECT_TRUE(CloseHandle(manual));
}

TEST(WinClock, CounterAndIds)
{
    LARGE_INTEGER frequency, first, second;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&first);
    Sleep(2);
    QueryPerformanceCounter(&second);
    EXPECT_EQ(frequency.QuadPart, WIN_PERFORMANCE_FREQUENCY);
    EXPECT_GE(second.QuadPart - first.QuadPart, frequency.QuadPart / 1000 * 2);

    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    DWORD main_id = GetCurrentThreadId();
    DWORD other_id = main_id;
    std::thread([&] { other_id = GetCurrentThreadId(); }).join();
    EXPECT_EQ(main_id, static_cast<DWORD>(getpid())); // the main thread's id is the process id
    EXPECT_NE(other_id, main_id);
}

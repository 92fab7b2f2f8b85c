// Windows kernel services the engine calls, on standard C++: critical sections with a spin
// count, events, the performance counter, process and thread ids, and Sleep. The names,
// argument order and results are those of the Windows calls, so engine code reads the same on
// either system. Critical sections are recursive for their owning thread, as on Windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

using BOOL = int;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using HANDLE = void *;

union LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// Ticks per second of the performance counter (nanoseconds).
inline constexpr LONGLONG WIN_PERFORMANCE_FREQUENCY = 1000000000;

struct CRITICAL_SECTION
{
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_recursion = 0;
    DWORD m_spin_count = 0;
    bool m_initialized = false;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;

void InitializeCriticalSection(CRITICAL_SECTION *section);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION *section, DWORD spin_count);
void EnterCriticalSection(CRITICAL_SECTION *section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION *section);
// Leaving a section the calling thread does not hold is an internal error.
void LeaveCriticalSection(CRITICAL_SECTION *section);
void DeleteCriticalSection(CRITICAL_SECTION *section);

// Events: manual-reset events stay signalled until reset; auto-reset events release one waiter.
HANDLE CreateEvent(void *attributes, BOOL manual_reset, BOOL initial_state, const char *name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT after milliseconds (INFINITE waits for ever),
// WAIT_FAILED for a handle that is not an event.
DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);
BOOL CloseHandle(HANDLE event);

BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
void Sleep(DWORD milliseconds);

// Scoped hold of a critical section.
class WIN_CRITICAL_SECTION_GUARD
{
public:
    explicit WIN_CRITICAL_SECTION_GUARD(CRITICAL_SECTION *section) : m_section(section) { EnterCriticalSection(section); }
    ~WIN_CRITICAL_SECTION_GUARD() { LeaveCriticalSection(m_section); }
    WIN_CRITICAL_SECTION_GUARD(const WIN_CRITICAL_SECTION_GUARD &) = delete;
    WIN_CRITICAL_SECTION_GUARD &operator=(const WIN_CRITICAL_SECTION_GUARD &) = delete;

private:
    CRITICAL_SECTION *m_section;
};

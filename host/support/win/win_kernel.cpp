/*
 * Implements a set of Windows kernel calls with standard C++ and a few system calls. A critical
 * section is a plain mutex plus an owner id and a depth count, which together make it recursive.
 * An event is a heap object holding a flag, a mutex and a condition variable, and its handle is
 * the object's address. A section must be initialised before it is entered, and an event lives
 * from CreateEvent to CloseHandle.
 */
#include "host/support/win/win_kernel.h"

#include <chrono>
#include <condition_variable>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/support/msg/msg_internal_error.h"

namespace {

inline void cpu_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Events are heap objects behind their handle; the magic word tells them from other handles.
constexpr std::uint32_t EVENT_MAGIC = 0x45564e54u;

struct WIN_EVENT
{
    std::uint32_t magic = EVENT_MAGIC;
    std::mutex lock;
    std::condition_variable changed;
    bool manual_reset;
    bool signalled;
};

// Returns null for a null handle or a wrong magic word. The word is read through the pointer, so
// the handle must point to live memory.
WIN_EVENT *as_event(HANDLE handle)
{
    auto *event = static_cast<WIN_EVENT *>(handle);
    return event && event->magic == EVENT_MAGIC ? event : nullptr;
}

} // namespace

void InitializeCriticalSection(CRITICAL_SECTION *section) { InitializeCriticalSectionAndSpinCount(section, 0); }

// Writes the fields without taking the mutex, so no other thread may use the section yet.
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION *section, DWORD spin_count)
{
    section->m_owner.store(std::thread::id());
    section->m_recursion = 0;
    section->m_spin_count = spin_count;
    section->m_initialized = true;
    return 1;
}

void EnterCriticalSection(CRITICAL_SECTION *section)
{
    std::thread::id self = std::this_thread::get_id();
    // Relaxed order is enough: only this thread stores its own id, so a match means it already
    // holds the mutex. Locking again would be undefined for a std::mutex.
    if (section->m_owner.load(std::memory_order_relaxed) == self) {
        ++section->m_recursion;
        return;
    }
    bool locked = false;
    // Tries the lock up to m_spin_count times before blocking; a count of 0 goes straight to the
    // blocking lock.
    for (DWORD i = 0; i < section->m_spin_count && !locked; ++i) {
        locked = section->m_mutex.try_lock();
        if (!locked)
            cpu_pause();
    }
    if (!locked)
        section->m_mutex.lock();
    section->m_owner.store(self, std::memory_order_relaxed);
    section->m_recursion = 1;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION *section)
{
    std::thread::id self = std::this_thread::get_id();
    if (section->m_owner.load(std::memory_order_relaxed) == self) {
        ++section->m_recursion;
        return 1;
    }
    if (!section->m_mutex.try_lock())
        return 0;
    section->m_owner.store(self, std::memory_order_relaxed);
    section->m_recursion = 1;
    return 1;
}

void LeaveCriticalSection(CRITICAL_SECTION *section)
{
    if (section->m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        MSG_INTERNAL_ERROR::report("critical section left by a thread that does not hold it", "WIN", __FILE__,
                                   __LINE__);
    // After two enters the depth is 2: the first leave lowers it to 1 and keeps the mutex, the
    // second reaches 0 and releases it.
    if (--section->m_recursion > 0)
        return;
    // The owner is cleared while the mutex is still held; done after the unlock, it could wipe out
    // the id of the next owner.
    section->m_owner.store(std::thread::id(), std::memory_order_relaxed);
    section->m_mutex.unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION *section)
{
    if (section->m_owner.load() != std::thread::id())
        MSG_INTERNAL_ERROR::report("critical section deleted while held", "WIN", __FILE__, __LINE__);
    section->m_initialized = false;
}

// The attributes and the name are ignored, so two calls with the same name make two separate
// events.
HANDLE CreateEvent(void *, BOOL manual_reset, BOOL initial_state, const char *)
{
    auto *event = new WIN_EVENT;
    event->manual_reset = manual_reset != 0;
    event->signalled = initial_state != 0;
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    WIN_EVENT *event = as_event(handle);
    if (!event)
        return 0;
    {
        // Setting the flag under the lock keeps a waiter from missing it between its test and its
        // sleep.
        std::lock_guard<std::mutex> guard(event->lock);
        event->signalled = true;
    }
    if (event->manual_reset)
        event->changed.notify_all();
    else
        event->changed.notify_one();
    return 1;
}

BOOL ResetEvent(HANDLE handle)
{
    WIN_EVENT *event = as_event(handle);
    if (!event)
        return 0;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
    return 1;
}

// The predicate makes an already signalled event return at once and ignores spurious wake-ups. A
// timeout of 0 just polls.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    WIN_EVENT *event = as_event(handle);
    if (!event)
        return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(event->lock);
    auto ready = [event] { return event->signalled; };
    if (milliseconds == INFINITE)
        event->changed.wait(lock, ready);
    else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return WAIT_TIMEOUT;
    // An auto-reset event is consumed under the same lock, so one signal lets one waiter through;
    // two SetEvent calls before a wait count as one.
    if (!event->manual_reset)
        event->signalled = false;
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle)
{
    WIN_EVENT *event = as_event(handle);
    if (!event)
        return 0;
    event->magic = 0;
    delete event;
    return 1;
}

// Ticks are nanoseconds of a monotonic clock, matching the reported frequency: a difference of
// 2500000 is 2.5 ms.
BOOL QueryPerformanceCounter(LARGE_INTEGER *count)
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    count->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return 1;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency)
{
    frequency->QuadPart = WIN_PERFORMANCE_FREQUENCY;
    return 1;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// This is the kernel's thread id, not the std::thread::id stored as a section's owner.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The engine's instruction counter (see rtm_instruction_counter.h).
#include "core/rtm_instruction_counter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
// Opens a counter of the calling thread's user-mode instructions; -1 with errno on failure.
int open_instruction_counter()
{
    perf_event_attr attr;
    // Zeroed first, so that each option not set below stays off instead of holding stack garbage.
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // Pid 0 with cpu -1 follows the calling thread on whichever processor it runs; the second -1
    // means no event group.
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

// The counter of one thread, opened on its first reading and closed when the thread ends.
struct THREAD_COUNTER
{
    int m_fd = -2; // -2 not opened yet, -1 not available
    ~THREAD_COUNTER()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    uint64_t read()
    {
        // Opening is tried once per thread. A failure leaves -1, so later readings return 0
        // without another system call.
        if (m_fd == -2)
            m_fd = RTM_INSTRUCTION_COUNTER::available() ? open_instruction_counter() : -1;
        uint64_t value = 0;
        // The kernel delivers a single 64-bit count here; a short or failed read is reported as 0.
        // The :: is needed because this method hides the system's read.
        if (m_fd < 0 || ::read(m_fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
            return 0;
        return value;
    }
};
#endif

struct AVAILABILITY
{
    bool m_available = false;
    std::string m_reason;
    AVAILABILITY()
    {
#if defined(__linux__)
        // A trial opening, closed at once: it only answers whether counting works, and readings
        // use each thread's own descriptor.
        const int fd = open_instruction_counter();
        if (fd >= 0) {
            m_available = true;
            close(fd);
        } else {
            m_reason = std::string("the kernel gives no instruction counter: ") + std::strerror(errno);
        }
#else
        m_reason = "no instruction counter on this platform";
#endif
    }
};

const AVAILABILITY &availability()
{
    // Built on the first call, and the language makes concurrent first callers wait until it is
    // complete.
    static const AVAILABILITY s_availability;
    return s_availability;
}

} // namespace

uint64_t RTM_INSTRUCTION_COUNTER::read() const
{
#if defined(__linux__)
    // Two readings can be subtracted only if the same thread took both, as each thread has its own
    // count.
    thread_local THREAD_COUNTER s_counter;
    return s_counter.read();
#else
    return 0;
#endif
}

bool RTM_INSTRUCTION_COUNTER::available() { return availability().m_available; }

const std::string &RTM_INSTRUCTION_COUNTER::unavailable_reason() { return availability().m_reason; }

std::string rtm_giga_instr_text(uint64_t instructions)
{
    if (!RTM_INSTRUCTION_COUNTER::available())
        return "n/a";
    char buf[32];
    // For example, 1234567890 instructions give "1.23". The largest 64-bit count needs 14
    // characters, so the buffer suffices.
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(instructions) / 1e9);
    return buf;
}

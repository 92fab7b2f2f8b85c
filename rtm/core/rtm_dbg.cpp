/*
 * Writes the engine's trace lines to one current log file and, by option, to the host's debug
 * channel. rtm_dbg_init picks the file, rtm_dbg_vprint formats a line, and write_line puts it out
 * under a critical section. Whether files are written is decided at first use and then kept in a
 * flag that init and print both consult. The name of the current file outlives its closing, and
 * the set of names opened so far tells a first opening from a later one. With files on, init must
 * come before the first print, or the print reports an internal error.
 */
#include "core/rtm_dbg.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "h/ztl_hash_set_lite_sys.h"
#include "h/ztl_hash_sys.h"
#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_fstream.h"
#include "host/support/gen/stl_sprintf.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/win/win_kernel.h"
#include "config/rtm_cfg.h"

namespace {

// Names hash as C strings (the template library's C-string hash).
struct RTM_DBG_NAME_OPS
{
    // Hashing stops at the first null character while equal compares whole strings. Equal names
    // still hash alike, which is what the set needs.
    uint32_t hash(const std::string &name) const { return ZTL_HASH::hash(name.c_str()); }
    bool equal(const std::string &a, const std::string &b) const { return a == b; }
};
// Names opened in this process.
using RTM_DBG_NAME_SET = ZTL_HASH_SET_LITE<std::string, RTM_DBG_NAME_OPS>;

constexpr DWORD RTM_DBG_LOCK_SPIN_COUNT = 4000;
constexpr int RTM_DBG_MSG_LEVEL = 2;

// The engine options the log reads, one function each.
bool rtm_dbg_option_write_log_file() { return RTM_CFG::RTM_WRITE_LOG_FILE; }
bool rtm_dbg_option_dup_log_to_msg() { return RTM_CFG::RTM_DUP_LOG_TO_MSG; }

// A plain bool, published through the atomic flag below: read it only after
// compute_should_write_debug_logs has returned.
bool s_should_write_debug_logs = false;
// Whether the decision above was taken; set once, unless a test forgets it again.
std::atomic<bool> s_should_write_debug_logs_computed{false};
std::mutex s_should_write_debug_logs_mutex;
tornix_fstream *s_file_stream = nullptr;
std::string s_file_name;
RTM_DBG_NAME_SET s_opened_file_names;
CRITICAL_SECTION s_debug_log_lock;

// Creates the lock at load and deletes it at exit.
struct RTM_DBG_LOCK_LIFETIME
{
    RTM_DBG_LOCK_LIFETIME() { InitializeCriticalSectionAndSpinCount(&s_debug_log_lock, RTM_DBG_LOCK_SPIN_COUNT); }
    ~RTM_DBG_LOCK_LIFETIME() { DeleteCriticalSection(&s_debug_log_lock); }
} s_debug_log_lock_lifetime;

void compute_should_write_debug_logs()
{
    if (s_should_write_debug_logs_computed.load(std::memory_order_acquire))
        return;
    // Two threads may both find the decision open. The second waits here, then finds it taken at
    // the repeated check and leaves it alone.
    std::lock_guard<std::mutex> guard(s_should_write_debug_logs_mutex);
    if (s_should_write_debug_logs_computed.load(std::memory_order_relaxed))
        return;
    s_should_write_debug_logs = rtm_dbg_option_write_log_file() && MSG_D::debug_messages_enabled("rtm");
    // The release store comes after the bool is written and pairs with the acquire load above, so
    // a thread that skips the mutex still sees the finished decision.
    s_should_write_debug_logs_computed.store(true, std::memory_order_release);
}

void write_line(const std::string &text)
{
    WIN_CRITICAL_SECTION_GUARD guard(&s_debug_log_lock);
    // Without an open file the line is dropped silently. rtm_internal_warning relies on this,
    // since it may be called before any init.
    if (s_file_stream) {
        *s_file_stream << text << '\n';
        s_file_stream->flush();
    }
}

} // namespace

bool rtm_dbg_should_write_debug_logs()
{
    compute_should_write_debug_logs();
    return s_should_write_debug_logs;
}

void rtm_msg_local_debug(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    msg_local_vdebug("RTM", level, format, args);
    va_end(args);
}

void rtm_dbg_close()
{
    if (!s_file_stream)
        return;
    s_file_stream->close();
    delete s_file_stream;
    s_file_stream = nullptr;
}

void rtm_dbg_init(const char *name, bool force_truncate, bool force_append)
{
    compute_should_write_debug_logs();
    if (!name) {
        rtm_msg_local_debug(RTM_DBG_MSG_LEVEL, "Initializing RTM DEBUG with no file");
        return;
    }
    // A new name closes the old file. The same name with its file still open returns at once,
    // whatever the force flags say; the same name after a close falls through and reopens.
    if (s_file_name != name) {
        rtm_dbg_close();
        if (s_file_stream != nullptr)
            MSG_INTERNAL_ERROR::report("s_file_stream == nullptr", "RTM", __FILE__, __LINE__);
    } else if (s_file_stream) {
        return;
    }
    if (!s_should_write_debug_logs)
        return;
    rtm_msg_local_debug(RTM_DBG_MSG_LEVEL, "Initializing RTM DEBUG with filename %s", name);
    // Opening A, then B, then A again truncates A, truncates B and appends to A, since A is in the
    // set by then. If both flags are given, force_append wins.
    bool append = force_append || (s_opened_file_names.contains(name) && !force_truncate);
    if (append)
        rtm_msg_local_debug(RTM_DBG_MSG_LEVEL, "RTM DEBUG reinitializing with same filename; appending");
    s_file_stream = new (std::nothrow) tornix_fstream(name, append ? std::ios::out | std::ios::app
                                                                   : std::ios::out | std::ios::trunc);
    if (s_file_stream == nullptr)
        MSG_INTERNAL_ERROR::report("s_file_stream != nullptr", "RTM", __FILE__, __LINE__);
    // A log that cannot be opened loses its lines; say so once on the debug channel.
    if (!s_file_stream->is_open())
        msg_local_debug("RTM", 1, "RTM DEBUG cannot open %s for writing; its lines are lost", name);
    // The name is recorded even when the file could not be opened, so another init with the same
    // name returns early and does not try again.
    s_file_name = name;
    s_opened_file_names.insert(name);
}

void rtm_dbg_vprint(const char *format, va_list args)
{
    compute_should_write_debug_logs();
    if (s_should_write_debug_logs && s_file_stream == nullptr)
        MSG_INTERNAL_ERROR::report("!(s_should_write_debug_logs && s_file_stream == nullptr)", "RTM", __FILE__,
                                   __LINE__);
    if (s_file_stream) {
        va_list copy;
        // Formatting uses up a va_list, and args is needed again for the host channel below, so
        // the file text is made from a copy.
        va_copy(copy, args);
        std::string text = stl_vsprintf(format, copy);
        va_end(copy);
        write_line(text);
    }
    if (rtm_dbg_option_dup_log_to_msg())
        msg_local_vdebug("RTM", RTM_DBG_MSG_LEVEL, format, args);
}

void rtm_dbg_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    rtm_dbg_vprint(format, args);
    va_end(args);
}

// Can be true after rtm_dbg_close, which keeps the name; ask rtm_dbg_has_open_file whether the
// file is open.
bool rtm_dbg_is_current_file(const char *name) { return name && s_file_name == name; }

bool rtm_dbg_has_open_file() { return s_file_stream != nullptr; }

void rtm_dbg_reset_for_testing()
{
    {
        // The log lock is released before the mutex is taken, so the two are not held together
        // here.
        WIN_CRITICAL_SECTION_GUARD guard(&s_debug_log_lock);
        rtm_dbg_close();
        s_file_name.clear();
        s_opened_file_names.clear();
    }
    std::lock_guard<std::mutex> guard(s_should_write_debug_logs_mutex);
    s_should_write_debug_logs = false;
    s_should_write_debug_logs_computed.store(false, std::memory_order_release);
}

void rtm_dbg_flush()
{
    WIN_CRITICAL_SECTION_GUARD guard(&s_debug_log_lock);
    if (s_file_stream)
        s_file_stream->flush();
}

void rtm_internal_warning(const char *file, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The returned text is already formatted, so it goes straight to write_line: passing it
    // through rtm_dbg_print as a format would misread any percent sign in it.
    std::string text = MSG_INTERNAL_ERROR::report_warning_vlist("RTM", file, line, format, args);
    va_end(args);
    // The host already showed it on its debug channel; the log file gets it too.
    write_line(text);
}

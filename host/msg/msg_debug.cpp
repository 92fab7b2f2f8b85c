/*
 * Decides for each sub-system whether its debug messages are on, prints those that are, and can
 * keep the messages in a list for later reading. Settings and captured lines share one
 * process-wide state under a mutex. The settings are read at the first question asked of them and
 * then stay until a refresh reads them again. Atomic flags beside the mutex let a run without
 * debug output answer without locking.
 */
#include "host/msg/msg_debug.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "host/gen/stl_sprintf.h"
#include "host/msg/msg_constants.h"
#include "host/msg/msg_post.h"

namespace {

std::string lower(const char *s)
{
    std::string out = s ? s : "";
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct MSG_DEBUG_STATE
{
    std::mutex lock;
    std::atomic<bool> loaded{false};
    std::map<std::string, int> levels; // lower-case sub-system -> level
    int all_level = 0;                 // level of "all"
    std::atomic<bool> any{false};      // some sub-system is on (fast path for the common case)
    std::atomic<bool> capture{false};
    std::vector<MSG_DEBUG_LINE> captured;
};

MSG_DEBUG_STATE &state()
{
    // Built at the first call, so code that runs during static initialisation can already ask for
    // a level.
    static MSG_DEBUG_STATE s;
    return s;
}

// Reads "msg_debug": NAME[:LEVEL] entries separated by commas or blanks. Caller holds the lock.
void load_locked(MSG_DEBUG_STATE &s)
{
    s.levels.clear();
    s.all_level = 0;
    for (const std::string &entry : msg_ini_list(MSG_INI_DEBUG)) {
        std::string name = entry;
        int level = MSG_DEBUG_DEFAULT_LEVEL;
        size_t colon = entry.find(':');
        if (colon != std::string::npos) {
            name = entry.substr(0, colon);
            std::string digits = entry.substr(colon + 1);
            char *end = nullptr;
            errno = 0;
            long n = std::strtol(digits.c_str(), &end, 10);
            // Only a whole number from 0 to 1000 counts: "abc:2" gives level 2, while "abc:",
            // "abc:2x" and "abc:1001" are each skipped with a warning. errno is cleared first
            // because strtol sets it on overflow but does not reset it.
            if (digits.empty() || *end != '\0' || errno != 0 || n < 0 || n > 1000) {
                std::fprintf(stderr, "Warning: INI %s: bad level in '%s' (entry ignored)\n", MSG_INI_DEBUG, entry.c_str());
                continue;
            }
            level = static_cast<int>(n);
        }
        name = lower(name.c_str());
        if (name.empty())
            continue;
        // The name is lower case by now, so "ALL" works too. When a name is given twice the later
        // entry wins.
        if (name == "all" || name == "*")
            s.all_level = level;
        else
            s.levels[name] = level;
    }
    bool any = s.all_level > 0;
    for (const auto &[name, level] : s.levels)
        any = any || level > 0;
    // Stored before loaded, because level_of trusts this flag without the lock as soon as it sees
    // loaded set.
    s.any.store(any);
    s.loaded.store(true);
}

int level_of(const char *subsystem)
{
    MSG_DEBUG_STATE &s = state();
    if (s.loaded.load() && !s.any.load())
        return 0; // the common case of a run without debug output takes no lock
    std::lock_guard<std::mutex> guard(s.lock);
    // Asked again under the lock, since another thread may have loaded the settings while this one
    // waited.
    if (!s.loaded)
        load_locked(s);
    if (!s.any.load())
        return 0;
    // A sub-system's own entry beats "all", even when it is lower: with "all:3,abc:0" the level of
    // abc is 0 and that of other names is 3.
    auto it = s.levels.find(lower(subsystem));
    return it != s.levels.end() ? it->second : s.all_level;
}

} // namespace

bool MSG_D::debug_messages_enabled()
{
    level_of(""); // loads the settings
    return state().any.load();
}

bool MSG_D::debug_messages_enabled(const char *subsystem) { return level_of(subsystem) > 0; }

int MSG_D::debug_level(const char *subsystem) { return level_of(subsystem); }

bool MSG_D::is_enabled() const { return accepts(m_level); }

bool MSG_D::accepts(int level) const
{
    int on_level = level_of(m_subsystem.c_str());
    return on_level > 0 && level <= on_level;
}

bool msg_initialized() { return true; }

void msg_local_vdebug(const char *subsystem, int level, const char *format, va_list args)
{
    MSG_DEBUG_STATE &s = state();
    int on_level = level_of(subsystem);
    bool shown = on_level > 0 && level <= on_level;
    // Capture takes messages at every level, also those that are not printed; the stored line
    // records whether it was shown.
    bool capture = s.capture.load();
    if (!shown && !capture)
        return;
    std::string text = stl_vsprintf(format, args);
    if (capture) {
        std::lock_guard<std::mutex> guard(s.lock);
        // Capture may have been switched off between the first look and taking the lock.
        if (s.capture.load())
            s.captured.push_back({subsystem ? subsystem : "", level, text, shown});
    }
    if (shown) {
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        msg_console_print(std::string("Debug (") + (subsystem ? subsystem : "") + "): " + text);
    }
}

void msg_local_debug(const char *subsystem, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    msg_local_vdebug(subsystem, level, format, args);
    va_end(args);
}

void msg_refresh_debug_settings()
{
    MSG_DEBUG_STATE &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    load_locked(s);
}

void msg_set_debug_level(const char *subsystem, int level)
{
    MSG_DEBUG_STATE &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The settings must be loaded first; otherwise the first later question would load them and
    // wipe out the level set here.
    if (!s.loaded)
        load_locked(s);
    s.levels[lower(subsystem)] = level < 0 ? 0 : level;
    bool any = s.all_level > 0;
    for (const auto &[name, l] : s.levels)
        any = any || l > 0;
    s.any.store(any);
}

void msg_set_debug_capture(bool on)
{
    MSG_DEBUG_STATE &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.capture.store(on);
    // Switching capture on starts an empty list; switching it off keeps the lines for
    // msg_get_debug_lines.
    if (on)
        s.captured.clear();
}

std::vector<MSG_DEBUG_LINE> msg_get_debug_lines()
{
    MSG_DEBUG_STATE &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.captured;
}

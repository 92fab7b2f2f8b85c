/*
 * Decides for each debug line whether it is shown, and keeps a copy of it while capturing is on.
 * One process-wide state holds the level of each lower-case sub-system name, the level for the
 * names not listed, and the captured lines. The INI settings are loaded lazily, by the first level
 * query or the first level set from code. A refresh rebuilds them from the INI alone, so levels
 * set from code are lost.
 */
#include "host/support/msg/msg_debug.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "host/support/gen/stl_sprintf.h"
#include "host/support/msg/msg_constants.h"
#include "host/support/msg/msg_post.h"

namespace {

std::string lower(const char *s)
{
    std::string out = s ? s : "";
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The levels and the captured lines are touched only with the lock held. The atomics can be read
// without it, which lets a query or a debug line that is off return early.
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

// Being local to the function, the state is built at the first call, so code running during static
// initialisation can already use it.
MSG_DEBUG_STATE &state()
{
    static MSG_DEBUG_STATE s;
    return s;
}

// The debug channels: the sub-system names the libraries write debug lines under (internal
// errors too write one under their sub-system), and "all" (or "*") for every one.
const char *const k_channels[] = {"all", "*",   "cdb", "cmp", "depop", "dev", "dygr", "hdb", "pdb",
                                  "place", "rdb", "route", "rtm", "sta", "tdb", "win", "zhd"};

// One NAME[:LEVEL] entry: false with why when the level is not a whole number from 0 to 1000.
bool parse_entry(const std::string &entry, std::string &name, int &level, std::string &why)
{
    name = entry;
    level = MSG_DEBUG_DEFAULT_LEVEL;
    size_t colon = entry.find(':');
    if (colon == std::string::npos)
        return true;
    name = entry.substr(0, colon);
    std::string digits = entry.substr(colon + 1);
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(digits.c_str(), &end, 10);
    // An empty level ("rtm:") needs its own test because strtol reads it as 0 without an error.
    // "rtm:3x" is refused because parsing stops at the x, and errno catches numbers too large for
    // a long.
    if (digits.empty() || *end != '\0' || errno != 0 || n < 0 || n > 1000) {
        why = "bad level in '" + entry + "' (a whole number from 0 to 1000)";
        return false;
    }
    level = static_cast<int>(n);
    return true;
}

// Reads "msg_debug": NAME[:LEVEL] entries separated by commas or blanks. Caller holds the lock.
void load_locked(MSG_DEBUG_STATE &s)
{
    s.levels.clear();
    s.all_level = 0;
    for (const std::string &entry : msg_ini_list(MSG_INI_DEBUG)) {
        std::string name, why;
        int level = 0;
        if (!parse_entry(entry, name, level, why)) {
            std::fprintf(stderr, "Warning: INI %s: %s (entry ignored)\n", MSG_INI_DEBUG, why.c_str());
            continue;
        }
        name = lower(name.c_str());
        // An entry such as ":3" has a level but no name and is skipped silently.
        if (name.empty())
            continue;
        // A later entry for the same name replaces the earlier one: "rtm:1,rtm:3" gives level 3.
        if (name == "all" || name == "*")
            s.all_level = level;
        else
            s.levels[name] = level;
    }
    bool any = s.all_level > 0;
    for (const auto &[name, level] : s.levels)
        any = any || level > 0;
    // The order matters: a thread that sees loaded set trusts any without the lock, so any must
    // already hold its final value. Otherwise it could take the initial false as "all off".
    s.any.store(any);
    s.loaded.store(true);
}

int level_of(const char *subsystem)
{
    MSG_DEBUG_STATE &s = state();
    if (s.loaded.load() && !s.any.load())
        return 0; // the common case of a run without debug output takes no lock
    std::lock_guard<std::mutex> guard(s.lock);
    // Tested again under the lock, since another thread may have loaded the settings while this
    // one waited.
    if (!s.loaded)
        load_locked(s);
    if (!s.any.load())
        return 0;
    auto it = s.levels.find(lower(subsystem));
    // A sub-system's own entry wins over "all", even when it is lower: "all:2,rtm:0" gives 0 for
    // rtm and 2 for sta.
    return it != s.levels.end() ? it->second : s.all_level;
}

} // namespace

// Splits the text itself and stops at the first bad entry. Levels go through the same parse_entry
// as in loading, so both accept the same range. An empty text is valid, and why is left alone on
// success.
bool msg_check_debug_setting(const std::string &text, std::string &why)
{
    std::string list = text;
    for (char &c : list)
        if (c == ',' || c == ';' || c == '\t')
            c = ' ';
    size_t at = 0;
    while ((at = list.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t stop = list.find(' ', at);
        const std::string entry = list.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        // After the last entry this is npos, which makes the next search fail and ends the loop.
        at = stop;
        std::string name;
        int level = 0;
        if (!parse_entry(entry, name, level, why))
            return false;
        // An entry without a name passes here, as loading skips it.
        bool known = name.empty();
        for (const char *c : k_channels)
            known = known || lower(name.c_str()) == c;
        if (!known) {
            why = "unknown debug channel '" + name + "' (channels:";
            for (const char *c : k_channels)
                if (std::string(c) != "*")
                    why += std::string(" ") + c;
            why += ")";
            return false;
        }
    }
    return true;
}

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
    // Without the first test, a message of level 0 would pass for a sub-system that is off, since
    // 0 <= 0.
    return on_level > 0 && level <= on_level;
}

bool msg_initialized() { return true; }

void msg_local_vdebug(const char *subsystem, int level, const char *format, va_list args)
{
    MSG_DEBUG_STATE &s = state();
    int on_level = level_of(subsystem);
    bool shown = on_level > 0 && level <= on_level;
    bool capture = s.capture.load();
    // Returns before formatting, so a line nobody wants costs only the level query.
    if (!shown && !capture)
        return;
    std::string text = stl_vsprintf(format, args);
    if (capture) {
        std::lock_guard<std::mutex> guard(s.lock);
        // Checked again under the lock, as capturing may have been switched off since the first
        // look.
        if (s.capture.load())
            s.captured.push_back({subsystem ? subsystem : "", level, text, shown});
    }
    if (shown) {
        // Only one trailing newline is dropped, and only for the console; the captured text keeps
        // it.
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
    // The INI must be loaded first; otherwise the next query would load it and clear the level set
    // here.
    if (!s.loaded)
        load_locked(s);
    s.levels[lower(subsystem)] = level < 0 ? 0 : level;
    // Worked out afresh over all levels, so turning off the last active sub-system brings back the
    // lock-free path.
    bool any = s.all_level > 0;
    for (const auto &[name, l] : s.levels)
        any = any || l > 0;
    s.any.store(any);
}

// Switching on starts with an empty list; switching off keeps the lines so that they can still be
// read.
void msg_set_debug_capture(bool on)
{
    MSG_DEBUG_STATE &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.capture.store(on);
    if (on)
        s.captured.clear();
}

std::vector<MSG_DEBUG_LINE> msg_get_debug_lines()
{
    MSG_DEBUG_STATE &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.captured;
}

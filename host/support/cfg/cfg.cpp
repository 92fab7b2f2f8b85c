/*
 * Keeps the process's settings as text in one map behind a mutex and converts them when they are
 * asked for. The first call that needs the map fills it from the settings file and then from the
 * -ini arguments, so the command line wins over the file; values set or loaded later replace both.
 * The typed getters answer with the caller's fallback when a key is missing or its text does not
 * convert. Explaining a bad key or value is a separate path, through the table of known keys and
 * cfg_check_value, which the getters do not consult.
 */
#include "host/support/cfg/cfg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

struct CFG_STORE
{
    std::mutex lock;
    std::map<std::string, std::string> values;
    std::vector<CFG_FILE_LINE> file_lines; // of vexel.ini
    bool loaded = false;
};

CFG_STORE &store()
{
    static CFG_STORE s; // constructed on first use: safe during static initialisation
    return s;
}

// Blank text gives "". Removing \r as well lets files with Windows line ends read the same.
std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Stops at the first malformed line, and the keys read before it stay in values. Lines starting
// with [ are skipped, so sections do not separate keys. A repeated key keeps its last value, while
// lines gets an entry for each occurrence.
bool parse_into(const std::string &text, std::map<std::string, std::string> &values, std::string &error,
                std::vector<CFG_FILE_LINE> *lines = nullptr)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[')
            continue;
        // Split at the first =, so `A = b=c` gives key A with value `b=c`. A line such as `=x` has
        // an empty key and is an error.
        size_t eq = t.find('=');
        std::string key = eq == std::string::npos ? std::string() : trim(t.substr(0, eq));
        if (key.empty()) {
            error = "line " + std::to_string(number) + ": expected KEY=VALUE, got '" + t + "'";
            if (lines)
                lines->push_back({number, {}, {}, "expected KEY=VALUE, got '" + t + "'"});
            return false;
        }
        values[key] = trim(t.substr(eq + 1));
        if (lines)
            lines->push_back({number, key, values[key], {}});
    }
    return true;
}

// "-ini KEY=VALUE" pairs of this process's command line.
void read_command_line(std::map<std::string, std::string> &values)
{
    // Linux gives the arguments here, each ended by a zero byte. Where the file cannot be opened,
    // no pairs are read.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "-ini" && args[i] != "--ini")
            continue;
        const std::string &kv = args[i + 1];
        size_t eq = kv.find('=');
        if (eq != std::string::npos && eq > 0)
            values[kv.substr(0, eq)] = kv.substr(eq + 1);
        // Steps over the pair, even a malformed one, so that its text is not taken for an option
        // itself.
        ++i;
    }
}

// The caller must hold the store's lock.
void ensure_loaded(CFG_STORE &s)
{
    if (s.loaded)
        return;
    // Set before the reading, so a missing or malformed file is not tried again on each lookup.
    s.loaded = true;
    std::ifstream in(CFG_FILE_NAME);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        // A malformed line ends the reading; the front end reports it (cfg_file_lines).
        parse_into(text.str(), s.values, error, &s.file_lines);
    }
    read_command_line(s.values);
}

// Copies the value while the lock is held and leaves out alone when the key is missing, which is
// why cfg_get_value then gives "".
bool lookup(const std::string &key, std::string &out)
{
    CFG_STORE &s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    ensure_loaded(s);
    auto it = s.values.find(key);
    if (it == s.values.end())
        return false;
    out = it->second;
    return true;
}

} // namespace

TORNIX_BOOL cfg_is_on(const std::string &key, TORNIX_BOOL fallback)
{
    std::string v;
    if (!lookup(key, v))
        return fallback;
    std::string l;
    for (char c : v)
        l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l == "on" || l == "true" || l == "yes" || l == "1")
        return true;
    if (l == "off" || l == "false" || l == "no" || l == "0")
        return false;
    return fallback;
}

int cfg_get_int_value(const std::string &key, int fallback)
{
    std::string v;
    if (!lookup(key, v) || v.empty())
        return fallback;
    errno = 0;
    char *end = nullptr;
    // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. Trailing text, as in "12ab", gives the
    // fallback, and so does a number outside 32 bits, tested before it is narrowed.
    long long n = std::strtoll(v.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || n < INT32_MIN || n > INT32_MAX)
        return fallback;
    return static_cast<int>(n);
}

double cfg_get_double_value(const std::string &key, double fallback)
{
    std::string v;
    if (!lookup(key, v) || v.empty())
        return fallback;
    // strtod sets errno but does not clear it, so an old error would otherwise reject a good
    // value. "1e999" overflows and gives the fallback.
    errno = 0;
    char *end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (errno != 0 || *end != '\0')
        return fallback;
    return d;
}

std::string cfg_get_value(const std::string &key)
{
    std::string v;
    lookup(key, v);
    return v;
}

void cfg_set_value(const std::string &key, const std::string &value)
{
    CFG_STORE &s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    // Loading first matters: a load that came later would write the file's value over the one set
    // here.
    ensure_loaded(s);
    s.values[key] = value;
}

bool cfg_is_set(const std::string &key)
{
    std::string v;
    return lookup(key, v);
}

std::map<std::string, std::string> cfg_get_all_values()
{
    CFG_STORE &s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    ensure_loaded(s);
    return s.values;
}

void cfg_restore_all_values(const std::map<std::string, std::string> &values)
{
    CFG_STORE &s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    ensure_loaded(s);
    // Replaces the whole map, so keys added since the copy was taken disappear.
    s.values = values;
}

void cfg_reset_for_testing()
{
    CFG_STORE &s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.values.clear();
    s.file_lines.clear();
    // Makes the next access read the file and the command line again.
    s.loaded = false;
}

bool cfg_load_text(const std::string &text, std::string &error)
{
    CFG_STORE &s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    ensure_loaded(s);
    // After a failure the lines before the bad one are in effect. No line list is passed, so
    // cfg_file_lines keeps describing the settings file only.
    return parse_into(text, s.values, error);
}

// ---- checking keys and values ------------------------------------------------------------------

const std::vector<CFG_KEY_INFO> &cfg_known_keys()
{
    // Each CFG_KEY row of the included list becomes one entry, with the key's name turned into a
    // string.
    static const std::vector<CFG_KEY_INFO> s_keys = {
#define CFG_KEY(name, kind, min, max) {#name, kind, min, max},
#include "host/support/cfg/cfg_keys.def"
#undef CFG_KEY
    };
    return s_keys;
}

const CFG_KEY_INFO *cfg_find_known_key(const std::string &key)
{
    // The index points into the table above, which does not change once built, so the pointers
    // stay good. Of two rows with one name the first is found.
    static const std::map<std::string, const CFG_KEY_INFO *> s_index = [] {
        std::map<std::string, const CFG_KEY_INFO *> m;
        for (const CFG_KEY_INFO &k : cfg_known_keys())
            m.emplace(k.name, &k);
        return m;
    }();
    auto it = s_index.find(key);
    return it == s_index.end() ? nullptr : it->second;
}

// why is written only when the answer is false. min and max apply to whole numbers, max_double to
// the size of a fraction on either side of zero.
bool cfg_check_value(CFG_VALUE_KIND kind, const std::string &text, std::string &why, long long min, long long max,
                     double max_double)
{
    switch (kind) {
    case CFG_BOOL: {
        std::string l;
        for (char c : text)
            l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char *ok : {"on", "off", "true", "false", "yes", "no", "1", "0"})
            if (l == ok)
                return true;
        why = "takes on or off, not '" + text + "'";
        return false;
    }
    case CFG_INT: {
        errno = 0;
        char *end = nullptr;
        long long n = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 0);
        // Empty text is tested first because end is still null then.
        if (text.empty() || *end != '\0') {
            why = "takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" + text + "'";
            return false;
        }
        if (errno != 0 || n < min || n > max) {
            why = "takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" + text + "'";
            return false;
        }
        return true;
    }
    case CFG_DOUBLE: {
        errno = 0;
        char *end = nullptr;
        double d = text.empty() ? 0 : std::strtod(text.c_str(), &end);
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", max_double);
        // strtod also accepts "nan" and "inf", so these are turned down here.
        if (text.empty() || *end != '\0' || std::isnan(d) || errno == ERANGE || !std::isfinite(d) ||
            std::fabs(d) > max_double) {
            why = "takes a number between -" + std::string(limit) + " and " + limit + ", not '" + text + "'";
            return false;
        }
        return true;
    }
    case CFG_TEXT:
        return true;
    }
    return true;
}

const std::vector<CFG_FILE_LINE> &cfg_file_lines()
{
    CFG_STORE &s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    ensure_loaded(s);
    // The reference is used after the lock is released. That works because the list is filled
    // once, at loading, and changes again only through cfg_reset_for_testing.
    return s.file_lines;
}

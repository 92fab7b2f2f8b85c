// Interned symbols.
#include "host/design/cdb/cdb_zsym.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {
// Each key is a view into the string that its own value owns. The string sits behind a unique_ptr,
// so its address survives a rehash, and ZSYM can compare symbols by pointer.
struct SYMBOL_TABLE
{
    std::mutex lock;
    std::unordered_map<std::string_view, std::unique_ptr<std::string>> texts;
};
SYMBOL_TABLE &table()
{
    static SYMBOL_TABLE t;
    return t;
}
const std::string &empty_text()
{
    static const std::string e;
    return e;
}
} // namespace

const std::string *ZSYM::intern(std::string_view text)
{
    auto &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.texts.find(text);
    if (it != t.texts.end())
        return it->second.get();
    // The key must view this stored copy, not the caller's text, which may be gone after the call.
    auto s = std::make_unique<std::string>(text);
    const std::string *p = s.get();
    t.texts.emplace(std::string_view(*p), std::move(s));
    return p;
}

const std::string &ZSYM::str() const { return m_text ? *m_text : empty_text(); }

ZSYM dsym_enum_to_symbol(DB_OUTPUT_PORT_TYPE t) { return ZSYM(std::string("OPORT:") + dsym_enum_to_string(t) + ":" + std::to_string(int(t))); }
ZSYM dsym_enum_to_symbol(DB_INPUT_PORT_TYPE t) { return ZSYM(std::string("IPORT:") + dsym_enum_to_string(t) + ":" + std::to_string(int(t))); }

DB_OUTPUT_PORT_TYPE dsym_symbol_to_output_port(ZSYM s)
{
    const std::string &x = s.str();
    if (x.rfind("OPORT:", 0) != 0)
        return DB_OUTPUT_PORT_TYPE_MAX;
    // For "OPORT:x:5" the last colon stands before the number, so atoi reads 5 whatever the name
    // between holds.
    size_t c = x.rfind(':');
    return static_cast<DB_OUTPUT_PORT_TYPE>(std::atoi(x.c_str() + c + 1));
}

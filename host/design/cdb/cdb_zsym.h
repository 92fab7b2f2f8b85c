// Interned symbols (ZSYM): a text stored once per process and compared by address. The design
// database keys atom metadata, term mappings and port-type names with them.
// Used by the atom-to-source interface, the atom-modification manager and the engine's
// metadata predicates.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/design/cdb/cdb_constants.h"

class ZSYM
{
public:
    ZSYM() = default; // the empty symbol
    explicit ZSYM(std::string_view text) : m_text(intern(text)) {}
    // The interned symbol of a text (same as the constructor; the engine's spelling).
    static ZSYM use(std::string_view text) { return ZSYM(text); }

    const char *cname() const { return m_text ? m_text->c_str() : ""; }
    const std::string &str() const;
    bool empty() const { return !m_text || m_text->empty(); }
    friend bool operator==(ZSYM a, ZSYM b) { return a.m_text == b.m_text || (a.empty() && b.empty()); }
    friend bool operator!=(ZSYM a, ZSYM b) { return !(a == b); }
    friend bool operator<(ZSYM a, ZSYM b) { return a.str() < b.str(); }
    size_t hash() const { return std::hash<const void *>()(empty() ? nullptr : m_text); }

private:
    static const std::string *intern(std::string_view text);
    const std::string *m_text = nullptr;
};

struct ZSYM_HASH
{
    size_t operator()(ZSYM s) const { return s.hash(); }
};

// Port types as scoped symbols (the name of dsym_enum_to_string) and back.
ZSYM dsym_enum_to_symbol(DB_OUTPUT_PORT_TYPE t);
ZSYM dsym_enum_to_symbol(DB_INPUT_PORT_TYPE t);
// The output port type of a symbol made by dsym_enum_to_symbol; DB_OUTPUT_PORT_TYPE_MAX when none.
DB_OUTPUT_PORT_TYPE dsym_symbol_to_output_port(ZSYM s);

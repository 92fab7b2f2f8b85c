// Element kind names of the device symbol table.
#include "host/device/device/dev_symbols.h"

#include <cstring>
#include <utility>

#include "host/support/msg/msg_internal_error.h"

namespace {

struct KIND_NAME {
    int kind;
    const char *name;
};

// One table serves both directions. The names must stay unique, because the lookup by symbol
// returns the first match. A name may differ from its enumerator: DEV_ELEMENT_LAB_FF is "FF". A
// kind without an entry has no name.
constexpr KIND_NAME s_kind_names[] = {
    {DEV_ELEMENT_H2, "H2"},
    {DEV_ELEMENT_H3, "H3"},
    {DEV_ELEMENT_H4, "H4"},
    {DEV_ELEMENT_H6, "H6"},
    {DEV_ELEMENT_H8, "H8"},
    {DEV_ELEMENT_H10, "H10"},
    {DEV_ELEMENT_H16, "H16"},
    {DEV_ELEMENT_H24, "H24"},
    {DEV_ELEMENT_LIM, "LIM"},
    {DEV_ELEMENT_LEIM, "LEIM"},
    {DEV_ELEMENT_LAB_RE, "LAB_RE"},
    {DEV_ELEMENT_MAC_RE, "MAC_RE"},
    {DEV_ELEMENT_EAB_RE, "EAB_RE"},
    {DEV_ELEMENT_LSM_RE, "LSM_RE"},
    {DEV_ELEMENT_GAPH, "GAPH"},
    {DEV_ELEMENT_V2, "V2"},
    {DEV_ELEMENT_V3, "V3"},
    {DEV_ELEMENT_V4, "V4"},
    {DEV_ELEMENT_V5, "V5"},
    {DEV_ELEMENT_V6, "V6"},
    {DEV_ELEMENT_V8, "V8"},
    {DEV_ELEMENT_V10, "V10"},
    {DEV_ELEMENT_V12, "V12"},
    {DEV_ELEMENT_V16, "V16"},
    {DEV_ELEMENT_ROWCLK_TAPOFF, "ROWCLK_TAPOFF"},
    {DEV_ELEMENT_SCLK_TO_ROWCLK_BUF, "SCLK_TO_ROWCLK_BUF"},
    {DEV_ELEMENT_GCLK, "GCLK"},
    {DEV_ELEMENT_SPINE_TAP, "SPINE_TAP"},
    {DEV_ELEMENT_CLOCK_INVERT, "CLOCK_INVERT"},
    {DEV_ELEMENT_LCELL, "LCELL"},
    {DEV_ELEMENT_LAB_FF, "FF"},
    {DEV_ELEMENT_RAM_BLOCK, "RAM"},
    {DEV_ELEMENT_DSP_BLOCK, "DSP"},
    {DEV_ELEMENT_IO_PAD, "IO"},
    {DEV_ELEMENT_DIM_1112, "DIM_C4"},
    {DEV_ELEMENT_DIM_1637, "DIM_H1"},
    {DEV_ELEMENT_DIM_1638, "DIM_V1"},
    {DEV_ELEMENT_WIRE_MUX, "WIRE_MUX"},
    {DEV_ELEMENT_H12, "H12"},
    {DEV_ELEMENT_LEIM_WB, "LEIM_WB"},
    {DEV_ELEMENT_ROWCLK, "ROWCLK"},
    {DEV_ELEMENT_ROWCLK_DELAY, "ROWCLK_DELAY"},
    {DEV_ELEMENT_SCLKMUX_RE, "SCLKMUX_RE"},
};

} // namespace

int dsym_get_generic_dev_element_enum()
{
    return DEV_ELEMENT_GENERIC_COUNT;
}

const char *dsym_dev_element_enum_to_name_or_empty(int element_enum)
{
    // The result is never null and points to a string literal, so callers may keep it without
    // owning it.
    for (const auto &k : s_kind_names)
        if (k.kind == element_enum)
            return k.name;
    return "";
}

const char *dsym_dev_element_enum_to_name(int element_enum)
{
    const char *name = nullptr;
    // The name stays null outside the valid range and is "" for a number inside it that has no
    // table entry. Both cases reach the same internal error below.
    if (element_enum > 0 && element_enum < dsym_get_generic_dev_element_enum())
        name = dsym_dev_element_enum_to_name_or_empty(element_enum);
    if (name == nullptr || *name == '\0')
        MSG_INTERNAL_ERROR::report_varg("DEV", __FILE__, __LINE__, "Invalid element %d", element_enum);
    return name;
}

DEV_ELEMENT_ENUM dsym_symbol_to_enum(const std::string &symbol)
{
    // The match is exact and case-sensitive on the table's name, not on the enumerator: "FF" gives
    // DEV_ELEMENT_LAB_FF, while "LAB_FF" gives DEV_ELEMENT_INVALID.
    for (const auto &k : s_kind_names)
        if (symbol == k.name)
            return static_cast<DEV_ELEMENT_ENUM>(k.kind);
    return DEV_ELEMENT_INVALID;
}

std::string dsym_element_description(int element_enum)
{
    // A kind without a name gives an empty string and no error, so a cached gid of such a kind
    // gets a name that starts with "_X".
    return dsym_dev_element_enum_to_name_or_empty(element_enum);
}

/*
 * Translates between snapshot names and numbers through one table used in both directions.
 */
#include "host/cmp/cmp_snapshot.h"

#include "host/msg/msg_internal_error.h"

namespace {
// The position is the snapshot number, so the order must follow ZHD_SNAPSHOT: "placed" is entry 8.
// Leaving out a name would shift the later ones and end the table with a null pointer.
const char *const k_snapshot_names[ZHD_SNAPSHOT_COUNT] = {
    "none",    "source", "elaborated",  "partitioned", "wysiwyg", "synthesized", "planned", "early_placed", "placed",
    "routed",  "retimed", "fastforward", "final",       "_all",    "legacy",      "live",    "invalid",
};
} // namespace

int ZHD_ENUM_IMPL::parse_snapshot_name(const std::string &str, bool *found)
{
    if (str.empty())
        MSG_INTERNAL_ERROR::report("!str.empty()", "ZHD", __FILE__, __LINE__);
    for (int i = 0; i < ZHD_SNAPSHOT_COUNT; ++i)
        if (str == k_snapshot_names[i]) {
            if (found)
                *found = true;
            return i;
        }
    if (found == nullptr)
        MSG_INTERNAL_ERROR::report_varg("ZHD", __FILE__, __LINE__, "Parse error: invalid enum string '%s'.",
                                        str.c_str());
    *found = false;
    // The text "invalid" gives this number too, but with *found true, so only found tells an
    // unknown name apart.
    return ZHD_SNAPSHOT_INVALID;
}

const char *ZHD_ENUM_IMPL::snapshot_name(int snapshot)
{
    if (snapshot < 0 || snapshot >= ZHD_SNAPSHOT_COUNT)
        return "invalid";
    return k_snapshot_names[snapshot];
}

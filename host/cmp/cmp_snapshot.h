// Design snapshot names ("none" ... "invalid") and their parse into the snapshot enumeration.
// Used by the compiler facade and the engine's snapshot tests.
#pragma once

#include <string>

#include "host/cmp/cmp_constants.h"

struct ZHD_ENUM_IMPL
{
    // The number of a snapshot name. An empty text is an internal error "!str.empty()". An unknown
    // text clears *found when found is given; without it, it is the internal error
    // "Parse error: invalid enum string '%s'.".
    static int parse_snapshot_name(const std::string &str, bool *found = nullptr);
    // The name of a snapshot number ("invalid" outside the range).
    static const char *snapshot_name(int snapshot);
};

// Routing-register location constraints: the text of a location assignment (a device element
// name as the die information prints it, e.g. "LAB_FF_X3_Y4_N61" or a routing element's name)
// translated into its gid and element kind. Used by repopulation's fixed locations.
#pragma once

#include <string>
#include <utility>

#include "host/device/device/dev_constants.h"

class DYGR_DIE_INFO;

class CUT_DEV_HIPI_CONSTRAINT_UTIL
{
public:
    // The die of the current device when null.
    explicit CUT_DEV_HIPI_CONSTRAINT_UTIL(const DYGR_DIE_INFO *die = nullptr);
    // {gid, element kind}; {DEV_ILLEGAL_GLOBAL_ID, DEV_ELEMENT_INVALID} when no element has the name.
    std::pair<DEV_GLOBAL_ID, int> translate_location_string_to_gid(const std::string &text) const;

private:
    const DYGR_DIE_INFO *m_die;
};

// Debug names of the host's enumerations: the atom types (CDB_ATOM_TYPE) by their identifier
// ("LCELL_COMB", "FF", ...), as the host's debug output names them.
#pragma once

#include <cstdint>

class DBS_TRANSLATOR
{
public:
    // The identifier of an atom type; "UNKNOWN" for a code without one.
    static const char *get_debug_string_name(uint16_t atom_type);
};

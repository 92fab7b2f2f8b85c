// Entry points of the host's atom utility library: where the engine finds the process's
// atom-modification manager.
#pragma once

#include "host/design/amm/amm_atom_mod_manager.h"

class CUT_UTIL
{
public:
    // The current atom-modification manager, or null (AMM_ATOM_MOD_MANAGER::create makes one).
    static AMM_ATOM_MOD_MANAGER *get_atom_mod_manager() { return AMM_ATOM_MOD_MANAGER::get(); }
};

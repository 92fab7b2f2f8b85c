// The netlist writer's name service.
#include "host/design/wsc/wsc_name_getter.h"

#include "host/design/cdb/cdb_atom_netlist.h"

// Passes on the atom's own hierarchical path unchanged; the facade plays no part.
std::string WSC_NAME_GETTER::get_atom_name(const CDB_ATOM_NODE *atom) const
{
    (void)m_facade;
    return atom ? atom->get_string_hpath() : std::string();
}

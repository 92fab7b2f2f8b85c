// The compile interface's per-atom attributes.
#include "host/design/cdb/cdb_cga_interface.h"

#include "host/design/cdb/cdb_atom_netlist.h"

// Forwards per-atom attribute reads and writes to the atom node, guarding against a null atom:
// reads then give false or zero, and writes are dropped.
bool CGA_INTERFACE::get_bool_attribute(const CDB_ATOM_NODE *atom, int attr) const
{
    return atom && atom->get_attribute(attr) != 0;
}

// Zero can mean a null atom as well as a stored zero.
int64_t CGA_INTERFACE::get_int_attribute(const CDB_ATOM_NODE *atom, int attr) const
{
    return atom ? atom->get_attribute(attr) : 0;
}

bool CGA_INTERFACE::has_attribute(const CDB_ATOM_NODE *atom, int attr) const { return atom && atom->has_attribute(attr); }

void CGA_INTERFACE::set_attribute(CDB_ATOM_NODE *atom, int attr, int64_t value)
{
    if (atom)
        atom->set_attribute(attr, value);
}

// The function-local static is built on the first call and shared afterwards, so callers must not
// delete it.
CGA_INTERFACE *cga_current_interface()
{
    static CGA_INTERFACE i;
    return &i;
}

uint64_t CGA_INTERFACE::cga_family_interface_drl_data_init_counter() { return cga_current_interface()->get_lazy_init_count(); }

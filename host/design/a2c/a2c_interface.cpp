// The atom-to-source interface.
#include "host/design/a2c/a2c_interface.h"

#include <memory>

#include "host/design/cdb/cdb_atom_netlist.h"

namespace {
// The pointer is a function-local static, built on the first call, so it is ready even when
// another file's static initialisation asks for it. Returning a reference lets create and destroy
// reset it in place.
std::unique_ptr<A2C_INTERFACE> &instance()
{
    static std::unique_ptr<A2C_INTERFACE> i;
    return i;
}
// The getters return references, so a null term needs a list that outlives the call; this empty
// one is shared by them.
const std::vector<ZSYM> &no_mappings()
{
    static const std::vector<ZSYM> none;
    return none;
}
template <typename T> void add_mapping(T *t, ZSYM m, bool replace)
{
    if (!t)
        return;
    // After the clear, the search for duplicates finds nothing, so the list ends up as exactly
    // this mapping.
    if (replace)
        t->mappings().clear();
    // A mapping already present keeps its place and is not added again: adding a to {a, b} leaves
    // {a, b}, while replacing with a gives {a}.
    for (ZSYM x : t->mappings())
        if (x == m)
            return;
    t->mappings().push_back(m);
}
} // namespace

A2C_INTERFACE *A2C_INTERFACE::get_instance() { return instance().get(); }

A2C_INTERFACE *A2C_INTERFACE::create_instance()
{
    if (!instance())
        instance().reset(new A2C_INTERFACE());
    return instance().get();
}

A2C_INTERFACE *A2C_INTERFACE::get_or_create_instance() { return create_instance(); }

void A2C_INTERFACE::destroy_instance() { instance().reset(); }

ZSYM A2C_INTERFACE::get_atom_metadata(const CDB_ATOM_NODE *atom, ZSYM key) const
{
    // A null atom reads the same as a key that is not set.
    return atom ? atom->get_metadata(key) : ZSYM();
}

void A2C_INTERFACE::set_atom_metadata(CDB_ATOM_NODE *atom, ZSYM key, ZSYM value)
{
    if (atom)
        atom->set_metadata(key, value);
}

void A2C_INTERFACE::delete_atom_metadata(CDB_ATOM_NODE *atom, ZSYM key)
{
    if (atom)
        atom->delete_metadata(key);
}

const std::vector<ZSYM> &A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_ITERM *t) const
{
    return t ? t->mappings() : no_mappings();
}

const std::vector<ZSYM> &A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_OTERM *t) const
{
    return t ? t->mappings() : no_mappings();
}

void A2C_INTERFACE::set_atom_mapping(CDB_ATOM_ITERM *t, ZSYM mapping, bool replace) { add_mapping(t, mapping, replace); }
void A2C_INTERFACE::set_atom_mapping(CDB_ATOM_OTERM *t, ZSYM mapping, bool replace) { add_mapping(t, mapping, replace); }

void A2C_INTERFACE::delete_atom_mapping(CDB_ATOM_ITERM *t)
{
    if (t)
        t->mappings().clear();
}

void A2C_INTERFACE::delete_atom_mapping(CDB_ATOM_OTERM *t)
{
    if (t)
        t->mappings().clear();
}

// The periphery of the synthetic devices (see dev_periphery.h).
#include "host/device/device/dev_periphery.h"

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"

namespace {

// The pad site of a placed I/O atom; null otherwise.
const DYGR_PLACE_ELEMENT *pad_of(const CDB_ATOM_NODE *atom, const DYGR_ROUTE_INFO *&route)
{
    // The route pointer is filled in before the atom is checked, so a caller may find it set
    // although no pad comes back. It is null without a current device or die, and while the route
    // data is unloaded. A non-null pad implies a non-null route, which lets callers use the route
    // after testing the pad alone.
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const DYGR_DIE_INFO *die = device ? device->get_die_info() : nullptr;
    route = die ? die->get_route_info() : nullptr;
    // The location index is used below as a place gid, so an unplaced atom (-1) and one that sits
    // on a routing gid must both be turned away first.
    if (atom == nullptr || !atom->is_io() || route == nullptr || atom->get_location_index() == -1 ||
        atom->is_at_routing_gid())
        return nullptr;
    const DYGR_PLACE_ELEMENT *site = die->get_place_info()->get_place_element(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()));
    return site && site->kind == DEV_ELEMENT_IO_PAD ? site : nullptr;
}

ZSYM sym(const char *s) { return ZSYM::use(s); }

} // namespace

int dev_num_port_mappings(const CDB_ATOM_ITERM *t)
{
    // The count comes from the gid lookup itself, so a term reports one mapping exactly when its
    // gid is legal.
    return dev_top_level_port_gid(t) == DEV_ILLEGAL_GLOBAL_ID ? 0 : 1;
}

int dev_num_port_mappings(const CDB_ATOM_OTERM *t)
{
    return dev_top_level_port_gid(t) == DEV_ILLEGAL_GLOBAL_ID ? 0 : 1;
}

DEV_GLOBAL_ID dev_top_level_port_gid(const CDB_ATOM_ITERM *t)
{
    const DYGR_ROUTE_INFO *route = nullptr;
    const CDB_ATOM_NODE *atom = t ? t->get_atom() : nullptr;
    // An input term maps to a port only on an output pad, where the signal leaves the core. The
    // overload for output terms mirrors this with IO_IN.
    const DYGR_PLACE_ELEMENT *pad = atom && atom->get_atom_type() == CDB_ATOM_TYPE::IO_OUT ? pad_of(atom, route) : nullptr;
    return pad ? route->get_block_input_gid(pad->x, pad->y, pad->z) : DEV_ILLEGAL_GLOBAL_ID;
}

DEV_GLOBAL_ID dev_top_level_port_gid(const CDB_ATOM_OTERM *t)
{
    const DYGR_ROUTE_INFO *route = nullptr;
    const CDB_ATOM_NODE *atom = t ? t->get_atom() : nullptr;
    const DYGR_PLACE_ELEMENT *pad = atom && atom->get_atom_type() == CDB_ATOM_TYPE::IO_IN ? pad_of(atom, route) : nullptr;
    return pad ? route->find_gid(DEV_ELEMENT_WIRE_MUX, pad->x, pad->y, 0, pad->z) : DEV_ILLEGAL_GLOBAL_ID;
}

int dev_mark_periphery_registers(CDB_ATOM_NETLIST &atoms)
{
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    int marked = 0;
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER)) {
        if (!CUT_ATOM_UTIL::is_hipi_marked_reg(a) || !a->is_modifiable())
            continue;
        const CDB_ATOM_ITERM *d = a->get_input_term_by_type(DB_IPORT_D);
        const CDB_ATOM_OTERM *src = d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
        const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT);
        // The sink stays null unless the output has exactly one flat fanout, so the C2P test below
        // needs no fanout check of its own.
        const CDB_ATOM_ITERM *sink = q && q->get_num_fanouts(CDB_TRAVERSE_FLAT) == 1 ? q->get_first_fanout(CDB_TRAVERSE_FLAT) : nullptr;
        // The input pad side is tested first and each register takes one kind: a register between
        // an input pad that drives nothing else and an output pad is marked "P2C", not "C2P", and
        // is counted once.
        const char *kind = nullptr;
        // A dedicated connection: the register is the pad's only sink, or the pad its only one.
        if (src && src->get_atom()->get_atom_type() == CDB_ATOM_TYPE::IO_IN && src->get_num_fanouts(CDB_TRAVERSE_FLAT) == 1)
            kind = "P2C";
        else if (sink && sink->get_atom()->get_atom_type() == CDB_ATOM_TYPE::IO_OUT)
            kind = "C2P";
        if (kind == nullptr)
            continue;
        a2c->set_atom_metadata(a, sym("P2C_HIPI"), sym(kind));
        ++marked;
    }
    return marked;
}

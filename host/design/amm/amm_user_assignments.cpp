// User directives to atom-modification flags. See amm_user_assignments.h.
#include "host/design/amm/amm_user_assignments.h"

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/hdb/hdb_option.h"
#include "host/design/hdb/hdb_option_constants.h"

namespace {

bool is_on(const HDB_OPTION *instance, int id)
{
    const auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(instance, id, true);
    return opt != nullptr && opt->get_value();
}

} // namespace

int amm_apply_user_assignments(CMP_FACADE &facade)
{
    CDB_ATOM_NETLIST *netlist = facade.get_atom_netlist();
    if (netlist == nullptr)
        return 0;
    AMM_ATOM_MOD_MANAGER *amm = AMM_ATOM_MOD_MANAGER::get();
    if (amm == nullptr || amm->get_netlist() != netlist) {
        AMM_ATOM_MOD_MANAGER::create(netlist);
        amm = AMM_ATOM_MOD_MANAGER::get();
    }
    int flagged = 0;
    for (CDB_ATOM_NODE *atom : netlist->nodes(CDB_TRAVERSE_HIER)) {
        const HDB_OPTION *instance = facade.get_instance_option_interface(atom->get_instance_name());
        if (instance == nullptr)
            continue;
        const bool dont_touch = is_on(instance, ACF_DONT_TOUCH);
        const bool preserve = is_on(instance, ACF_PRESERVE_REGISTER);
        if (dont_touch)
            amm->add_flag(atom, AMM_FLAG_USER_DONT_TOUCH);
        if (preserve)
            amm->add_flag(atom, AMM_FLAG_PRESERVE);
        flagged += dont_touch || preserve ? 1 : 0;
    }
    return flagged;
}

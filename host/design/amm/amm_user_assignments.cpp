// User directives to atom-modification flags. See amm_user_assignments.h.
#include "host/design/amm/amm_user_assignments.h"

#include <unordered_set>
#include <vector>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/hdb/hdb_option.h"
#include "host/design/hdb/hdb_option_constants.h"

namespace {

// Turns option settings on instances into flags that the modification manager holds per atom, in
// two passes over the hierarchy. The first reads two boolean options through the facade and flags
// the atoms for which one is on. The second collects the drivers of asynchronous register controls
// and walks back from them with a work list. Both passes add flags to the same manager, so their
// order does not change the result.
bool is_on(const HDB_OPTION *instance, int id)
{
    const auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(instance, id, true);
    // A missing option counts as off.
    return opt != nullptr && opt->get_value();
}

// An asynchronous control input of a register: a clear that is not synchronous, or a preset.
bool is_async_control(const CDB_ATOM_ITERM *t)
{
    const int port = t->get_port_type();
    return (port == DB_IPORT_CLR && !CUT_ATOM_UTIL::is_clear_iterm_sclear(t)) || port == DB_IPORT_ACLR ||
           port == DB_IPORT_ACLR_ALT || port == DB_IPORT_APRE;
}

// Flags the atoms whose outputs reach an asynchronous control of a register through
// combinational logic: that logic and the registers (or other blocks) where the walk back from
// the control stops.
void flag_async_signal_drivers(AMM_ATOM_MOD_MANAGER &amm, CDB_ATOM_NETLIST &netlist)
{
    std::unordered_set<const CDB_ATOM_NODE *> seen;
    std::vector<const CDB_ATOM_NODE *> work;
    auto reach = [&](const CDB_ATOM_ITERM *t) {
        const CDB_ATOM_OTERM *src = t->is_connected() ? t->get_source(CDB_TRAVERSE_HIER) : nullptr;
        const CDB_ATOM_NODE *a = src ? src->get_atom() : nullptr;
        // Inserting into seen flags an atom once and ends the walk on combinational loops. I/O
        // atoms, ports and undriven inputs stop it unflagged.
        if (a == nullptr || a->is_io() || a->is_hier_port() || !seen.insert(a).second)
            return;
        amm.add_flag(a, AMM_FLAG_TRANSITIVE_DRIVES_ASYNC_SIGNALS);
        // Other blocks are flagged but not queued: for FF1 -> LUT -> FF2 clear, the LUT and FF1
        // get the flag, and FF1's own inputs are not followed.
        if (a->is_lcell_comb())
            work.push_back(a);
    };
    for (const CDB_ATOM_NODE *atom : netlist.nodes(CDB_TRAVERSE_HIER))
        if (atom->is_ff())
            for (const CDB_ATOM_ITERM *t : atom->iterms())
                if (is_async_control(t))
                    reach(t);
    while (!work.empty()) {
        const CDB_ATOM_NODE *lut = work.back();
        work.pop_back();
        for (const CDB_ATOM_ITERM *t : lut->iterms())
            reach(t);
    }
}

} // namespace

int amm_apply_user_assignments(CMP_FACADE &facade)
{
    CDB_ATOM_NETLIST *netlist = facade.get_atom_netlist();
    if (netlist == nullptr)
        return 0;
    AMM_ATOM_MOD_MANAGER *amm = AMM_ATOM_MOD_MANAGER::get();
    // An existing manager for this netlist is kept with the flags it already holds.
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
        // An atom with both options on adds 1, not 2.
        flagged += dont_touch || preserve ? 1 : 0;
    }
    flag_async_signal_drivers(*amm, *netlist);
    return flagged;
}

// The region utility (see lutil_atom.h).
#include "host/design/lutil/lutil_atom.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/hdb/hdb_option.h"
#include "host/design/hdb/hdb_option_constants.h"

namespace {

// Turns the region names assigned to instances into small integers kept on the atoms, and reads
// them back. lutil_apply_region_assignments stores each id plus one and region_of subtracts one,
// so a stored 0 reads as -1, the same answer a null atom gets. The getters therefore report
// regions only after that function has run. Fixed and floating names are numbered separately, so
// id 0 of one kind says nothing about id 0 of the other.
int region_of(const CDB_ATOM_NODE *atom, int attr)
{
    return atom != nullptr ? static_cast<int>(atom->get_attribute(attr)) - 1 : -1;
}

} // namespace

int LUTIL_ATOM::get_atom_fixed_region_id(const CDB_ATOM_NODE *atom)
{
    return region_of(atom, LUTIL_ATTR_FIXED_REGION);
}

int LUTIL_ATOM::get_atom_floating_region_id(const CDB_ATOM_NODE *atom)
{
    return region_of(atom, LUTIL_ATTR_FLOATING_REGION);
}

int lutil_apply_region_assignments(CMP_FACADE &facade)
{
    CDB_ATOM_NETLIST *netlist = facade.get_atom_netlist();
    if (netlist == nullptr)
        return 0;
    struct KIND
    {
        int variable;
        int attr;
        std::map<std::string, int> ids; // name -> id, numbered in name order below
    };
    KIND kinds[] = {{ACF_FIXED_REGION, LUTIL_ATTR_FIXED_REGION, {}},
                    {ACF_FLOATING_REGION, LUTIL_ATTR_FLOATING_REGION, {}}};
    // The names each atom is given, then the ids, so that an id does not depend on atom order.
    std::vector<std::pair<CDB_ATOM_NODE *, std::string>> named[2];
    for (CDB_ATOM_NODE *atom : netlist->nodes(CDB_TRAVERSE_HIER)) {
        const HDB_OPTION *instance = facade.get_instance_option_interface(atom->get_instance_name());
        for (int k = 0; k < 2; ++k) {
            // Cleared before the lookup, because an atom whose assignment is gone leaves this pass
            // early and would otherwise keep its id from an earlier run.
            if (atom->has_attribute(kinds[k].attr))
                atom->set_attribute(kinds[k].attr, 0);
            const auto *opt =
                instance != nullptr
                    ? HDB_DERIVED_OPTION<HDB_VALUE_STRING, 0>::get_single_option(instance, kinds[k].variable, true)
                    : nullptr;
            if (opt == nullptr || opt->get_value().empty())
                continue;
            named[k].emplace_back(atom, opt->get_value());
            kinds[k].ids.emplace(opt->get_value(), 0);
        }
    }
    int in_region = 0;
    std::map<CDB_ATOM_NODE *, bool> counted;
    for (int k = 0; k < 2; ++k) {
        int next = 0;
        // The map iterates in name order: names met as "b", then "a" still give a = 0 and b = 1,
        // stored as 1 and 2.
        for (auto &[name, id] : kinds[k].ids)
            id = next++;
        for (const auto &[atom, name] : named[k]) {
            atom->set_attribute(kinds[k].attr, kinds[k].ids.at(name) + 1);
            // An atom in both a fixed and a floating region counts once.
            if (!counted[atom]) {
                counted[atom] = true;
                ++in_region;
            }
        }
    }
    return in_region;
}

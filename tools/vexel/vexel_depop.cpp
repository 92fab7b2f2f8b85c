// Engine steps of the fit with depopulation (see vexel_depop.h).
#include "tools/vexel/vexel_depop.h"

#include <memory>
#include <unordered_set>

#include "host/atcl/atcl_package.h"
#include "host/cdb/cdb_atom_netlist.h"
#include "host/cmp/cmp_facade.h"
#include "host/cmp/rtm_env.h"
#include "host/cfg/cfg.h"
#include "host/device/dev_periphery.h"
#include "host/hdb/hdb_option.h"
#include "host/hdb/hdb_option_constants.h"
#include "host/sta/sta_sdc_tcl.h"
#include "host/zcu/zcu_framework.h"
#include "flow/rtm_utility.h"
#include "tools/vexel/vexel_engine_scope.h"

using ENGINE_SCOPE = VEXEL_ENGINE_SCOPE;

void vexel_enable_depopulation(CMP_FACADE &facade)
{
    HDB_OPTION *project = facade.get_settings().get_project_option();
    if (HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(project, ACF_HIPI_DEPOPULATION, false) == nullptr)
        project->create_assignment({HDB_ASGN_KIND_GLOBAL, ACF_HIPI_DEPOPULATION, "ON", false});
}

FIT_DEPOP_HOOKS vexel_depop_hooks(const std::string &sdc)
{
    FIT_DEPOP_HOOKS hooks;
    hooks.sdc = sdc;
    hooks.depopulate = [](CMP_FACADE &facade, int &marked, std::vector<CDB_ATOM_NODE *> &copies, std::string &error) {
        ENGINE_SCOPE scope(facade);
        int before = 0;
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            before += fit_is_routing_register(a) ? 1 : 0;
        // The user's register constraints (bypass, initial state, pulse width) are on the
        // registers before the choice.
        scope.engine().apply_acf_register_constraints();
        if (!scope.engine().commit_depopulation(0)) {
            error = "depopulation failed (a register the settings force into a routing register cannot move)";
            return false;
        }
        int after = 0;
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            after += fit_is_routing_register(a) ? 1 : 0;
        marked = after - before;
        const std::vector<CDB_ATOM_NODE *> made = scope.engine().modify_atoms_for_hipi();
        copies.insert(copies.end(), made.begin(), made.end());
        // With "vexel_periphery_registers" on, the registers on I/O connections are periphery
        // registers, which the repopulation keeps at the slots nearest their pads.
        if (cfg_is_on("vexel_periphery_registers", false))
            dev_mark_periphery_registers(*facade.get_atom_netlist());
        return true;
    };
    hooks.repopulate = [](CMP_FACADE &facade, std::vector<CDB_ATOM_NODE *> &copies) {
        ENGINE_SCOPE scope(facade);
        // The copies the write-back makes are the registers that were not there before it.
        std::unordered_set<const CDB_ATOM_NODE *> before;
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            before.insert(a);
        const bool ok = scope.engine().repopulate_for_hipi(0);
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            if (!before.count(a) && fit_is_routing_register(a))
                copies.push_back(a);
        return ok;
    };
    hooks.repopulate_stages = [](CMP_FACADE &facade, std::vector<CDB_ATOM_NODE *> &created) {
        // The stages in the order the compile flow runs them, each on a repopulation object of its
        // own. A periphery register the first stage cannot place is left to the repopulation.
        ENGINE_SCOPE scope(facade);
        scope.engine().repopulate_p2c_first_stage();
        scope.engine().repopulate_carry_chain_hipi();
        scope.engine().repopulate_lutram_hipi();
        const RTM_ATOM_VECTOR made = scope.engine().repopulate_floating_leim_hipi();
        created.insert(created.end(), made.begin(), made.end());
        return 4;
    };
    hooks.undepopulate = [](CMP_FACADE &facade) {
        ENGINE_SCOPE scope(facade);
        int before = 0, after = 0;
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            before += fit_is_routing_register(a) ? 1 : 0;
        scope.engine().undepopulate(0);
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            after += fit_is_routing_register(a) ? 1 : 0;
        return before - after;
    };
    return hooks;
}

nlohmann::ordered_json vexel_depop_json(const FIT_DEPOP_RESULT &d)
{
    return {{"registers_moved", d.registers_moved},
            {"registers_marked", d.registers_marked},
            {"routing_registers", d.routing_registers},
            {"copies", d.copies},
            {"ffs_before", d.ffs_before},
            {"ffs_after", d.ffs_after},
            {"repopulations", d.attempts},
            {"returned_to_logic_blocks", d.returned},
            {"illegal_assignments", d.illegal_assignments},
            {"incremental_refits", d.incremental_refits},
            {"full_refits", d.full_refits},
            {"registers_replaced", d.registers_replaced},
            {"changed_nets", d.changed_nets},
            {"rerouted_nets", d.rerouted_nets},
            {"undepopulated", d.undepopulated}};
}

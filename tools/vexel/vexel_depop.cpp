// Engine steps of the fit with depopulation (see vexel_depop.h).
#include "tools/vexel/vexel_depop.h"

#include <memory>
#include <unordered_set>

#include "host/design/a2c/a2c_interface.h"
#include "host/support/atcl/atcl_package.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "config/rtm_zsf.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/support/cfg/cfg.h"
#include "host/device/device/dev_periphery.h"
#include "host/design/hdb/hdb_option.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/flow/zcu/zcu_framework.h"
#include "flow/rtm_utility.h"
#include "tools/vexel/vexel_engine_scope.h"

using ENGINE_SCOPE = VEXEL_ENGINE_SCOPE;

void vexel_enable_depopulation(CMP_FACADE &facade)
{
    HDB_OPTION *project = facade.get_settings().get_project_option();
    if (HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(project, ACF_HIPI_DEPOPULATION, false) == nullptr)
        project->create_assignment({HDB_ASGN_KIND_GLOBAL, ACF_HIPI_DEPOPULATION, "ON", false});
}

namespace {

int count_routing_registers(CMP_FACADE &facade)
{
    int n = 0;
    for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
        n += fit_is_routing_register(a) ? 1 : 0;
    return n;
}

const CDB_ATOM_OTERM *register_output(const CDB_ATOM_NODE *a) { return a->get_output_term_by_type(DB_OPORT_REG_OUT); }

const CDB_ATOM_OTERM *data_driver(const CDB_ATOM_NODE *a)
{
    const CDB_ATOM_ITERM *d = a->get_input_term_by_type(DB_IPORT_D);
    return d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
}

// The single input a register output reaches (through the hierarchy); null without exactly one.
CDB_ATOM_ITERM *single_fanout(const CDB_ATOM_NODE *a)
{
    const CDB_ATOM_OTERM *q = register_output(a);
    return q && q->has_fanout_exactly(1, CDB_TRAVERSE_HIER) ? q->get_first_fanout(CDB_TRAVERSE_HIER) : nullptr;
}

CDB_RE_ROUTING *routing_of(CMP_FACADE &facade)
{
    return CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance())->get_chip_db_entry()->get_routing();
}

// Flip-flops in logic blocks that the settings force into routing registers (ROUTING_REGISTER
// FORCE on the register), as far as a routing register can implement them: no control signal and
// a data input driven by a signal (a register fed by a constant is left to the depopulation,
// which refuses it and says so).
RTM_ATOM_VECTOR forced_registers(CMP_FACADE &facade)
{
    RTM_ATOM_VECTOR out;
    const RTM_ZSF zsf(&facade, false);
    for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_ff() || CUT_ATOM_UTIL::is_hipi_marked_reg(a) || !CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(a) ||
            data_driver(a) == nullptr)
            continue;
        const CDB_ATOM_OTERM *q = register_output(a);
        const HDB_INSTANCE_NAME *name = q && q->get_instance_name() ? q->get_instance_name() : a->get_instance_name();
        ACF_ENUM_VALUE_ENUM v{};
        if (zsf.get_instance_enum_option(name, ACF_ROUTING_REGISTER, v) && v == ACF_ENUM_FORCE)
            out.push_back(a);
    }
    return out;
}

// The depopulation report: rows of (description, value) and, when a file is given, the report
// written there (text and JSON).
bool report_depopulation(RTM_UTILITY &engine, CMP_FACADE &facade, const std::string &file, FIT_DEPOP_RESULT &result,
                         std::string &error)
{
    std::unique_ptr<RDB_TABLE_OBJECT> table(rdb_create_rdb_tcl_table("Vexel-Register Depopulation"));
    engine.report_depopulation(table.get());
    result.report.clear();
    for (size_t r = 0; r < table->get_number_of_rows(); ++r)
        result.report.emplace_back(table->get_cell_text(r, 0), table->get_cell_text(r, 1));
    if (file.empty())
        return true;
    const std::string title = "Vexel-Register Depopulation Report for " + facade.get_atom_netlist()->get_design_name();
    if (!RDB_REPORT_GEN(table.get(), title).write_report_files(file, true, &error)) {
        error = "the depopulation report was not written: " + error;
        return false;
    }
    return true;
}

} // namespace

FIT_DEPOP_HOOKS vexel_depop_hooks(const std::string &sdc, const std::string &report_file)
{
    FIT_DEPOP_HOOKS hooks;
    hooks.sdc = sdc;
    hooks.report_file = report_file;
    hooks.depopulate = [report_file](CMP_FACADE &facade, FIT_DEPOP_RESULT &result, std::vector<CDB_ATOM_NODE *> &copies,
                                     std::string &error) {
        ENGINE_SCOPE scope(facade);
        RTM_UTILITY &engine = scope.engine();
        TDC_ATOM_NETLIST_TAINT_MANAGER *taint = tdc_get_atom_netlist_taint_manager();
        const int before = count_routing_registers(facade);
        // The user's register constraints (bypass, initial state, pulse width) are on the
        // registers before the choice.
        engine.apply_acf_register_constraints();
        // What may move and what keeps the others in their logic blocks, before anything moves.
        if (!report_depopulation(engine, facade, report_file, result, error))
            return false;
        // The registers the settings force go first: the choice then counts them in its chains.
        const RTM_ATOM_VECTOR forced = forced_registers(facade);
        result.forced = static_cast<int>(forced.size());
        if (!forced.empty() && !engine.force_depopulation(forced, taint)) {
            error = "depopulation failed (a register the settings force into a routing register uses control "
                    "signals a routing register does not have)";
            return false;
        }
        // The candidates, then the choice made permanent (nothing to commit without candidates).
        RTM_ATOM_VECTOR candidates;
        if (!engine.find_depopulation_candidates(taint, &candidates)) {
            error = "depopulation failed (a register the settings force into a routing register cannot move)";
            return false;
        }
        result.candidates = static_cast<int>(candidates.size());
        if (!candidates.empty() && !engine.commit_depopulation(taint)) {
            error = "depopulation failed (a register the settings force into a routing register cannot move)";
            return false;
        }
        result.registers_marked = count_routing_registers(facade) - before;
        const std::vector<CDB_ATOM_NODE *> made = engine.modify_atoms_for_hipi();
        copies.insert(copies.end(), made.begin(), made.end());
        // With "vexel_periphery_registers" on, the registers on I/O connections are periphery
        // registers, which the repopulation keeps at the slots nearest their pads.
        if (cfg_is_on("vexel_periphery_registers", false))
            dev_mark_periphery_registers(*facade.get_atom_netlist());
        return true;
    };
    hooks.dedicated_output_registers = [](CMP_FACADE &facade, FIT_DEPOP_RESULT &result) {
        if (!cfg_is_on("vexel_dedicated_output_registers", false))
            return;
        // Registers that stay in their logic blocks and feed only an output pad: a locked copy on
        // the routing register above the pad takes their place, the register itself passes its
        // input through.
        RTM_ATOM_VECTOR regs;
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER)) {
            if (!a->is_ff() || CUT_ATOM_UTIL::is_hipi_marked_reg(a) || !CUT_HIPI_UTIL::is_ff_enabled(a) ||
                !CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(a))
                continue;
            const CDB_ATOM_ITERM *sink = single_fanout(a);
            if (sink && sink->get_atom()->is_io() && CUT_ATOM_UTIL::must_be_in_periphery(sink->get_atom()))
                regs.push_back(a);
        }
        if (regs.empty())
            return;
        ENGINE_SCOPE scope(facade);
        A2C_INTERFACE::get_or_create_instance(); // the copies carry metadata
        CDB_RE_ROUTING_MODIFIER modifier(routing_of(facade), "dedicated output registers");
        result.dedicated_copies += static_cast<int>(scope.engine().dedicated_uib_esram_repopulation(regs, &modifier).size());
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
        scope.engine().undepopulate(tdc_get_atom_netlist_taint_manager());
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            after += fit_is_routing_register(a) ? 1 : 0;
        return before - after;
    };
    return hooks;
}

nlohmann::ordered_json vexel_depop_json(const FIT_DEPOP_RESULT &d)
{
    nlohmann::ordered_json report = nlohmann::ordered_json::array();
    for (const auto &[what, value] : d.report)
        report.push_back({what, value});
    return {{"report", report},
            {"forced", d.forced},
            {"candidates", d.candidates},
            {"dedicated_copies", d.dedicated_copies},
            {"registers_moved", d.registers_moved},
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

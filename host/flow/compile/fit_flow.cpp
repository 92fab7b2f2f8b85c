// The fit step of the compile flow.
#include "host/flow/compile/fit_flow.h"

#include <chrono>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/device/device/dev_device.h"
#include "host/design/hdb/hdb_option.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/flow/place/place_criticality.h"
#include "host/flow/compile/snapshot.h"
#include "host/support/cfg/cfg.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The registers of the design as it would be written: enabled flip-flops with a register output
// (a bypassed flip-flop holds no register).
int count_ffs(CDB_ATOM_NETLIST &atoms)
{
    int n = 0;
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
        n += a->is_ff() && a->is_ff_enabled() && a->get_output_term_by_type(DB_OPORT_REG_OUT) != nullptr ? 1 : 0;
    return n;
}

// Early retiming: the design's timing netlist with estimated connections, the engine's early
// retime, then the fit's view of the retimed netlist, placed again when it was placed. Registers
// the early retimer made for routing-register slots go into logic blocks: the fit places them
// like any other flip-flop (a fit with depopulation moves registers into routing registers
// afterwards).
bool early_retime(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result, const DEV_DEVICE &device,
                  bool placed, std::string &error)
{
    const auto t0 = std::chrono::steady_clock::now();
    FIT_EARLY_RESULT &early = result.early;
    early = FIT_EARLY_RESULT{};
    early.ran = true;
    CDB_ATOM_NETLIST &atoms = *facade.get_atom_netlist();
    if (!fit_prepare_engine_after_placement(facade, result.view, options.unit_delays, options.early_retime->sdc, error,
                                            options.sdc_warning))
        return false;
    early.registers_before = count_ffs(atoms);
    if (!options.early_retime->retime(facade, early, error))
        return false;
    early.registers_after = count_ffs(atoms);
    // Placed again: the early retimer's registers have no location yet, and registers it removed
    // left their sites.
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
        if (CUT_ATOM_UTIL::is_hipi_marked_reg(a)) {
            a->set_kind(CDB_PRIM_KIND_LAB_REG);
            a->clear_location();
        }
    if (!fit_build_from_atoms(atoms, result.view, error))
        return false;
    if (!placed) {
        early.seconds = seconds_since(t0);
        return true;
    }
    FIT_PLACE_OPTIONS place_options = options.place;
    FIT_CRITICALITY bound;
    place_options.criticality = fit_bind_criticality(options.criticality, result.view, bound);
    if (!fit_place(result.view.netlist, device, place_options, result.placement, error))
        return false;
    const std::string fault = fit_check_placement(result.view.netlist, device, result.placement);
    if (!fault.empty()) {
        error = "placement is not legal after early retiming: " + fault;
        return false;
    }
    fit_write_placement(result.view, result.placement, device);
    early.seconds = seconds_since(t0);
    return true;
}

} // namespace

int fit_apply_global_signal_assignments(CMP_FACADE &facade)
{
    CDB_ATOM_NETLIST *netlist = facade.get_atom_netlist();
    if (netlist == nullptr)
        return 0;
    int marked = 0;
    for (CDB_ATOM_NODE *atom : netlist->nodes(CDB_TRAVERSE_HIER)) {
        const HDB_OPTION *instance = facade.get_instance_option_interface(atom->get_instance_name());
        const auto *opt = instance != nullptr
                              ? HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(instance, ACF_GLOBAL_SIGNAL, true)
                              : nullptr;
        const bool on = opt != nullptr && opt->get_value();
        if (on || atom->has_attribute(FIT_ATTR_GLOBAL_SIGNAL))
            atom->set_attribute(FIT_ATTR_GLOBAL_SIGNAL, on ? 1 : 0);
        marked += on ? 1 : 0;
    }
    return marked;
}

bool fit_design(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result, std::string &error)
{
    CDB_ATOM_NETLIST *atoms = facade.get_atom_netlist();
    CMP_ACTION_POINT_INSTANCE *ap = facade.get_cmp_action_point_instance();
    CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(ap);
    CDB_CHIP_DB_ENTRY *chip = entries ? entries->get_chip_db_entry() : nullptr;
    if (!atoms || !chip) {
        error = "no design to fit";
        return false;
    }
    if (options.family != DEV_FAMILY_FM && options.family != DEV_FAMILY_ND) {
        error = "unknown device family " + std::to_string(options.family);
        return false;
    }
    // The compiler's idea of the device family follows the device the design is fitted on (the
    // engine's defaults differ by family, e.g. whether routing registers power up high).
    facade.set_device_family_enum(options.family == DEV_FAMILY_ND ? CMP_DEVICE_FAMILY_ND : CMP_DEVICE_FAMILY_FM);
    FDI_TIMING_MODEL::set_delay_profile(options.unit_delays ? FDI_PROFILE_UNIT : FDI_PROFILE_DEFAULT);
    fit_apply_global_signal_assignments(facade);
    if (!fit_build_from_atoms(*atoms, result.view, error))
        return false;

    const DEV_DESIGN_NEEDS needs = fit_design_needs(result.view.netlist, options.family);
    error = dev_design_too_large(options.family, needs);
    if (!error.empty())
        return false;
    // A routing that stays congested widens the channels of the device (the sites stay, and so
    // does the placement), then grows the device and places again, up to the largest device.
    DEV_DEVICE_SHAPE spec = dev_shape_for_design(options.family, needs, options.unit_delays);
    bool place = true, grown = false;
    FIT_PORTABLE_ROUTING start; // a failed routing, where the wider channels of its placement start
    // The LAB's Q-feedback path, with "vexel_lab_qfbk" on (in a fit that depopulates, for the
    // registers that stay in their LABs: a connection through a routing register is routed).
    const bool lab_qfbk = cfg_is_on("vexel_lab_qfbk", false);
    for (;;) {
        auto t0 = std::chrono::steady_clock::now();
        DEV_DEVICE *device = DMGR_UTILITY::create_current_device(spec);
        result.device_seconds += seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        if (place && options.early_retime && options.early_retime->before_placement && !result.early.ran) {
            // The early retimer on the design before placement.
            flow_set_snapshot("early_placed");
            if (!early_retime(facade, options, result, *device, false, error))
                return false;
            // Registers it added may need a larger device.
            const DEV_DESIGN_NEEDS grown_needs = fit_design_needs(result.view.netlist, options.family);
            error = dev_design_too_large(options.family, grown_needs);
            if (!error.empty())
                return false;
            const DEV_DEVICE_SHAPE wanted = dev_shape_for_design(options.family, grown_needs, options.unit_delays);
            if (wanted.height > spec.height || wanted.width > spec.width) {
                spec = wanted;
                device = DMGR_UTILITY::create_current_device(spec);
            }
        }
        if (place) {
            FIT_PLACE_OPTIONS place_options = options.place;
            place_options.pair_fed_registers = place_options.pair_fed_registers || lab_qfbk;
            // A device grown for a congested design spreads the logic: LABs at its average fill.
            if (grown && place_options.max_lab_fill == 0)
                place_options.max_lab_fill = 1;
            FIT_CRITICALITY bound; // the connection weights on this view's nets
            place_options.criticality = fit_bind_criticality(options.criticality, result.view, bound);
            if (!fit_place(result.view.netlist, *device, place_options, result.placement, error)) {
                // The early retimer before placement may leave more logic modules than the device
                // was sized for (registers no longer packed with their LUTs), and registers on many
                // control signals may need more LABs than their lines were reckoned to: a larger
                // device.
                if (spec.height >= DEV_MAX_DEVICE_HEIGHT)
                    return false;
                error.clear();
                spec = dev_grown_shape(spec);
                grown = true;
                continue;
            }
            std::string fault = fit_check_placement(result.view.netlist, *device, result.placement);
            if (!fault.empty()) {
                error = "placement is not legal: " + fault;
                return false;
            }
            fit_write_placement(result.view, result.placement, *device);
            if (options.early_retime && !options.early_retime->before_placement && !result.early.ran) {
                // The early retimer works on the placed design, before routing.
                flow_set_snapshot("placed");
                if (!early_retime(facade, options, result, *device, true, error))
                    return false;
            }
            result.placement.lab_qfbk = lab_qfbk; // the placements of the depopulation keep it
            if (options.depop && !result.depop.ran && !fit_depop_after_placement(facade, options, result, *device, error))
                return false;
            result.place_seconds += seconds_since(t0);
            flow_set_snapshot("placed");
            place = false;
        }

        t0 = std::chrono::steady_clock::now();
        std::string route_error;
        FIT_ROUTE_OPTIONS route_options;
        FIT_CRITICALITY bound; // the view may be new since placement (depopulation)
        route_options.criticality = fit_bind_criticality(options.criticality, result.view, bound);
        route_options.start = start.empty() ? nullptr : &start;
        result.placement.lab_qfbk = lab_qfbk;
        bool routed = fit_route(result.view.netlist, result.placement, *device, route_options, result.routing, route_error);
        result.route_seconds += seconds_since(t0);
        if (routed)
            break;
        if (!result.routing.wider_may_help) {
            error = route_error;
            return false;
        }
        ++result.reroutes;
        if (spec.channel_percent < FIT_MAX_CHANNEL_PERCENT) {
            // Most of the routes stay whole on wider channels: the next routing starts from them.
            start = fit_portable_routing(result.routing, *device);
            spec.channel_percent += 50;
        } else if (spec.height < DEV_MAX_DEVICE_HEIGHT) {
            FIT_PORTABLE_ROUTING().swap(start); // placed anew
            spec = dev_grown_shape(spec);
            spec.channel_percent = 100;
            place = true;
            grown = true;
        } else {
            error = route_error + " (on the largest device with channels widened to " + std::to_string(spec.channel_percent) + " %)";
            return false;
        }
    }
    auto t0 = std::chrono::steady_clock::now();
    DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    std::string fault = fit_check_routing(result.view.netlist, result.placement, *device, result.routing);
    if (!fault.empty()) {
        error = "routing is not sound: " + fault;
        return false;
    }
    CDB_RE_ROUTING *rdb = chip->get_routing();
    U2B2_PORT_MAP_DB *maps = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    if (!fit_write_routing(result.view, result.placement, result.routing, *device, *rdb, maps, error))
        return false;
    fault = fit_check_routing_database(result.view, *device, *rdb, result.placement.lab_qfbk);
    if (!fault.empty()) {
        error = "routing database is not sound: " + fault;
        return false;
    }
    if (options.depop && !fit_depop_after_routing(facade, options, result, *device, error))
        return false;
    result.route_seconds += seconds_since(t0);
    flow_set_snapshot("routed");
    return true;
}

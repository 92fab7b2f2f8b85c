// The fit with depopulation (see place_depop.h).
#include "host/flow/place_depop.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "host/amm/amm_atom_mod_manager.h"
#include "host/cdb/cdb_atom_netlist.h"
#include "host/cdb/cdb_cga_interface.h"
#include "host/cdb/cdb_constants.h"
#include "host/cdb/cdb_db_entries.h"
#include "host/cdb/cdb_re_routing.h"
#include "host/cmp/cmp_facade.h"
#include "host/cut/cut_atom_util.h"
#include "host/device/dev_device.h"
#include "host/flow/place_criticality.h"
#include "host/flow/place_flow.h"
#include "host/lchip/lchip_hipi_manager.h"
#include "host/pti/pti_delay_annotator.h"
#include "host/sta/sta_db_mgr.h"
#include "host/sta/sta_sdc_tcl.h"
#include "host/tdb/tdb_corner.h"
#include "host/tdc/tdc_constraints.h"
#include "host/u2b2/u2b2_port_map.h"

namespace {

CDB_RE_ROUTING *routing_of(CMP_FACADE &facade)
{
    CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance());
    return entries ? entries->get_chip_db_entry()->get_routing() : nullptr;
}

// The design placed anew on the device, routing registers taking no site (their old locations
// cleared, so that repopulation places them).
bool place_again(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result, const DEV_DEVICE &device,
                 std::string &error)
{
    CDB_ATOM_NETLIST &atoms = *facade.get_atom_netlist();
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
        if (fit_is_routing_register(a))
            a->clear_location();
    if (!fit_build_from_atoms(atoms, result.view, error))
        return false;
    FIT_PLACE_OPTIONS place_options = options.place; // with the fit's connection weights on the new view's nets
    FIT_CRITICALITY bound;
    place_options.criticality = fit_bind_criticality(options.criticality, result.view, bound);
    if (!fit_place(result.view.netlist, device, place_options, result.placement, error))
        return false;
    const std::string fault = fit_check_placement(result.view.netlist, device, result.placement);
    if (!fault.empty()) {
        error = "placement is not legal: " + fault;
        return false;
    }
    fit_write_placement(result.view, result.placement, device);
    return true;
}

// The design routed anew into an emptied routing database.
bool route_again(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result, const DEV_DEVICE &device,
                 std::string &error)
{
    FIT_ROUTE_OPTIONS route_options;
    FIT_CRITICALITY bound;
    route_options.criticality = fit_bind_criticality(options.criticality, result.view, bound);
    if (!fit_route(result.view.netlist, result.placement, device, route_options, result.routing, error))
        return false;
    std::string fault = fit_check_routing(result.view.netlist, result.placement, device, result.routing);
    if (!fault.empty()) {
        error = "routing is not sound: " + fault;
        return false;
    }
    CDB_CHIP_DB_ENTRY *chip = CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance())->get_chip_db_entry();
    chip->reset_routing();
    U2B2_PORT_MAP_DB *maps = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    if (maps)
        maps->clear();
    if (!fit_write_routing(result.view, result.placement, result.routing, device, *chip->get_routing(), maps, error))
        return false;
    fault = fit_check_routing_database(result.view, device, *chip->get_routing());
    if (!fault.empty()) {
        error = "routing database is not sound: " + fault;
        return false;
    }
    return true;
}

int count_routing_registers(const CDB_ATOM_NETLIST &atoms)
{
    int n = 0;
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
        n += fit_is_routing_register(a) ? 1 : 0;
    return n;
}

} // namespace

bool fit_is_routing_register(const CDB_ATOM_NODE *atom) { return CUT_ATOM_UTIL::is_hipi_marked_reg(atom); }

std::vector<CDB_ATOM_ITERM *> fit_routed_sinks(const CDB_ATOM_OTERM *oterm)
{
    std::vector<CDB_ATOM_ITERM *> out;
    std::unordered_set<const CDB_ATOM_NODE *> seen; // a ring of routing registers is entered once
    std::vector<const CDB_ATOM_OTERM *> stack{oterm};
    while (!stack.empty()) {
        const CDB_ATOM_OTERM *o = stack.back();
        stack.pop_back();
        std::vector<const CDB_ATOM_OTERM *> deeper;
        for (CDB_ATOM_ITERM *t : o->fanout(CDB_TRAVERSE_HIER)) {
            CDB_ATOM_NODE *a = t->get_atom();
            if (fit_is_routing_register(a) && t->get_port_type() == DB_IPORT_D) {
                const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT);
                if (q && seen.insert(a).second)
                    deeper.push_back(q);
                continue;
            }
            if (fit_is_routing_register(a))
                continue; // the clock of a routing register is not routed by the fitter
            out.push_back(t);
        }
        for (auto it = deeper.rbegin(); it != deeper.rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

const CDB_ATOM_OTERM *fit_routed_driver(const CDB_ATOM_ITERM *iterm)
{
    const CDB_ATOM_OTERM *src = iterm ? iterm->get_source(CDB_TRAVERSE_HIER) : nullptr;
    std::unordered_set<const CDB_ATOM_NODE *> seen;
    while (src && fit_is_routing_register(src->get_atom()) && seen.insert(src->get_atom()).second) {
        const CDB_ATOM_ITERM *d = src->get_atom()->get_input_term_by_type(DB_IPORT_D);
        src = d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
    }
    return src;
}

bool fit_depop_prepare_timing(CMP_FACADE &facade, bool unit_delays, const std::string &sdc, std::string &error)
{
    PTI_DELAY_ANNOTATOR::set_delay_profile(unit_delays ? PTI_DELAY_PROFILE::UNIT : PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(&facade, false);
    const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    if (!dat.start(PTI_INVOKE_BUILD, false, slow, false)) {
        error = "timing netlist: " + dat.get_error();
        return false;
    }
    sta_initialize_after_tdb_build();
    sta_set_corners_for_analysis({slow}, {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    tdc_get_constraints().clear();
    if (!sdc.empty() && !sta_read_sdc_file(sdc, error)) {
        error = sdc + ": " + error;
        return false;
    }
    return true;
}

bool fit_depop_after_placement(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result,
                               const DEV_DEVICE &device, std::string &error)
{
    FIT_DEPOP_RESULT &d = result.depop;
    d = FIT_DEPOP_RESULT{};
    d.ran = true;
    d.ffs_before = result.view.netlist.num_cells(FIT_FF);
    // The router takes clock nets over the clock network: their clock inputs are global already
    // for the timing the depopulation sees.
    const FIT_NETLIST &nl = result.view.netlist;
    for (const FIT_NET &net : nl.nets())
        if (net.is_clock)
            for (const FIT_SINK &s : net.sinks)
                if (FIT_NETLIST::is_clock_pin(nl.cells()[s.cell], s.input))
                    if (const CDB_ATOM_ITERM *t = result.view.cell_iterms[s.cell][s.input])
                        const_cast<CDB_ATOM_ITERM *>(t)->set_global(true);
    if (!fit_depop_prepare_timing(facade, options.unit_delays, options.depop->sdc, error))
        return false;
    // A register whose power-up value the design leaves open (BLIF init 2) carries the power-up
    // don't-care attribute, which lets a register move where power-up values are not kept.
    CGA_INTERFACE *cga = cga_current_interface();
    for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff() && a->is_power_up_dont_care() && !cga->has_attribute(a, CGA_ATTR_POWER_UP_DONT_CARE))
            cga->set_bool_attribute(a, CGA_ATTR_POWER_UP_DONT_CARE, true);
    // The engine edits the netlist through the atom-modification manager of this design.
    AMM_ATOM_MOD_MANAGER *amm = AMM_ATOM_MOD_MANAGER::get();
    if (amm == nullptr || amm->get_netlist() != facade.get_atom_netlist())
        AMM_ATOM_MOD_MANAGER::create(facade.get_atom_netlist());
    std::vector<CDB_ATOM_NODE *> copies;
    if (!options.depop->depopulate(facade, d.registers_marked, copies, error))
        return false;
    result.depop_copies.insert(result.depop_copies.end(), copies.begin(), copies.end());
    if (count_routing_registers(*facade.get_atom_netlist()) == 0)
        return true;
    return place_again(facade, options, result, device, error);
}

bool fit_depop_after_routing(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result,
                             const DEV_DEVICE &device, std::string &error)
{
    FIT_DEPOP_RESULT &d = result.depop;
    CDB_ATOM_NETLIST &atoms = *facade.get_atom_netlist();
    for (;;) {
        if (count_routing_registers(atoms) == 0)
            break;
        ++d.attempts;
        const int before = count_routing_registers(atoms);
        std::vector<CDB_ATOM_NODE *> copies;
        const bool ok = options.depop->repopulate(facade, copies);
        result.depop_copies.insert(result.depop_copies.end(), copies.begin(), copies.end());
        if (ok)
            break;
        d.returned += before - count_routing_registers(atoms);
        if (d.attempts >= FIT_DEPOP_MAX_ATTEMPTS) {
            error = "routing registers could not be given routing elements after " + std::to_string(d.attempts) +
                    " placements and routings";
            return false;
        }
        // The registers put back into logic blocks need sites: place and route again.
        if (!place_again(facade, options, result, device, error) ||
            !route_again(facade, options, result, device, error))
            return false;
    }
    CDB_RE_ROUTING *rdb = routing_of(facade);
    if (rdb == nullptr || !fit_split_routing_at_registers(atoms, *rdb, error))
        return false;
    std::unordered_set<const CDB_ATOM_NODE *> copies(result.depop_copies.begin(), result.depop_copies.end());
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
        if (fit_is_routing_register(a) && a->is_at_routing_gid()) {
            ++d.routing_registers;
            d.copies += copies.count(a) ? 1 : 0;
        }
    d.registers_moved = d.routing_registers - d.copies;
    // An independent look at the result: a legality manager of its own places every routing
    // register where it sits; a register on no slot or on an occupied one, and every region whose
    // clocks do not fit, count as illegal.
    LCHIP_HIPI_MANAGER check(CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance())->get_chip_db_entry(),
                             &device);
    check.initialize(true, false, false);
    d.illegal_assignments = d.routing_registers - static_cast<int>(check.num_placed()) +
                            static_cast<int>(check.get_illegal_hipi_re_gids().size());
    d.ffs_after = result.view.netlist.num_cells(FIT_FF);
    return true;
}

bool fit_split_routing_at_registers(const CDB_ATOM_NETLIST &atoms, CDB_RE_ROUTING &rdb, std::string &error)
{
    // Element of every routing gid of the routes (a gid is used by one net, once).
    std::unordered_map<int32_t, int> element_of_gid;
    for (size_t e = 0; e < rdb.num_elements(); ++e) {
        const int32_t v = rdb.get_element_value(static_cast<int>(e));
        if (v < 0 && v != -1)
            element_of_gid.emplace(v, static_cast<int>(e));
    }
    auto port_type = [&](const CDB_ATOM_LOGICAL_PORT &p) {
        const int type = fit_rdb_port_type(p.port_type, p.literal_index, p.is_output);
        rdb.set_element_type_port(type, p);
        return type;
    };
    // Each register: its element, the end element of its data input (a pin below the element)
    // and the start element of its output (a root of its own).
    struct REG {
        int element = -1, input_pin = -1, output_root = -1;
    };
    std::unordered_map<const CDB_ATOM_NODE *, REG> regs;
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER)) {
        if (!fit_is_routing_register(a) || !a->is_at_routing_gid())
            continue;
        auto found = element_of_gid.find(a->get_location_index());
        const CDB_ATOM_ITERM *d = a->get_input_term_by_type(DB_IPORT_D);
        const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT);
        if (found == element_of_gid.end() || !d || !q) {
            error = "routing register '" + a->get_string_hpath() + "' is not on an element of the routing";
            return false;
        }
        REG r;
        r.element = found->second;
        r.input_pin = rdb.add_element(port_type(d->get_logical_port()), static_cast<int32_t>(a->get_id()), r.element);
        r.output_root = rdb.add_element(port_type(q->get_logical_port()), static_cast<int32_t>(a->get_id()));
        rdb.set_oterm_source_element(q, r.output_root);
        regs.emplace(a, r);
    }
    // The element list of an input whose route starts or ends at a register: from its sink
    // element up to the driver's element (an ordinary driver's root, or a register's own root
    // in place of the register's element).
    auto relist = [&](const CDB_ATOM_ITERM *t, int sink) -> bool {
        const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
        auto driver = src ? regs.find(src->get_atom()) : regs.end();
        std::vector<int> list;
        int steps = 0;
        for (int e = sink; e >= 0; e = rdb.get_parent_element(e)) {
            if (++steps > 1000000)
                break;
            if (driver != regs.end() && e == driver->second.element) {
                list.push_back(driver->second.output_root);
                rdb.set_iterm_elements(t, std::move(list));
                return true;
            }
            list.push_back(e);
            if (driver == regs.end() && src && e == rdb.get_source_element(src)) {
                rdb.set_iterm_elements(t, std::move(list));
                return true;
            }
        }
        error = "input '" + t->get_string_hpath() + "': its route does not reach its driver";
        return false;
    };
    for (const auto &[reg, r] : regs) {
        if (!relist(reg->get_input_term_by_type(DB_IPORT_D), r.input_pin))
            return false;
        for (CDB_ATOM_ITERM *t : reg->get_output_term_by_type(DB_OPORT_REG_OUT)->fanout(CDB_TRAVERSE_HIER)) {
            if (regs.count(t->get_atom()) && t->get_port_type() == DB_IPORT_D)
                continue; // relisted as that register's input
            const int sink = rdb.get_sink_element(t);
            if (sink < 0) {
                error = "input '" + t->get_string_hpath() + "': no sink element";
                return false;
            }
            if (!relist(t, sink))
                return false;
        }
    }
    return true;
}

// The fit with depopulation (see place_depop.h).
#include "host/flow/place/place_depop.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/amm/amm_user_assignments.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/design/lutil/lutil_atom.h"
#include "host/flow/place/place_atoms.h"
#include "host/flow/place/place_criticality.h"
#include "host/flow/place/place_incremental.h"
#include "host/flow/route/route.h"
#include "host/device/hipi/hipi_util.h"
#include "host/flow/compile/fit_flow.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "host/device/u2b2/u2b2_port_map.h"

namespace {

CDB_RE_ROUTING *routing_of(CMP_FACADE &facade)
{
    CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance());
    return entries ? entries->get_chip_db_entry()->get_routing() : nullptr;
}

// The fit with depopulation starts without committed clock routing (what the stage repopulations
// commit stays through the placements and routings that follow).
void clear_committed_clock_routing(CMP_FACADE &facade)
{
    if (CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance()))
        entries->get_chip_db_entry()->get_committed_clock_routing()->lines.clear();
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
    const bool lab_qfbk = result.placement.lab_qfbk;
    place_options.pair_fed_registers = place_options.pair_fed_registers || lab_qfbk;
    if (!fit_place(result.view.netlist, device, place_options, result.placement, error))
        return false;
    result.placement.lab_qfbk = lab_qfbk;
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
    fault = fit_check_routing_database(result.view, device, *chip->get_routing(), result.placement.lab_qfbk);
    if (!fault.empty()) {
        error = "routing database is not sound: " + fault;
        return false;
    }
    return true;
}

// The clock inputs of the routing registers on routing elements, routed over the clock network
// to a clock mux of each element's clock block (the fitter routed none of them: those registers
// were part of wires then). The routes join the clock's routing tree where they meet it (a new
// tree under the clock's source element where it has none). Registers whose clock input has a
// route already keep it. Each register takes the mux of its block that carries its clock already
// (for the block's flip-flops or routing registers routed before), else a free one: a block's muxes
// serve one clock each. False with error when a clock cannot be routed.
bool route_register_clocks(const CDB_ATOM_NETLIST &atoms, const FIT_RESULT &result, const DEV_DEVICE &device,
                           CDB_RE_ROUTING &rdb, std::string &error)
{
    const FIT_ATOM_VIEW &view = result.view;
    std::unordered_map<const CDB_ATOM_OTERM *, std::pair<int, int>> cell_of; // view cell and output
    for (size_t c = 0; c < view.cell_oterms.size(); ++c)
        for (size_t o = 0; o < view.cell_oterms[c].size(); ++o)
            if (view.cell_oterms[c][o])
                cell_of.emplace(view.cell_oterms[c][o], std::make_pair(static_cast<int>(c), static_cast<int>(o)));
    const HIPI::UTIL util(&device);
    // The clock (its source) on each clock mux of a block.
    using MUXES = std::array<const CDB_ATOM_OTERM *, DEV_LAB_NUM_CLOCKS>;
    std::map<std::pair<int, int>, MUXES> muxes_of_block;
    for (size_t c = 0; c < view.netlist.cells().size(); ++c) {
        const FIT_CELL &cell = view.netlist.cells()[c];
        const FIT_CELL_LOC &loc = result.placement.cells[c];
        // Flip-flops and LUTRAMs (a LAB's clock muxes; RAM blocks hold no registers of the fit).
        if ((cell.kind != FIT_FF && cell.kind != FIT_LUTRAM) || loc.clock_mux < 0 || loc.clock_mux >= DEV_LAB_NUM_CLOCKS)
            continue;
        const int n = cell.input_nets[fit_clock_input(cell.kind)];
        if (n < 0)
            continue;
        const FIT_NET &net = view.netlist.nets()[n];
        if (net.driver_cell >= 0)
            muxes_of_block[{loc.x, loc.y}][loc.clock_mux] = view.cell_oterms[net.driver_cell][net.driver_output];
    }
    const DYGR_ROUTE_INFO *route_info = device.get_die_info()->get_route_info();
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER)) {
        if (!fit_is_routing_register(a) || !a->is_at_routing_gid())
            continue;
        const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
        const auto routed = clk ? rdb.get_iterm_elements(clk) : std::nullopt;
        int x = 0, y = 0;
        if (!routed || !util.get_clock_block_of_hipi(static_cast<DEV_GLOBAL_ID>(a->get_location_index()), x, y))
            continue;
        for (int k = 0; k < DEV_LAB_NUM_CLOCKS; ++k) {
            const DEV_GLOBAL_ID mux = route_info->find_gid(DEV_ELEMENT_SCLKMUX_RE, x, y, k, k);
            for (const int e : *routed)
                if (static_cast<DEV_GLOBAL_ID>(rdb.get_element_value(e)) == mux)
                    muxes_of_block[{x, y}][k] = clk->get_source(CDB_TRAVERSE_HIER);
        }
    }
    FIT_NETLIST clocks;
    FIT_PLACEMENT placement;
    std::map<const CDB_ATOM_OTERM *, int> net_of;
    std::vector<const CDB_ATOM_OTERM *> source_of_net;
    std::vector<const CDB_ATOM_ITERM *> iterm_of_cell;
    std::vector<const CDB_ATOM_NODE *> atom_of_cell;
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER)) {
        if (!fit_is_routing_register(a) || !a->is_at_routing_gid())
            continue;
        const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
        const CDB_ATOM_OTERM *src = clk ? clk->get_source(CDB_TRAVERSE_HIER) : nullptr;
        if (src == nullptr || rdb.get_iterm_elements(clk).has_value())
            continue;
        const auto driver = cell_of.find(src);
        int x = 0, y = 0;
        if (driver == cell_of.end() || !util.get_clock_block_of_hipi(static_cast<DEV_GLOBAL_ID>(a->get_location_index()), x, y))
            continue; // a clock the fitter does not route, or no clock block: the input stays unrouted
        auto net = net_of.find(src);
        if (net == net_of.end()) {
            const auto [c, o] = driver->second;
            const FIT_CELL &cell = view.netlist.cells()[c];
            const int d = clocks.add_cell(cell.kind, cell.num_inputs, cell.num_outputs, cell.atom_id, cell.name);
            placement.cells.push_back(result.placement.cells[c]);
            iterm_of_cell.push_back(nullptr);
            atom_of_cell.push_back(view.cell_atom[c]);
            net = net_of.emplace(src, clocks.add_net(d, o, cell.name)).first;
            source_of_net.push_back(src);
        }
        MUXES &muxes = muxes_of_block[{x, y}];
        int mux = static_cast<int>(std::find(muxes.begin(), muxes.end(), src) - muxes.begin());
        if (mux == DEV_LAB_NUM_CLOCKS)
            mux = static_cast<int>(std::find(muxes.begin(), muxes.end(), nullptr) - muxes.begin());
        if (mux == DEV_LAB_NUM_CLOCKS) {
            error = "clocks of the routing registers: the clock muxes of the block at (" + std::to_string(x) + ", " +
                    std::to_string(y) + ") carry other clocks than the one of " + a->get_string_hpath();
            return false;
        }
        muxes[mux] = src;
        const int ff = clocks.add_cell(FIT_FF, 2, 1, a->get_id(), a->get_string_hpath());
        FIT_CELL_LOC loc;
        loc.x = x;
        loc.y = y;
        loc.z = 0;
        loc.clock_mux = mux;
        placement.cells.push_back(loc);
        iterm_of_cell.push_back(clk);
        atom_of_cell.push_back(a);
        clocks.add_sink(net->second, ff, FIT_FF_CLOCK_INPUT);
    }
    if (net_of.empty())
        return true;
    FIT_ROUTING routing;
    FIT_ROUTE_OPTIONS options;
    if (!clocks.finish(error) || !fit_route(clocks, placement, device, options, routing, error)) {
        error = "clocks of the routing registers: " + error;
        return false;
    }
    const DYGR_ROUTE_INFO *graph = device.get_die_info()->get_route_info();
    // Routing elements of the database by gid, to join each clock's own tree.
    std::unordered_map<int32_t, int> element_of_gid;
    for (size_t e = 0; e < rdb.num_elements(); ++e)
        if (const int32_t v = rdb.get_element_value(static_cast<int>(e)); v < 0 && v != -1)
            element_of_gid.emplace(v, static_cast<int>(e));
    auto port_type = [&](const CDB_ATOM_LOGICAL_PORT &p) {
        const int type = fit_rdb_port_type(p.port_type, p.literal_index, p.is_output);
        rdb.set_element_type_port(type, p);
        return type;
    };
    for (size_t n = 0; n < clocks.nets().size(); ++n) {
        const FIT_NET &net = clocks.nets()[n];
        const FIT_NET_ROUTE &r = routing.nets[n];
        const CDB_ATOM_OTERM *src = source_of_net[n];
        int root = rdb.get_source_element(src);
        if (root < 0) {
            root = rdb.add_element(port_type(src->get_logical_port()),
                                   static_cast<int32_t>(atom_of_cell[net.driver_cell]->get_id()));
            rdb.set_oterm_source_element(src, root);
        }
        auto reaches_root = [&](int e) {
            for (int steps = 0; e >= 0 && steps < 100000; e = rdb.get_parent_element(e), ++steps)
                if (e == root)
                    return true;
            return false;
        };
        std::vector<int> element_of(r.nodes.size(), -1);
        for (size_t i = 0; i < r.nodes.size(); ++i) {
            const auto gid = static_cast<int32_t>(r.nodes[i].gid);
            const auto known = element_of_gid.find(gid);
            if (known != element_of_gid.end() && reaches_root(known->second)) {
                element_of[i] = known->second; // the clock's tree passes there already
                continue;
            }
            const DYGR_ROUTE_ELEMENT *e = graph->get_route_element(r.nodes[i].gid);
            const int parent = r.nodes[i].parent < 0 ? root : element_of[r.nodes[i].parent];
            element_of[i] = rdb.add_element(e->get_element_enum(), gid, parent);
            element_of_gid[gid] = element_of[i];
        }
        for (size_t k = 0; k < net.sinks.size(); ++k) {
            const FIT_SINK &sink = net.sinks[k];
            const CDB_ATOM_ITERM *clk = iterm_of_cell[sink.cell];
            const int pin = element_of[r.sink_node[k]];
            std::vector<int> list{
                rdb.add_element(port_type(clk->get_logical_port()), static_cast<int32_t>(atom_of_cell[sink.cell]->get_id()), pin)};
            bool over_clock_network = false;
            for (int e = pin; e >= 0; e = rdb.get_parent_element(e)) {
                list.push_back(e);
                const int32_t v = rdb.get_element_value(e);
                if (dev_is_routing_gid(static_cast<DEV_GLOBAL_ID>(v)))
                    if (const DYGR_ROUTE_ELEMENT *re = graph->get_route_element(static_cast<DEV_GLOBAL_ID>(v)))
                        over_clock_network |= re->get_element_enum() == DEV_ELEMENT_GCLK;
            }
            const_cast<CDB_ATOM_ITERM *>(clk)->set_global(over_clock_network);
            rdb.set_iterm_elements(clk, std::move(list));
        }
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

bool fit_depop_prepare_timing(CMP_FACADE &facade, bool unit_delays, const std::string &sdc, std::string &error,
                              const std::function<void(const std::string &)> &warning)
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
    if (sdc.empty())
        return true;
    std::vector<std::string> warnings;
    const bool read = sta_read_sdc_file(sdc, error, &warnings); // an error names the file and line
    if (warning)
        for (const std::string &w : warnings)
            warning(w);
    return read;
}

bool fit_prepare_engine_after_placement(CMP_FACADE &facade, const FIT_ATOM_VIEW &view, bool unit_delays,
                                        const std::string &sdc, std::string &error,
                                        const std::function<void(const std::string &)> &warning)
{
    // The router takes clock nets over the clock network: their clock inputs are global already
    // for the timing the engine sees.
    const FIT_NETLIST &nl = view.netlist;
    for (const FIT_NET &net : nl.nets())
        if (net.is_clock)
            for (const FIT_SINK &s : net.sinks)
                if (FIT_NETLIST::is_clock_pin(nl.cells()[s.cell], s.input))
                    if (const CDB_ATOM_ITERM *t = view.cell_iterms[s.cell][s.input])
                        const_cast<CDB_ATOM_ITERM *>(t)->set_global(true);
    if (!fit_depop_prepare_timing(facade, unit_delays, sdc, error, warning))
        return false;
    // A register whose power-up value the design leaves open (BLIF init 2) carries the power-up
    // don't-care attribute, which lets a register move where power-up values are not kept.
    CDB_ATOM_NETLIST *atoms = facade.get_atom_netlist();
    CGA_INTERFACE *cga = cga_current_interface();
    for (CDB_ATOM_NODE *a : atoms->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff() && a->is_power_up_dont_care() && !cga->has_attribute(a, CGA_ATTR_POWER_UP_DONT_CARE))
            cga->set_bool_attribute(a, CGA_ATTR_POWER_UP_DONT_CARE, true);
    // The engine edits the netlist through the atom-modification manager of this design, which
    // also carries the user's don't-touch and preserve directives: the depopulation keeps those
    // registers in their flip-flops and the early retime leaves them where they are, as the retime
    // does.
    AMM_ATOM_MOD_MANAGER *amm = AMM_ATOM_MOD_MANAGER::get();
    if (amm == nullptr || amm->get_netlist() != atoms)
        AMM_ATOM_MOD_MANAGER::create(atoms);
    const int user_directives = amm_apply_user_assignments(facade);
    if (MSG_D("depop").is_enabled())
        msg_local_debug("depop", 1, "%d atoms under user directives", user_directives);
    return true;
}

bool fit_depop_after_placement(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result,
                               const DEV_DEVICE &device, std::string &error)
{
    FIT_DEPOP_RESULT &d = result.depop;
    d = FIT_DEPOP_RESULT{};
    d.ran = true;
    clear_committed_clock_routing(facade);
    d.ffs_before = result.view.netlist.num_cells(FIT_FF);
    if (!fit_prepare_engine_after_placement(facade, result.view, options.unit_delays, options.depop->sdc, error,
                                            options.sdc_warning))
        return false;
    // The user regions of the atoms, as the settings give them now.
    const int in_regions = lutil_apply_region_assignments(facade);
    if (MSG_D("depop").is_enabled())
        msg_local_debug("depop", 1, "%d atoms in user regions", in_regions);
    std::vector<CDB_ATOM_NODE *> copies;
    if (!options.depop->depopulate(facade, d, copies, error))
        return false;
    result.depop_copies.insert(result.depop_copies.end(), copies.begin(), copies.end());
    if (count_routing_registers(*facade.get_atom_netlist()) == 0)
        return true;
    return place_again(facade, options, result, device, error);
}

bool fit_depop_refit_incremental(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result,
                                 const DEV_DEVICE &device, std::string &error)
{
    CDB_ATOM_NETLIST &atoms = *facade.get_atom_netlist();
    CDB_RE_ROUTING *rdb = routing_of(facade);
    if (rdb == nullptr) {
        error = "no routing database";
        return false;
    }
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
        if (fit_is_routing_register(a))
            a->clear_location();
    FIT_ATOM_VIEW view;
    if (!fit_build_from_atoms(atoms, view, error))
        return false;
    const FIT_ATOM_VIEW &old = result.view;
    // Cells of atoms fitted before keep their sites; the others (registers back in logic blocks)
    // are placed into free flip-flop positions.
    std::unordered_map<const CDB_ATOM_NODE *, int> old_cell;
    for (size_t c = 0; c < old.cell_atom.size(); ++c)
        old_cell.emplace(old.cell_atom[c], static_cast<int>(c));
    FIT_PLACEMENT placement;
    placement.cells.assign(view.netlist.cells().size(), FIT_CELL_LOC{});
    placement.lab_qfbk = result.placement.lab_qfbk;
    for (size_t c = 0; c < view.cell_atom.size(); ++c)
        if (const auto found = old_cell.find(view.cell_atom[c]); found != old_cell.end())
            placement.cells[c] = result.placement.cells[static_cast<size_t>(found->second)];
    std::vector<int> placed;
    if (!fit_place_incremental(view.netlist, device, options.place, placement, placed, error))
        return false;
    std::string fault = fit_check_placement(view.netlist, device, placement);
    if (!fault.empty()) {
        error = "placement is not legal: " + fault;
        return false;
    }
    // Nets by driver: one with the driver and the inputs of a net fitted before keeps its route;
    // the others are routed again, starting from the old net's tree of their driver.
    std::unordered_map<const CDB_ATOM_OTERM *, int> old_net;
    for (size_t n = 0; n < old.netlist.nets().size(); ++n) {
        const FIT_NET &net = old.netlist.nets()[n];
        old_net.emplace(old.cell_oterms[net.driver_cell][net.driver_output], static_cast<int>(n));
    }
    auto sink_iterms = [](const FIT_ATOM_VIEW &v, const FIT_NET &net) {
        std::vector<const CDB_ATOM_ITERM *> out;
        for (const FIT_SINK &sk : net.sinks)
            out.push_back(v.cell_iterms[sk.cell][sk.input]);
        return out;
    };
    FIT_ROUTING routing;
    routing.nets.resize(view.netlist.nets().size());
    std::vector<char> reroute(view.netlist.nets().size(), 0);
    std::vector<char> old_kept(old.netlist.nets().size(), 0);
    std::vector<int> changed;
    for (size_t n = 0; n < view.netlist.nets().size(); ++n) {
        const FIT_NET &net = view.netlist.nets()[n];
        const auto found = old_net.find(view.cell_oterms[net.driver_cell][net.driver_output]);
        if (found == old_net.end()) {
            reroute[n] = 1;
            changed.push_back(static_cast<int>(n));
            continue;
        }
        const FIT_NET &before = old.netlist.nets()[static_cast<size_t>(found->second)];
        const FIT_NET_ROUTE &route = result.routing.nets[static_cast<size_t>(found->second)];
        const std::vector<const CDB_ATOM_ITERM *> now = sink_iterms(view, net), then = sink_iterms(old, before);
        std::unordered_map<const CDB_ATOM_ITERM *, int> node_of_then;
        for (size_t k = 0; k < then.size(); ++k)
            node_of_then.emplace(then[k], route.sink_node[k]);
        bool same = now.size() == then.size() && net.is_clock == before.is_clock;
        for (size_t k = 0; k < now.size() && same; ++k)
            same = node_of_then.count(now[k]) > 0;
        routing.nets[n].nodes = route.nodes;
        if (!same) {
            reroute[n] = 1;
            changed.push_back(static_cast<int>(n));
            continue;
        }
        old_kept[static_cast<size_t>(found->second)] = 1;
        routing.nets[n].sink_node.resize(now.size());
        for (size_t k = 0; k < now.size(); ++k)
            routing.nets[n].sink_node[k] = node_of_then[now[k]];
    }
    FIT_ROUTE_OPTIONS route_options;
    FIT_CRITICALITY bound;
    route_options.criticality = fit_bind_criticality(options.criticality, view, bound);
    if (!fit_route_incremental(view.netlist, placement, device, route_options, reroute, routing, error))
        return false;
    fault = fit_check_routing(view.netlist, placement, device, routing);
    if (!fault.empty()) {
        error = "routing is not sound: " + fault;
        return false;
    }
    // The routing database: the trees of the old nets that did not stay are taken out, the changed
    // nets written; the port maps follow the whole routing.
    for (size_t n = 0; n < old.netlist.nets().size(); ++n)
        if (!old_kept[n]) {
            const FIT_NET &net = old.netlist.nets()[n];
            rdb->remove_tree(rdb->get_source_element(old.cell_oterms[net.driver_cell][net.driver_output]));
        }
    if (!fit_write_net_routes(view, routing, device, changed, *rdb, error))
        return false;
    if (U2B2_PORT_MAP_DB *maps = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()) {
        maps->clear();
        fit_write_port_maps(view, placement, routing, *maps);
    }
    fit_write_placement(view, placement, device);
    fault = fit_check_routing_database(view, device, *rdb, placement.lab_qfbk);
    if (!fault.empty()) {
        error = "routing database is not sound: " + fault;
        return false;
    }
    FIT_DEPOP_RESULT &d = result.depop;
    ++d.incremental_refits;
    d.registers_replaced += static_cast<int>(placed.size());
    d.changed_nets += static_cast<int>(changed.size());
    d.rerouted_nets += routing.nets_routed;
    if (MSG_D("depop").is_enabled())
        msg_local_debug("depop", 1, "incremental refit: %zu registers placed, %zu of %zu nets routed again", placed.size(),
                        changed.size(), view.netlist.nets().size());
    result.view = std::move(view);
    result.placement = std::move(placement);
    result.routing = std::move(routing);
    return true;
}

bool fit_depop_after_routing(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result,
                             const DEV_DEVICE &device, std::string &error)
{
    FIT_DEPOP_RESULT &d = result.depop;
    CDB_ATOM_NETLIST &atoms = *facade.get_atom_netlist();
    // The stage repopulations place their kinds of registers first; registers they made (a latch-
    // marked register split per fanout) need sites: the design is then placed and routed anew.
    if (options.depop->repopulate_stages) {
        std::vector<CDB_ATOM_NODE *> created;
        d.stages = options.depop->repopulate_stages(facade, created);
        d.stage_registers_created = static_cast<int>(created.size());
        if (!created.empty() && (!place_again(facade, options, result, device, error) ||
                                 !route_again(facade, options, result, device, error)))
            return false;
    }
    if (options.depop->dedicated_output_registers)
        options.depop->dedicated_output_registers(facade, d);
    bool undepopulated = false;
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
        if (d.attempts >= FIT_DEPOP_MAX_ATTEMPTS && options.depop->undepopulate && !undepopulated) {
            // The repopulations keep failing: the registers that are not locked go back into
            // flip-flops, and the fit follows them (the locked ones are repopulated once more).
            undepopulated = true;
            d.undepopulated = options.depop->undepopulate(facade);
        } else if (d.attempts >= FIT_DEPOP_MAX_ATTEMPTS) {
            error = "routing registers could not be given routing elements after " + std::to_string(d.attempts) +
                    " placements and routings";
            return false;
        }
        // The registers put back into logic blocks need sites: the fit follows incrementally, or
        // is placed and routed anew when that cannot be made.
        std::string why;
        if (fit_depop_refit_incremental(facade, options, result, device, why))
            continue;
        if (MSG_D("depop").is_enabled())
            msg_local_debug("depop", 1, "incremental refit not made (%s): placed and routed anew", why.c_str());
        ++d.full_refits;
        if (!place_again(facade, options, result, device, error) ||
            !route_again(facade, options, result, device, error))
            return false;
    }
    CDB_RE_ROUTING *rdb = routing_of(facade);
    if (rdb == nullptr || !route_register_clocks(atoms, result, device, *rdb, error) ||
        !fit_split_routing_at_registers(atoms, *rdb, error))
        return false;
    std::unordered_set<const CDB_ATOM_NODE *> copies(result.depop_copies.begin(), result.depop_copies.end());
    // Routing registers on routing elements and in LABs' carry slots (the stage repopulation of
    // carry-chain registers puts them there), as the legality check below places them.
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
        if (fit_is_routing_register(a) && a->is_placed() && CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(a)) {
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
    // Each register stays on the route tree it was routed on: its data input ends at its element,
    // and the inputs after it keep their routes through that element up to the net's driver.
    CDB_RE_ROUTING_MODIFIER modifier(&rdb, "fit_split_routing_at_registers");
    std::unordered_map<const CDB_ATOM_NODE *, int> element_of;
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER)) {
        if (!fit_is_routing_register(a) || !a->is_at_routing_gid())
            continue;
        auto found = element_of_gid.find(a->get_location_index());
        if (found == element_of_gid.end() || !modifier.split_at_routing_register(a, found->second)) {
            error = "routing register '" + a->get_string_hpath() + "' is not on an element of the routing";
            return false;
        }
        element_of.emplace(a, found->second);
    }
    // Every input a register drives is routed through the register's element.
    auto passes = [&](const std::optional<CDB_RE_ROUTING::ELEMENT_LIST> &list, int element) {
        return list && std::find(list->begin(), list->end(), element) != list->end();
    };
    for (const auto &[reg, element] : element_of)
        for (CDB_ATOM_ITERM *t : reg->get_output_term_by_type(DB_OPORT_REG_OUT)->fanout(CDB_TRAVERSE_HIER)) {
            const std::optional<CDB_RE_ROUTING::ELEMENT_LIST> list = rdb.get_iterm_elements(t);
            if (!list || list->empty()) {
                error = "input '" + t->get_string_hpath() + "': no sink element";
                return false;
            }
            if (!passes(list, element)) {
                error = "input '" + t->get_string_hpath() + "': its route does not pass its driver's element";
                return false;
            }
        }
    return true;
}

int fit_record_register_clock_routes(const CDB_ATOM_NETLIST &atoms, const TDB_NETLIST &tdb, CDB_RE_ROUTING &rdb)
{
    // The registers on routing elements whose clock input has no route yet; most compiles have
    // none, and then the look-up tables below are not built.
    std::vector<CDB_ATOM_NODE *> unrecorded;
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_ff() || !a->is_at_routing_gid())
            continue;
        const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
        const CDB_ATOM_OTERM *src = clk ? clk->get_source(CDB_TRAVERSE_HIER) : nullptr;
        if (src != nullptr && !rdb.get_iterm_elements(clk).has_value())
            unrecorded.push_back(a);
    }
    if (unrecorded.empty())
        return 0;
    const TDB_RE_HOP_MANAGER &hops = tdb.get_re_hop_manager();
    std::unordered_multimap<int32_t, int> elements_of_gid;
    for (size_t e = 0; e < rdb.num_elements(); ++e)
        if (const int32_t v = rdb.get_element_value(static_cast<int>(e)); v < 0 && v != -1)
            elements_of_gid.emplace(v, static_cast<int>(e));
    // The clock leaf hop of a register node: on its clock edge, or on the edge into its clock pin.
    auto clock_leaf = [&](const TDB_NODE *reg) -> TDB_RE_HOP_ID {
        for (TDB_EDGE_ITERATOR it = reg->begin_clock_edges(); it != reg->end_fanin(); ++it) {
            const TDB_EDGE *edge = *it;
            if (edge == nullptr)
                continue;
            if (const TDB_RE_HOP_ID hop = tdb.get_re_hop_for_ic_edge(edge); hop != TDB_ILLEGAL_ID)
                return hop;
            const TDB_NODE *pin = edge->get_src_node();
            if (pin != nullptr && pin->fanin_edges_size(TDB_EDGE_FANIN_TYPE_ALL) == 1)
                if (const TDB_RE_HOP_ID hop = tdb.get_re_hop_for_ic_edge(*pin->begin_fanin()); hop != TDB_ILLEGAL_ID)
                    return hop;
        }
        return TDB_ILLEGAL_ID;
    };
    // The register nodes the engine made on routing elements, by element name (a register node
    // made at an element is named "<register>~<element>_dff").
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const DYGR_DIE_INFO *die = device ? device->get_die_info() : nullptr;
    std::unordered_map<std::string, const TDB_NODE *> register_of_element;
    std::string name;
    for (int id = 0; id < tdb.get_node_count(); ++id) {
        const TDB_NODE *n = tdb.get_live_node(id);
        if (n == nullptr || !n->is_reg())
            continue;
        n->get_string_name(&tdb, name, 0);
        const size_t tilde = name.rfind('~');
        const std::string suffix = "_dff";
        if (tilde == std::string::npos || name.size() < tilde + 1 + suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        register_of_element.emplace(name.substr(tilde + 1, name.size() - tilde - 1 - suffix.size()), n);
    }
    int recorded = 0;
    for (CDB_ATOM_NODE *a : unrecorded) {
        const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
        const CDB_ATOM_OTERM *src = clk->get_source(CDB_TRAVERSE_HIER);
        const TDB_NODE *reg = nullptr;
        if (die != nullptr)
            if (const auto found = register_of_element.find(die->get_gid_name(static_cast<DEV_GLOBAL_ID>(a->get_location_index())));
                found != register_of_element.end())
                reg = found->second;
        const TDB_RE_HOP_ID leaf = reg ? clock_leaf(reg) : TDB_ILLEGAL_ID;
        const int root = rdb.get_source_element(src);
        if (leaf == TDB_ILLEGAL_ID || root < 0)
            continue;
        // The element of the leaf's gid on this clock's tree.
        const auto range = elements_of_gid.equal_range(static_cast<int32_t>(hops.get_gid(leaf)));
        for (auto it = range.first; it != range.second; ++it) {
            std::vector<int> list;
            for (int e = it->second; e >= 0 && list.size() <= rdb.num_elements(); e = rdb.get_parent_element(e))
                list.push_back(e);
            if (list.empty() || list.back() != root)
                continue;
            const CDB_ATOM_LOGICAL_PORT port = clk->get_logical_port();
            const int type = fit_rdb_port_type(port.port_type, port.literal_index, port.is_output);
            rdb.set_element_type_port(type, port);
            list.insert(list.begin(), rdb.add_element(type, static_cast<int32_t>(a->get_id()), it->second));
            rdb.set_iterm_elements(clk, std::move(list));
            ++recorded;
            break;
        }
    }
    return recorded;
}

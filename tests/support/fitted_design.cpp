// The shared fitted-design fixture of the engine tests.
#include "tests/support/fitted_design.h"

#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_shape.h"
#include "host/flow/place/place.h"
#include "host/flow/place/place_atoms.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "host/design/zhd/zhd.h"
#include "tests/support/test_support.h"

namespace vexel_test {

namespace {

// Records a fatal failure of the running test from a function that returns a value.
void fatal_failure(const std::string &what)
{
    // FAIL() expands to a return statement, so the lambda keeps that return to itself. Control
    // comes back to the caller, which has to stop by its own test of m_failed.
    [&] { FAIL() << what; }();
}

} // namespace

// ---------------------------------------------------------------- FITTED_SIDE

void FITTED_SIDE::make_skip(bool prediction, bool depopulation)
{
    // The view's slot manager must exist by now. The skip analysis is made first because the
    // variable-latency sets are built from its address.
    skip = std::make_unique<RTM_SKIP>(nullptr, mgr.get(), prediction, depopulation);
    vlat = std::make_unique<RTM_VARIABLE_LATENCY>(skip.get(), mgr.get(), nullptr, RTM_VARIABLE_LATENCY::EMPTY_TAG{});
}

void FITTED_SIDE::release()
{
    // The reverse of the order of creation: the sets point at the skip analysis, that at the slot
    // manager, and that at the view. Resetting an empty pointer does nothing, so a half-filled
    // side can be released too.
    graph.reset();
    vlat.reset();
    skip.reset();
    mgr.reset();
    view.reset();
}

// ---------------------------------------------------------------- FITTED_DESIGN

FITTED_DESIGN::FITTED_DESIGN()
    : m_saved_profile(static_cast<int>(FDI_TIMING_MODEL::get_delay_profile())),
      m_saved_num_corners(MC_MICRO_DELAYS::s_num_corners)
{
}

FITTED_DESIGN::~FITTED_DESIGN()
{
    // The constraint graph was built over the dual graph's graph and don't-touch manager, so it
    // goes before them.
    constraint_graph.reset();
    dual_graph.reset();
    // Both sides hold raw pointers into dygr, and the engine side into rtm as well, so they go
    // before either. The facade and the atom netlist outlive this body: they are destroyed as
    // members, the facade first because it is declared after read.
    for (FITTED_SIDE *s : {&engine, &host})
        s->release();
    // The mirror was built from the corner manager and dygr, and the capacity from dygr, hence
    // this order.
    rtm.reset();
    corners.reset();
    capacity.reset();
    dygr.reset();
    MC_MICRO_DELAYS::s_num_corners = m_saved_num_corners;
    // Empty sets drop the corner selection that analyse made, and its SDC constraints are cleared
    // with it.
    if (m_analysed) {
        sta_get_db_mgr()->set_analysis_corners({}, {});
        tdc_get_constraints().clear();
    }
    // The timing structures belong to the fixture's netlist, so they are deleted before the saved
    // netlist takes its place.
    if (m_set_tdb) {
        sta_delete_timing_structures();
        TDB_MANAGER::get()->set_tdb_netlist(std::move(m_saved_tdb));
    }
    // m_had_device was noted at the first fit or place, so a device that was current before the
    // fixture does not get cleared here.
    if (m_set_device && !m_had_device)
        DMGR_UTILITY::clear_current_device();
    if (m_set_design && !m_had_design)
        ZHD_ROOT::get()->clear();
    FDI_TIMING_MODEL::set_delay_profile(static_cast<FDI_DELAY_PROFILE>(m_saved_profile));
}

const TDB_TIMING_MODEL &FITTED_DESIGN::slow_model()
{
    // Built on the first call and kept for the rest of the process, so the returned reference
    // stays valid across fixtures.
    static const TDB_TIMING_MODEL s_model = TDB_TIMING_MODEL::create_default_timing_model(0);
    return s_model;
}

const TDB_TIMING_MODEL &FITTED_DESIGN::fast_model()
{
    static const TDB_TIMING_MODEL s_model = TDB_TIMING_MODEL::create_default_timing_model(1);
    return s_model;
}

bool FITTED_DESIGN::check(bool ok, const std::string &what)
{
    // Only the first failure is reported; later ones would mostly be its consequences. The result
    // is ok itself, not the fixture's state: check(true, ...) returns true even after a failure,
    // which is why stages test m_failed before calling it.
    if (!ok && !m_failed) {
        m_failed = true;
        fatal_failure(what);
    }
    return ok;
}

FITTED_DESIGN &FITTED_DESIGN::import_text(const std::string &blif, const std::string &design_name)
{
    if (m_failed)
        return *this;
    // Done before reading, so that the netlist found is set aside even if the BLIF turns out to be
    // bad.
    take_timing_netlist();
    // The designs written in the tests use buffers as LUTs of their own.
    BLIF_READ_OPTIONS options;
    options.keep_buffers = true;
    // The name test.blif is just a label for the reader. m_design_file stays empty, so
    // analyse_sdc_file fails after import_text on a new fixture.
    read = blif_read_string(blif, "test.blif", options);
    m_design_name = design_name;
    check(read.ok(), read.error);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::import_file(const std::filesystem::path &blif, const std::string &design_name)
{
    if (m_failed)
        return *this;
    take_timing_netlist();
    m_design_file = blif;
    // Read with the reader's default options, unlike import_text, which asks for buffers to be
    // kept.
    read = blif_read_file(blif.string());
    // For example, bench/adder.blif without a given name becomes the design adder.
    m_design_name = design_name.empty() ? blif.stem().string() : design_name;
    check(read.ok(), read.error);
    return *this;
}

void FITTED_DESIGN::take_timing_netlist()
{
    // The flag makes later calls do nothing. Without it, annotate after an import, or a second
    // annotate, would save the fixture's own netlist over the one found at first.
    if (!m_set_tdb) {
        m_set_tdb = true;
        m_saved_tdb = TDB_MANAGER::get()->release_tdb_netlist();
    }
}

void FITTED_DESIGN::take_fit_state()
{
    if (!m_set_design) {
        m_set_design = true;
        // Read before the facade gets the netlist, so that it tells what was there before the
        // fixture.
        m_had_design = ZHD_ROOT::get()->get_design() != nullptr;
        facade->set_atom_netlist(atoms(), m_design_name);
    }
    // Noted once: in a chain of place and then fit, the second call would otherwise take the
    // device made by place for one found beforehand.
    if (!m_set_device) {
        m_set_device = true;
        m_had_device = DMGR_UTILITY::get_current_device() != nullptr;
    }
}

FITTED_DESIGN &FITTED_DESIGN::fit(int family, bool unit_delays)
{
    if (m_failed || !check(atoms() != nullptr, "fit: nothing imported"))
        return *this;
    take_fit_state();
    FIT_FLOW_OPTIONS fo;
    fo.family = family;
    fo.unit_delays = unit_delays;
    // The hooks and placer options are public members read at this point, so a test has to set
    // them before it calls fit.
    fo.depop = depop_hooks;
    fo.place = place_options;
    std::string error;
    check(fit_design(*facade, fo, fit_result, error), error);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::place(int family)
{
    if (m_failed || !check(atoms() != nullptr, "place: nothing imported"))
        return *this;
    take_fit_state();
    // Set before the device is created and the design placed; the destructor puts back the profile
    // saved at construction.
    FDI_TIMING_MODEL::set_delay_profile(FDI_PROFILE_DEFAULT);
    std::string error;
    if (!check(fit_build_from_atoms(*atoms(), fit_result.view, error), error))
        return *this;
    // The device is sized from the needs of the netlist just built into fit_result.view, so this
    // cannot move above fit_build_from_atoms.
    DEV_DEVICE *device = DMGR_UTILITY::create_current_device(
        dev_shape_for_design(family, fit_design_needs(fit_result.view.netlist, family), false));
    if (!check(fit_place(fit_result.view.netlist, *device, place_options, fit_result.placement, error), error))
        return *this;
    // The placer fills only fit_result.placement; this step carries the result over to the design
    // through the view.
    fit_write_placement(fit_result.view, fit_result.placement, *device);
    // The host promotes clock nets to the clock network before routing.
    for (CDB_ATOM_NODE *atom : atoms()->nodes(CDB_TRAVERSE_HIER))
        if (atom->is_ff())
            if (CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK))
                clk->set_global(true);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::annotate(WIRES wires, const std::vector<TDB_TIMING_MODEL> &models)
{
    if (m_failed || !check(atoms() != nullptr && !models.empty(), "annotate: no design or no model"))
        return *this;
    take_timing_netlist();
    for (size_t i = 0; i < models.size(); ++i) {
        // Routed delays are reached through the facade, while estimates need just the atoms, so
        // ESTIMATES also works on a design that was not fitted.
        PTI_DELAY_ANNOTATOR dat = wires == ROUTES ? PTI_DELAY_ANNOTATOR(facade.get(), true)
                                                  : PTI_DELAY_ANNOTATOR(atoms(), true);
        // The first model builds the netlist and the others load into it: with {slow, fast}, i = 0
        // builds with slow and i = 1 loads fast. A failure returns before m_models and tdb are
        // updated.
        if (!check(dat.start(i == 0 ? PTI_INVOKE_BUILD : PTI_INVOKE_LOAD_CORNER, false, models[i], false),
                   "annotate: " + dat.get_error()))
            return *this;
    }
    m_models = models;
    // Not owned here: the manager keeps the netlist. A non-null tdb is also how later stages tell
    // that the design was annotated.
    tdb = TDB_MANAGER::get()->get_tdb_netlist();
    check(tdb != nullptr, "annotate: no timing netlist");
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::add_corner(WIRES wires, const TDB_TIMING_MODEL &model)
{
    if (m_failed || !check(tdb != nullptr, "add_corner: not annotated"))
        return *this;
    PTI_DELAY_ANNOTATOR dat = wires == ROUTES ? PTI_DELAY_ANNOTATOR(facade.get(), true)
                                              : PTI_DELAY_ANNOTATOR(atoms(), true);
    // Appended at the back, so the front model, which analyse uses for hold, stays the one the
    // netlist was built with.
    if (check(dat.start(PTI_INVOKE_LOAD_CORNER, false, model, false), "add_corner: " + dat.get_error()))
        m_models.push_back(model);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::analyse(const std::string &sdc, bool with_hold)
{
    if (m_failed || !check(tdb != nullptr, "analyse: not annotated"))
        return *this;
    // Set before the first change, so that the destructor undoes the analysis state even when the
    // SDC or the analysis fails.
    m_analysed = true;
    sta_initialize_after_tdb_build();
    // Without hold, the empty sets remove a selection left by an earlier analyse with hold on the
    // same fixture.
    if (with_hold)
        sta_set_corners_for_analysis({m_models.front()}, {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    else
        sta_get_db_mgr()->set_analysis_corners({}, {});
    tdc_get_constraints().clear();
    std::string result;
    // A Tcl status of 0 means success; otherwise result holds the interpreter's message, which
    // goes into the failure text.
    if (!check(tdc_get_accessories()->evaluate_tcl_command(sdc, &result) == 0, "analyse: SDC: " + result))
        return *this;
    check(sta_sx2_compute_slack_for_tdc(true, with_hold), "analyse: " + sta_get_last_error());
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::analyse_sdc_file(bool with_hold)
{
    if (m_failed || !check(!m_design_file.empty(), "analyse_sdc_file: no design file"))
        return *this;
    std::filesystem::path sdc = m_design_file;
    // For example, bench/adder.blif leads to bench/adder.sdc.
    sdc.replace_extension(".sdc");
    const std::string text = read_file(sdc);
    // An .sdc file that exists but is empty fails the stage as well.
    if (!check(!text.empty(), "cannot read " + sdc.string()))
        return *this;
    return analyse(text, with_hold);
}

FITTED_DESIGN &FITTED_DESIGN::make_corner_mgr()
{
    if (m_failed || !check(tdb != nullptr, "make_corner_mgr: not annotated"))
        return *this;
    corners = std::make_unique<RTM_CORNER_MGR>(tdb);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::make_dygr()
{
    if (!m_failed)
        dygr = std::make_unique<RTM_DYGR>(false, atoms(), chip());
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::make_capacity(const RTM_FREE_FF_MAP *free_ff_map, bool early_rtm)
{
    // The factory returns a raw pointer that capacity takes over. Call make_dygr first if the
    // capacity is to use the routing graph; otherwise a null pointer is passed.
    if (!m_failed)
        capacity.reset(create_rtm_node_capacity(early_rtm, dygr.get(), free_ff_map, atoms()));
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::mirror()
{
    if (m_failed || !check(tdb != nullptr, "mirror: not annotated"))
        return *this;
    if (!corners)
        make_corner_mgr();
    engine.release(); // it refers to the old mirror
    rtm.reset();
    rtm = std::make_unique<RTM_NETLIST>(corners.get(), dygr.get());
    rtm->initialize(tdb);
    // Slacks come from the host netlist as it stands, so analyse should run before mirror. After a
    // second mirror the engine side is empty and has to be made again.
    update_rtm_edge_wc_slacks_from_tdb(*rtm);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::make_host_side(bool early_rtm, const RTM_FREE_FF_MAP *free_ff_map)
{
    if (m_failed || !check(tdb != nullptr, "make_host_side: not annotated"))
        return *this;
    host.release();
    // The null engine netlist makes this view read the host's netlist; make_engine_side passes rtm
    // in its place.
    host.view = std::make_unique<RTM_RNL_NETLIST>(tdb, nullptr);
    host.mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(host.view.get(), early_rtm, nullptr, free_ff_map, dygr.get(),
                                                   nullptr);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::make_engine_side()
{
    if (m_failed || !check(rtm != nullptr, "make_engine_side: not mirrored"))
        return *this;
    engine.release();
    engine.view = std::make_unique<RTM_RNL_NETLIST>(tdb, rtm.get());
    engine.mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(engine.view.get(), false, rtm.get(), nullptr, dygr.get(), nullptr);
    return *this;
}

std::vector<FITTED_SIDE *> FITTED_DESIGN::sides()
{
    std::vector<FITTED_SIDE *> out;
    // A side counts once it has a slot manager. With neither side made, the stages that loop over
    // this list do nothing and record no failure.
    for (FITTED_SIDE *s : {&host, &engine})
        if (s->mgr)
            out.push_back(s);
    return out;
}

FITTED_DESIGN &FITTED_DESIGN::type_slots()
{
    for (FITTED_SIDE *s : sides())
        type_slots(*s);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::type_slots(FITTED_SIDE &side)
{
    // Unlike the overload over all sides, naming a side without a slot manager is a failure.
    if (!m_failed && check(side.mgr != nullptr, "type_slots: no slot manager"))
        side.mgr->initialize_rtm_hipi_slot_info(tdb, capacity.get(), atoms());
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::classify_slots()
{
    if (!m_failed)
        for (FITTED_SIDE *s : sides())
            s->mgr->classify_from_netlist();
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::make_skip(bool prediction, bool depopulation)
{
    if (!m_failed)
        for (FITTED_SIDE *s : sides())
            s->make_skip(prediction, depopulation);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::initialize_skip(FITTED_SIDE &side)
{
    if (!m_failed && check(side.skip != nullptr, "initialize_skip: no skip analysis"))
        side.initialize();
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::build_dual_graph(FITTED_SIDE &side, ZTL_HASH_SET_LITE<uint32_t> *dt_nodes)
{
    if (m_failed || !check(side.mgr != nullptr, "build_dual_graph: no side"))
        return *this;
    // The old constraint graph refers to the dual graph replaced on the next line, so it is
    // dropped first.
    constraint_graph.reset();
    dual_graph = std::make_unique<DUAL_GRAPH_BUILD>(*this, side);
    dual_graph->builder->build_dual_graph(dt_nodes, false);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::make_constraint_graph()
{
    if (m_failed || !check(dual_graph != nullptr, "make_constraint_graph: no dual graph"))
        return *this;
    // edge_info is passed by address and belongs to the fixture, so it survives a rebuild of
    // either graph.
    constraint_graph = std::make_unique<RTM_CONSTRAINT_GRAPH>(*dual_graph->graph, dual_graph->dt.get(), &edge_info);
    return *this;
}

FITTED_DESIGN &FITTED_DESIGN::fit_and_time(const std::string &blif, const std::string &sdc, int family)
{
    // A failed stage turns the rest of the chain into no-ops. make_dygr comes before
    // make_capacity, which takes its pointer.
    return import_text(blif).fit(family).annotate(ESTIMATES).analyse(sdc).make_dygr().make_capacity();
}

FITTED_DESIGN &FITTED_DESIGN::make_sides(bool prediction, bool depopulation)
{
    return mirror().make_host_side().make_engine_side().type_slots().make_skip(prediction, depopulation);
}

FITTED_DESIGN &FITTED_DESIGN::time_unfitted(const std::filesystem::path &blif)
{
    return import_file(blif).annotate(ESTIMATES).analyse_sdc_file();
}

FITTED_DESIGN &FITTED_DESIGN::classify_sides()
{
    // Classifying needs no capacity, so this can follow time_unfitted, which makes none.
    return mirror().make_host_side().make_engine_side().classify_slots();
}

std::unique_ptr<RTM_DONT_TOUCH_MGR> FITTED_DESIGN::make_dont_touch_mgr(const FITTED_SIDE &side, bool with_corners,
                                                                       const RTM_ZSF *zsf, bool prediction,
                                                                       bool depopulation, bool early) const
{
    // Built from raw pointers into the side and the fixture, so the caller should drop the manager
    // before either is released or remade.
    return std::make_unique<RTM_DONT_TOUCH_MGR>(side.skip.get(), zsf, with_corners ? corners.get() : nullptr,
                                                side.mgr.get(), atoms(), prediction, depopulation, early);
}

TDB_EDGE *FITTED_DESIGN::add_edge(TDB_NODE *src, TDB_NODE *dst, uint32_t extra_flags)
{
    TDB_EDGE *e = tdb->create_edge_internal(src, dst, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    // The extra flags are added before the engine netlist takes the edge over, so it sees the edge
    // in its final form. mirror must have succeeded: neither tdb nor rtm is checked here.
    e->set_flags(e->get_flags() | extra_flags);
    rtm->create_edge_from_tdb_edge(e);
    update_rtm_edge_wc_slacks_from_tdb(*rtm);
    return e;
}

CDB_CHIP_DB_ENTRY *FITTED_DESIGN::chip() const
{
    return CDB_CMP_ENTRY::get_db_entries(facade->get_cmp_action_point_instance())->get_chip_db_entry();
}

CDB_RE_ROUTING *FITTED_DESIGN::routing() const { return chip()->get_routing(); }

const DYGR_DIE_INFO *FITTED_DESIGN::die() const { return DMGR_UTILITY::get_current_device()->get_die_info(); }

TDB_NODE *FITTED_DESIGN::node(const std::string &name) const
{
    TDB_NODE *n = tdb->find_node_by_name(name);
    // A missing name is a non-fatal failure that leaves m_failed alone; the test goes on with a
    // null pointer.
    EXPECT_NE(n, nullptr) << name;
    return n;
}

TDB_NODE *FITTED_DESIGN::reg(const std::string &q) const
{
    for (int id = 0; id < tdb->get_node_count(); ++id) {
        // Ids can have gaps, for which the live node is null. With ".latch n1 q1 re clk 0",
        // reg("q1") matches the register whose output net is q1.
        TDB_NODE *n = tdb->get_live_node(id);
        if (n && n->is_reg() && n->get_atom() &&
            n->get_atom()->get_output_term_by_type(DB_OPORT_REG_OUT)->get_net_name() == q)
            return n;
    }
    ADD_FAILURE() << "no register " << q;
    return nullptr;
}

std::string FITTED_DESIGN::name(const TDB_NODE *n) const
{
    std::string s;
    n->get_string_name(tdb, s, 0);
    return s;
}

CDB_ATOM_NODE *FITTED_DESIGN::atom(const std::string &hpath) const
{
    // A linear search through the hierarchy. A miss returns null without recording a failure,
    // unlike node and reg.
    for (CDB_ATOM_NODE *a : atoms()->nodes(CDB_TRAVERSE_HIER))
        if (a->get_string_hpath() == hpath)
            return a;
    return nullptr;
}

// ---------------------------------------------------------------- DUAL_GRAPH_BUILD

DUAL_GRAPH_BUILD::DUAL_GRAPH_BUILD(const FITTED_DESIGN &d, const FITTED_SIDE &s, bool early, bool with_node_map)
{
    graph = std::make_unique<RTM_DUAL_GRAPH>(s.mgr->get_num_slot_ids(), s.mgr.get());
    dt = d.make_dont_touch_mgr(s, true, nullptr, false, false, early);
    // One entry per view node, with -1 for a node not mapped yet.
    node_map.assign(static_cast<size_t>(s.view->get_node_count()), -1);
    // The builder is given the address of node_map, one reason why copying is deleted. Being
    // declared last, it is destroyed before the graph, the manager and the map it points to.
    builder = std::make_unique<RTM_DUAL_GRAPH_BUILDER>(graph.get(), s.vlat.get(), nullptr, s.skip.get(), dt.get(),
                                                       nullptr, d.capacity.get(), s.mgr.get(), false, false, nullptr,
                                                       with_node_map ? &node_map : nullptr, early, nullptr);
}

} // namespace vexel_test

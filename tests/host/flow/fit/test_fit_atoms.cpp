// The fit flow over imported designs: atom locations, routing database, port maps, legality
// manager over a placed design, and the vexel fit command.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/device/clk/clk_block_db.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"
#include "host/flow/compile/snapshot.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/flow/route/route.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_cmd_fit.h"
#include "tools/vexel/vexel_options.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

TEST(FlowFitAtoms, LocationsRoutingDatabaseAndPortMaps)
{
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(DEV_FAMILY_ND);
    EXPECT_EQ(flow_get_snapshot(), "routed");
    const DEV_DEVICE &dev = *DMGR_UTILITY::get_current_device();
    const DYGR_PLACE_INFO *place = dev.get_die_info()->get_place_info();
    const CDB_ATOM_NETLIST &atoms = *f.read.netlist;
    for (const CDB_ATOM_NODE *atom : atoms.raw_nodes()) {
        ASSERT_TRUE(atom->is_placed()) << atom->get_string_hpath();
        const DYGR_PLACE_ELEMENT *site = place->get_place_element(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()));
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(atom->get_element_kind(), site->kind);
        EXPECT_EQ(atom->get_x(), site->x);
        EXPECT_EQ(atom->get_z(), site->z);
        if (atom->is_ff()) {
            EXPECT_EQ(site->kind, DEV_ELEMENT_LAB_FF);
        }
        if (atom->is_lcell_comb()) {
            EXPECT_EQ(site->kind, DEV_ELEMENT_LCELL);
        }
    }
    // Clock regions of placed atoms.
    auto clk = CLK::obtain_block_db();
    for (const CDB_ATOM_NODE *atom : atoms.raw_nodes()) {
        int region = clk->get_sclk_region_for_atom(atom);
        ASSERT_NE(region, CLK::INVALID_CLOCK_REGION_ID);
        EXPECT_EQ(region, clk->get_sclk_region_for_xy(atom->get_x(), atom->get_y()));
    }
    // The routing database: a sink walks up to its driver's source element through routing gids.
    const CDB_RE_ROUTING &rdb = *f.chip()->get_routing();
    EXPECT_EQ(fit_check_routing_database(f.fit_result.view, dev, rdb), "");
    const CDB_ATOM_NODE *q2 = nullptr;
    for (const CDB_ATOM_NODE *atom : atoms.raw_nodes())
        if (atom->is_ff() && atom->get_output_term_by_type(DB_OPORT_REG_OUT)->get_net_name() == "q2")
            q2 = atom;
    ASSERT_NE(q2, nullptr);
    const CDB_ATOM_ITERM *d = q2->get_input_term_by_type(DB_IPORT_D);
    int sink = rdb.get_sink_element(d);
    ASSERT_GE(sink, 0);
    int pin = rdb.get_parent_element(sink);
    EXPECT_EQ(dygr_get_element_enum(static_cast<DEV_GLOBAL_ID>(rdb.get_element_value(pin)), dev.get_die_info()),
              DEV_ELEMENT_LAB_RE);
    int source = rdb.get_source_element(d->get_source());
    ASSERT_GE(source, 0);
    EXPECT_EQ(rdb.get_element_value(source), static_cast<int32_t>(d->get_source()->get_atom()->get_id()));
    EXPECT_GE(rdb.get_num_child_elements(source), 1);
    // Port maps: the pin of the term, and the pad of a design port.
    U2B2_PORT_MAP_DB *maps = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    auto pins = maps->get(U2B2_LOGICAL_PORT_FACTORY::create(d), 0);
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(pins[0]), rdb.get_element_value(pin));
    EXPECT_NE(dev.get_pin_name(pins[0]).find("/LEIMD1_"), std::string::npos);
    const CDB_ATOM_NODE *pad = atoms.get_primary_inputs().front();
    auto pads = maps->get(U2B2_LOGICAL_PORT_FACTORY::create(pad->get_output_term_by_type(DB_OPORT_IO_DATAOUT)), 1);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(pads[0]), pad->get_location_index());
    // A routed flip-flop input has its pin under map type 1 as well (one fed over its LAB's
    // Q-feedback path has none).
    EXPECT_EQ(maps->get(U2B2_LOGICAL_PORT_FACTORY::create(d), 1), pins);

    // A damaged database: of two inputs without a route, the check names the first in cell order.
    std::vector<const CDB_ATOM_ITERM *> routed;
    for (const auto &terms : f.fit_result.view.cell_iterms)
        for (const CDB_ATOM_ITERM *t : terms)
            if (t && t->get_source(CDB_TRAVERSE_HIER) && rdb.get_sink_element(t) >= 0)
                routed.push_back(t);
    ASSERT_GE(routed.size(), 3u);
    CDB_RE_ROUTING &damaged = *f.chip()->get_routing();
    damaged.set_iterm_elements(routed.back(), std::vector<int>());
    damaged.set_iterm_elements(routed[1], std::vector<int>());
    EXPECT_EQ(fit_check_routing_database(f.fit_result.view, dev, damaged),
              "input '" + routed[1]->get_string_hpath() + "': no sink element");
}

TEST(FlowFitAtoms, LegalityManagerReadsThePlacedDesign)
{
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(DEV_FAMILY_FM);
    const CDB_ATOM_NETLIST &atoms = *f.read.netlist;
    const CDB_ATOM_OTERM *c1 = nullptr, *c2 = nullptr;
    CDB_ATOM_NODE *reg = nullptr;
    for (const CDB_ATOM_NODE *atom : atoms.get_primary_inputs()) {
        const CDB_ATOM_OTERM *o = atom->get_output_term_by_type(DB_OPORT_IO_DATAOUT);
        if (o->get_net_name() == "c1")
            c1 = o;
        if (o->get_net_name() == "c2")
            c2 = o;
    }
    for (CDB_ATOM_NODE *atom : atoms.raw_nodes())
        if (atom->is_ff())
            reg = atom;
    ASSERT_TRUE(c1 && c2 && reg);
    const DEV_DEVICE &dev = *DMGR_UTILITY::get_current_device();
    const DYGR_ROUTE_INFO &g = *dev.get_die_info()->get_route_info();
    DEV_GLOBAL_ID slot = g.find_gid(DEV_ELEMENT_LEIM, reg->get_x(), reg->get_y(), 0, 3);

    // Both clocks are in use in the one region of this small device: with one line, a slot
    // there cannot take either clock; with two lines it takes both.
    LCHIP_HIPI_MANAGER mgr(f.chip());
    mgr.initialize(true, false, false);
    EXPECT_TRUE(mgr.can_place(slot, c1, false, true).first);
    EXPECT_TRUE(mgr.can_place(slot, c2, false, true).first);
    EXPECT_EQ(mgr.can_place(slot, c1, true, true).second, LCHIP_HIPI_CONFLICT::NONE); // 6 lines
    mgr.set_lines_per_region(1);
    EXPECT_EQ(mgr.can_place(slot, c1, false, true).second, LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE);
    EXPECT_FALSE(mgr.get_illegal_hipi_re_gids().empty()); // the placed registers alone overuse it

    // A register that already sits in a slot is placed there by initialize(true, ...).
    reg->set_kind(CDB_PRIM_KIND_HIPI_REG);
    reg->set_location(DEV_ELEMENT_LEIM, static_cast<int32_t>(slot));
    LCHIP_HIPI_MANAGER again(f.chip());
    again.initialize(true, false, false);
    EXPECT_TRUE(again.is_placed(slot));
    LCHIP_HIPI_MANAGER without(f.chip());
    without.initialize(false, false, false);
    EXPECT_FALSE(without.is_placed(slot));
}

TEST(FlowFitAtoms, FitsThroughHierarchyAndRefusesWhatItCannot)
{
    // The leaf cells of black boxes are fitted; a net runs from its driver through the boundaries
    // (here through the box's second pins) to its leaf inputs.
    BLIF_READ_OPTIONS keep_buffers; // the box's buffer is a LUT of its own
    keep_buffers.keep_buffers = true;
    BLIF_READ_RESULT r = blif_read_string(".model m\n.inputs a b\n.outputs y z\n.subckt box i=a j=b o=y p=z\n.end\n"
                                          ".model box\n.inputs i j\n.outputs o p\n.names i o\n1 1\n.names j p\n0 1\n.end\n",
                                          "box.blif", keep_buffers);
    ASSERT_TRUE(r.ok()) << r.error;
    FIT_ATOM_VIEW view;
    std::string error;
    ASSERT_TRUE(fit_build_from_atoms(*r.netlist, view, error)) << error;
    EXPECT_EQ(fit_design_needs(view.netlist).luts, 2);
    std::map<std::string, std::vector<std::string>> sinks;
    for (const FIT_NET &n : view.netlist.nets())
        for (const FIT_SINK &k : n.sinks)
            sinks[view.netlist.cells()[n.driver_cell].name].push_back(view.netlist.cells()[k.cell].name);
    EXPECT_EQ(sinks["b"], std::vector<std::string>{"y~box|p"});
    EXPECT_EQ(sinks["y~box|p"], std::vector<std::string>{"z~output"});

    // A block the device has no site for (a PLL has one: an I/O block of its own).
    r = blif_read_string(".model m\n.inputs a\n.outputs y\n.subckt serdes i=a o=y\n.end\n"
                         ".model serdes\n.inputs i\n.outputs o\n.blackbox\n.end\n",
                         "serdes.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(fit_build_from_atoms(*r.netlist, view, error));
    EXPECT_NE(error.find("is a black box"), std::string::npos) << error;
    CMP_FACADE empty;
    FIT_RESULT fit;
    EXPECT_FALSE(fit_design(empty, FIT_FLOW_OPTIONS{}, fit, error));
}

// GLOBAL_SIGNAL ON on a register puts the net it drives on the global network: its sinks in logic
// blocks are reached over a device clock line and a tap-off of their block, and those input terms
// are driven by a global net; its output pad (no tap-offs in I/O blocks) and every other data net
// keep local routing. OFF, and no assignment, leave the fit without global data inputs. Every fit
// passes the fit's own route and database checks (fit_design).
TEST(FlowFitAtoms, GlobalSignalRoutesADataNetOverTheClockNetwork)
{
    const std::string blif = ".model g\n.inputs clk a b\n.outputs y r0\n.latch a r0 re clk 2\n"
                             ".names r0 b n1\n11 1\n.names r0 n2\n0 1\n.latch n1 q1 re clk 2\n"
                             ".latch n2 q2 re clk 2\n.names q1 q2 y\n11 1\n.end\n";
    for (const char *value : {"ON", "OFF", ""}) {
        SCOPED_TRACE(value);
        for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
            FITTED_DESIGN f;
            f.import_text(blif);
            std::string err;
            if (*value) {
                ASSERT_TRUE(f.facade->get_settings().load_settings_text(
                    std::string("set_instance_assignment -name GLOBAL_SIGNAL -to r0 ") + value + "\n", "s.tcl", err))
                    << err;
            }
            f.fit(family);
            const bool on = std::string(value) == "ON";
            const FIT_ATOM_VIEW &view = f.fit_result.view;
            const DEV_DEVICE &dev = *DMGR_UTILITY::get_current_device();
            int global_sinks = 0;
            for (size_t n = 0; n < view.netlist.nets().size(); ++n) {
                const FIT_NET &net = view.netlist.nets()[n];
                const bool promoted = view.netlist.cells()[net.driver_cell].name == "r0";
                EXPECT_EQ(net.is_global, on && promoted) << net.name;
                for (size_t k = 0; k < net.sinks.size(); ++k) {
                    const FIT_SINK &sink = net.sinks[k];
                    const CDB_ATOM_ITERM *t = view.cell_iterms[sink.cell][sink.input];
                    const auto kinds = fit_route_path_kinds(f.fit_result.routing.nets[n], f.fit_result.routing.nets[n].sink_node[k], dev);
                    const bool over_line = std::count(kinds.begin(), kinds.end(), DEV_ELEMENT_GCLK) == 1;
                    if (net.is_clock) {
                        EXPECT_TRUE(t->is_global());
                        continue;
                    }
                    const bool pad = view.netlist.cells()[sink.cell].kind == FIT_IO_OUT;
                    const bool global = on && promoted && !pad;
                    EXPECT_EQ(t->is_global(), global) << t->get_string_hpath();
                    EXPECT_EQ(over_line, global) << t->get_string_hpath();
                    if (global) {
                        // Entered at a LAB line, left at the tap-off of the sink's block.
                        ASSERT_GE(kinds.size(), 3u);
                        EXPECT_EQ(kinds[1], DEV_ELEMENT_ROWCLK_TAPOFF);
                        EXPECT_EQ(*(std::find(kinds.begin(), kinds.end(), DEV_ELEMENT_GCLK) + 1), DEV_ELEMENT_LIM);
                        ++global_sinks;
                    }
                }
            }
            EXPECT_EQ(global_sinks, on ? 2 : 0);
        }
    }
}

// A global data net takes a clock line in every clock region where it has a block input: more
// clocks and global nets there than the region has lines fail the fit at once, as too many
// clocks do (no wider or larger device is tried).
TEST(FlowFitAtoms, GlobalSignalsAndClocksShareTheClockLinesOfARegion)
{
    std::string blif = ".model many\n.inputs clk a\n.outputs y\n";
    std::string settings;
    for (int i = 0; i < 6; ++i) {
        blif += ".latch a r" + std::to_string(i) + " re clk 2\n.names r" + std::to_string(i) + " m" + std::to_string(i) +
                "\n0 1\n";
        settings += "set_instance_assignment -name GLOBAL_SIGNAL -to r" + std::to_string(i) + " ON\n";
    }
    blif += ".names m0 m1 m2 m3 m4 m5 y\n111111 1\n.end\n";
    const auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "many.blif") << blif;
    std::ofstream(dir / "many.tcl") << settings;
    const std::string out = vexel_test::run_command(
        "cd '" + dir.string() + "' && '" + (vexel_test::binary_dir() / "bin" / "vexel").string() +
        "' retime many.blif --settings many.tcl --quiet -o out 2>&1; echo \"status $?\"");
    EXPECT_NE(out.find("clock region 0 needs 7 clock lines, it has 6 (its clocks and global signals)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("status 1"), std::string::npos) << out;
}

TEST(FlowFitAtoms, VexelFitCommand)
{
    auto run = [](std::vector<const char *> args, std::string &out, std::string &err) {
        args.insert(args.begin(), "vexel");
        std::string perr;
        auto opts = vexel_parse_options(static_cast<int>(args.size()), args.data(), perr);
        EXPECT_TRUE(opts) << perr;
        std::ostringstream o, e;
        int rc = vexel_cmd_fit(*opts, o, e);
        out = o.str();
        err = e.str();
        return rc;
    };
    std::string out, err;
    ASSERT_EQ(run({"fit", "--json", "--family", "nd", "--delays", "unit"}, out, err), 0) << err;
    auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["device"]["family_enum"], 48);
    EXPECT_EQ(j["delays"], "unit");
    // Unit profile: every data routing element but the block outputs carries a slot (the clock
    // network has none either).
    EXPECT_GT(j["device"]["routing_elements_with_slots"].get<double>(), 0.8 * j["device"]["routing_elements"].get<double>());
    EXPECT_GT(j["routing"]["elements_with_slots_used"].get<long>(), 0);
    EXPECT_GE(j["routing"]["longest_route"].get<int>(), 1);
    EXPECT_EQ(j["utilisation"]["ffs"], 8);
    EXPECT_EQ(j["snapshot"], "routed");

    ASSERT_EQ(run({"fit"}, out, err), 0) << err;
    EXPECT_NE(out.find("family FM (28)"), std::string::npos);
    EXPECT_NE(out.find("routing elements with slots on the routes"), std::string::npos);

    auto bad = vexel_test::scratch_dir() / "bad.blif";
    { std::ofstream(bad) << ".model x\n.inputs a\n.outputs y\n.names a y\n1x 1\n.end\n"; }
    EXPECT_EQ(run({"fit", bad.c_str()}, out, err), 1);
    EXPECT_NE(err.find("error"), std::string::npos);
    EXPECT_EQ(run({"fit", "/no/such/design.blif"}, out, err), 1);
}

// The LAB's Q-feedback path in a fit with depopulation: p feeds z through the routing register r
// (one net from p to z in the fitter's view) and w directly. With p, z and w in one LAB, only w
// takes the feedback path; z is routed, so that r can take an element of its route.
TEST(FlowFitAtoms, QFeedbackPathOnlyForInputsNotReachedThroughARoutingRegister)
{
    BLIF_READ_RESULT r = blif_read_string(".model m\n.inputs clk a\n.outputs y v\n.latch a p re clk 0\n"
                                          ".latch p q re clk 0\n.latch q y re clk 0\n.latch p v re clk 0\n.end\n",
                                          "qf.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    for (CDB_ATOM_NODE *a : r.netlist->raw_nodes())
        if (a->is_ff() && a->get_string_hpath() == "q")
            a->set_kind(CDB_PRIM_KIND_HIPI_REG);
    FIT_ATOM_VIEW view;
    std::string error;
    ASSERT_TRUE(fit_build_from_atoms(*r.netlist, view, error)) << error;
    std::map<std::string, int> cell;
    for (size_t c = 0; c < view.netlist.cells().size(); ++c)
        cell[view.netlist.cells()[c].name] = static_cast<int>(c);
    ASSERT_TRUE(cell.count("p") && cell.count("y") && cell.count("v"));
    EXPECT_EQ(cell.count("q"), 0u); // part of the wire from p to y
    EXPECT_TRUE(view.netlist.cells()[cell["y"]].data_through_register);
    EXPECT_FALSE(view.netlist.cells()[cell["v"]].data_through_register);
    FIT_PLACEMENT placement;
    placement.cells.assign(view.netlist.cells().size(), FIT_CELL_LOC{});
    placement.lab_qfbk = true;
    int z = 1;
    for (const char *name : {"p", "y", "v"})
        placement.cells[cell[name]] = FIT_CELL_LOC{DEV_ILLEGAL_GLOBAL_ID, 2, 3, z++};
    EXPECT_FALSE(fit_qfbk_sink(view.netlist, placement, cell["y"], FIT_FF_DATA_INPUT));
    EXPECT_TRUE(fit_qfbk_sink(view.netlist, placement, cell["v"], FIT_FF_DATA_INPUT));
}

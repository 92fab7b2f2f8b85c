// Depopulation and repopulation on small fitted designs: the fit with depopulation moves a
// register into a routing element and keeps the design equivalent (ABC), also one behind a LUT of
// its own (the device routes that connection); an assignment that
// cannot be made posts the assigned register's message (never its copy's) and leaves it in a
// flip-flop; the constrained
// repopulation (and its absence); the user's register constraints; the user's regions (a register
// stays with its loads); a forced register that cannot move is reported without stopping the run; chain walks end on rings of registers;
// undepopulation keeps locked registers.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cut/cut_dev_hipi_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/flow/blif/blif_writer.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "netlist/rtm_misc.h"
#include "repopulation/rtm_constrained_repop.h"
#include "repopulation/rtm_depopulation.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_depop.h"

namespace fs = std::filesystem;
using vexel_test::FITTED_DESIGN;

namespace {

// r1 is fed by a pin and drives two LUTs: it may move (as two registers, one per route). r2 and r3
// keep their flip-flops: the LUTs before them also feed u.
const char *s_pipeline = R"(.model top
.inputs clk a b c
.outputs y z u
.latch a r1 re clk 2
.names r1 b n1
11 1
.names r1 c n2
10 1
.latch n1 r2 re clk 2
.latch n2 r3 re clk 2
.names r2 y
1 1
.names r3 z
1 1
.names n1 n2 u
11 1
.end
)";

const char *s_pipeline_sdc = "create_clock -name clk -period 1.0 [get_ports clk]\n"
                             "set_input_delay -clock clk 0 [get_ports {a b c}]\n"
                             "set_output_delay -clock clk 0 [get_ports {y z u}]\n";

// r sits behind a LUT that feeds nothing else. The logic modules of these devices reach a
// flip-flop's data input through a LAB input mux, never by a path of their own, so the register
// rides the LUT's route like any other.
const char *s_lut_fed = R"(.model top
.inputs clk a b
.outputs y
.names a b n
11 1
.latch n r re clk 2
.names r y
0 1
.end
)";

const char *s_lut_fed_sdc = "create_clock -name clk -period 1.0 [get_ports clk]\n"
                            "set_input_delay -clock clk 0 [get_ports {a b}]\n"
                            "set_output_delay -clock clk 0 [get_ports y]\n";

fs::path write_text(const fs::path &path, const std::string &text)
{
    std::ofstream(path) << text;
    return path;
}

// A design fitted with depopulation (the settings file, when given, is read first).
struct DEPOP_FIT
{
    vexel_test::RTM_OPTION_SNAPSHOT options; // the engine entries set the options for their flow
    FITTED_DESIGN d;
    FIT_DEPOP_HOOKS hooks;
    fs::path dir = vexel_test::scratch_dir();
    fs::path blif;

    DEPOP_FIT(const std::string &text, const std::string &sdc, const std::string &settings = "")
    {
        blif = write_text(dir / "design.blif", text);
        d.import_text(text, "top");
        if (!settings.empty()) {
            std::string error;
            EXPECT_TRUE(d.facade->load_settings_file(write_text(dir / "settings.tcl", settings).string(), error)) << error;
        }
        vexel_enable_depopulation(*d.facade);
        hooks = vexel_depop_hooks(write_text(dir / "design.sdc", sdc).string());
        d.depop_hooks = &hooks;
        d.fit();
        // The fixture takes the timing netlist over (each connection over its own part of the route tree).
        d.annotate(FITTED_DESIGN::ROUTES);
    }

    void expect_equivalent() const
    {
        if (!vexel_test::abc_available())
            return;
        const fs::path out = dir / "depopulated.blif";
        ASSERT_EQ(blif_write_file(*d.atoms(), out.string()), "");
        const std::string dsec = vexel_test::abc_run("dsec", blif, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
};

int count_messages(unsigned id)
{
    int n = 0;
    for (const MSG_RECORD &m : msg_get_posted_messages())
        n += m.id == id ? 1 : 0;
    return n;
}

constexpr unsigned s_failed_hipi_assignment = 18752;

} // namespace

TEST(DepopFit, RegisterFedByAPinMovesIntoRoutingElementsOfItsRoutes)
{
    DEPOP_FIT f(s_pipeline, s_pipeline_sdc);
    ASSERT_FALSE(f.d.failed());
    const FIT_DEPOP_RESULT &r = f.d.fit_result.depop;
    EXPECT_EQ(r.registers_marked, 1);
    EXPECT_EQ(r.registers_moved, 1);
    EXPECT_EQ(r.copies, 1); // one register per route: r1 drives two LUTs
    EXPECT_EQ(r.ffs_before, 3);
    EXPECT_EQ(r.ffs_after, 2);
    EXPECT_EQ(r.illegal_assignments, 0);
    const HIPI::UTIL util;
    int on_slots = 0;
    for (CDB_ATOM_NODE *a : f.d.atoms()->nodes(CDB_TRAVERSE_HIER)) {
        if (!CUT_ATOM_UTIL::is_hipi_marked_reg(a))
            continue;
        ASSERT_TRUE(a->is_at_routing_gid()) << a->get_string_hpath();
        EXPECT_TRUE(util.is_hipi(static_cast<DEV_GLOBAL_ID>(a->get_location_index()))) << a->get_string_hpath();
        // It stays on its net's route tree: its data input ends at its element, and the input it
        // drives is routed through that element up to the net's driver.
        const CDB_ATOM_ITERM *din = a->get_input_term_by_type(DB_IPORT_D);
        const auto list = f.d.routing()->get_iterm_elements(din);
        ASSERT_TRUE(list.has_value());
        ASSERT_GE(list->size(), 2u);
        const int element = list->front();
        EXPECT_EQ(f.d.routing()->get_element_value(element), a->get_location_index());
        const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT);
        EXPECT_TRUE(q->has_fanout_exactly(1, CDB_TRAVERSE_HIER));
        const auto sink = f.d.routing()->get_iterm_elements(q->get_first_fanout(CDB_TRAVERSE_HIER));
        ASSERT_TRUE(sink.has_value());
        EXPECT_NE(std::find(sink->begin(), sink->end(), element), sink->end());
        EXPECT_EQ(sink->back(), list->back()); // one root: the driver of the register's data input
        // Its clock is routed over the clock network.
        const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
        EXPECT_TRUE(f.d.routing()->get_iterm_elements(clk).has_value());
        EXPECT_TRUE(clk->is_global());
        ++on_slots;
    }
    EXPECT_EQ(on_slots, 2);
    f.expect_equivalent();
}

TEST(DepopFit, RegisterBehindALutOfItsOwnMovesWhereTheConnectionIsRouted)
{
    DEPOP_FIT f(s_lut_fed, s_lut_fed_sdc);
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *r = f.d.atom("r");
    ASSERT_NE(r, nullptr);
    const CDB_ATOM_ITERM *d = r->get_input_term_by_type(DB_IPORT_D);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(CUT_DEV_HIPI_UTIL::is_dedicated_lut_ff_connection(d->get_source(CDB_TRAVERSE_HIER), d));
    const FIT_DEPOP_RESULT &res = f.d.fit_result.depop;
    EXPECT_EQ(res.registers_moved, 1);
    EXPECT_EQ(res.ffs_before, 1);
    EXPECT_EQ(res.ffs_after, 0);
    EXPECT_EQ(res.illegal_assignments, 0);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(r) && r->is_at_routing_gid());
    f.expect_equivalent();
}

TEST(DepopFit, AssignmentThatCannotBeMadeLeavesTheRegisterInAFlipFlop)
{
    // A location assignment naming a routing element without a slot cannot be met: r1 gets its
    // message and a flip-flop, its copy still moves.
    std::string no_slot;
    {
        DEPOP_FIT probe(s_pipeline, s_pipeline_sdc);
        ASSERT_FALSE(probe.d.failed());
        const DYGR_ROUTE_INFO *g = probe.d.die()->get_route_info();
        const HIPI::UTIL util;
        for (size_t i = 0; i < g->get_num_elements() && no_slot.empty(); ++i)
            if (!util.is_hipi(g->get_gid_of_id(static_cast<uint32_t>(i))))
                no_slot = g->get_gid_name(g->get_gid_of_id(static_cast<uint32_t>(i)));
    }
    ASSERT_FALSE(no_slot.empty());
    msg_clear_posted_messages();
    DEPOP_FIT f(s_pipeline, s_pipeline_sdc,
                "set_instance_assignment -name ROUTING_REGISTER_LOCATION -to r1 " + no_slot + "\n");
    ASSERT_FALSE(f.d.failed());
    const FIT_DEPOP_RESULT &r = f.d.fit_result.depop;
    EXPECT_EQ(count_messages(s_failed_hipi_assignment), 1);
    EXPECT_EQ(r.returned, 1);
    EXPECT_EQ(r.attempts, 2);
    CDB_ATOM_NODE *r1 = f.d.atom("r1");
    ASSERT_NE(r1, nullptr);
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(r1));
    EXPECT_TRUE(r1->is_placed() && !r1->is_at_routing_gid());
    EXPECT_EQ(r.registers_moved, 0); // the copy is all that moved
    EXPECT_EQ(r.routing_registers, 1);
    EXPECT_EQ(r.ffs_after, 3);
    f.expect_equivalent();
}

TEST(DepopFit, AssignmentToASlotOffItsRoutesIsReportedForTheAssignedRegisterOnly)
{
    // r1 is assigned a slot that none of its routes passes: its tree cannot be solved, and r1 and
    // its copy (one per route) go back to flip-flops. Only r1 carries the user's assignment: the
    // message names it, once; the copy, which was promised no location, gets none.
    std::string off_route;
    {
        DEPOP_FIT probe(s_pipeline, s_pipeline_sdc);
        ASSERT_FALSE(probe.d.failed());
        std::set<DEV_GLOBAL_ID> routed;
        const CDB_RE_ROUTING *rdb = probe.d.routing();
        for (size_t e = 0; e < rdb->num_elements(); ++e)
            routed.insert(static_cast<DEV_GLOBAL_ID>(rdb->get_element_value(static_cast<int>(e))));
        const DYGR_ROUTE_INFO *g = probe.d.die()->get_route_info();
        const HIPI::UTIL util;
        for (size_t i = 0; i < g->get_num_elements() && off_route.empty(); ++i) {
            const DEV_GLOBAL_ID gid = g->get_gid_of_id(static_cast<uint32_t>(i));
            if (util.is_hipi(gid) && !routed.count(gid))
                off_route = g->get_gid_name(gid);
        }
    }
    ASSERT_FALSE(off_route.empty());
    msg_clear_posted_messages();
    DEPOP_FIT f(s_pipeline, s_pipeline_sdc,
                "set_instance_assignment -name ROUTING_REGISTER_LOCATION -to r1 " + off_route + "\n");
    ASSERT_FALSE(f.d.failed());
    std::vector<std::string> texts;
    for (const MSG_RECORD &m : msg_get_posted_messages())
        if (m.id == s_failed_hipi_assignment)
            texts.push_back(m.text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Vexel-Retimer failed to place the register r1 at the assigned Vexel-Register location constraint.");
    const FIT_DEPOP_RESULT &r = f.d.fit_result.depop;
    EXPECT_EQ(r.returned, 2);
    EXPECT_EQ(r.routing_registers, 0);
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(f.d.atom("r1")));
    f.expect_equivalent();
}

// A register stays with its loads in the user regions the settings give (FLOATING_REGION,
// FIXED_REGION) when regions may not be mixed: r1, which drives the LUTs n1 and n2, keeps its
// flip-flop with the depopulation's reason when a load lies in another region, and moves
// otherwise (regions mixed, one region for all, a fixed region only on a load).
TEST(DepopFit, RegisterStaysWithItsLoadsInTheirUserRegions)
{
    struct CASE
    {
        const char *name;
        const char *mix_floating, *mix_fixed;
        std::string settings;
        const char *reason; // null: r1 moves
    };
    const std::string floating = "set_instance_assignment -name FLOATING_REGION -to r1 left\n"
                                 "set_instance_assignment -name FLOATING_REGION -to n2 right\n";
    const std::string fixed = "set_instance_assignment -name FIXED_REGION -to r1 a\n"
                              "set_instance_assignment -name FIXED_REGION -to n1 b\n";
    const CASE cases[] = {
        {"floating, mixed", "on", "on", floating, nullptr},
        {"floating, apart", "off", "on", floating,
         "Due to register and its load(s) do not belong to the same user floating region"},
        {"floating, one region", "off", "on",
         "set_instance_assignment -name FLOATING_REGION -to r1 left\n"
         "set_instance_assignment -name FLOATING_REGION -to n1 left\n"
         "set_instance_assignment -name FLOATING_REGION -to n2 left\n",
         nullptr},
        {"fixed, apart", "on", "off", fixed,
         "Due to register and its load(s) do not belong to the same user fixed region"},
        {"fixed, only on a load", "on", "off", "set_instance_assignment -name FIXED_REGION -to n1 b\n", nullptr},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        vexel_test::SCOPED_INI_VALUES ini;
        cfg_set_value("RTM_DEPOPULATE_MIX_FLOATING_REGIONS", c.mix_floating);
        cfg_set_value("RTM_DEPOPULATE_MIX_FIXED_REGIONS", c.mix_fixed);
        DEPOP_FIT f(s_pipeline, s_pipeline_sdc, c.settings);
        ASSERT_FALSE(f.d.failed());
        CDB_ATOM_NODE *r1 = f.d.atom("r1");
        ASSERT_NE(r1, nullptr);
        EXPECT_EQ(f.d.fit_result.depop.registers_moved, c.reason == nullptr ? 1 : 0);
        EXPECT_EQ(CUT_ATOM_UTIL::is_hipi_marked_reg(r1), c.reason == nullptr);
        if (c.reason == nullptr)
            continue;
        // The depopulation names the reason for the register that stayed.
        RTM_DEPOPULATION depop(f.d.facade.get(), f.d.atoms(), nullptr, nullptr);
        std::vector<CDB_ATOM_NODE *> found;
        EXPECT_TRUE(depop.find_hipi_candidates(&found));
        const std::string *why = depop.get_restriction(r1->get_id());
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(*why, c.reason);
        f.expect_equivalent();
    }
}

// With the QoR metrics on (the placement distance test off) the depopulation reads the slacks of
// its timing update: a cutoff above every slack keeps r1 in its flip-flop ("Due to compiler
// optimizations"); without a cutoff it moves.
TEST(DepopFit, QorMetricsReadTheSlacksOfTheTimingUpdate)
{
    struct CASE
    {
        const char *cutoff;
        bool moves;
    };
    for (const CASE &c : {CASE{"0", true}, CASE{"1000000", false}}) {
        SCOPED_TRACE(c.cutoff);
        vexel_test::SCOPED_INI_VALUES ini;
        cfg_set_value("RTM_DEPOPULATION_USE_QOR_METRICS", "on");
        cfg_set_value("RTM_DEPOPULATION_QOR_APL_DISTANCE_CUTOFF", "-1");
        cfg_set_value("RTM_DEPOPULATION_QOR_SLACK_CUTOFF", c.cutoff);
        DEPOP_FIT f(s_pipeline, s_pipeline_sdc);
        ASSERT_FALSE(f.d.failed());
        CDB_ATOM_NODE *r1 = f.d.atom("r1");
        ASSERT_NE(r1, nullptr);
        EXPECT_EQ(CUT_ATOM_UTIL::is_hipi_marked_reg(r1), c.moves);
        if (c.moves)
            continue;
        RTM_DEPOPULATION depop(f.d.facade.get(), f.d.atoms(), nullptr, nullptr);
        std::vector<CDB_ATOM_NODE *> found;
        EXPECT_TRUE(depop.find_hipi_candidates(&found));
        const std::string *why = depop.get_restriction(r1->get_id());
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(*why, "Due to compiler optimizations");
    }
}

TEST(DepopFit, ConstrainedRepopulationPlacesTheRegistersOnTheirRoutes)
{
    // With the engine's constrained repopulation, and without it (the engine makes none under
    // the testing key): both place r1 and its copy.
    for (bool without_object : {false, true}) {
        SCOPED_TRACE(without_object ? "no constrained repopulation object" : "constrained repopulation");
        vexel_test::SCOPED_INI_VALUES ini;
        cfg_set_value("RTM_USE_CONSTRAINED_REPOP", "on");
        if (without_object)
            cfg_set_value("fdrgn_depopulate_lutram_port_a_data_in_ff_intenal_testing", "on");
        DEPOP_FIT f(s_pipeline, s_pipeline_sdc);
        ASSERT_FALSE(f.d.failed());
        EXPECT_EQ(f.d.fit_result.depop.registers_moved, 1);
        EXPECT_EQ(f.d.fit_result.depop.routing_registers, 2);
        EXPECT_EQ(f.d.fit_result.depop.illegal_assignments, 0);
        f.expect_equivalent();
    }
}

TEST(DepopFit, ConstrainedRepopulationRefusesAnAssignmentNamingNoElement)
{
    vexel_test::SCOPED_INI_VALUES ini;
    cfg_set_value("RTM_USE_CONSTRAINED_REPOP", "on");
    msg_clear_posted_messages();
    DEPOP_FIT f(s_pipeline, s_pipeline_sdc, "set_instance_assignment -name ROUTING_REGISTER_LOCATION -to r1 NO_SUCH_SITE\n");
    ASSERT_FALSE(f.d.failed());
    EXPECT_EQ(count_messages(s_failed_hipi_assignment), 1);
    EXPECT_EQ(f.d.fit_result.depop.returned, 1);
    EXPECT_FALSE(f.d.atom("r1")->is_at_routing_gid());
    f.expect_equivalent();
}

TEST(DepopFit, RegisterWithAnInitialStateKeepsItsFlipFlop)
{
    // The user's constraints reach the registers before the choice: r1 must power up high, which
    // a routing register of this family cannot keep; bypass and pulse width land as attributes.
    DEPOP_FIT f(s_pipeline, s_pipeline_sdc,
                "set_instance_assignment -name REGISTER_INITIAL_STATE -to r1 ON\n"
                "set_instance_assignment -name REGISTER_BYPASS -to r2 ON\n"
                "set_instance_assignment -name REGISTER_PULSE_WIDTH -to r3 PULSE_WIDTH_3\n");
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *r1 = f.d.atom("r1");
    EXPECT_TRUE(r1->is_power_up_high());
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(r1));
    EXPECT_EQ(f.d.fit_result.depop.registers_moved, 0);
    EXPECT_TRUE(cga_current_interface()->get_bool_attribute(f.d.atom("r2"), CGA_ATTR_REGISTER_BYPASS));
    EXPECT_EQ(cga_current_interface()->get_int_attribute(f.d.atom("r3"), CGA_ATTR_PULSE_WIDTH), 3);
}

namespace {

// A ring of three registers and a register behind it, every one constrained; r9 is fed by a
// constant.
const char *s_ring = R"(.model top
.inputs clk
.outputs y w
.names k
.latch k r9 re clk 2
.names r9 w
1 1
.latch r7 r5 re clk 2
.latch r5 r6 re clk 2
.latch r6 r7 re clk 2
.latch r7 r8 re clk 2
.names r8 y
1 1
.end
)";

const char *s_ring_sdc = "create_clock -name clk -period 1.0 [get_ports clk]\n"
                         "set_output_delay -clock clk 0 [get_ports {y w}]\n";

// The ring design placed and timed, with depopulation enabled.
struct RING
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
    RING()
    {
        d.import_text(s_ring, "top");
        vexel_enable_depopulation(*d.facade);
        d.fit().annotate(FITTED_DESIGN::ROUTES).analyse(s_ring_sdc);
    }
    std::vector<CDB_ATOM_NODE *> regs(std::initializer_list<const char *> names) const
    {
        std::vector<CDB_ATOM_NODE *> out;
        for (const char *n : names)
            out.push_back(d.atom(n));
        return out;
    }
};

} // namespace

TEST(Depopulation, ChainWalksEndOnRingsOfRegisters)
{
    vexel_test::SCOPED_INI_VALUES ini;
    cfg_set_value("RTM_DEPOPULATE_MULTI_FANOUT", "on");
    cfg_set_value("RTM_DEPOPULATE_POWER_UP_CARE", "on");
    RING ring;
    ASSERT_FALSE(ring.d.failed());
    // A ring of candidates in front of r8 (chain depth), then a ring of routing registers in
    // front of it (chain limit): both walks end.
    std::vector<CDB_ATOM_NODE *> found;
    {
        RTM_DEPOPULATION depop(ring.d.facade.get(), ring.d.atoms(), nullptr, nullptr);
        EXPECT_TRUE(depop.find_hipi_candidates(&found));
        const std::string *why = depop.get_restriction(ring.d.atom("r8")->get_id());
        EXPECT_EQ(why, nullptr) << *why; // r8 is a candidate
    }
    // The chain limit keeps one register of the ring (the lowest id) and r8, which no kept
    // register feeds.
    EXPECT_EQ(found, ring.regs({"r5", "r8"}));
    for (CDB_ATOM_NODE *a : ring.d.atoms()->nodes(CDB_TRAVERSE_HIER))
        EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(a)) << "find marked " << a->get_string_hpath();
    TDC_ATOM_NETLIST_TAINT_MANAGER taint;
    EXPECT_TRUE(RTM_DEPOPULATION::force_depopulate(ring.regs({"r5", "r6", "r7"}), &taint, true));
    EXPECT_TRUE(taint.is_atom_netlist_modified());
    found.clear();
    RTM_DEPOPULATION depop(ring.d.facade.get(), ring.d.atoms(), nullptr, nullptr);
    EXPECT_TRUE(depop.find_hipi_candidates(&found));
    EXPECT_EQ(depop.get_restriction(ring.d.atom("r8")->get_id()), nullptr);
    EXPECT_TRUE(found.empty()); // r8 lies behind three routing registers
}

TEST(Depopulation, ForcedRegisterThatCannotMoveIsReportedWithoutStoppingTheRun)
{
    RING ring;
    ASSERT_FALSE(ring.d.failed());
    // r9, forced into a slot by the user, is fed by a constant: it cannot move.
    CDB_ATOM_NODE *r9 = ring.d.atom("r9");
    ASSERT_NE(r9, nullptr);
    std::string error;
    ASSERT_TRUE(ring.d.facade->load_settings_file(
        write_text(vexel_test::scratch_dir() / "force.tcl", "set_instance_assignment -name ROUTING_REGISTER -to r9 FORCE\n")
            .string(),
        error))
        << error;
    msg_clear_posted_messages();
    RTM_DEPOPULATION depop(ring.d.facade.get(), ring.d.atoms(), nullptr, nullptr);
    EXPECT_FALSE(depop.report_depopulation(nullptr));
    EXPECT_EQ(count_messages(s_failed_hipi_assignment), 1);
    const std::string *why = depop.get_restriction(r9->get_id());
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(*why, "Due to register is fed by a constant signal source");
}

TEST(Depopulation, ConstrainedSolveWithoutRoutingRegistersSucceeds)
{
    RING ring;
    ASSERT_FALSE(ring.d.failed());
    RTM_CONSTRAINED_REPOP repop(ring.d.facade.get(), ring.d.atoms());
    EXPECT_TRUE(repop.solve());
}

TEST(Depopulation, UndepopulateKeepsLockedRegisters)
{
    RING ring;
    ASSERT_FALSE(ring.d.failed());
    TDC_ATOM_NETLIST_TAINT_MANAGER taint;
    const std::vector<CDB_ATOM_NODE *> regs = ring.regs({"r5", "r6"});
    RTM_DEPOPULATION::force_depopulate(regs, &taint, false);
    rtm_get_or_create_a2c_interface();
    rtm_set_retimer_no_touch_locked(regs[0]);
    EXPECT_EQ(RTM_DEPOPULATION::undepopulate_atoms(ring.d.atoms(), ring.d.facade.get(), &taint), 1);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(regs[0]));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(regs[1]));
}

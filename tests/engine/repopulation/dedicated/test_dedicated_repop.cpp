// Periphery registers and the stage repopulations on small fitted designs: the fit with
// depopulation and "vexel_periphery_registers" keeps a pad-fed register and a pad-driving register
// at the slots nearest their pads (ABC equivalence); the dedicated search from a pad's port (the
// nearest free slots, a port that reaches no slot leaves the register to the tree solve); the
// first-stage repopulation in and outside the plan; the UIB/ESRAM copy above a periphery sink and
// its requirement in the tree solve; the stages without their kinds of registers; the nearest slot
// upstream of a port that the legality manager allows; the engine object's depopulation and
// dedicated operations with the host's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_periphery.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_fabric.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/flow/blif/blif_writer.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/flow/place/place_depop.h"
#include "host/store/rdb/rdb_object.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/flow/zcu/zcu_framework.h"
#include "host/support/atcl/atcl_package.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "flow/rtm_utility.h"
#include "repopulation/rtm_depopulation.h"
#include "repopulation/rtm_depopulation_repop.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_depop.h"

#include <tcl.h> // after the headers above: it defines CONST

namespace fs = std::filesystem;
using vexel_test::FITTED_DESIGN;

namespace {

ZSYM sym(const char *s) { return ZSYM::use(s); }

std::string metadata(const CDB_ATOM_NODE *a, const char *key)
{
    return A2C_INTERFACE::get_or_create_instance()->get_atom_metadata(a, sym(key)).str();
}

// The design fitted, with depopulation when asked (periphery registers marked when asked).
struct FIT
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    vexel_test::SCOPED_INI_VALUES ini;
    FITTED_DESIGN d;
    FIT_DEPOP_HOOKS hooks;
    fs::path dir = vexel_test::scratch_dir();
    fs::path blif = dir / "design.blif";

    FIT(bool depop, bool periphery)
    {
        std::ofstream(blif) << vexel_test::s_periphery;
        std::ofstream(dir / "design.sdc") << vexel_test::s_periphery_sdc;
        if (periphery)
            cfg_set_value("vexel_periphery_registers", "on");
        d.import_text(vexel_test::s_periphery, "top");
        if (depop) {
            vexel_enable_depopulation(*d.facade);
            hooks = vexel_depop_hooks((dir / "design.sdc").string());
            d.depop_hooks = &hooks;
        }
        d.fit();
    }
    CDB_ATOM_NODE *pad(const char *name) const
    {
        for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
            if (a->is_io() && a->get_string_hpath() == name)
                return a;
        return nullptr;
    }
    // The register z drives a pad, so depopulation keeps its flip-flop on this host; a forced
    // depopulation makes it a routing register, which the periphery marking calls "C2P".
    CDB_ATOM_NODE *force_c2p() const
    {
        CDB_ATOM_NODE *z = d.atom("z");
        TDC_ATOM_NETLIST_TAINT_MANAGER taint;
        RTM_DEPOPULATION::force_depopulate({z}, &taint, false);
        dev_mark_periphery_registers(*d.atoms());
        return z;
    }
    RTM_REPOPULATION repop(bool init_manager) const { return {d.atoms(), d.chip(), d.facade.get(), init_manager}; }
    void expect_equivalent() const
    {
        if (!vexel_test::abc_available())
            return;
        const fs::path out = dir / "result.blif";
        ASSERT_EQ(blif_write_file(*d.atoms(), out.string()), "");
        const std::string dsec = vexel_test::abc_run("dsec", blif, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
};

bool contains(const std::vector<DEV_GLOBAL_ID> &v, int64_t gid)
{
    return std::find(v.begin(), v.end(), static_cast<DEV_GLOBAL_ID>(gid)) != v.end();
}

// The element of the nearest slot above an input's sink on its route; -1 when none.
int slot_above(const CDB_RE_ROUTING *rdb, const CDB_ATOM_ITERM *t)
{
    const HIPI::UTIL util;
    for (int e = rdb->get_parent_element(rdb->get_sink_element(t)); e != -1; e = rdb->get_parent_element(e))
        if (rdb->get_element_value(e) < -1 && util.is_hipi(static_cast<DEV_GLOBAL_ID>(rdb->get_element_value(e))))
            return e;
    return -1;
}

} // namespace

TEST(PeripheryRepop, FitKeepsPeripheryRegistersAtTheSlotsNearestTheirPads)
{
    FIT f(true, true);
    ASSERT_FALSE(f.d.failed());
    const FIT_DEPOP_RESULT &r = f.d.fit_result.depop;
    EXPECT_EQ(r.illegal_assignments, 0);
    CDB_ATOM_NODE *r1 = f.d.atom("r1"), *z = f.d.atom("z");
    ASSERT_TRUE(r1 && z);
    EXPECT_EQ(metadata(r1, "P2C_HIPI"), "P2C");
    EXPECT_EQ(metadata(z, "P2C_HIPI"), "");
    const HIPI::UTIL util;
    const CDB_RE_ROUTING *rdb = f.d.routing();
    // r1 sits at the first slot of pad a's route: no slot between its element and the pad.
    ASSERT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(r1) && r1->is_at_routing_gid());
    const auto din = rdb->get_iterm_elements(r1->get_input_term_by_type(DB_IPORT_D));
    ASSERT_TRUE(din.has_value());
    EXPECT_EQ(rdb->get_element_value(din->front()), r1->get_location_index());
    for (size_t i = 1; i < din->size(); ++i) {
        const int32_t v = rdb->get_element_value((*din)[i]);
        EXPECT_FALSE(v < -1 && util.is_hipi(static_cast<DEV_GLOBAL_ID>(v))) << "slot above r1 at " << i;
    }
    // z drives a pad: it keeps its flip-flop.
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(z));
    f.expect_equivalent();
}

TEST(PeripheryRepop, WithoutTheSettingNoRegisterIsAPeripheryRegister)
{
    FIT f(true, false);
    ASSERT_FALSE(f.d.failed());
    for (CDB_ATOM_NODE *a : f.d.atoms()->nodes(CDB_TRAVERSE_HIER))
        EXPECT_EQ(metadata(a, "P2C_HIPI"), "") << a->get_string_hpath();
}

TEST(PeripheryRepop, CoreToPeripheryRegisterIsRequiredAtTheLastSlotAboveItsPad)
{
    FIT f(false, false);
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *z = f.force_c2p();
    EXPECT_EQ(metadata(z, "P2C_HIPI"), "C2P");
    const CDB_ATOM_ITERM *pad_in = z->get_output_term_by_type(DB_OPORT_REG_OUT)->get_first_fanout(CDB_TRAVERSE_HIER);
    const int slot_element = slot_above(f.d.routing(), pad_in);
    ASSERT_NE(slot_element, -1);
    const uint32_t slot = static_cast<uint32_t>(f.d.routing()->get_element_value(slot_element));
    RTM_REPOPULATION repop = f.repop(true);
    repop.add_p2c_c2p_location_requirements({z}, false);
    EXPECT_TRUE(repop.can_assign_gid(slot, z, true));
    for (DEV_GLOBAL_ID other : f.d.die()->get_fanin_gids(slot))
        EXPECT_FALSE(repop.can_assign_gid(other, z, true));
}

TEST(DedicatedRepop, SearchFromAPortTakesTheNearestFreeSlots)
{
    FIT f(true, true);
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *r1 = f.d.atom("r1"), *z = f.force_c2p();
    ASSERT_TRUE(r1 && z);
    const HIPI::UTIL util;
    const DYGR_DIE_INFO *die = f.d.die();
    RTM_REPOPULATION repop = f.repop(false);
    const RTM_REPOP_CANDIDATE_MAP p2c = repop.periphery_port_map({r1}, true);
    const RTM_REPOP_CANDIDATE_MAP c2p = repop.periphery_port_map({z}, false);
    const uint32_t port_a = p2c.at(r1), port_z = c2p.at(z);
    EXPECT_EQ(port_a, dev_top_level_port_gid(f.pad("a")->get_output_term_by_type(DB_OPORT_IO_DATAOUT)));
    EXPECT_FALSE(util.is_hipi(port_a)); // a block output: the slots are one step further

    // Both registers searched forward from pad a's port: two different slots right after it.
    RTM_REPOP_CANDIDATE_MAP both{{r1, port_a}, {z, port_a}};
    EXPECT_TRUE(repop.dedicated_p2c_repopulate({r1, z}, both, true));
    const std::vector<DEV_GLOBAL_ID> after_port = die->get_fanout_gids(port_a);
    for (const CDB_ATOM_NODE *reg : {r1, z}) {
        EXPECT_TRUE(reg->is_at_routing_gid());
        EXPECT_TRUE(util.is_hipi(static_cast<DEV_GLOBAL_ID>(reg->get_location_index())));
        EXPECT_TRUE(contains(after_port, reg->get_location_index())) << reg->get_string_hpath();
    }
    EXPECT_NE(r1->get_location_index(), z->get_location_index());

    // Backward from pad z's port: the slot that feeds it.
    EXPECT_TRUE(repop.dedicated_p2c_repopulate({z}, c2p, false));
    EXPECT_TRUE(contains(die->get_fanin_gids(port_z), z->get_location_index()));
    EXPECT_TRUE(util.is_hipi(static_cast<DEV_GLOBAL_ID>(z->get_location_index())));
}

TEST(DedicatedRepop, RelaxGivesUpBeyondTheNearestLevelOfSlots)
{
    // Backward from a LAB input element (no slot on this family) the nearest level of slots is
    // its one LAB input mux. The first register takes it; the second finds the next slots two
    // levels further: with relax (the default) it gives up, without it takes one of them.
    for (bool relax : {true, false}) {
        SCOPED_TRACE(relax ? "relax" : "no relax");
        FIT f(true, true);
        ASSERT_FALSE(f.d.failed());
        if (!relax)
            cfg_set_value("rtm_can_relax_p2c_hipi_constraints", "off");
        CDB_ATOM_NODE *r1 = f.d.atom("r1"), *z = f.force_c2p(), *lut = f.d.atom("n");
        ASSERT_TRUE(r1 && z && lut);
        const HIPI::UTIL util;
        const DYGR_DIE_INFO *die = f.d.die();
        const DEV_GLOBAL_ID input = die->get_route_info()->get_block_input_gid(lut->get_x(), lut->get_y(), 0);
        ASSERT_FALSE(util.is_hipi(input));
        // Its LAB input mux comes first among its fan-ins and is the only slot there (the tap-offs
        // of its block, the global network's way in, carry none).
        const std::vector<DEV_GLOBAL_ID> mux = die->get_fanin_gids(input);
        ASSERT_FALSE(mux.empty());
        ASSERT_TRUE(util.is_hipi(mux.front()));
        for (size_t i = 1; i < mux.size(); ++i)
            ASSERT_FALSE(util.is_hipi(mux[i]));
        const int32_t z_before = z->get_location_index();
        RTM_REPOPULATION repop = f.repop(false);
        EXPECT_TRUE(repop.dedicated_p2c_repopulate({r1, z}, {{r1, input}, {z, input}}, false));
        EXPECT_EQ(r1->get_location_index(), static_cast<int32_t>(mux.front()));
        if (relax) {
            EXPECT_EQ(z->get_location_index(), z_before);
            EXPECT_EQ(metadata(z, "P2C_HIPI"), "");
            EXPECT_EQ(metadata(z, "RETIMER_NO_TOUCH"), "IGNORE_EXCEPTIONS");
        } else {
            EXPECT_TRUE(util.is_hipi(static_cast<DEV_GLOBAL_ID>(z->get_location_index())));
            EXPECT_NE(z->get_location_index(), r1->get_location_index());
            EXPECT_EQ(metadata(z, "P2C_HIPI"), "C2P");
        }
    }
}

TEST(DedicatedRepop, PortThatReachesNoSlotLeavesTheRegisterToTheTreeSolve)
{
    // A clock mux feeds nothing: the search's queue empties. The register gives up its
    // dedicated place, keeps its location, and the call answers false (the run goes on).
    FIT f(true, true);
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *r1 = f.d.atom("r1");
    ASSERT_NE(r1, nullptr);
    const DYGR_ROUTE_INFO *g = f.d.die()->get_route_info();
    const DEV_GLOBAL_ID mux = g->find_gid(DEV_ELEMENT_SCLKMUX_RE, r1->get_x(), r1->get_y(), 0, 0);
    ASSERT_NE(mux, DEV_ILLEGAL_GLOBAL_ID);
    ASSERT_TRUE(f.d.die()->get_fanout_gids(mux).empty());
    const int32_t before = r1->get_location_index();
    RTM_REPOPULATION repop = f.repop(false);
    EXPECT_FALSE(repop.dedicated_p2c_repopulate({r1}, {{r1, mux}}, true));
    EXPECT_EQ(r1->get_location_index(), before);
    EXPECT_EQ(metadata(r1, "P2C_HIPI"), "");
    EXPECT_EQ(metadata(r1, "RETIMER_NO_TOUCH"), "IGNORE_EXCEPTIONS");
    EXPECT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(r1));
}

TEST(StageRepop, FirstStagePlacesPeripheryRegistersOnlyOutsideThePlan)
{
    FIT f(true, true);
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *r1 = f.d.atom("r1"), *z = f.force_c2p();
    ASSERT_TRUE(r1 && z);
    const int32_t r1_at = r1->get_location_index(), z_at = z->get_location_index();
    {
        RTM_REPOPULATION repop = f.repop(true);
        EXPECT_TRUE(repop.p2c_first_stage()); // in the plan (the default): nothing placed here
    }
    EXPECT_EQ(r1->get_location_index(), r1_at);
    EXPECT_EQ(z->get_location_index(), z_at);

    cfg_set_value("rtm_do_p2c_repopulation_in_post_plan", "off");
    r1->clear_location(); // the placements of the fit would otherwise hold the nearest slots
    z->clear_location();
    RTM_REPOPULATION repop(f.d.atoms(), f.d.chip(), f.d.facade.get(), false);
    EXPECT_TRUE(repop.p2c_first_stage());
    const DYGR_DIE_INFO *die = f.d.die();
    const CDB_ATOM_OTERM *pad_a = f.pad("a")->get_output_term_by_type(DB_OPORT_IO_DATAOUT);
    EXPECT_TRUE(contains(die->get_fanout_gids(dev_top_level_port_gid(pad_a)), r1->get_location_index()));
    const CDB_ATOM_ITERM *pad_z = z->get_output_term_by_type(DB_OPORT_REG_OUT)->get_first_fanout(CDB_TRAVERSE_HIER);
    EXPECT_TRUE(contains(die->get_fanin_gids(dev_top_level_port_gid(pad_z)), z->get_location_index()));
}

TEST(StageRepop, EngineOperationsRunTheStages)
{
    FIT f(true, true);
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *r1 = f.d.atom("r1"), *z = f.force_c2p();
    ZCU_SCOPED_FACADE current(f.d.facade.get());
    Tcl_Interp *interp = Tcl_CreateInterp();
    sta_register_sdc_commands(interp);
    atcl_set_interpreter(interp);
    vexel_test::at_test_end([interp] {
        atcl_set_interpreter(nullptr);
        Tcl_DeleteInterp(interp);
    });
    CMP_RTM_ENV env(f.d.facade.get(), f.d.atoms());
    std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(&env));
    EXPECT_TRUE(engine->repopulate_carry_chain_hipi());
    EXPECT_TRUE(engine->repopulate_lutram_hipi());
    EXPECT_TRUE(engine->repopulate_floating_leim_hipi().empty());
    EXPECT_TRUE(engine->dedicated_uib_esram_repopulation({}, nullptr).empty());
    EXPECT_TRUE(engine->repopulate_p2c_first_stage());
    EXPECT_TRUE(engine->dedicated_p2c_repopulation({}, {}, {}, {}));
    // Both lists: the backward search first, then the forward one, each from the port the host
    // gives for its register's pad.
    r1->clear_location();
    z->clear_location();
    const CDB_ATOM_ITERM *pad_z_in = z->get_output_term_by_type(DB_OPORT_REG_OUT)->get_first_fanout(CDB_TRAVERSE_HIER);
    const uint32_t port_a = dev_top_level_port_gid(f.pad("a")->get_output_term_by_type(DB_OPORT_IO_DATAOUT));
    const uint32_t port_z = dev_top_level_port_gid(pad_z_in);
    EXPECT_TRUE(engine->dedicated_p2c_repopulation({r1}, {{r1, port_a}}, {z}, {{z, port_z}}));
    const DYGR_DIE_INFO *die = f.d.die();
    const CDB_ATOM_OTERM *pad_a = f.pad("a")->get_output_term_by_type(DB_OPORT_IO_DATAOUT);
    EXPECT_TRUE(contains(die->get_fanout_gids(dev_top_level_port_gid(pad_a)), r1->get_location_index()));
    const CDB_ATOM_ITERM *pad_z = z->get_output_term_by_type(DB_OPORT_REG_OUT)->get_first_fanout(CDB_TRAVERSE_HIER);
    EXPECT_TRUE(contains(die->get_fanin_gids(dev_top_level_port_gid(pad_z)), z->get_location_index()));
}

TEST(StageRepop, StagesWithoutTheirKindsOfRegistersChangeNothing)
{
    // This device has no carry chains in BLIF designs, no LUTRAM routing registers and no
    // latch-marked registers.
    FIT f(true, false);
    ASSERT_FALSE(f.d.failed());
    std::vector<std::pair<CDB_ATOM_NODE *, int32_t>> before;
    for (CDB_ATOM_NODE *a : f.d.atoms()->nodes(CDB_TRAVERSE_HIER))
        before.emplace_back(a, a->get_location_index());
    RTM_REPOPULATION repop = f.repop(true);
    EXPECT_TRUE(repop.repopulate_carry_chain_hipis());
    EXPECT_TRUE(repop.repopulate_lutram_hipis());
    EXPECT_TRUE(repop.repopulate_floating_leim_hipis().empty());
    for (const auto &[a, at] : before)
        EXPECT_EQ(a->get_location_index(), at) << a->get_string_hpath();
}

TEST(StageRepop, ClosestSlotUpstreamOfAPort)
{
    FIT f(false, false);
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *z = f.d.atom("z");
    ASSERT_NE(z, nullptr);
    const HIPI::UTIL util;
    const DYGR_DIE_INFO *die = f.d.die();
    RTM_REPOPULATION repop = f.repop(true);
    // A LAB input element of the flip-flop (no slot on this family): the LAB input mux feeding it.
    const DEV_GLOBAL_ID input =
        die->get_route_info()->get_block_input_gid(z->get_x(), z->get_y(), DYGR_PIN_MAP::ff_data_leim(z->get_z()));
    ASSERT_FALSE(util.is_hipi(input));
    const int64_t found = repop.find_closest_hipi_upstream(input);
    ASSERT_NE(found, -1);
    EXPECT_TRUE(contains(die->get_fanin_gids(input), found));
    // A slot is its own closest slot.
    EXPECT_EQ(repop.find_closest_hipi_upstream(static_cast<uint32_t>(found)), found);
}

// The placement at the nearest slot upstream of a port (LUTRAM and floating LEIM registers) takes
// only a slot the legality manager lets the register have: with the clock muxes of the nearest
// slot's logic block carrying two other clocks, the register goes to the next legal slot (it took
// the refused slot, and the manager's refusal stopped the stage with an internal error).
TEST(StageRepop, ClosestSlotUpstreamOfAPortPassesOverASlotTheLegalityManagerRefuses)
{
    FIT f(false, false);
    ASSERT_FALSE(f.d.failed());
    CDB_ATOM_NODE *z = f.d.atom("z");
    ASSERT_NE(z, nullptr);
    const CDB_ATOM_ITERM *pad_in = z->get_output_term_by_type(DB_OPORT_REG_OUT)->get_first_fanout(CDB_TRAVERSE_HIER);
    const DEV_GLOBAL_ID port = dev_top_level_port_gid(pad_in);
    const HIPI::UTIL util;
    RTM_REPOPULATION repop = f.repop(true);
    const int64_t nearest = repop.find_closest_hipi_upstream(port);
    ASSERT_NE(nearest, -1);
    const DEV_GLOBAL_ID refused = static_cast<DEV_GLOBAL_ID>(nearest);
    int bx = 0, by = 0;
    ASSERT_TRUE(util.get_clock_block_of_hipi(refused, bx, by));
    // Two other slots of that block hold registers of two other clocks (the flip-flops' clocks
    // left aside: z's own flip-flop may lie in that block).
    static_assert(DEV_LAB_NUM_CLOCKS == 2);
    int clk_obj[2] = {};
    const CDB_ATOM_OTERM *other[2] = {reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_obj[0]),
                                      reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_obj[1])};
    LCHIP_HIPI_MANAGER *mgr = repop.get_lchip_mgr();
    mgr->clear_reservations();
    const DYGR_ROUTE_INFO *route = f.d.die()->get_route_info();
    int filled = 0;
    for (size_t i = 0; i < route->get_num_elements() && filled < 2; ++i) {
        const DEV_GLOBAL_ID g = route->get_gid_of_id(static_cast<uint32_t>(i));
        int x = 0, y = 0;
        if (g != refused && util.is_hipi(g) && util.get_clock_block_of_hipi(g, x, y) && x == bx && y == by &&
            mgr->can_place(g, other[filled], false, false).first) {
            ASSERT_TRUE(mgr->place(g, other[filled], false, false));
            ++filled;
        }
    }
    ASSERT_EQ(filled, 2);
    const CDB_ATOM_ITERM *clk = z->get_input_term_by_type(DB_IPORT_CLK);
    const CDB_ATOM_OTERM *z_clock = clk->get_source(CDB_TRAVERSE_HIER);
    ASSERT_EQ(mgr->can_place(refused, z_clock, clk->is_inverted(), true).second,
              LCHIP_HIPI_CONFLICT::BLOCK_CLOCK_OVERUSE);

    ASSERT_TRUE(repop.place_at_closest_hipi(z, pad_in));
    const DEV_GLOBAL_ID at = static_cast<DEV_GLOBAL_ID>(z->get_location_index());
    EXPECT_NE(at, refused);
    EXPECT_TRUE(util.is_hipi(at));
    EXPECT_TRUE(mgr->is_placed(at));
    EXPECT_FALSE(mgr->is_placed(refused));
    EXPECT_GE(repop.get_clock_acquire_failures(), 1);
}

TEST(DedicatedRepop, UibEsramCopySitsAboveThePeripherySinkAndIsRequiredThere)
{
    FIT f(false, false);
    ASSERT_FALSE(f.d.failed());
    A2C_INTERFACE::get_or_create_instance(); // the host makes it before the dedicated steps
    CDB_ATOM_NODE *z = f.d.atom("z");
    ASSERT_NE(z, nullptr);
    CDB_ATOM_ITERM *pad_in = z->get_output_term_by_type(DB_OPORT_REG_OUT)->get_first_fanout(CDB_TRAVERSE_HIER);
    CDB_RE_ROUTING *rdb = f.d.routing();
    // The slot nearest above the pad on z's route.
    const int slot_element = slot_above(rdb, pad_in);
    ASSERT_NE(slot_element, -1);
    const int32_t slot = rdb->get_element_value(slot_element);

    std::vector<CDB_ATOM_NODE *> copies;
    {
        CDB_RE_ROUTING_MODIFIER modifier(rdb, "test");
        RTM_REPOPULATION repop = f.repop(false);
        repop.dedicated_uib_esram_repopulate(copies, {z}, &modifier);
    }
    ASSERT_EQ(copies.size(), 1u);
    CDB_ATOM_NODE *copy = copies.front();
    // driver -> z (disabled) -> copy -> pad
    EXPECT_EQ(pad_in->get_source(CDB_TRAVERSE_HIER), copy->get_output_term_by_type(DB_OPORT_REG_OUT));
    EXPECT_EQ(copy->get_input_term_by_type(DB_IPORT_D)->get_source(CDB_TRAVERSE_HIER),
              z->get_output_term_by_type(DB_OPORT_REG_OUT));
    EXPECT_FALSE(CUT_HIPI_UTIL::is_ff_enabled(z));
    EXPECT_EQ(metadata(z, "DEDICATED_DATA_IN"), "DEDICATED_DISABLE");
    EXPECT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(copy));
    EXPECT_EQ(copy->get_location_index(), slot);
    EXPECT_EQ(metadata(copy, "P2C_HIPI"), "UIB_ESRAM_C2P");
    EXPECT_EQ(metadata(copy, "RETIMER_NO_TOUCH"), "LOCKED");
    EXPECT_EQ(metadata(copy, "SPaR_NO_TOUCH"), "LOCKED");
    EXPECT_EQ(rdb->get_iterm_elements(copy->get_input_term_by_type(DB_IPORT_D))->front(), slot_element);

    // The tree solve's first step takes the copy off its slot and requires it back there.
    RTM_REPOPULATION repop = f.repop(false);
    repop.final_stage_uib_esram_repopulate();
    EXPECT_EQ(copy->get_location_index(), -1);
    EXPECT_TRUE(repop.can_assign_gid(static_cast<uint32_t>(slot), copy, true));
    const std::vector<DEV_GLOBAL_ID> others = f.d.die()->get_fanin_gids(static_cast<uint32_t>(slot));
    for (DEV_GLOBAL_ID other : others)
        EXPECT_FALSE(repop.can_assign_gid(other, copy, true));
}

// The engine object's depopulation and dedicated operations work with what the host hands them:
// its taint manager (told of every change; find changes nothing), its report table, the port it
// names for a periphery register, and the registers and routing modifier of the dedicated copies.
TEST(DedicatedRepop, EngineOperationsUseTheHostsValues)
{
    FIT f(false, false);
    ASSERT_FALSE(f.d.failed());
    std::string error;
    ASSERT_TRUE(fit_depop_prepare_timing(*f.d.facade, false, (f.dir / "design.sdc").string(), error)) << error;
    vexel_enable_depopulation(*f.d.facade);
    A2C_INTERFACE::get_or_create_instance();
    ZCU_SCOPED_FACADE current(f.d.facade.get());
    Tcl_Interp *interp = Tcl_CreateInterp();
    sta_register_sdc_commands(interp);
    atcl_set_interpreter(interp);
    vexel_test::at_test_end([interp] {
        atcl_set_interpreter(nullptr);
        Tcl_DeleteInterp(interp);
    });
    CMP_RTM_ENV env(f.d.facade.get(), f.d.atoms());
    std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(&env));
    CDB_ATOM_NODE *r1 = f.d.atom("r1"), *z = f.d.atom("z");
    ASSERT_TRUE(r1 && z);

    std::unique_ptr<RDB_TABLE_OBJECT> table(rdb_create_rdb_tcl_table("report"));
    EXPECT_TRUE(engine->report_depopulation(table.get()));
    EXPECT_EQ(table->get_cell_text(1, 0), "Total user registers");
    EXPECT_EQ(table->get_cell_text(1, 1), "2");

    TDC_ATOM_NETLIST_TAINT_MANAGER find_taint, commit_taint, undo_taint;
    RTM_ATOM_VECTOR candidates;
    EXPECT_TRUE(engine->find_depopulation_candidates(&find_taint, &candidates));
    EXPECT_EQ(candidates, RTM_ATOM_VECTOR{r1}); // z drives a pad
    EXPECT_FALSE(find_taint.is_atom_netlist_modified());
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(r1));
    EXPECT_TRUE(engine->commit_depopulation(&commit_taint));
    EXPECT_TRUE(commit_taint.is_atom_netlist_modified());
    EXPECT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(r1));
    engine->undepopulate(&undo_taint);
    EXPECT_TRUE(undo_taint.is_atom_netlist_modified());
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(r1));

    // r1 searched forward from the port the host names, pad b's: it lands right after pad b.
    TDC_ATOM_NETLIST_TAINT_MANAGER force_taint;
    ASSERT_TRUE(engine->force_depopulation({r1}, &force_taint));
    EXPECT_TRUE(force_taint.is_atom_netlist_modified());
    r1->clear_location();
    const uint32_t port_b = dev_top_level_port_gid(f.pad("b")->get_output_term_by_type(DB_OPORT_IO_DATAOUT));
    EXPECT_TRUE(engine->dedicated_p2c_repopulation({r1}, {{r1, port_b}}, {}, {}));
    const DYGR_DIE_INFO *die = f.d.die();
    EXPECT_TRUE(contains(die->get_fanout_gids(port_b), r1->get_location_index()));

    // z's dedicated copy on the slot above its pad, the routing split there by the host's modifier.
    CDB_ATOM_ITERM *pad_in = z->get_output_term_by_type(DB_OPORT_REG_OUT)->get_first_fanout(CDB_TRAVERSE_HIER);
    CDB_RE_ROUTING *rdb = f.d.routing();
    const int slot_element = slot_above(rdb, pad_in);
    ASSERT_NE(slot_element, -1);
    CDB_RE_ROUTING_MODIFIER modifier(rdb, "host");
    const RTM_ATOM_VECTOR copies = engine->dedicated_uib_esram_repopulation({z}, &modifier);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front()->get_location_index(), rdb->get_element_value(slot_element));
    EXPECT_EQ(rdb->get_iterm_elements(copies.front()->get_input_term_by_type(DB_IPORT_D))->front(), slot_element);
    EXPECT_EQ(pad_in->get_source(CDB_TRAVERSE_HIER), copies.front()->get_output_term_by_type(DB_OPORT_REG_OUT));
    engine.reset();
    f.expect_equivalent();
}

// Early-retiming node capacity: the capacities and their INI keys, the input-term rule on a hand
// netlist, carry-chain register inputs, and the placement rules after placement against the
// early-retiming data's input-term sets on a placed design.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/msg/msg_internal_error.h"
#include "config/rtm_cfg_switches.h"
#include "device/rtm_node_capacity.h"
#include "tests/support/test_support.h"
#include "tests/engine/device/early_retime/early_retime_fixture.h"

using namespace early_retime_test;

namespace {

struct KEYS_RESET
{
    ~KEYS_RESET()
    {
        cfg_set_value("rtm_early_rtm_base_capacity", "10");
        cfg_set_value("rtm_early_dsp_ram_capacity", "10");
        RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_EARLY_RETIMER.set_value(false);
        RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER.set_value(false);
    }
};

// A chain of LUT cells joined carry out to carry in, optionally with a slot-marked register (D in,
// Q out to the next cell's carry in) after cell `reg_after` (1-based; 0: none).
struct CARRY_CHAIN {
    CDB_ATOM_NETLIST atoms{"top"};
    std::vector<CDB_ATOM_NODE *> cells;
    std::vector<CDB_ATOM_ITERM *> carry_in; // per cell; the head's is unconnected

    CARRY_CHAIN(int n, int reg_after = 0)
    {
        CDB_ATOM_OTERM *prev = nullptr;
        for (int i = 0; i < n; ++i) {
            CDB_ATOM_NODE *c = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "c" + std::to_string(i + 1));
            CDB_ATOM_ITERM *ci = c->create_iterm(DB_IPORT_CARRY_IN);
            if (prev)
                prev->insert_fanout(ci);
            cells.push_back(c);
            carry_in.push_back(ci);
            prev = c->create_oterm(DB_OPORT_CARRY_OUT);
            if (i + 1 == reg_after) {
                CDB_ATOM_NODE *r = atoms.create_atom(CDB_ATOM_TYPE::FF, "hipi");
                r->set_kind(CDB_PRIM_KIND_HIPI_REG);
                prev->insert_fanout(r->create_iterm(DB_IPORT_D));
                r->create_iterm(DB_IPORT_CLK)->tie(CDB_TIE_VCC);
                prev = r->create_oterm(DB_OPORT_REG_OUT);
            }
        }
        // The last carry out feeds a sum LUT so the chain ends in a cell with fanout.
        CDB_ATOM_NODE *sum = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "sum");
        prev->insert_fanout(sum->create_iterm(DB_IPORT_DATAA));
    }
    // 1-based positions of the cells whose carry input is a register input.
    std::vector<int> register_positions(const RTM_NODE_CAPACITY_EARLY_RTM &cap) const
    {
        std::vector<int> out;
        for (size_t i = 0; i < carry_in.size(); ++i)
            if (cap.is_carry_register_input(carry_in[i]))
                out.push_back(static_cast<int>(i));
        EXPECT_EQ(out.size(), cap.get_num_carry_register_inputs());
        return out;
    }
};

} // namespace

TEST(EarlyCapacity, CapacitiesFollowTheirKeys)
{
    ER_GUARD guard;
    KEYS_RESET keys;
    CDB_ATOM_NETLIST atoms("top");
    struct CASE {
        bool post;
        const char *base_key, *dsp_key; // null: not set
        int base, re, dsp;
    } cases[] = {
        {false, nullptr, nullptr, 10, 10, 10},
        {true, nullptr, nullptr, 1, 10, 1},
        {false, "4", nullptr, 4, 4, 4},
        {true, "4", nullptr, 1, 4, 1},
        {false, "10", "3", 10, 10, 3},
        {true, "10", "3", 1, 10, 3},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::to_string(c.post) + " " + (c.base_key ? c.base_key : "-") + " " + (c.dsp_key ? c.dsp_key : "-"));
        cfg_set_value("rtm_early_rtm_base_capacity", c.base_key ? c.base_key : "10");
        cfg_set_value("rtm_early_dsp_ram_capacity", c.dsp_key ? c.dsp_key : "");
        RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(c.post);
        RTM_NODE_CAPACITY_EARLY_RTM cap(&atoms);
        EXPECT_EQ(cap.get_base_capacity(), c.base);
        EXPECT_EQ(cap.get_gid_capacity(0x80000005u), c.re);
        EXPECT_EQ(cap.get_dsp_ram_capacity(), c.dsp);
        EXPECT_EQ(cap.get_placeholder_capacity(), 1);
        EXPECT_EQ(cap.get_default_capacity(), 1);
    }
}

TEST(EarlyCapacity, InputTermsBeforePlacement)
{
    ER_GUARD guard;
    KEYS_RESET keys;
    cfg_set_value("rtm_early_dsp_ram_capacity", "3");
    CDB_ATOM_NETLIST atoms("top");
    CDB_ATOM_NODE *lut = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "lut");
    CDB_ATOM_ITERM *lut_a = lut->create_iterm(DB_IPORT_DATAA);
    CDB_ATOM_ITERM *lut_c = lut->create_iterm(DB_IPORT_DATAC);
    CDB_ATOM_ITERM *lut_carry = lut->create_iterm(DB_IPORT_CARRY_IN);
    CDB_ATOM_OTERM *lut_out = lut->create_oterm(DB_OPORT_COMB_OUT);
    CDB_ATOM_OTERM *lut_cout = lut->create_oterm(DB_OPORT_CARRY_OUT);
    CDB_ATOM_NODE *f1 = atoms.create_atom(CDB_ATOM_TYPE::FF, "f1");
    CDB_ATOM_ITERM *f1_d = f1->create_iterm(DB_IPORT_D);
    CDB_ATOM_ITERM *f1_clk = f1->create_iterm(DB_IPORT_CLK);
    lut_out->insert_fanout(f1_d);
    CDB_ATOM_OTERM *f1_q = f1->create_oterm(DB_OPORT_REG_OUT);
    CDB_ATOM_NODE *f2 = atoms.create_atom(CDB_ATOM_TYPE::FF, "f2");
    CDB_ATOM_ITERM *f2_d = f2->create_iterm(DB_IPORT_D);
    f1_q->insert_fanout(f2_d);
    CDB_ATOM_NODE *mac = atoms.create_atom(CDB_ATOM_TYPE::MAC, "mac");
    CDB_ATOM_ITERM *mac_ena = mac->create_iterm(DB_IPORT_ENA);
    CDB_ATOM_ITERM *mac_clk = mac->create_iterm(DB_IPORT_CLK);

    RTM_NODE_CAPACITY_EARLY_RTM cap(&atoms);
    struct CASE {
        const CDB_ATOM_ITERM *iterm;
        int capacity;
    } cases[] = {
        {lut_a, 10}, {lut_c, 10},
        {lut_carry, 0}, // carry inputs only as chain register inputs
        {f1_d, 0},      // fed by an unplaced LUT
        {f2_d, 10},     // fed by a register
        {f1_clk, 0},
        {mac_ena, 3},   // the smaller of the base and the DSP/RAM capacity
        {mac_clk, 0},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(cap.get_iterm_capacity(c.iterm), c.capacity) << c.iterm->get_string_hpath();
    EXPECT_INTERNAL_ERROR([&] { cap.get_iterm_capacity(nullptr); }, "iterm != NULL");

    // Output terms: only a LUT's sum or combinational output, and only with the free-FF option.
    EXPECT_EQ(cap.get_oterm_capacity(lut_out), 0);
    RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_EARLY_RETIMER.set_value(true);
    RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER.set_value(true);
    EXPECT_EQ(cap.get_oterm_capacity(lut_out), 10);
    EXPECT_EQ(cap.get_oterm_capacity(lut_cout), 0);
    EXPECT_EQ(cap.get_oterm_capacity(f1_q), 0);
    EXPECT_EQ(cap.get_oterm_capacity(nullptr), 0);
}

TEST(EarlyCapacity, CarryChainRegisterInputs)
{
    ER_GUARD guard;
    {
        // 45 cells: register inputs after the 20th and the 40th cell.
        CARRY_CHAIN c(45);
        RTM_NODE_CAPACITY_EARLY_RTM cap(&c.atoms);
        EXPECT_EQ(c.register_positions(cap), (std::vector<int>{20, 40}));
        // Offered only with the before-placement carry option.
        EXPECT_EQ(cap.get_iterm_capacity(c.carry_in[20]), 0);
        RTM_CFG::RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLAN.set_value(true);
        EXPECT_EQ(cap.get_iterm_capacity(c.carry_in[20]), 1);
        EXPECT_EQ(cap.get_iterm_capacity(c.carry_in[40]), 1);
        EXPECT_EQ(cap.get_iterm_capacity(c.carry_in[21]), 0);
        EXPECT_EQ(cap.get_iterm_capacity(c.carry_in[0]), 0);
        RTM_CFG::RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLAN.set_value(false);
    }
    {
        // A slot register after the 20th cell is passed over; the walk goes on.
        CARRY_CHAIN c(45, 20);
        RTM_NODE_CAPACITY_EARLY_RTM cap(&c.atoms);
        EXPECT_EQ(c.register_positions(cap), (std::vector<int>{40}));
    }
    {
        // One after the 7th cell ends the walk.
        CARRY_CHAIN c(45, 7);
        RTM_NODE_CAPACITY_EARLY_RTM cap(&c.atoms);
        EXPECT_TRUE(c.register_positions(cap).empty());
    }
    {
        // A chain headed by a cell whose carry input is tied to ground is walked too; a cell that is
        // neither a LUT nor a slot register ends the walk.
        CARRY_CHAIN c(45);
        c.carry_in[0]->tie(CDB_TIE_GND);
        CDB_ATOM_NODE *ram = c.atoms.create_atom(CDB_ATOM_TYPE::RAM, "ram");
        CDB_ATOM_OTERM *cout30 = c.cells[29]->get_output_term_by_type(DB_OPORT_CARRY_OUT);
        cout30->delete_fanout(c.carry_in[30]);
        cout30->insert_fanout(ram->create_iterm(DB_IPORT_DATAA));
        RTM_NODE_CAPACITY_EARLY_RTM cap(&c.atoms);
        // Cells 31 to 45 head a chain of their own, too short for a register input.
        EXPECT_EQ(c.register_positions(cap), (std::vector<int>{20}));
    }
    {
        // A carry output with two fan-outs is an internal error.
        CARRY_CHAIN c(5);
        c.cells[2]->get_output_term_by_type(DB_OPORT_CARRY_OUT)->insert_fanout(
            c.atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "extra")->create_iterm(DB_IPORT_DATAA));
        EXPECT_INTERNAL_ERROR([&] { RTM_NODE_CAPACITY_EARLY_RTM cap(&c.atoms); }, "carry_out->has_fanout_exactly(1)");
    }
}

TEST(EarlyCapacity, PlacementRulesAfterPlacement)
{
    ER_GUARD guard;
    KEYS_RESET keys;
    ER_DESIGN d;
    d.build(DEV_FAMILY_FM, false);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
    RTM_NODE_CAPACITY_EARLY_RTM cap(d.atoms());
    EXPECT_EQ(cap.get_base_capacity(), 1);
    const DYGR_PLACE_INFO *place = DMGR_UTILITY::get_current_device()->get_die_info()->get_place_info();
    auto site = [&](const CDB_ATOM_NODE *a) {
        return a ? place->get_place_element(static_cast<DEV_GLOBAL_ID>(a->get_location_index())) : nullptr;
    };

    // The LAB inputs of the design with, by hand, whether their driver sits in the same block.
    std::vector<std::pair<const CDB_ATOM_ITERM *, bool>> inputs;
    const CDB_ATOM_ITERM *clk_input = nullptr;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER)) {
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            if (a->is_ff() && t->get_port_type() == DB_IPORT_CLK)
                clk_input = t;
            const bool lab_input = (a->is_lcell_comb() && t->get_port_type() >= DB_IPORT_DATAA &&
                                    t->get_port_type() <= DB_IPORT_DATAH) ||
                                   (a->is_ff() && t->get_port_type() == DB_IPORT_D);
            if (!lab_input)
                continue;
            const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
            const DYGR_PLACE_ELEMENT *s = site(src ? src->get_atom() : nullptr), *o = site(a);
            inputs.push_back({t, s && o && s->x == o->x && s->y == o->y});
        }
    }
    ASSERT_NE(clk_input, nullptr);
    ASSERT_GT(inputs.size(), 4u);

    // Without early-retiming data the question cannot be answered.
    EXPECT_INTERNAL_ERROR([&] { cap.get_iterm_capacity(inputs[0].first); }, "er_data != nullptr");

    RTM_ITERM_SET all;
    for (auto &[t, same] : inputs)
        all.insert(t);
    auto hipi = [&](const CDB_ATOM_ITERM *t) { return rtm_iterm_is_hipi(t, false) ? 1 : 0; };
    int same_block = 0;
    {
        // Every input in the first set: those fed from their own block are blocked.
        RTM_EARLY_RETIME er(all, {});
        er_data = &er;
        for (auto &[t, same] : inputs) {
            same_block += same;
            EXPECT_EQ(cap.get_iterm_capacity(t), same ? 0 : hipi(t)) << t->get_string_hpath();
        }
        EXPECT_EQ(cap.get_iterm_capacity(clk_input), 0);
    }
    {
        // Every input in the second set: those fed from elsewhere are blocked.
        RTM_EARLY_RETIME er({}, all);
        er_data = &er;
        for (auto &[t, same] : inputs)
            EXPECT_EQ(cap.get_iterm_capacity(t), same ? hipi(t) : 0) << t->get_string_hpath();
    }
    {
        RTM_EARLY_RETIME er({}, {});
        er_data = &er;
        int offered = 0;
        for (auto &[t, same] : inputs)
            offered += cap.get_iterm_capacity(t);
        EXPECT_GT(offered, 0);
    }
    er_data = nullptr;
    EXPECT_GT(same_block, 0);
    EXPECT_LT(same_block, static_cast<int>(inputs.size()));
}

TEST(EarlyCapacity, CarryInputsAfterPlacementNeedAdjacentCells)
{
    ER_GUARD guard;
    ER_DESIGN d;
    d.build(DEV_FAMILY_FM, false);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const DYGR_PLACE_INFO *place = DMGR_UTILITY::get_current_device()->get_die_info()->get_place_info();
    // Two chained cells placed on LUT sites of the first LAB column with room above.
    int lx = -1, ly = -1;
    for (int x = 0; x < place->get_width() && lx < 0; ++x)
        for (int y = 0; y + 2 < place->get_height() && lx < 0; ++y)
            if (place->get_block_type(x, y) == DYGR_BLOCK_LAB && place->get_block_type(x, y + 1) == DYGR_BLOCK_LAB &&
                place->get_block_type(x, y + 2) == DYGR_BLOCK_LAB)
                lx = x, ly = y;
    ASSERT_GE(lx, 0);
    CARRY_CHAIN c(2);
    auto put = [&](CDB_ATOM_NODE *a, int x, int y) {
        a->set_location(DEV_ELEMENT_LCELL, static_cast<int32_t>(place->get_gid(DEV_ELEMENT_LCELL, x, y, 0)));
    };
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
    RTM_NODE_CAPACITY_EARLY_RTM cap(&c.atoms);
    RTM_EARLY_RETIME er({}, {});
    er_data = &er;
    struct CASE {
        int dy;
        bool option;
        int capacity;
    } cases[] = {{1, true, 1}, {1, false, 0}, {0, true, 0}, {2, true, 0}};
    for (const CASE &k : cases) {
        SCOPED_TRACE(k.dy);
        put(c.cells[0], lx, ly);
        put(c.cells[1], lx, ly + k.dy);
        RTM_CFG::RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLACE.set_value(k.option);
        EXPECT_EQ(cap.get_iterm_capacity(c.carry_in[1]), k.capacity);
    }
    // The source below its sink counts as well.
    put(c.cells[0], lx, ly + 1);
    put(c.cells[1], lx, ly);
    RTM_CFG::RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLACE.set_value(true);
    EXPECT_EQ(cap.get_iterm_capacity(c.carry_in[1]), 1);
}

// ---------------------------------------------------------------- load-time INI switches

namespace {
constexpr const char *k_ini_child_env = "VEXEL_EARLY_CAPACITY_INI_CHILD";
}

// Runs only as the child of the test below, with rtm_early_rtm_disable_ff_iterms and
// rtm_no_iterm_on_multi_input_adder on in the INI file read at load.
TEST(EarlyCapacityIniChild, LoadTimeSwitches)
{
    if (std::getenv(k_ini_child_env) == nullptr)
        GTEST_SKIP() << "runs as the child of EarlyCapacity.LoadTimeSwitchesInAChild";
    ASSERT_TRUE(RTM_INI::rtm_early_rtm_disable_ff_iterms);
    ASSERT_TRUE(RTM_INI::rtm_no_iterm_on_multi_input_adder);
    CDB_ATOM_NETLIST atoms("top");
    // An adder cell (its sum output is used) with three LUT inputs, and one with two.
    auto adder = [&](const char *name, int inputs) {
        CDB_ATOM_NODE *a = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, name);
        CDB_ATOM_NODE *drv = atoms.create_atom(CDB_ATOM_TYPE::FF, std::string(name) + "_drv");
        CDB_ATOM_OTERM *q = drv->create_oterm(DB_OPORT_REG_OUT);
        std::vector<CDB_ATOM_ITERM *> ins;
        for (int i = 0; i < inputs; ++i) {
            ins.push_back(a->create_iterm(DB_IPORT_DATAA + i));
            q->insert_fanout(ins.back());
        }
        a->create_oterm(DB_OPORT_SUM_OUT)->insert_fanout(
            atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, std::string(name) + "_use")->create_iterm(DB_IPORT_DATAA));
        return ins;
    };
    std::vector<CDB_ATOM_ITERM *> wide = adder("wide", 3), narrow = adder("narrow", 2);
    CDB_ATOM_NODE *f1 = atoms.create_atom(CDB_ATOM_TYPE::FF, "f1");
    CDB_ATOM_NODE *f2 = atoms.create_atom(CDB_ATOM_TYPE::FF, "f2");
    CDB_ATOM_ITERM *f2_d = f2->create_iterm(DB_IPORT_D);
    f1->create_oterm(DB_OPORT_REG_OUT)->insert_fanout(f2_d);
    RTM_NODE_CAPACITY_EARLY_RTM cap(&atoms);
    EXPECT_EQ(cap.get_iterm_capacity(wide[0]), 0);
    EXPECT_EQ(cap.get_iterm_capacity(narrow[0]), 10);
    EXPECT_EQ(cap.get_iterm_capacity(f2_d), 0); // a register fed by a register, else 10
}

TEST(EarlyCapacity, LoadTimeSwitchesInAChild)
{
    auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "vexel.ini") << "rtm_early_rtm_disable_ff_iterms=on\nrtm_no_iterm_on_multi_input_adder=on\n";
    const vexel_test::CHILD_RUN run = vexel_test::run_self(dir, k_ini_child_env, "EarlyCapacityIniChild.LoadTimeSwitches");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_FALSE(RTM_INI::rtm_early_rtm_disable_ff_iterms); // this process read no INI file
}

// The chip-generation clock map of a design whose flip-flops were all moved into routing registers
// after placement: the routing registers, clocked through the clock muxes of their blocks, teach
// the trees those leaves, so that every slot gets its leaf and its clock delay from the clock
// network although no flip-flop is left in a logic block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/design/cut/cut_atom_util.h"
#include "tests/engine/device/clock_map_gen/gen_fixture.h"
#include "tools/vexel/vexel_depop.h"

using namespace clock_gen_test;

namespace {

// The late clock delay at a leaf: the hops' own delays summed from the root down.
int32_t summed_clock_delay_of(const GEN_DESIGN &d, TDB_RE_HOP_ID leaf, const TDB_CORNER *corner)
{
    const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
    const TDB_RE_HOP_DELAYS &delays = d.tdb->get_re_hop_delays(corner);
    float rise = 0, fall = 0;
    for (TDB_RE_HOP_ID h = leaf; h != -1; h = hops.get_parent(h)) {
        rise += delays.get_re_hop(hops, h).m_delays[0];
        fall += delays.get_re_hop(hops, h).m_delays[1];
    }
    return static_cast<int32_t>(std::lround(static_cast<double>(std::max(rise, fall)) * 1e12));
}

} // namespace

// s344 fitted with depopulation moves every one of its flip-flops into a routing register.
TEST(ClockMapDepopulated, EveryRoutingRegisterGetsTheClockDelayOfItsOwnClockRoute)
{
    VEXEL_REQUIRE_BENCHMARKS();
    GEN_OPTION_GUARD guard;
    const std::filesystem::path blif = vexel_test::benchmarks_dir() / "s344.blif";
    const std::filesystem::path sdc = std::filesystem::path(blif).replace_extension(".sdc");
    GEN_DESIGN d;
    d.import_file(blif);
    vexel_enable_depopulation(*d.facade);
    const FIT_DEPOP_HOOKS hooks = vexel_depop_hooks(sdc.string());
    d.depop_hooks = &hooks;
    d.fit(DEV_FAMILY_ND).annotate(vexel_test::FITTED_DESIGN::ROUTES);
    d.finish(vexel_test::read_file(sdc).c_str());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const CDB_ATOM_OTERM *clock = nullptr;
    int routing = 0;
    std::vector<std::string> lab;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_ff())
            continue;
        clock = a->get_input_term_by_type(DB_IPORT_CLK)->get_source(CDB_TRAVERSE_HIER);
        if (CUT_ATOM_UTIL::is_hipi_marked_reg(a))
            ++routing;
        else
            lab.push_back(a->get_string_hpath());
    }
    ASSERT_GE(routing, 15);
    ASSERT_TRUE(lab.empty()) << ::testing::PrintToString(lab);

    auto map = d.make_map();
    map->build();
    // The clock names its source although all its registers are routing registers.
    int named = 0;
    for (const auto &terms : map->get_clock_id_to_oterm_vec())
        named += std::count(terms.begin(), terms.end(), clock) > 0 ? 1 : 0;
    EXPECT_EQ(named, 1);
    const auto tree = map->get_clock_trees().find(clock);
    ASSERT_NE(tree, map->get_clock_trees().end());

    // Every located slot: the leaf the tree walk gives, and the clock delay of that leaf.
    const std::vector<RTM_HIPI_SLOT> slots = located_slots(d);
    ASSERT_GE(slots.size(), 15u);
    int answered = 0, registers = 0;
    for (const RTM_HIPI_SLOT &slot : slots) {
        const int32_t leaf = map->get_clock_leaf_re_hop(clock, slot);
        ASSERT_EQ(leaf, walked_leaf(d, *map, *tree->second, slot)) << slot.get_string(*d.host.mgr);
        answered += leaf != -1;
        const int32_t delay = map->get_clock_delay(d.tdb, clock, slot, false, d.corners->get_corner(0));
        if (leaf != -1) {
            EXPECT_NE(delay, static_cast<int32_t>(0x80000001)) << slot.get_string(*d.host.mgr);
        }
        // A routing register's slot gets the clock delay its own clock route has.
        const CDB_ATOM_NODE *atom = slot.get_atom_node(*d.host.mgr);
        if (slot.get_type() == RTM_NODE_TYPE_FF && atom && CUT_ATOM_UTIL::is_hipi_marked_reg(atom)) {
            ++registers;
            const TDB_NODE *keeper = d.host.view->get_tdb_node(slot.get_keeper_site(*d.host.mgr));
            ASSERT_NE(keeper, nullptr);
            HIPI::UTIL hipi;
            const TDB_RE_HOP_ID own = rtm_get_keeper_clock_leaf_hop(d.tdb, keeper, &hipi);
            ASSERT_NE(own, -1);
            EXPECT_EQ(delay, summed_clock_delay_of(d, own, d.corners->get_corner(0))) << slot.get_string(*d.host.mgr);
        }
    }
    EXPECT_EQ(answered, static_cast<int>(slots.size()));
    EXPECT_EQ(registers, routing);
}

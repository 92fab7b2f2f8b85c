// Clock-path queries: the clock edge, clock source, clock leaf, clock-path delay and polarity of
// every register of fitted designs against the atoms and the routing database, and the walk's rules
// and errors on small hand-made timing netlists.
#include <gtest/gtest.h>

#include "host/support/cfg/cfg.h"
#include "host/device/clk/clk_block_db.h"
#include "host/flow/blif/blif_reader.h"
#include "host/device/hipi/hipi_util.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_netlist.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"
#include "tests/support/test_support.h"

using namespace clock_map_test;

namespace {

int32_t worse_max_delay(const TDB_EDGE *e)
{
    int32_t max_rise = 0, min_rise = 0, max_fall = 0, min_fall = 0;
    e->get_4_delays(max_rise, min_rise, max_fall, min_fall);
    return std::max(max_rise, max_fall);
}

// Checks the queries for every register and block keeper of a fitted design; counts the keepers with
// a rising and with a falling clock.
void check_every_keeper(const CM_DESIGN &d, int &rising, int &falling)
{
    HIPI::UTIL hipi;
    const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
    auto clk_blk = CLK::obtain_block_db();
    RTM_CORNER_MGR corners(d.tdb);
    RTM_NETLIST rtm(&corners, nullptr);
    rtm.initialize(d.tdb);
    RTM_RNL_NETLIST rtm_view(d.tdb, &rtm);
    rising = falling = 0;
    for (int id = 0; id < d.tdb->get_node_count(); ++id) {
        const TDB_NODE *keeper = d.tdb->get_live_node(id);
        if (!keeper || !keeper->is_reg())
            continue;
        const CDB_ATOM_NODE *atom = keeper->get_atom();
        SCOPED_TRACE(atom->get_string_hpath());
        std::vector<const CDB_ATOM_ITERM *> clocks = clock_iterms(atom);
        EXPECT_FALSE(clocks.empty());
        if (clocks.empty())
            continue;
        const CDB_ATOM_ITERM *clk = clocks.front();

        // The edge comes from the node of a clock input of the register's own atom.
        TDB_EDGE *edge = get_keeper_clock_edge(keeper, d.tdb, &hipi);
        ASSERT_NE(edge, nullptr);
        const TDB_NODE *clock_node = edge->get_src_node();
        EXPECT_EQ(clock_node->get_iterm()->get_atom(), atom);
        EXPECT_TRUE(std::find(clocks.begin(), clocks.end(), clock_node->get_iterm()) != clocks.end());
        // Source and polarity as the atom netlist has them.
        EXPECT_EQ(get_keeper_clock_oterm(keeper, &hipi), clk->get_source());
        EXPECT_EQ(get_clock_source_oterm(clock_node, &hipi), clk->get_source());
        const int polarity = rtm_is_clock_path_inverted(edge, d.tdb, &hipi, true);
        EXPECT_EQ(polarity, clk->is_inverted() ? RTM_CLOCK_INVERTED : RTM_CLOCK_NOT_INVERTED);
        (clk->is_inverted() ? falling : rising) += 1;

        // The leaf is the last routing element of the input's route in the routing database.
        const TDB_RE_HOP_ID leaf = rtm_get_keeper_clock_leaf_hop(d.tdb, keeper, &hipi);
        EXPECT_EQ(leaf, rtm_get_clock_node_leaf_hop(d.tdb, clock_node));
        const std::vector<DEV_GLOBAL_ID> route = route_gids(*d.routing(), clk);
        ASSERT_FALSE(route.empty());
        ASSERT_GE(leaf, 0);
        EXPECT_EQ(hops.get_gid(leaf), route.front());
        if (clk->is_global()) {
            // Global clocks end at a block's clock multiplexer below a row-clock tap-off.
            EXPECT_EQ(d.die()->get_element_enum(route.front()), rtm_sclkmux_re_enum());
            EXPECT_EQ(rtm_find_rowclk_tapoff_gid(leaf, hops, d.die(), clk_blk.get()),
                      first_of_kind(route, d.die(), DEV_ELEMENT_ROWCLK_TAPOFF));
            EXPECT_NE(first_of_kind(route, d.die(), DEV_ELEMENT_GCLK), DEV_ILLEGAL_GLOBAL_ID);
        } else {
            EXPECT_TRUE(atom->is_mac()) << "only the DSP clock is routed like data";
            EXPECT_EQ(first_of_kind(route, d.die(), DEV_ELEMENT_GCLK), DEV_ILLEGAL_GLOBAL_ID);
        }

        // The delay back to the source: the interconnect into the clock input plus the clock edge.
        const TDB_EDGE *ic = d.tdb->get_ic_edge_to_iterm(clk);
        ASSERT_NE(ic, nullptr);
        const int32_t path_delay = rtm_get_clock_path_delay(edge, TDB_MAX, nullptr, &hipi);
        EXPECT_EQ(path_delay, worse_max_delay(ic) + worse_max_delay(edge));
        // The timing analysis' latest (rising) clock arrival at a rising-edge register runs over the
        // same two edges, behind the pad's own arc in front of the source term.
        std::vector<int> clock_ids;
        tdc_get_clock_util()->get_clocks_of_node(keeper, clock_ids);
        ASSERT_EQ(clock_ids.size(), 1u);
        const TDB_NODE *source_node = d.tdb->get_tdb_node_from_oterm(clk->get_source());
        const TDB_EDGE *pad_arc = *source_node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL);
        ASSERT_NE(pad_arc, nullptr);
        if (!clk->is_inverted()) {
            EXPECT_EQ(pad_arc->get_delay(TDB_MAX, TDB_RISE) + ic->get_delay(TDB_MAX, TDB_RISE) +
                          edge->get_delay(TDB_MAX, TDB_RISE),
                      tdc_get_clock_util()->get_max_clock_delay(keeper, clock_ids.front()));
        }

        // Both views answer the same edge.
        EXPECT_EQ(rtm_get_keeper_clock_edge_rnl(RNL_NODE::of(keeper), *d.host.view, &hipi).tdb(), edge);
        RNL_EDGE mirrored = rtm_get_keeper_clock_edge_rnl(rtm_view.get_rnl_node_of_tdb_node(keeper), rtm_view, &hipi);
        ASSERT_TRUE(mirrored.is_rtm() && !mirrored.is_null());
        EXPECT_EQ(rtm_view.get_tdb_edge(mirrored), edge);
    }
}

// A hand-made timing netlist over the atoms of a small design: the LUT k buffers clock c of the
// register q.
struct HAND {
    BLIF_READ_RESULT read;
    std::unique_ptr<TDB_NETLIST> nl = std::make_unique<TDB_NETLIST>();
    CDB_ATOM_NODE *pad = nullptr, *lut = nullptr, *ff = nullptr;

    HAND()
    {
        BLIF_READ_OPTIONS options;
        options.keep_buffers = true; // the clock through a LUT of its own
        read = blif_read_string(".model h\n.inputs c c2 d\n.outputs q\n.names c k\n1 1\n.latch d q re k 0\n.end\n",
                                "h.blif", options);
        EXPECT_TRUE(read.ok()) << read.error;
        for (CDB_ATOM_NODE *a : read.netlist->nodes(CDB_TRAVERSE_HIER)) {
            if (a->is_lcell_comb())
                lut = a;
            else if (a->is_ff())
                ff = a;
            else if (a->is_input() && a->get_string_hpath() == "c")
                pad = a;
        }
        EXPECT_TRUE(pad && lut && ff);
        nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
    }
    TDB_NETLIST_CELL *cell_of(CDB_ATOM_NODE *a)
    {
        TDB_NETLIST_CELL *c = nl->get_cell_from_atom_id(a->get_id());
        return c ? c : nl->create_cell(a, a->get_id(), a->get_string_hpath());
    }
    // The node of an atom's output term, in the atom's cell.
    TDB_NODE *out_node(CDB_ATOM_NODE *a)
    {
        CDB_ATOM_OTERM *t = a->get_preferred_oterm();
        TDB_NODE *n = nl->create_node(a->get_string_hpath() + "~out", 0, TDB_STA_TYPE_OUTPUT_TERM, a, a->get_id(),
                                      nullptr, t);
        nl->add_node_to_cell(cell_of(a), n, 1);
        return n;
    }
    TDB_NODE *plain(const std::string &name) { return nl->create_node(name, 0, TDB_STA_TYPE_INPUT_TERM); }
    TDB_NODE *clock_input() { return nl->create_node("q~clk", 0, TDB_STA_TYPE_INPUT_TERM, ff, ff->get_id(), ff->get_input_term_by_type(DB_IPORT_CLK)); }
    TDB_NODE *keeper() { return nl->create_node("q~reg", TDB_NODE_FLAG_REGISTER, TDB_STA_TYPE_KEEPER, ff, ff->get_id()); }
    TDB_EDGE *edge(TDB_NODE *a, TDB_NODE *b, bool inverting, uint32_t kind = TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB,
                   int32_t delay = 10)
    {
        TDB_EDGE *e = nl->create_edge_internal(a, b, kind);
        e->set_unateness(inverting ? CDB_UNATENESS_NEGATIVE : CDB_UNATENESS_POSITIVE);
        e->set_4_delays(delay, delay, delay, delay);
        return e;
    }
};

} // namespace

TEST(ClockPaths, EveryRegisterOfFittedDesignsAgainstAtomsAndRouting)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        CM_DESIGN d;
        d.build(family);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        int rising = 0, falling = 0;
        check_every_keeper(d, rising, falling);
        EXPECT_EQ(rising, 5); // q1 q2 q5, the LUT RAM and the DSP block
        EXPECT_EQ(falling, 2); // q3 q4
    }
}

// Polarity over chains of edges: an even number of inversions cancels; an inversion on the last edge
// inside the source LUT's own cell, at a buried node without routing element, does not count.
TEST(ClockPaths, PolarityRules)
{
    struct CASE {
        const char *name;
        bool e1, e2, eclk;     // inversions of source->a, a->clk input, clk input->register
        int buried;            // a is 0 a plain node, 1 buried in the LUT's cell, 2 the same with a gid
        bool source_is_pad;    // the chain starts at the pad instead of the LUT
        int expected;
    };
    const CASE cases[] = {
        {"none", false, false, false, 0, false, RTM_CLOCK_NOT_INVERTED},
        {"falling register", false, false, true, 0, false, RTM_CLOCK_INVERTED},
        {"two inversions", false, true, true, 0, false, RTM_CLOCK_NOT_INVERTED},
        {"three inversions", true, true, true, 0, false, RTM_CLOCK_INVERTED},
        {"inversion at the source", true, false, false, 0, false, RTM_CLOCK_INVERTED},
        {"inside the LUT's own cell", true, false, false, 1, false, RTM_CLOCK_NOT_INVERTED},
        {"inside the cell and inverted register", true, false, true, 1, false, RTM_CLOCK_INVERTED},
        {"buried node with a routing element", true, false, false, 2, false, RTM_CLOCK_INVERTED},
        {"the pad is no register or LUT", true, false, false, 0, true, RTM_CLOCK_INVERTED},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        HAND h;
        TDB_NODE *src = h.out_node(c.source_is_pad ? h.pad : h.lut);
        TDB_NODE *a = c.buried ? h.nl->create_buried_node(TDB_BURIED_COMB, h.lut, h.lut->get_id(),
                                                          h.lut->get_string_hpath(), "inv")
                               : h.plain("a");
        if (c.buried == 2)
            h.nl->register_node_with_re_gid(a, 0x80000010u);
        TDB_NODE *clk = h.clock_input();
        TDB_NODE *reg = h.keeper();
        h.edge(src, a, c.e1);
        h.edge(a, clk, c.e2);
        TDB_EDGE *clk_edge = h.edge(clk, reg, c.eclk, TDB_EDGE_FANIN_TYPE_CLOCK);
        EXPECT_EQ(rtm_is_clock_path_inverted(clk_edge, h.nl.get(), nullptr, true), c.expected);
        EXPECT_EQ(get_keeper_clock_oterm(reg, nullptr), src->get_oterm());
        EXPECT_EQ(rtm_get_clock_path_delay(clk_edge, TDB_MAX, nullptr, nullptr), 30);
        EXPECT_EQ(rtm_get_clock_node_leaf_hop(h.nl.get(), clk), TDB_ILLEGAL_ID);
    }
}

// A node with two fan-ins on the path: no source, unknown polarity (reported as a soft check or as a
// debug line that stops after ten), and the delay walk is an internal error.
TEST(ClockPaths, UnfollowablePath)
{
    HAND h;
    TDB_NODE *src = h.out_node(h.lut);
    TDB_NODE *other = h.out_node(h.pad);
    TDB_NODE *a = h.plain("a");
    TDB_NODE *clk = h.clock_input();
    TDB_NODE *reg = h.keeper();
    h.edge(src, a, false);
    h.edge(other, a, false);
    h.edge(a, clk, false);
    TDB_EDGE *clk_edge = h.edge(clk, reg, false, TDB_EDGE_FANIN_TYPE_CLOCK);

    EXPECT_EQ(get_clock_source_oterm(clk, nullptr), nullptr);
    EXPECT_EQ(get_single_clock_fanin_edge(a, nullptr), nullptr);
    EXPECT_EQ(get_keeper_clock_oterm(reg, nullptr), nullptr);
    const std::string text = "tdb node " + std::to_string(a->get_id()) + " (a)has 2 fanins start_node " +
                             std::to_string(reg->get_id()) + " (q~reg)";
    auto reported = capture_debug([&] { EXPECT_EQ(rtm_is_clock_path_inverted(clk_edge, h.nl.get(), nullptr, true), 2); });
    EXPECT_EQ(count_containing(reported, "Internal Warning: Sub-system: RTM"), 1);
    EXPECT_EQ(count_containing(reported, text), 1);
    auto quiet = capture_debug([&] {
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(rtm_is_clock_path_inverted(clk_edge, h.nl.get(), nullptr, false), 2);
    });
    EXPECT_EQ(count_containing(quiet, "ERROR: " + text), 10);
    EXPECT_EQ(count_containing(quiet, "WARNING: message limit (10) reached for"), 1);
    EXPECT_EQ(count_containing(quiet, "Internal Warning"), 0);
    expect_internal_error([&] { rtm_get_clock_path_delay(clk_edge, TDB_MAX, nullptr, nullptr); },
                          "tdb node " + std::to_string(a->get_id()) + " has 2 fanins");
}

// Registers with several clock edges: one clock source is accepted (the first edge is the answer),
// two are an internal error naming both; no clock edge at all is an internal error too.
TEST(ClockPaths, KeeperClockEdgeRules)
{
    HAND h;
    TDB_NODE *src = h.out_node(h.lut);
    TDB_NODE *clk = h.clock_input();
    TDB_NODE *clk2 = h.plain("clk2");
    TDB_NODE *reg = h.keeper();
    h.edge(src, clk, false);
    h.edge(src, clk2, false);
    TDB_EDGE *first = h.edge(clk, reg, false, TDB_EDGE_FANIN_TYPE_CLOCK);
    TDB_EDGE *second = h.edge(clk2, reg, false, TDB_EDGE_FANIN_TYPE_CLOCK);
    TDB_EDGE *answer = get_keeper_clock_edge(reg, h.nl.get(), nullptr);
    EXPECT_EQ(answer, *reg->begin_clock_edges());
    EXPECT_TRUE(answer == first || answer == second);

    TDB_NODE *lonely = h.keeper();
    expect_internal_error([&] { get_keeper_clock_edge(lonely, h.nl.get(), nullptr); },
                          "keeper->deprecated_clock_edges_size(tdb_netlist) != 0");
    expect_internal_error([&] { get_keeper_clock_edge(nullptr, h.nl.get(), nullptr); }, "keeper != NULL");

    TDB_NODE *pad_out = h.out_node(h.pad);
    TDB_NODE *clk3 = h.plain("clk3");
    h.edge(pad_out, clk3, false);
    h.edge(clk3, reg, false, TDB_EDGE_FANIN_TYPE_CLOCK);
    expect_internal_error([&] { get_keeper_clock_edge(reg, h.nl.get(), nullptr); },
                          "Found two different clocks driving q~reg: ");
}

// The clock input of a register at a LAB carry slot may have several fan-ins; the walk takes the first.
TEST(ClockPaths, CarrySlotClockInputPassesSeveralFanins)
{
    CM_DESIGN d; // for the current device
    d.import_text(vexel_test::s_two_clocks).fit();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    HIPI::UTIL hipi;
    std::vector<int> z = hipi.get_lab_hipi_z_coords(HIPI::LAB_HIPI_TYPE::CARRY_CHAIN);
    ASSERT_EQ(z.size(), 1u);
    const CDB_ATOM_NODE *placed = nullptr;
    for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff())
            placed = a;
    ASSERT_NE(placed, nullptr);
    DEV_GLOBAL_ID carry = d.die()->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, placed->get_x(), placed->get_y(), z[0]);
    ASSERT_NE(carry, DEV_ILLEGAL_GLOBAL_ID);
    ASSERT_EQ(hipi.get_lab_hipi_type(carry), HIPI::LAB_HIPI_TYPE::CARRY_CHAIN);

    HAND h;
    TDB_NODE *src = h.out_node(h.lut);
    TDB_NODE *other = h.out_node(h.pad);
    TDB_NODE *clk = h.clock_input();
    TDB_NODE *reg = h.keeper();
    h.edge(other, clk, false);
    h.edge(src, clk, false); // newest first: the first fan-in
    h.edge(clk, reg, false, TDB_EDGE_FANIN_TYPE_CLOCK);
    EXPECT_EQ(get_clock_source_oterm(clk, &hipi), nullptr); // not at a carry slot yet
    h.ff->set_location(DEV_ELEMENT_LAB_FF, static_cast<int32_t>(carry));
    EXPECT_EQ(get_clock_source_oterm(clk, &hipi), src->get_oterm());
    EXPECT_EQ(get_single_clock_fanin_edge(clk, &hipi)->get_src_node(), src);
    EXPECT_EQ(get_clock_source_oterm(clk, nullptr), nullptr);
}

// With the multiple-clock-edge setting off a register needs exactly one clock edge.
TEST(ClockPaths, MultipleClockEdgeSettingOff)
{
    if (!vexel_test::in_fresh_process()) // read once per process
        return;
    cfg_set_value("workaround_case_339560", "off");
    HAND h;
    TDB_NODE *src = h.out_node(h.lut);
    TDB_NODE *clk = h.clock_input();
    TDB_NODE *clk2 = h.plain("clk2");
    TDB_NODE *reg = h.keeper();
    h.edge(src, clk, false);
    h.edge(src, clk2, false);
    TDB_EDGE *only = h.edge(clk, reg, false, TDB_EDGE_FANIN_TYPE_CLOCK);
    EXPECT_EQ(get_keeper_clock_edge(reg, h.nl.get(), nullptr), only);
    h.edge(clk2, reg, false, TDB_EDGE_FANIN_TYPE_CLOCK);
    expect_internal_error([&] { get_keeper_clock_edge(reg, h.nl.get(), nullptr); },
                          "keeper->deprecated_clock_edges_size(tdb_netlist) == 1");
}

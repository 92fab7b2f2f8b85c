// Placement and routing on synthetic devices: legality of placements, soundness of route trees.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/flow/place/place.h"
#include "host/flow/place/place_atoms.h"
#include "host/flow/place/place_criticality.h"
#include "host/flow/route/route.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/put/put_processor_manager.h"

namespace {

// A register clock from its block clock mux up to the clock pad's block output.
const std::vector<DEV_ELEMENT_ENUM> s_clock_path = {DEV_ELEMENT_SCLKMUX_RE,        DEV_ELEMENT_ROWCLK_TAPOFF,
                                                     DEV_ELEMENT_ROWCLK,            DEV_ELEMENT_SCLK_TO_ROWCLK_BUF,
                                                     DEV_ELEMENT_SPINE_TAP,         DEV_ELEMENT_GCLK,
                                                     DEV_ELEMENT_WIRE_MUX};

// A random sequential netlist: pads in, LUTs over earlier signals, flip-flops on LUT outputs,
// pads out, `clocks` clock pads (flip-flop i on clock i % clocks).
FIT_NETLIST random_netlist(int luts, int ffs, int ins, int outs, int clocks, unsigned seed)
{
    std::mt19937 rng(seed);
    FIT_NETLIST nl;
    std::vector<int> signals; // nets usable as data
    std::vector<int> clock_nets;
    for (int c = 0; c < clocks; ++c) {
        int cell = nl.add_cell(FIT_IO_IN, 0, 1, 0, "clk" + std::to_string(c));
        clock_nets.push_back(nl.add_net(cell, 0, "clk" + std::to_string(c)));
    }
    for (int i = 0; i < ins; ++i) {
        int cell = nl.add_cell(FIT_IO_IN, 0, 1, 0, "in" + std::to_string(i));
        signals.push_back(nl.add_net(cell, 0, "in" + std::to_string(i)));
    }
    std::vector<int> ff_cells;
    for (int f = 0; f < ffs; ++f) {
        int cell = nl.add_cell(FIT_FF, 2, 1, 0, "ff" + std::to_string(f));
        ff_cells.push_back(cell);
        signals.push_back(nl.add_net(cell, 0, "q" + std::to_string(f)));
        nl.add_sink(clock_nets[f % clocks], cell, FIT_FF_CLOCK_INPUT);
    }
    std::vector<int> lut_nets;
    for (int l = 0; l < luts; ++l) {
        int k = 2 + static_cast<int>(rng() % 5);
        int cell = nl.add_cell(FIT_LUT, k, 1, 0, "lut" + std::to_string(l));
        for (int i = 0; i < k; ++i) {
            // Mostly recent signals: a local structure, as real designs have.
            size_t back = std::min<size_t>(signals.size(), 12);
            int net = signals[signals.size() - 1 - rng() % back];
            if (rng() % 4 == 0)
                net = signals[rng() % signals.size()];
            nl.add_sink(net, cell, i);
        }
        int out = nl.add_net(cell, 0, "n" + std::to_string(l));
        signals.push_back(out);
        lut_nets.push_back(out);
    }
    for (int f = 0; f < ffs; ++f)
        nl.add_sink(lut_nets[(f * 7) % lut_nets.size()], ff_cells[f], FIT_FF_DATA_INPUT);
    for (int o = 0; o < outs; ++o) {
        int cell = nl.add_cell(FIT_IO_OUT, 1, 0, 0, "out" + std::to_string(o));
        nl.add_sink(lut_nets[lut_nets.size() - 1 - o % lut_nets.size()], cell, 0);
    }
    std::string error;
    EXPECT_TRUE(nl.finish(error)) << error;
    return nl;
}

DEV_DEVICE *device_for(const FIT_NETLIST &nl, int family)
{
    DEV_DESIGN_NEEDS needs;
    needs.luts = nl.num_cells(FIT_LUT);
    needs.ffs = nl.num_cells(FIT_FF);
    needs.ios = nl.num_cells(FIT_IO_IN) + nl.num_cells(FIT_IO_OUT);
    return DMGR_UTILITY::create_current_device(dev_shape_for_design(family, needs, false));
}

} // namespace

TEST(FlowFit, NetlistChecksPins)
{
    FIT_NETLIST nl;
    int a = nl.add_cell(FIT_IO_IN, 0, 1, 0, "a");
    int l = nl.add_cell(FIT_LUT, 7, 1, 0, "wide");
    int n = nl.add_net(a, 0, "a");
    nl.add_sink(n, l, 0);
    std::string error;
    EXPECT_FALSE(nl.finish(error));
    EXPECT_NE(error.find("wide"), std::string::npos);

    FIT_NETLIST twice;
    int b = twice.add_cell(FIT_IO_IN, 0, 1, 0, "b");
    int c = twice.add_cell(FIT_IO_IN, 0, 1, 0, "c");
    int f = twice.add_cell(FIT_FF, 2, 1, 0, "f");
    twice.add_sink(twice.add_net(b, 0, "b"), f, 0);
    twice.add_sink(twice.add_net(c, 0, "c"), f, 0);
    EXPECT_FALSE(twice.finish(error));
    EXPECT_NE(error.find("two nets"), std::string::npos);
}

TEST(FlowFit, PlacesAndRoutesOnBothFamilies)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        FIT_NETLIST nl = random_netlist(400, 150, 12, 8, 1, 7);
        DEV_DEVICE *dev = device_for(nl, family);
        FIT_PLACEMENT pl;
        std::string error;
        ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, pl, error)) << error;
        EXPECT_EQ(fit_check_placement(nl, *dev, pl), "");
        // Improvement passes shorten the wires of the serpentine start.
        FIT_PLACEMENT start;
        ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{0}, start, error)) << error;
        EXPECT_LT(pl.hpwl, start.hpwl);
        FIT_ROUTING rt;
        ASSERT_TRUE(fit_route(nl, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error)) << error;
        EXPECT_EQ(fit_check_routing(nl, pl, *dev, rt), "");
        EXPECT_GT(rt.hipi_elements_used, 0);
        EXPECT_GE(rt.longest_sink_path, 3);
        // Clock sinks arrive over the clock network.
        const FIT_NET_ROUTE &clk = rt.nets[0];
        ASSERT_TRUE(nl.nets()[0].is_clock);
        for (int s : clk.sink_node)
            EXPECT_EQ(fit_route_path_kinds(clk, s, *dev), s_clock_path);
    }
}

// A clock driven by a flip-flop (a divided clock) enters the clock network at a LAB line of a clock
// region's entry block and reaches its registers over the device clock lines; a PLL's output
// clock from the PLL's I/O block, whose pads no pad takes.
TEST(FlowFit, ClocksFromAFlipFlopAndAPllTakeTheClockNetwork)
{
    for (const bool pll : {false, true}) {
        SCOPED_TRACE(pll ? "PLL" : "divider");
        FIT_NETLIST nl;
        const int clk = nl.add_net(nl.add_cell(FIT_IO_IN, 0, 1, 0, "clk"), 0, "clk");
        const int a = nl.add_net(nl.add_cell(FIT_IO_IN, 0, 1, 0, "a"), 0, "a");
        const int src = nl.add_cell(pll ? FIT_PLL : FIT_FF, pll ? 1 : 2, 1, 0, "src");
        const int slow = nl.add_cell(FIT_FF, 2, 1, 0, "slow");
        const int out = nl.add_cell(FIT_IO_OUT, 1, 0, 0, "y");
        nl.add_sink(clk, src, pll ? 0 : FIT_FF_CLOCK_INPUT);
        if (!pll)
            nl.add_sink(a, src, FIT_FF_DATA_INPUT);
        const int gen = nl.add_net(src, 0, "gen");
        nl.add_sink(gen, slow, FIT_FF_CLOCK_INPUT);
        nl.add_sink(a, slow, FIT_FF_DATA_INPUT);
        nl.add_sink(nl.add_net(slow, 0, "q"), out, 0);
        std::string error;
        ASSERT_TRUE(nl.finish(error)) << error;
        DEV_DEVICE *dev = device_for(nl, DEV_FAMILY_FM);
        FIT_PLACEMENT pl;
        ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, pl, error)) << error;
        EXPECT_EQ(fit_check_placement(nl, *dev, pl), "");
        if (pll) { // an I/O block of its own
            for (int c : {0, 1, out})
                EXPECT_FALSE(pl.cells[c].x == pl.cells[src].x && pl.cells[c].y == pl.cells[src].y);
        }
        FIT_ROUTING rt;
        ASSERT_TRUE(fit_route(nl, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error)) << error;
        EXPECT_EQ(fit_check_routing(nl, pl, *dev, rt), "");
        ASSERT_TRUE(nl.nets()[gen].is_clock);
        const std::vector<DEV_ELEMENT_ENUM> kinds = fit_route_path_kinds(rt.nets[gen], rt.nets[gen].sink_node[0], *dev);
        if (pll) {
            EXPECT_EQ(kinds, s_clock_path);
        } else {
            // The clock network's path, then the LAB line of the entry block and data wires back
            // to the flip-flop's output.
            ASSERT_GT(kinds.size(), s_clock_path.size());
            EXPECT_TRUE(std::equal(s_clock_path.begin(), s_clock_path.end() - 1, kinds.begin()));
            EXPECT_EQ(kinds[s_clock_path.size() - 1], DEV_ELEMENT_LIM);
            EXPECT_EQ(kinds.back(), DEV_ELEMENT_WIRE_MUX);
        }
    }
}

TEST(FlowFit, DeterministicAndClockLimitsPerLab)
{
    FIT_NETLIST nl = random_netlist(200, 120, 8, 4, 3, 11);
    DEV_DEVICE *dev = device_for(nl, DEV_FAMILY_FM);
    FIT_PLACEMENT a, b;
    FIT_ROUTING ra, rb;
    std::string error;
    ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, a, error)) << error;
    ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, b, error)) << error;
    EXPECT_EQ(fit_check_placement(nl, *dev, a), ""); // at most two clocks per LAB, one per mux
    ASSERT_TRUE(fit_route(nl, a, *dev, FIT_ROUTE_OPTIONS{}, ra, error)) << error;
    ASSERT_TRUE(fit_route(nl, b, *dev, FIT_ROUTE_OPTIONS{}, rb, error)) << error;
    EXPECT_EQ(fit_check_routing(nl, a, *dev, ra), "");
    for (size_t c = 0; c < nl.cells().size(); ++c)
        ASSERT_EQ(a.cells[c].site, b.cells[c].site);
    for (size_t n = 0; n < nl.nets().size(); ++n) {
        ASSERT_EQ(ra.nets[n].nodes.size(), rb.nets[n].nodes.size());
        for (size_t i = 0; i < ra.nets[n].nodes.size(); ++i)
            ASSERT_EQ(ra.nets[n].nodes[i].gid, rb.nets[n].nodes[i].gid);
    }
}

TEST(FlowFit, PlacementIsTheSameOnAnyNumberOfThreads)
{
    // Large enough for the improving pass to take the logic modules in several segments and
    // evaluate them side by side; three clocks (LABs refuse modules for their clocks) and
    // connections across the netlist (a fifth of the inputs), so that commits change what other
    // evaluations of the same batch read and those are evaluated again. The placements on 1, 2
    // and 4 threads must be equal, with and without connection weights, and (the placer's debug
    // check at level 2) every evaluation a batch kept must choose the move a fresh evaluation at
    // its commit chooses: what a commit changes marks every evaluation that read it.
    FIT_NETLIST nl = random_netlist(8000, 3000, 40, 20, 3, 5);
    DEV_DEVICE *dev = device_for(nl, DEV_FAMILY_FM);
    FIT_CRITICALITY crit;
    crit.net_crit.resize(nl.nets().size());
    for (size_t n = 0; n < nl.nets().size(); ++n)
        crit.net_crit[n] = static_cast<float>((n * 37) % 101) / 100.0f;
    for (const FIT_CRITICALITY *weights : {static_cast<const FIT_CRITICALITY *>(nullptr), static_cast<const FIT_CRITICALITY *>(&crit)}) {
        FIT_PLACE_OPTIONS options;
        options.criticality = weights;
        auto place = [&](int threads, FIT_PLACEMENT &pl) {
            PUT_SCOPED_PARALLEL_CLAIM claim(false, threads);
            std::string error;
            ASSERT_TRUE(fit_place(nl, *dev, options, pl, error)) << error;
            EXPECT_EQ(fit_check_placement(nl, *dev, pl), "");
        };
        msg_set_debug_level("place", 2);
        msg_set_debug_capture(true);
        FIT_PLACEMENT one, two, four;
        place(1, one);
        place(2, two);
        place(4, four);
        const std::vector<MSG_DEBUG_LINE> lines = msg_get_debug_lines();
        msg_set_debug_capture(false);
        msg_set_debug_level("place", 0);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        for (size_t c = 0; c < nl.cells().size(); ++c) {
            ASSERT_EQ(two.cells[c].site, one.cells[c].site) << nl.cells()[c].name;
            ASSERT_EQ(four.cells[c].site, one.cells[c].site) << nl.cells()[c].name;
            ASSERT_EQ(four.cells[c].clock_mux, one.cells[c].clock_mux) << nl.cells()[c].name;
        }
        EXPECT_EQ(four.hpwl, one.hpwl);
        size_t serial = 0, parallel = 0, segments = 0;
        long long moved = 0, again = 0, checked = 0, differ = 0;
        for (const MSG_DEBUG_LINE &l : lines) {
            size_t units, segs;
            long long m, a;
            if (std::sscanf(l.text.c_str(), "%lld kept evaluations checked against a fresh one, %lld differ", &m, &a) == 2) {
                checked += m;
                differ += a;
                continue;
            }
            if (std::sscanf(l.text.c_str(), "%zu logic modules in %zu segments, %lld moved, %lld evaluated again", &units, &segs,
                            &m, &a) != 4)
                continue;
            segments = segs;
            if (l.text.find("one thread") != std::string::npos) {
                ++serial;
            } else {
                ++parallel;
                moved += m;
                again += a;
            }
        }
        EXPECT_EQ(serial, 4u) << "four passes on one thread";
        EXPECT_EQ(parallel, 8u) << "four passes each on two and four threads";
        EXPECT_GT(segments, 4u);
        EXPECT_GT(moved, 0);
        EXPECT_GT(again, 0) << "no evaluation was out of date: the check of stale evaluations went untried";
        EXPECT_GT(checked, 0);
        EXPECT_EQ(differ, 0) << "a commit changed what a kept evaluation read, unmarked";
    }
}

TEST(FlowFit, CheckerCatchesBrokenTrees)
{
    FIT_NETLIST nl = random_netlist(40, 10, 4, 2, 1, 3);
    DEV_DEVICE *dev = device_for(nl, DEV_FAMILY_ND);
    FIT_PLACEMENT pl;
    FIT_ROUTING rt;
    std::string error;
    ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, pl, error)) << error;
    ASSERT_TRUE(fit_route(nl, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error)) << error;
    ASSERT_EQ(fit_check_routing(nl, pl, *dev, rt), "");
    int victim = 5; // a data net with a few elements
    while (rt.nets[victim].nodes.size() < 3)
        ++victim;
    FIT_ROUTING broken = rt;
    broken.nets[victim].nodes[2].parent = 2;
    EXPECT_NE(fit_check_routing(nl, pl, *dev, broken), "");
    broken = rt;
    broken.nets[victim].nodes.push_back(broken.nets[victim].nodes[1]); // an element twice
    EXPECT_NE(fit_check_routing(nl, pl, *dev, broken).find("twice"), std::string::npos);
    broken = rt;
    broken.nets[victim + 1].nodes.push_back({broken.nets[victim].nodes[1].gid, 0});
    EXPECT_NE(fit_check_routing(nl, pl, *dev, broken), "");
    FIT_PLACEMENT moved = pl;
    std::swap(moved.cells[nl.nets()[victim].driver_cell].site, moved.cells[nl.nets()[victim].sinks[0].cell].site);
    EXPECT_NE(fit_check_placement(nl, *dev, moved), "");
}

TEST(FlowFit, RamAndDspBlocksGoToTheirColumns)
{
    FIT_NETLIST nl;
    int clk_pad = nl.add_cell(FIT_IO_IN, 0, 1, 0, "clk");
    int clk = nl.add_net(clk_pad, 0, "clk");
    std::vector<int> ins;
    for (int i = 0; i < 4; ++i)
        ins.push_back(nl.add_net(nl.add_cell(FIT_IO_IN, 0, 1, 0, "in"), 0, "in" + std::to_string(i)));
    int ram = nl.add_cell(FIT_RAM, FIT_RAM_CLOCK_INPUT + 1, 8, 0, "ram");
    int dsp = nl.add_cell(FIT_DSP, 8, 4, 0, "dsp");
    for (int i = 0; i < 4; ++i) {
        nl.add_sink(ins[i], ram, i);
        nl.add_sink(ins[i], dsp, i);
    }
    nl.add_sink(clk, ram, FIT_RAM_CLOCK_INPUT);
    int q = nl.add_net(ram, 3, "ram_q3");
    nl.add_sink(q, dsp, 5);
    int prod = nl.add_net(dsp, 1, "dsp_p1");
    int lut = nl.add_cell(FIT_LUT, 2, 1, 0, "lut");
    nl.add_sink(prod, lut, 0);
    nl.add_sink(q, lut, 1);
    int ff = nl.add_cell(FIT_FF, 2, 1, 0, "ff");
    nl.add_sink(nl.add_net(lut, 0, "l"), ff, FIT_FF_DATA_INPUT);
    nl.add_sink(clk, ff, FIT_FF_CLOCK_INPUT);
    int out = nl.add_cell(FIT_IO_OUT, 1, 0, 0, "out");
    nl.add_sink(nl.add_net(ff, 0, "q"), out, 0);
    std::string error;
    ASSERT_TRUE(nl.finish(error)) << error;
    DEV_DESIGN_NEEDS needs{1, 1, 1, 1, 7};
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        DEV_DEVICE *dev = DMGR_UTILITY::create_current_device(dev_shape_for_design(family, needs, false));
        FIT_PLACEMENT pl;
        FIT_ROUTING rt;
        ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, pl, error)) << error;
        EXPECT_EQ(fit_check_placement(nl, *dev, pl), "");
        const DYGR_PLACE_INFO *place = dev->get_die_info()->get_place_info();
        EXPECT_EQ(place->get_place_element(pl.cells[ram].site)->kind, DEV_ELEMENT_RAM_BLOCK);
        EXPECT_EQ(place->get_place_element(pl.cells[dsp].site)->kind, DEV_ELEMENT_DSP_BLOCK);
        ASSERT_TRUE(fit_route(nl, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error)) << error;
        EXPECT_EQ(fit_check_routing(nl, pl, *dev, rt), "");
        // The RAM's clock arrives at its block's clock mux, its data at the RAM input elements.
        const DYGR_ROUTE_INFO *g = dev->get_die_info()->get_route_info();
        EXPECT_EQ(fit_route_path_kinds(rt.nets[clk], rt.nets[clk].sink_node[0], *dev), s_clock_path);
        EXPECT_EQ(g->get_route_element(rt.nets[ins[0]].nodes[rt.nets[ins[0]].sink_node[0]].gid)->get_element_enum(),
                  DEV_ELEMENT_EAB_RE);
        EXPECT_EQ(g->get_route_element(rt.nets[ins[0]].nodes[rt.nets[ins[0]].sink_node[1]].gid)->get_element_enum(),
                  DEV_ELEMENT_MAC_RE);
    }
}

// A LUTRAM takes a LAB of its own (its first LUT position): no logic joins it there, two LUTRAMs
// take two LABs, and its write enable and synchronous clear arrive at LAB lines of its LAB while
// its other inputs arrive at the LAB's inputs and its clock at the LAB's clock mux.
TEST(FlowFit, LutramTakesALabOfItsOwn)
{
    FIT_NETLIST nl = random_netlist(80, 40, 8, 4, 1, 11);
    const int clk = [&] {
        for (size_t n = 0; n < nl.nets().size(); ++n)
            for (const FIT_SINK &s : nl.nets()[n].sinks)
                if (FIT_NETLIST::is_clock_pin(nl.cells()[s.cell], s.input))
                    return static_cast<int>(n);
        return -1;
    }();
    ASSERT_GE(clk, 0);
    std::vector<int> lut_nets;
    for (const FIT_CELL &c : nl.cells())
        if (c.kind == FIT_LUT)
            lut_nets.push_back(c.output_nets[0]);
    std::vector<int> lutrams;
    for (int k = 0; k < 2; ++k) {
        const int m = nl.add_cell(FIT_LUTRAM, FIT_RAM_CLOCK_INPUT + 1, 2, 0, "lutram" + std::to_string(k));
        lutrams.push_back(m);
        nl.add_sink(clk, m, FIT_RAM_CLOCK_INPUT);
        for (const int input : {0, 1, 2, FIT_LUTRAM_WE_INPUT, FIT_LUTRAM_SCLR_INPUT})
            nl.add_sink(lut_nets[static_cast<size_t>(k * 11 + input) % lut_nets.size()], m, input);
        nl.add_sink(nl.add_net(m, 0, "lutram_q" + std::to_string(k)), nl.add_cell(FIT_IO_OUT, 1, 0, 0, "o"), 0);
    }
    std::string error;
    ASSERT_TRUE(nl.finish(error)) << error;
    DEV_DESIGN_NEEDS needs{80, 40, 0, 0, 20};
    needs.lutrams = 2;
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        DEV_DEVICE *dev = DMGR_UTILITY::create_current_device(dev_shape_for_design(family, needs, false));
        FIT_PLACEMENT pl;
        FIT_ROUTING rt;
        ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, pl, error)) << error;
        EXPECT_EQ(fit_check_placement(nl, *dev, pl), "");
        const DYGR_PLACE_INFO *place = dev->get_die_info()->get_place_info();
        std::set<std::pair<int, int>> lutram_labs;
        for (int m : lutrams) {
            EXPECT_EQ(place->get_place_element(pl.cells[m].site)->kind, DEV_ELEMENT_LCELL);
            lutram_labs.insert({pl.cells[m].x, pl.cells[m].y});
        }
        EXPECT_EQ(lutram_labs.size(), 2u);
        for (size_t c = 0; c < nl.cells().size(); ++c)
            if (nl.cells()[c].kind == FIT_LUT || nl.cells()[c].kind == FIT_FF) {
                EXPECT_EQ(lutram_labs.count({pl.cells[c].x, pl.cells[c].y}), 0u) << nl.cells()[c].name;
            }
        ASSERT_TRUE(fit_route(nl, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error)) << error;
        EXPECT_EQ(fit_check_routing(nl, pl, *dev, rt), "");
        const DYGR_ROUTE_INFO *g = dev->get_die_info()->get_route_info();
        for (int m : lutrams)
            for (size_t n = 0; n < nl.nets().size(); ++n)
                for (size_t s = 0; s < nl.nets()[n].sinks.size(); ++s) {
                    const FIT_SINK &sink = nl.nets()[n].sinks[s];
                    if (sink.cell != m)
                        continue;
                    const DYGR_ROUTE_ELEMENT *e = g->get_route_element(rt.nets[n].nodes[rt.nets[n].sink_node[s]].gid);
                    ASSERT_NE(e, nullptr);
                    EXPECT_EQ(e->get_x(), pl.cells[m].x);
                    EXPECT_EQ(e->get_y(), pl.cells[m].y);
                    EXPECT_EQ(e->get_element_enum(), sink.input == FIT_RAM_CLOCK_INPUT ? DEV_ELEMENT_SCLKMUX_RE
                                                     : sink.input >= FIT_LUTRAM_WE_INPUT ? DEV_ELEMENT_LIM
                                                                                          : DEV_ELEMENT_LAB_RE)
                        << sink.input;
                }
        // Logic moved into a LUTRAM's LAB is refused.
        FIT_PLACEMENT shared = pl;
        for (size_t c = 0; c < nl.cells().size(); ++c)
            if (nl.cells()[c].kind == FIT_LUT) {
                FIT_CELL_LOC &loc = shared.cells[c];
                loc.x = pl.cells[lutrams[0]].x;
                loc.y = pl.cells[lutrams[0]].y;
                loc.z = DEV_POSITIONS_PER_ALM;
                loc.site = place->get_gid(DEV_ELEMENT_LCELL, loc.x, loc.y, loc.z);
                break;
            }
        EXPECT_NE(fit_check_placement(nl, *dev, shared).find("holds a LUTRAM and logic"), std::string::npos);
    }
}

TEST(FlowFit, TooManyClocksForARegionIsAClearError)
{
    FIT_NETLIST nl = random_netlist(60, 40, 4, 2, 4, 5);
    DEV_DESIGN_NEEDS needs{60, 40, 0, 0, 10};
    DEV_DEVICE_SHAPE spec = dev_shape_for_design(DEV_FAMILY_FM, needs, false);
    spec.clock_lines_per_sector = 3; // four clocks in the one region of this small device
    DEV_DEVICE *dev = DMGR_UTILITY::create_current_device(spec);
    FIT_PLACEMENT pl;
    FIT_ROUTING rt;
    std::string error;
    ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, pl, error)) << error;
    EXPECT_FALSE(fit_route(nl, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error));
    EXPECT_EQ(error, "clock region 0 needs 4 clock lines, it has 3");
}

namespace {

// Two circuits side by side in one netlist, each on its own clock: `luts` LUTs over the circuit's
// inputs and earlier LUTs, with a flip-flop on every `per_ff`-th LUT output whose output feeds
// later LUTs. Few registers and much logic, so that data nets cross clock regions that hold no
// register.
FIT_NETLIST islands_netlist(const std::vector<int> &luts, int per_ff, unsigned seed)
{
    std::mt19937 rng(seed);
    FIT_NETLIST nl;
    std::vector<std::pair<int, int>> pending_ffs; // (flip-flop cell, data net)
    for (size_t c = 0; c < luts.size(); ++c) {
        const std::string p = "c" + std::to_string(c) + "_";
        const int clk = nl.add_net(nl.add_cell(FIT_IO_IN, 0, 1, 0, p + "clk"), 0, p + "clk");
        std::vector<int> signals;
        for (int i = 0; i < 6; ++i)
            signals.push_back(nl.add_net(nl.add_cell(FIT_IO_IN, 0, 1, 0, p + "in" + std::to_string(i)), 0,
                                         p + "in" + std::to_string(i)));
        for (int l = 0; l < luts[c]; ++l) {
            const int k = 2 + static_cast<int>(rng() % 4);
            const int cell = nl.add_cell(FIT_LUT, k, 1, 0, p + "lut" + std::to_string(l));
            for (int i = 0; i < k; ++i) {
                const size_t back = std::min<size_t>(signals.size(), 16);
                nl.add_sink(signals[signals.size() - 1 - rng() % back], cell, i);
            }
            int out = nl.add_net(cell, 0, p + "n" + std::to_string(l));
            if (l % per_ff == per_ff - 1) {
                const int ff = nl.add_cell(FIT_FF, 2, 1, 0, p + "ff" + std::to_string(l));
                nl.add_sink(clk, ff, FIT_FF_CLOCK_INPUT);
                nl.add_sink(out, ff, FIT_FF_DATA_INPUT);
                out = nl.add_net(ff, 0, p + "q" + std::to_string(l));
            }
            signals.push_back(out);
        }
        const int o = nl.add_cell(FIT_IO_OUT, 1, 0, 0, p + "out");
        nl.add_sink(signals.back(), o, 0);
    }
    std::string error;
    EXPECT_TRUE(nl.finish(error)) << error;
    return nl;
}

// Per clock net: the clock regions its routing should reach, worked out apart from the router:
// those of its flip-flops, and those of every routing element of a data net on a path from or to
// one of them (forward from their outputs and backward from their data inputs, through LUTs).
std::map<int, std::set<int>> expected_clock_regions(const FIT_NETLIST &nl, const FIT_PLACEMENT &pl,
                                                    const FIT_ROUTING &rt, const DEV_DEVICE &dev)
{
    const DEV_DEVICE_SHAPE &spec = dev.get_shape();
    const DYGR_ROUTE_INFO *g = dev.get_die_info()->get_route_info();
    std::map<int, std::set<int>> regions;
    for (size_t k = 0; k < nl.nets().size(); ++k) {
        if (!nl.nets()[k].is_clock)
            continue;
        std::set<int> &r = regions[static_cast<int>(k)];
        std::set<int> domain; // data nets
        std::vector<int> forward, backward;
        for (const FIT_SINK &s : nl.nets()[k].sinks) {
            r.insert(spec.sector_of(pl.cells[s.cell].x, pl.cells[s.cell].y));
            forward.push_back(nl.cells()[s.cell].output_nets[0]);
            backward.push_back(nl.cells()[s.cell].input_nets[FIT_FF_DATA_INPUT]);
        }
        std::set<int> seen_forward, seen_backward;
        while (!forward.empty()) {
            const int n = forward.back();
            forward.pop_back();
            if (!seen_forward.insert(n).second)
                continue;
            domain.insert(n);
            for (const FIT_SINK &s : nl.nets()[n].sinks)
                if (nl.cells()[s.cell].kind == FIT_LUT)
                    forward.push_back(nl.cells()[s.cell].output_nets[0]);
        }
        while (!backward.empty()) {
            const int n = backward.back();
            backward.pop_back();
            if (!seen_backward.insert(n).second)
                continue;
            domain.insert(n);
            const FIT_CELL &d = nl.cells()[nl.nets()[n].driver_cell];
            if (d.kind == FIT_LUT)
                for (int in : d.input_nets)
                    backward.push_back(in);
        }
        for (int n : domain)
            for (const FIT_ROUTE_NODE &node : rt.nets[n].nodes) {
                const DYGR_ROUTE_ELEMENT *e = g->get_route_element(node.gid);
                r.insert(spec.sector_of(e->get_x(), e->get_y()));
            }
    }
    return regions;
}

} // namespace

// A global clock reaches the spine tap of every clock region that its registers or the data nets
// of its domain occupy, and no other: a routing register on such a net then has the clock.
TEST(FlowFit, GlobalClocksReachTheRegionsTheirDataNetsCross)
{
    // One large circuit spread over several regions and one small one.
    FIT_NETLIST nl = islands_netlist({2400, 60}, 40, 17);
    DEV_DEVICE *dev = device_for(nl, DEV_FAMILY_ND);
    ASSERT_GT(dev->get_shape().num_sectors(), 2);
    FIT_PLACEMENT pl;
    FIT_ROUTING rt;
    std::string error;
    ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, pl, error)) << error;
    ASSERT_TRUE(fit_route(nl, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error)) << error;
    EXPECT_EQ(fit_check_routing(nl, pl, *dev, rt), "");
    const DYGR_ROUTE_INFO *g = dev->get_die_info()->get_route_info();
    const DEV_DEVICE_SHAPE &spec = dev->get_shape();
    bool beyond_registers = false;
    for (const auto &[net, wanted] : expected_clock_regions(nl, pl, rt, *dev)) {
        std::set<int> reached, of_registers;
        const FIT_NET_ROUTE &r = rt.nets[net];
        for (const FIT_ROUTE_NODE &node : r.nodes) {
            const DYGR_ROUTE_ELEMENT *e = g->get_route_element(node.gid);
            if (e->get_element_enum() == DEV_ELEMENT_SPINE_TAP) {
                EXPECT_TRUE(reached.insert(spec.sector_of(e->get_x(), e->get_y())).second)
                    << nl.nets()[net].name << ": two spine taps in one region";
            }
        }
        for (const FIT_SINK &s : nl.nets()[net].sinks)
            of_registers.insert(spec.sector_of(pl.cells[s.cell].x, pl.cells[s.cell].y));
        EXPECT_EQ(reached, wanted) << nl.nets()[net].name;
        beyond_registers |= wanted.size() > of_registers.size();
    }
    EXPECT_TRUE(beyond_registers) << "no data net leaves its clock's register regions: the case shows nothing";
    // The same routes again on one thread.
    FIT_ROUTING serial;
    FIT_ROUTE_OPTIONS one;
    one.parallel = false;
    ASSERT_TRUE(fit_route(nl, pl, *dev, one, serial, error)) << error;
    for (size_t n = 0; n < nl.nets().size(); ++n) {
        ASSERT_EQ(serial.nets[n].nodes.size(), rt.nets[n].nodes.size());
        for (size_t i = 0; i < serial.nets[n].nodes.size(); ++i)
            ASSERT_EQ(serial.nets[n].nodes[i].gid, rt.nets[n].nodes[i].gid);
    }
}

// Registers on more clock enables, synchronous and asynchronous clears (each net in both
// polarities) than one LAB has lines for: the placer spreads them so that every LAB keeps to its
// lines, and every control pin reaches its register over a line of its own LAB that carries its
// signal alone.
TEST(FlowFit, ControlSignalsKeepToTheLabLines)
{
    FIT_NETLIST nl;
    auto pad = [&](const std::string &name) { return nl.add_net(nl.add_cell(FIT_IO_IN, 0, 1, 0, name), 0, name); };
    const int clk = pad("clk");
    std::vector<int> data, ctrl;
    for (int i = 0; i < 4; ++i)
        data.push_back(pad("d" + std::to_string(i)));
    for (int i = 0; i < 6; ++i)
        ctrl.push_back(pad("c" + std::to_string(i)));
    constexpr int ffs = 48;
    for (int f = 0; f < ffs; ++f) {
        const int lut = nl.add_cell(FIT_LUT, 2, 1, 0, "lut" + std::to_string(f));
        nl.add_sink(data[f % 4], lut, 0);
        nl.add_sink(data[(f + 1) % 4], lut, 1);
        const int ff = nl.add_cell(FIT_FF, FIT_FF_ACLR_INPUT + 1, 1, 0, "ff" + std::to_string(f));
        nl.add_sink(nl.add_net(lut, 0, "n" + std::to_string(f)), ff, FIT_FF_DATA_INPUT);
        nl.add_sink(clk, ff, FIT_FF_CLOCK_INPUT);
        // Six asynchronous clears (three nets, each in both polarities), three enables, and a
        // synchronous clear on every fourth register.
        nl.add_sink(ctrl[f % 3], ff, FIT_FF_ACLR_INPUT);
        nl.set_inverted_input(ff, FIT_FF_ACLR_INPUT, (f / 3) % 2 == 1);
        nl.add_sink(ctrl[3 + f % 3], ff, FIT_FF_ENA_INPUT);
        if (f % 4 == 0)
            nl.add_sink(ctrl[(f / 4) % 6], ff, FIT_FF_SCLR_INPUT);
        nl.add_sink(nl.add_net(ff, 0, "q" + std::to_string(f)), nl.add_cell(FIT_IO_OUT, 1, 0, 0, "o" + std::to_string(f)), 0);
    }
    std::string error;
    ASSERT_TRUE(nl.finish(error)) << error;
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        DEV_DEVICE *dev =
            DMGR_UTILITY::create_current_device(dev_shape_for_design(family, fit_design_needs(nl, family), false));
        FIT_PLACEMENT pl;
        ASSERT_TRUE(fit_place(nl, *dev, FIT_PLACE_OPTIONS{}, pl, error)) << error;
        EXPECT_EQ(fit_check_placement(nl, *dev, pl), "");
        // The lines each LAB uses, counted here from the cells: a signal (net and polarity) takes
        // a line per line fan-out of its registers in the LAB.
        std::map<std::tuple<int, int, int, int, bool>, int> regs; // (x, y, kind, net, inverted)
        for (size_t c = 0; c < nl.cells().size(); ++c) {
            const FIT_CELL &cell = nl.cells()[c];
            if (cell.kind != FIT_FF)
                continue;
            for (int kind = 0; kind < FIT_LINE_KINDS; ++kind) {
                const int input = fit_lab_line_input(kind);
                if (cell.input_nets[input] >= 0)
                    ++regs[{pl.cells[c].x, pl.cells[c].y, kind, cell.input_nets[input], (cell.inverted_inputs >> input) & 1}];
            }
        }
        std::map<std::tuple<int, int, int>, int> lines;
        std::set<std::pair<int, int>> labs;
        for (const auto &[key, n] : regs) {
            const auto &[x, y, kind, net, inv] = key;
            const int fanout = kind == FIT_LINE_ACLR ? ffs : family == DEV_FAMILY_ND ? 2 : 4;
            lines[{x, y, kind}] += (n + fanout - 1) / fanout;
            labs.insert({x, y});
        }
        const int limit[FIT_LINE_KINDS] = {DEV_LAB_NUM_CEN, DEV_LAB_NUM_SCLR, DEV_LAB_NUM_ACLR};
        for (const auto &[key, n] : lines)
            EXPECT_LE(n, limit[std::get<2>(key)]) << "LAB X" << std::get<0>(key) << " Y" << std::get<1>(key);
        EXPECT_GE(labs.size(), 3u); // six clears, two lines a LAB

        // Routed: every control pin at a LAB line of its own block, one signal per line.
        FIT_ROUTING rt;
        ASSERT_TRUE(fit_route(nl, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error)) << error;
        EXPECT_EQ(fit_check_routing(nl, pl, *dev, rt), "");
        const DYGR_ROUTE_INFO *g = dev->get_die_info()->get_route_info();
        std::map<DEV_GLOBAL_ID, std::pair<int, bool>> signal_of_line;
        int control_pins = 0;
        for (size_t n = 0; n < nl.nets().size(); ++n)
            for (size_t s = 0; s < nl.nets()[n].sinks.size(); ++s) {
                const FIT_SINK &sink = nl.nets()[n].sinks[s];
                const FIT_CELL &cell = nl.cells()[sink.cell];
                if (cell.kind != FIT_FF || sink.input < FIT_FF_ENA_INPUT)
                    continue;
                ++control_pins;
                const DEV_GLOBAL_ID gid = rt.nets[n].nodes[rt.nets[n].sink_node[s]].gid;
                const DYGR_ROUTE_ELEMENT *e = g->get_route_element(gid);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->get_element_enum(), DEV_ELEMENT_LIM);
                EXPECT_EQ(e->get_x(), pl.cells[sink.cell].x);
                EXPECT_EQ(e->get_y(), pl.cells[sink.cell].y);
                const std::pair<int, bool> signal{static_cast<int>(n), (cell.inverted_inputs >> sink.input) & 1};
                EXPECT_EQ(signal_of_line.try_emplace(gid, signal).first->second, signal) << cell.name;
            }
        EXPECT_EQ(control_pins, ffs * 2 + ffs / 4);
    }
}

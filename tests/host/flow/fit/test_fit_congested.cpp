// Fits of the congested synthetic designs of the scaling benchmark: register loops route on the
// device sized for them (no widened channels), no LAB is filled beyond the even fill, and the routes
// do not depend on the number of threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "bench/synth_design.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/place/place_atoms.h"
#include "host/flow/compile/fit_flow.h"
#include "host/flow/route/route.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/put/put_processor_manager.h"
#include "tests/support/fitted_design.h"

using vexel_test::FITTED_DESIGN;

namespace {

// Net n has the same tree in both routings: its elements, their parents and its sinks' nodes.
bool same_trees(const FIT_ROUTING &a, const FIT_ROUTING &b, size_t n)
{
    if (a.nets[n].nodes.size() != b.nets[n].nodes.size() || a.nets[n].sink_node != b.nets[n].sink_node)
        return false;
    for (size_t i = 0; i < a.nets[n].nodes.size(); ++i)
        if (a.nets[n].nodes[i].gid != b.nets[n].nodes[i].gid || a.nets[n].nodes[i].parent != b.nets[n].nodes[i].parent)
            return false;
    return true;
}

// Wire length per net of the placement of a synthetic pipeline of about this many nets on the
// device sized for it.
double pipeline_wire_per_net(int nets, bool global_placement)
{
    std::ostringstream blif, sdc;
    synth::write_design(blif, sdc, "pipeline", nets);
    BLIF_READ_RESULT r = blif_read_string(blif.str(), "pipeline.blif");
    EXPECT_TRUE(r.ok()) << r.error;
    FIT_ATOM_VIEW view;
    std::string error;
    EXPECT_TRUE(fit_build_from_atoms(*r.netlist, view, error)) << error;
    DEV_DEVICE *device = DMGR_UTILITY::create_current_device(
        dev_shape_for_design(DEV_FAMILY_FM, fit_design_needs(view.netlist), false));
    FIT_PLACE_OPTIONS options;
    options.global_placement_units = global_placement ? 0 : -1;
    FIT_PLACEMENT placement;
    EXPECT_TRUE(fit_place(view.netlist, *device, options, placement, error)) << error;
    EXPECT_EQ(fit_check_placement(view.netlist, *device, placement), "");
    return static_cast<double>(placement.hpwl) / static_cast<double>(view.netlist.nets().size());
}

} // namespace

TEST(FlowFitCongested, GlobalPlacementKeepsAPipelinesWiresShortAtAnySize)
{
    // The lanes and stages of a pipeline laid out in two dimensions keep its nets a block or so
    // long whatever its size, where the netlist order along the Hilbert curve stretches the nets
    // between stages as the pipeline grows (about 2.0, 2.6 and 3.3 blocks per net at 3K, 10K and
    // 30K nets against 1.3, 1.5 and 1.5).
    const double small = pipeline_wire_per_net(3000, true);
    const double large = pipeline_wire_per_net(30000, true);
    const double hilbert = pipeline_wire_per_net(30000, false);
    EXPECT_LT(large, 1.25 * small);
    EXPECT_LT(large, 0.6 * hilbert);
}

TEST(FlowFitCongested, RegisterLoopsRouteOnTheDeviceSizedForThem)
{
    // Before the even fill and the spread register outputs, loops of this size stayed congested on
    // their device for the fifty iterations (minutes of routing) and routed only on widened channels.
    std::ostringstream blif, sdc;
    synth::write_design(blif, sdc, "loops", 10000);
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        FITTED_DESIGN d;
        d.import_text(blif.str(), "loops").fit(family);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const FIT_RESULT &fit = d.fit_result;
        EXPECT_EQ(fit.reroutes, 0);
        EXPECT_LE(fit.routing.iterations, 25);

        // No LAB holds more logic modules than the average fill rounded up.
        const FIT_NETLIST &nl = fit.view.netlist;
        std::map<std::pair<int, int>, int> luts_per_lab;
        for (size_t c = 0; c < nl.cells().size(); ++c)
            if (nl.cells()[c].kind == FIT_LUT)
                ++luts_per_lab[{fit.placement.cells[c].x, fit.placement.cells[c].y}];
        const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
        ASSERT_NE(device, nullptr);
        const long long labs = device->get_shape().count_blocks(DYGR_BLOCK_LAB);
        const long long luts = nl.num_cells(FIT_LUT);
        const int cap = static_cast<int>((luts + labs - 1) / labs);
        for (const auto &[at, n] : luts_per_lab)
            ASSERT_LE(n, cap) << "LAB X" << at.first << " Y" << at.second;

        // One thread routes the same trees.
        FIT_ROUTE_OPTIONS serial;
        serial.parallel = false;
        FIT_ROUTING again;
        std::string error;
        ASSERT_TRUE(fit_route(nl, fit.placement, *device, serial, again, error)) << error;
        ASSERT_EQ(again.iterations, fit.routing.iterations);
        for (size_t n = 0; n < nl.nets().size(); ++n) {
            ASSERT_EQ(again.nets[n].nodes.size(), fit.routing.nets[n].nodes.size()) << nl.nets()[n].name;
            for (size_t i = 0; i < again.nets[n].nodes.size(); ++i)
                ASSERT_EQ(again.nets[n].nodes[i].gid, fit.routing.nets[n].nodes[i].gid) << nl.nets()[n].name;
        }
    }
}

TEST(FlowFitCongested, ARoutingStartsFromTheRoutesOfAnEarlierOne)
{
    // The fit routes a congested design again on wider channels (other gids, the same placement)
    // starting from the routes of the failed routing.
    std::ostringstream blif, sdc;
    synth::write_design(blif, sdc, "loops", 3000);
    FITTED_DESIGN d;
    d.import_text(blif.str(), "loops").fit(DEV_FAMILY_FM);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const FIT_RESULT &fit = d.fit_result;
    const FIT_NETLIST &nl = fit.view.netlist;
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    ASSERT_NE(device, nullptr);
    const FIT_PORTABLE_ROUTING start = fit_portable_routing(fit.routing, *device);
    ASSERT_EQ(start.size(), nl.nets().size());
    std::string error;
    FIT_ROUTE_OPTIONS from_start;
    from_start.start = &start;

    // On the same device every tree is whole and stays as it was: one iteration, nothing routed.
    FIT_ROUTING same;
    ASSERT_TRUE(fit_route(nl, fit.placement, *device, from_start, same, error)) << error;
    EXPECT_EQ(same.iterations, 1);
    for (size_t n = 0; n < nl.nets().size(); ++n)
        ASSERT_TRUE(same_trees(same, fit.routing, n)) << nl.nets()[n].name;

    // On wider channels the trees whose every element and edge exist carry over; the routing is
    // sound and the same on one thread.
    DEV_DEVICE_SHAPE wide = device->get_shape();
    wide.channel_percent = 150;
    DEV_DEVICE wider(wide);
    FIT_ROUTING parallel, serial;
    ASSERT_TRUE(fit_route(nl, fit.placement, wider, from_start, parallel, error)) << error;
    EXPECT_EQ(fit_check_routing(nl, fit.placement, wider, parallel), "");
    const FIT_PORTABLE_ROUTING carried = fit_portable_routing(parallel, wider);
    size_t kept = 0;
    for (size_t n = 0; n < nl.nets().size(); ++n) {
        bool equal = carried[n].size() == start[n].size();
        for (size_t i = 0; equal && i < start[n].size(); ++i)
            equal = carried[n][i].kind == start[n][i].kind && carried[n][i].x == start[n][i].x &&
                    carried[n][i].y == start[n][i].y && carried[n][i].n == start[n][i].n &&
                    carried[n][i].index == start[n][i].index && carried[n][i].parent == start[n][i].parent;
        kept += equal;
    }
    // (About a third here: the wider channels join many tracks otherwise, and congestion moves some.)
    EXPECT_GT(kept * 4, nl.nets().size()) << kept << " of " << nl.nets().size();
    EXPECT_LT(kept, nl.nets().size()) << "the wider channels connect their tracks otherwise";
    from_start.parallel = false;
    ASSERT_TRUE(fit_route(nl, fit.placement, wider, from_start, serial, error)) << error;
    ASSERT_EQ(serial.iterations, parallel.iterations);
    for (size_t n = 0; n < nl.nets().size(); ++n)
        ASSERT_TRUE(same_trees(serial, parallel, n)) << nl.nets()[n].name;
}

TEST(FlowFitCongested, RoutesAreTheSameOnAnyNumberOfThreadsAndNetsDoNotWaitInOneLine)
{
    // The placer lays nets in netlist order along a curve, so each net's region overlaps the one
    // before; the schedule must still let most nets run beside others (a net waits only for
    // earlier nets on its tiles), every net must find its route inside its region (pins sharing a
    // block included), and the routes must be those of one thread. The chains' one clock feeds
    // only clock pins and is routed beside the data nets.
    std::ostringstream blif, sdc;
    synth::write_design(blif, sdc, "chains", 10000);
    FITTED_DESIGN d;
    d.import_text(blif.str(), "chains").fit(DEV_FAMILY_FM);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const FIT_RESULT &fit = d.fit_result;
    const FIT_NETLIST &nl = fit.view.netlist;
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    ASSERT_NE(device, nullptr);
    auto expect_same = [&](const FIT_ROUTING &r, const char *what) {
        ASSERT_EQ(r.iterations, fit.routing.iterations) << what;
        for (size_t n = 0; n < nl.nets().size(); ++n)
            ASSERT_TRUE(same_trees(r, fit.routing, n)) << what << ": " << nl.nets()[n].name;
    };
    std::string error;
    FIT_ROUTE_OPTIONS serial;
    serial.parallel = false;
    FIT_ROUTING one;
    ASSERT_TRUE(fit_route(nl, fit.placement, *device, serial, one, error)) << error;
    expect_same(one, "one thread");

    msg_set_debug_level("route", 1);
    msg_set_debug_capture(true);
    FIT_ROUTING two;
    bool routed;
    {
        PUT_SCOPED_PARALLEL_CLAIM claim(false, 2);
        routed = fit_route(nl, fit.placement, *device, FIT_ROUTE_OPTIONS{}, two, error);
    }
    const std::vector<MSG_DEBUG_LINE> lines = msg_get_debug_lines();
    msg_set_debug_capture(false);
    msg_set_debug_level("route", 0);
    ASSERT_TRUE(routed) << error;
    expect_same(two, "two threads");
    size_t nets = 0, colours = 0, longest = 0, unbounded = 0;
    for (const MSG_DEBUG_LINE &l : lines) {
        size_t a, b, c;
        if (nets == 0 && std::sscanf(l.text.c_str(), "%zu nets in %zu colours, the longest chain of waits %zu", &a, &b, &c) == 3) {
            nets = a;
            colours = b;
            longest = c;
        }
        unbounded += l.text.find("without bound") != std::string::npos;
    }
    EXPECT_EQ(nets, nl.nets().size()) << "the first iteration routes every net";
    EXPECT_LT(longest * 3, nets) << colours << " colours";
    EXPECT_EQ(unbounded, 0u) << "every net routes inside its region";
}

TEST(FlowFitCongested, StalledTailRegionsGrowPastTheMargin)
{
    // A net found again on an overused element looks three blocks further, up to twelve. Only once
    // the routing has made no new low for four iterations with at most 32 nets left may those nets
    // look further, up to the device's larger side (here 50 of 40 x 50 blocks).
    struct CASE
    {
        int margin;
        size_t nets;
        int since_low;
        int expected;
    };
    const CASE cases[] = {
        {3, 1000, 0, 6},    // grows by three
        {9, 32, 4, 12},     // below the cap it grows as usual, tail or not
        {12, 1000, 10, 12}, // stalled, but too many nets left
        {12, 33, 4, 12},    // one net more than the tail
        {12, 32, 3, 12},    // not stalled long enough
        {12, 32, 4, 15},    // the stalled tail: past the cap
        {12, 1, 20, 15},
        {48, 1, 4, 50},     // up to the device's larger side
        {50, 1, 4, 50},
        {15, 100, 0, 15},   // a region grown in the tail is kept, not shrunk, once more nets are congested
    };
    for (const CASE &c : cases)
        EXPECT_EQ(fit_route_next_region_margin(c.margin, c.nets, c.since_low, 40, 50), c.expected)
            << "margin " << c.margin << ", " << c.nets << " nets, " << c.since_low << " iterations since a low";
}

// Overused elements per iteration of three routings of generated pipelines: a million nets on its
// sized device (never cleared: about 22,000 elements overused from iteration 17 on), 300,201 and
// 100,285 nets (cleared in 35 and 24 iterations). Only the first gives up, at iteration 14, where
// the stall count would have waited until iteration 29.
TEST(FlowFitCongested, RoutingGivesUpWhenHeavyCongestionFallsTooSlowly)
{
    const std::vector<size_t> million = {1127887, 1139107, 999396, 683314, 544103, 460214, 269661, 186016,
                                         124922,  88847,   63296,  45735,  35086,  28565,  25157,  23388,
                                         22308,   21894,   21892,  21988,  22616,  23063,  23545,  24271};
    const std::vector<size_t> p300k = {289582, 266658, 236788, 149433, 111739, 92108, 41475, 20732, 8389, 3044,
                                       959,    333,    174,    115,    77,     68,    52,    34,    26,   21};
    const std::vector<size_t> p100k = {84781, 68497, 58058, 33522, 23239, 17873, 5751, 1850, 401, 95, 29, 11, 8, 5, 3};
    auto first_give_up = [](const std::vector<size_t> &over) {
        for (size_t i = 1; i <= over.size(); ++i)
            if (fit_route_congestion_clears_too_slowly({over.begin(), over.begin() + static_cast<long>(i)}, 50))
                return static_cast<int>(i);
        return 0;
    };
    EXPECT_EQ(first_give_up(million), 14);
    EXPECT_EQ(first_give_up(p300k), 0);
    EXPECT_EQ(first_give_up(p100k), 0);
    // Heavy congestion that does not fall gives up at once from iteration 12; light congestion
    // (1000 elements or fewer) is left to the stall count, and so is any routing before iteration 12.
    EXPECT_TRUE(fit_route_congestion_clears_too_slowly(std::vector<size_t>(12, 5000), 50));
    EXPECT_FALSE(fit_route_congestion_clears_too_slowly(std::vector<size_t>(12, 1000), 50));
    EXPECT_FALSE(fit_route_congestion_clears_too_slowly(std::vector<size_t>(11, 5000), 50));
    // More iterations allowed: the same fall is fast enough.
    EXPECT_FALSE(fit_route_congestion_clears_too_slowly({million.begin(), million.begin() + 14}, 100));
}

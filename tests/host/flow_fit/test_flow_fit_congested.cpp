// Fits of the congested synthetic designs of the scaling benchmark: register loops route on the
// device sized for them (no widened channels), no LAB is filled beyond the even fill, and the routes
// do not depend on the number of threads.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "bench/synth_design.h"
#include "host/device/dev_device.h"
#include "host/dygr/dygr_die_info.h"
#include "host/flow/place_flow.h"
#include "host/flow/route.h"
#include "tests/support/fitted_design.h"

using vexel_test::FITTED_DESIGN;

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

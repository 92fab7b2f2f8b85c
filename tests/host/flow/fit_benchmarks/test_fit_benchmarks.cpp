// Every benchmark design places and routes on both families: placements legal, route trees sound
// and in agreement with the routing graph's fan-ins and fan-outs, the routing database walkable
// from every sink to its driver, the clock network reaching every register, and the legality
// manager accepting the single clock of each design in every slot its routes use.
#include <gtest/gtest.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"
#include "host/flow/compile/snapshot.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "tests/support/test_support.h"

namespace {

// A register clock from its block clock mux up to the clock pad's block output.
const std::vector<DEV_ELEMENT_ENUM> s_clock_path = {DEV_ELEMENT_SCLKMUX_RE,        DEV_ELEMENT_ROWCLK_TAPOFF,
                                                     DEV_ELEMENT_ROWCLK,            DEV_ELEMENT_SCLK_TO_ROWCLK_BUF,
                                                     DEV_ELEMENT_SPINE_TAP,         DEV_ELEMENT_GCLK,
                                                     DEV_ELEMENT_WIRE_MUX};

struct CASE {
    const char *design;
    int family;
    bool unit;
};

class BenchmarkFit : public ::testing::TestWithParam<CASE>
{
};

std::vector<CASE> all_cases()
{
    std::vector<CASE> cases;
    for (const char *d : {"bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b", "parker1986", "s1196",
                          "s1238", "s1423", "s1488", "s27", "s298", "s344", "s382", "s38417", "s5378", "s641", "s713",
                          "s820", "tseng"})
        for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND})
            cases.push_back({d, family, false});
    for (const char *d : {"s27", "diffeq", "s5378"})
        cases.push_back({d, DEV_FAMILY_ND, true});
    return cases;
}

} // namespace

TEST_P(BenchmarkFit, PlacesAndRoutesSoundly)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const CASE c = GetParam();
    auto in = vexel_test::benchmarks_dir() / (std::string(c.design) + ".blif");
    if (!std::filesystem::exists(in))
        GTEST_SKIP() << in << " not present";
    BLIF_READ_RESULT r = blif_read_file(in.string());
    ASSERT_TRUE(r.ok()) << r.error;
    CMP_FACADE facade;
    facade.set_atom_netlist(r.netlist.get(), r.netlist->get_design_name());
    FIT_FLOW_OPTIONS fo;
    fo.family = c.family;
    fo.unit_delays = c.unit;
    FIT_RESULT fit;
    std::string error;
    ASSERT_TRUE(fit_design(facade, fo, fit, error)) << error; // checks placement, trees and database
    EXPECT_EQ(flow_get_snapshot(), "routed");
    const DEV_DEVICE &dev = *DMGR_UTILITY::get_current_device();
    EXPECT_EQ(dev.get_basic_info().get_family_enum(), c.family);
    const DYGR_ROUTE_INFO &g = *dev.get_die_info()->get_route_info();
    const FIT_NETLIST &nl = fit.view.netlist;

    // Every atom sits where the placement put it.
    for (size_t i = 0; i < nl.cells().size(); ++i)
        ASSERT_EQ(static_cast<DEV_GLOBAL_ID>(fit.view.cell_atom[i]->get_location_index()), fit.placement.cells[i].site);

    // Route trees against the graph's fan-ins too: each child lists its parent among its fan-ins.
    for (const auto &route : fit.routing.nets)
        for (size_t i = 1; i < route.nodes.size(); ++i) {
            auto fanins = g.get_fanin_gids(route.nodes[i].gid);
            ASSERT_NE(std::find(fanins.begin(), fanins.end(), route.nodes[route.nodes[i].parent].gid), fanins.end());
        }

    // The routing database holds every routing element of the trees, and splits long routes by
    // stitch pairs.
    const CDB_RE_ROUTING &rdb = *CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance())
                                     ->get_chip_db_entry()
                                     ->get_routing();
    size_t routing_records = 0, stitches = 0;
    for (size_t e = 0; e < rdb.num_elements(); ++e) {
        routing_records += dev_is_routing_gid(static_cast<DEV_GLOBAL_ID>(rdb.get_element_value(static_cast<int>(e))));
        stitches += rdb.is_stitch_element(static_cast<int>(e));
    }
    EXPECT_EQ(static_cast<long long>(routing_records), fit.routing.elements_used);
    if (fit.routing.longest_sink_path > 12) {
        EXPECT_GT(stitches, 0u);
    }

    // The clock network reaches every register: clock mux, tap-off, row clock, sector buffer,
    // spine tap, device clock line.
    int registers = 0;
    for (size_t n = 0; n < nl.nets().size(); ++n) {
        const FIT_NET &net = nl.nets()[n];
        for (size_t s = 0; s < net.sinks.size(); ++s) {
            if (!FIT_NETLIST::is_clock_pin(nl.cells()[net.sinks[s].cell], net.sinks[s].input))
                continue;
            ++registers;
            // The clock pad's block output starts the path.
            EXPECT_EQ(fit_route_path_kinds(fit.routing.nets[n], fit.routing.nets[n].sink_node[s], dev),
                      s_clock_path);
        }
    }
    EXPECT_EQ(registers, nl.num_cells(FIT_FF));

    // The design's clock fits every slot its routes use.
    const CDB_ATOM_OTERM *clock = nullptr;
    for (size_t n = 0; n < nl.nets().size() && !clock; ++n)
        if (nl.nets()[n].is_clock)
            clock = fit.view.cell_oterms[nl.nets()[n].driver_cell][nl.nets()[n].driver_output];
    if (clock) {
        LCHIP_HIPI_MANAGER mgr;
        mgr.initialize(true, false, false);
        HIPI::UTIL util;
        for (const auto &route : fit.routing.nets)
            for (const auto &node : route.nodes)
                if (util.is_hipi(node.gid)) {
                    ASSERT_TRUE(mgr.place(node.gid, clock, false, true));
                }
        EXPECT_TRUE(mgr.get_illegal_hipi_re_gids().empty());
        EXPECT_TRUE(mgr.commit_clock_routing());
    }
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, BenchmarkFit, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<CASE> &i) {
                             return std::string(i.param.design) + (i.param.family == DEV_FAMILY_ND ? "_nd" : "_fm") +
                                    (i.param.unit ? "_unit" : "");
                         });

// The retiming netlist on the real benchmark designs: each design is imported, given a routed
// host timing netlist (routing-element chains on every other net), mirrored with id offsets 0 and
// 5, and both views must give the same fan-ins and fan-outs for every host node. Host edges then
// deleted under the observer keep the two views equal.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/flow/blif/blif_reader.h"
#include "device/rtm_corner_mgr.h"
#include "tests/engine/netlist/rnl_support/rnl_test_design.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using namespace rnl_test;

namespace {

std::vector<std::filesystem::path> benchmark_designs()
{
    const std::vector<std::filesystem::path> out = vexel_test::benchmark_designs();
    return out;
}

} // namespace

TEST(RnlBenchmarkMirror, EveryBenchmarkMirrorsItsRoutedHostNetlistWithBothIdOffsets)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    int designs = 0;
    for (const auto &path : benchmark_designs()) {
        SCOPED_TRACE(path.filename().string());
        BLIF_READ_RESULT r = blif_read_file(path.string());
        ASSERT_TRUE(r.ok()) << r.error;
        HOST_DESIGN host;
        host.build(*r.netlist, true);
        RTM_CORNER_MGR corners(host.nl);
        for (int offset : {0, 5}) {
            RTM_CFG::RTM_NETLIST_ID_OFFSET.set_value(offset);
            RTM_NETLIST nl(&corners, nullptr);
            nl.initialize(host.nl);
            RTM_RNL_NETLIST rtm_view(host.nl, &nl), tdb_view(host.nl, nullptr);
            expect_mirror(rtm_view, tdb_view);
            if (::testing::Test::HasFatalFailure())
                return;
            if (offset == 5) {
                // Delete every seventh host edge with the observer attached.
                nl.get_tdb_callback().attach_or_detach(true);
                for (int id = 0; id < host.nl->get_edge_count(); id += 7)
                    if (TDB_EDGE *e = host.nl->get_live_edge(id))
                        host.nl->delete_edge(e);
                nl.get_tdb_callback().attach_or_detach(false);
                expect_mirror(rtm_view, tdb_view);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
        ++designs;
    }
    EXPECT_GT(designs, 0);
}

// The host's own delay annotator builds the timing netlist of each benchmark (register keeper
// nodes, cell arcs, interconnect, cut cycles); the engine netlist mirrors it too.
TEST(RnlBenchmarkMirror, AnnotatedBenchmarksMirrorThroughBothViews)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    int designs = 0;
    for (const auto &path : benchmark_designs()) {
        SCOPED_TRACE(path.filename().string());
        vexel_test::FITTED_DESIGN d;
        d.import_file(path).annotate(d.ESTIMATES);
        ASSERT_FALSE(d.failed());
        TDB_NETLIST *tdb = d.tdb;
        RTM_CFG::RTM_NETLIST_ID_OFFSET.set_value(designs % 2 ? 5 : 0);
        d.mirror().make_host_side().make_engine_side();
        const RTM_NETLIST &nl = *d.rtm;
        expect_mirror(*d.engine.view, *d.host.view);
        if (::testing::Test::HasFatalFailure())
            return;
        // Delays of mirrored edges are the host's.
        for (int id = 0; id < tdb->get_edge_count(); ++id)
            if (TDB_EDGE *e = tdb->get_live_edge(id)) {
                int32_t a[4], b[4];
                e->get_4_delays(a[0], a[1], a[2], a[3]);
                nl.get_edge_4_delays(nl.get_rtm_edge_of_tdb_edge(id), b[0], b[1], b[2], b[3], 0);
                ASSERT_EQ(std::vector<int32_t>(a, a + 4), std::vector<int32_t>(b, b + 4));
            }
        ++designs;
    }
    EXPECT_GT(designs, 0);
}

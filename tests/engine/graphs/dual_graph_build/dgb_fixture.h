// Fixture of the dual-graph builder tests: the skip-analysis design fitted and analysed, both
// views typed with initialised skip analyses, and a builder over one side with its own graph and
// don't-touch manager.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/rtm_cfg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "tests/engine/restrictions/dont_touch_mgr/dont_touch_mgr_fixture.h"
#include "tests/engine/restrictions/skip/skip_fixture.h"
#include "tests/support/option_snapshot.h"

namespace dgb_test {

// Three registers in a chain through LUTs, one clock.
inline const char *s_chain = R"(.model chain
.inputs clk a b c
.outputs y
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 n2
0 1
.latch n2 q2 re clk 0
.names q2 c n3
11 1
.latch n3 q3 re clk 0
.names q3 y
1 1
.end
)";

// Puts every option back.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT {};

// A builder over one side of the fixture, with its graph, don't-touch manager and node map.
struct BUILD
{
    std::unique_ptr<RTM_DUAL_GRAPH> graph;
    std::unique_ptr<RTM_DONT_TOUCH_MGR> dt;
    std::vector<int> node_map;
    std::unique_ptr<RTM_DUAL_GRAPH_BUILDER> builder;

    BUILD(const skip_test::FIXTURE &fx, const skip_test::SIDE &s, bool early = false, bool with_node_map = true)
    {
        graph = std::make_unique<RTM_DUAL_GRAPH>(s.mgr->get_num_slot_ids(), s.mgr.get());
        dt = std::make_unique<RTM_DONT_TOUCH_MGR>(s.skip.get(), nullptr, fx.corners.get(), s.mgr.get(),
                                                  fx.f.read.netlist.get(), false, false, early);
        node_map.assign(static_cast<size_t>(s.view->get_node_count()), -1);
        builder = std::make_unique<RTM_DUAL_GRAPH_BUILDER>(
            graph.get(), s.vlat.get(), nullptr, s.skip.get(), dt.get(), nullptr, fx.capacity.get(), s.mgr.get(),
            false, false, nullptr, with_node_map ? &node_map : nullptr, early, nullptr);
    }
};

// The view node id of a host node on a side.
inline uint32_t vid(const skip_test::SIDE &s, const TDB_NODE *n)
{
    return static_cast<uint32_t>(s.view->get_rnl_node_of_tdb_node(n).get_id());
}

} // namespace dgb_test

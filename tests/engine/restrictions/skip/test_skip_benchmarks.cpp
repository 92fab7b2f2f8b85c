// The skip analysis on the real benchmark designs: each design is imported, annotated and timed
// with its own clock constraints, and mirrored into the engine netlist with shifted ids. Both
// views must take the same decision on every edge (with the engine/host cross-check on), and the
// groups with registers must be those a plain connected-components labelling finds, in the main
// and in the depopulation mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config/rtm_cfg.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"
#include "tests/support/option_snapshot.h"

namespace {

// Puts every option back.
using OPTION_GUARD = vexel_test::RTM_OPTION_SNAPSHOT;

// Per node id of the view: whether its connected component over kept edges (either direction)
// holds a register keeper. Labelled component by component with an explicit stack.
std::vector<char> components_with_register(const RTM_RNL_NETLIST &v, const RTM_SKIP &skip)
{
    const int n = v.get_node_count();
    // The labelling takes the slack check from the analysis itself, so it cuts at the same edges
    // as the analysis's own walks, whose slack check depends on the mode.
    const bool wc = skip.wc_slack_check_for_walks();
    std::vector<int> comp(n, -1);
    std::vector<char> comp_reg;
    // Ids without a node keep component -1 and come out as 0 at the end.
    for (int s = 0; s < n; ++s) {
        if (v.get_node(s).is_null() || comp[s] != -1)
            continue;
        // A component's number is its index in comp_reg, so the flag is pushed in the same step.
        const int c = static_cast<int>(comp_reg.size());
        comp_reg.push_back(0);
        std::vector<RNL_NODE> todo{v.get_node(s)};
        // Nodes are labelled when pushed, not when popped, so none enters the stack twice, even on
        // a cycle.
        comp[s] = c;
        while (!todo.empty()) {
            RNL_NODE x = todo.back();
            todo.pop_back();
            // A register counts only if it has a fan-in of kind 0; latches and pins count
            // regardless.
            if (x.is_latch() || x.is_pin() || (x.is_reg() && v.begin_fanin(x, 0) != RNL_EDGE_ITERATOR()))
                comp_reg[c] = 1;
            // The last argument leaves the dual-graph check off, since no dual graph is linked to
            // these analyses.
            auto go = [&](RNL_EDGE e, RNL_NODE m) {
                if (!m.is_null() && comp[m.get_id()] == -1 && !skip.skip_rnl_edge(e, wc, true, true, false)) {
                    comp[m.get_id()] = c;
                    todo.push_back(m);
                }
            };
            for (RNL_EDGE e : v.fanout_edges(x))
                go(e, v.get_dst_node(e));
            // Fan-ins of all kinds are followed as well as fan-outs; otherwise the labelling would
            // depend on which node a component is started from.
            for (RNL_EDGE e : v.fanin_edges(x, RTM_FANIN_KIND_ALL))
                go(e, v.get_src_node(e));
        }
    }
    // A component's flag is final only once its whole walk is done, so nodes get their answer in a
    // separate pass.
    std::vector<char> out(n, 0);
    for (int id = 0; id < n; ++id)
        out[id] = comp[id] == -1 ? 0 : comp_reg[comp[id]];
    return out;
}

} // namespace

TEST(SkipBenchmarks, BothViewsAgreeAndGroupsAreConnectedComponents)
{
    VEXEL_REQUIRE_BENCHMARKS();
    // The snapshot must come before the option changes below; its destructor also runs when a
    // failed ASSERT leaves the test early.
    OPTION_GUARD guard;
    RTM_CFG::RTM_NETLIST_TEST_COMPARE.set_value(true);
    // With shifted ids, using a host id where an engine id belongs picks the wrong element instead
    // of passing by coincidence.
    RTM_CFG::RTM_NETLIST_ID_OFFSET.set_value(5);
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs();
    int checked = 0;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        vexel_test::FITTED_DESIGN d;
        d.time_unfitted(path).classify_sides();
        ASSERT_FALSE(d.failed());
        TDB_NETLIST *tdb = d.tdb;
        const RTM_NETLIST &rtm = *d.rtm;
        const RTM_RNL_NETLIST &host_view = *d.host.view, &engine_view = *d.engine.view;
        const RTM_HIPI_SLOT_MGR &host_mgr = *d.host.mgr, &engine_mgr = *d.engine.mgr;
        int untimed = 0;
        // The mode is fixed at construction, so each pass builds new analyses and variable-latency
        // sets over the same slot managers.
        for (bool depop : {false, true}) {
            SCOPED_TRACE(depop ? "depopulation" : "main");
            RTM_SKIP host_skip(nullptr, &host_mgr, false, depop), engine_skip(nullptr, &engine_mgr, false, depop);
            RTM_VARIABLE_LATENCY host_vlat(&host_skip, &host_mgr, nullptr), engine_vlat(&engine_skip, &engine_mgr, nullptr);
            rtm_skip_initialize(host_skip, &host_vlat);
            rtm_skip_initialize(engine_skip, &engine_vlat);
            for (int id = 0; id < tdb->get_edge_count(); ++id) {
                TDB_EDGE *e = tdb->get_live_edge(id);
                if (!e)
                    continue;
                // Counted once per mode, so an untimed edge adds two; only a nonzero total
                // matters.
                untimed += e->get_wc_slack() == TDB_NO_SLACK;
                const RTM_EDGE *re = rtm.get_rtm_edge_of_tdb_edge(id);
                ASSERT_NE(re, nullptr);
                // Each bit of checks switches one check: 5 (binary 101) turns on the slack and
                // extended-cut checks and leaves the non-retimable one off.
                for (int checks = 0; checks < 8; ++checks) {
                    const bool wc = checks & 1, nr = checks & 2, ext = checks & 4;
                    bool hv = false, rv = false;
                    const bool h = host_skip.skip_tdb_edge(e, wc, nr, ext, false, &hv);
                    const bool g = engine_skip.skip_rtm_edge(re, wc, nr, ext, false, &rv);
                    ASSERT_EQ(h, g) << "edge " << id << " checks " << checks;
                    ASSERT_EQ(hv, rv) << "edge " << id << " checks " << checks;
                }
            }
            const std::vector<char> host_oracle = components_with_register(host_view, host_skip);
            const std::vector<char> engine_oracle = components_with_register(engine_view, engine_skip);
            for (int id = 0; id < tdb->get_node_count(); ++id) {
                TDB_NODE *t = tdb->get_live_node(id);
                if (!t)
                    continue;
                // Engine results are indexed by the engine node's own id, host results by the host
                // id.
                RNL_NODE en = engine_view.get_rnl_node_of_tdb_node(t);
                ASSERT_EQ(host_skip.is_node_in_group_with_reg(id), host_oracle[id] != 0) << "host node " << id;
                ASSERT_EQ(engine_skip.is_node_in_group_with_reg(en.get_id()), engine_oracle[en.get_id()] != 0)
                    << "engine node " << en.get_id();
                // The two labellings must also agree with each other, not just each with its own
                // analysis.
                ASSERT_EQ(host_oracle[id], engine_oracle[en.get_id()]) << "host node " << id;
                ASSERT_EQ(host_skip.is_useless_node(RNL_NODE::of(t)), engine_skip.is_useless_node(en)) << "host node " << id;
            }
            EXPECT_NO_THROW(host_skip.check_reg_components(host_view));
            EXPECT_NO_THROW(engine_skip.check_reg_components(engine_view));
        }
        // Without an untimed edge the slack rule would never have been exercised on this design.
        EXPECT_GT(untimed, 0);
        ++checked;
    }
    // An empty design list would otherwise pass without testing anything.
    EXPECT_GT(checked, 0);
}

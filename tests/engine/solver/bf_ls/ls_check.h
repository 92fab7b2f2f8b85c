// The minimum-period check of one benchmark design against the listed optimum (shared by the
// fast and the slow test folders).
#pragma once

#include <gtest/gtest.h>

#include "ls_lut_graph.h"
#include "solver/rtm_bf_binary_solver.h"
#include "tests/support/test_support.h"

namespace ls_test {

// all_pairs: every pair with a delay of at least 1 gets its setup constraint (the binary search
// then runs over the whole range); otherwise only pairs that can bind at or above optimum - 1.
inline void check_design(const std::string &design, bool all_pairs)
{
    const auto dir = vexel_test::benchmarks_dir();
    const auto row = vexel_test::unit_delay_optimum_of(dir, design);
    ASSERT_TRUE(row) << design;
    const LUT_GRAPH g = read_blif_lut_graph((dir / (design + ".blif")).string());
    ASSERT_TRUE(g.error.empty()) << g.error;
    std::vector<WD_PAIR> pairs;
    const int opt = row->period;
    ASSERT_TRUE(compute_wd(g, pairs, all_pairs ? 0 : std::max(0, opt - 2)));
    int depth = 0;
    for (const WD_PAIR &p : pairs)
        if (p.w == 0)
            depth = std::max(depth, p.d);
    EXPECT_EQ(depth, row->levels) << "combinational depth";
    LS_PROBLEM p = build_ls_problem(g, pairs);
    const RTM_CONSTRAINT_GRAPH &cg = *p.cg;
    RTM_RETIMING_SOLUTION sol(*p.dual_graph);
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(cg, &sol);

    for (int c = std::max(1, opt - 1); c <= opt + 1; ++c) {
        const RTM_SLACK_VEC targets(1, RTM_SLACK(-c, 1));
        RTM_NEGATIVE_CYCLES cycles;
        const bool ok = solver.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT());
        ASSERT_EQ(ok, c >= opt) << design << " period " << c;
        if (ok) {
            EXPECT_EQ(sol[0], 0);
            EXPECT_EQ(sol[1], 0) << "the I/O node moved";
            for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
                const RBF_EDGE *e = cg.get_edge(id);
                if (SKIP_EDGE_DEFAULT().skip(cg, *e, -1, targets))
                    continue;
                ASSERT_LE(static_cast<int64_t>(sol[e->m_dst]) - sol[e->m_src], e->m_weight) << e->to_string();
            }
            // Every connection keeps a non-negative register count.
            for (const RDG_EDGE &e : p.dual_graph->get_edges())
                EXPECT_GE(e.get_reg_count() + sol[static_cast<size_t>(e.get_src_node_id())] -
                              sol[static_cast<size_t>(e.get_dst_node_id())],
                          0);
        } else {
            ASSERT_EQ(cycles.size(), 1u);
            const RTM_NEGATIVE_CYCLE &cycle = cycles[0];
            int64_t total = 0;
            for (size_t i = 0; i < cycle.size(); ++i) {
                const RBF_EDGE *e = cg.get_edge(static_cast<int64_t>(cycle[i]));
                ASSERT_NE(e, nullptr);
                EXPECT_FALSE(SKIP_EDGE_DEFAULT().skip(cg, *e, -1, targets));
                total += e->m_weight;
                if (i + 1 < cycle.size()) {
                    EXPECT_EQ(e->m_src, cg.get_edge(static_cast<int64_t>(cycle[i + 1]))->m_dst);
                }
            }
            EXPECT_EQ(cg.get_edge(static_cast<int64_t>(cycle.front()))->m_dst,
                      cg.get_edge(static_cast<int64_t>(cycle.back()))->m_src);
            EXPECT_LT(total, 0);
        }
    }

    // The search of the best target finds the optimum from the bracket [depth, all-pairs bound].
    const int high = all_pairs ? 0 : -std::max(0, opt - 2);
    RTM_PER_SCT_BINARY_SOLVER<RTM_CONSTRAINT_GRAPH> search(cg, 0, 1, cg.get_num_nodes(), 0, RTM_BF_LOCAL);
    RTM_BF_SOLVER_CALL_STATS stats;
    ASSERT_TRUE(search.search(RTM_SLACK(-depth, 1), RTM_SLACK(high, 1), RTM_SLACK(0, 1), RTM_BINARY_SEARCH_SETTINGS(),
                              stats, 0));
    EXPECT_EQ(search.get_final_target().m_value, -opt) << design;
}

} // namespace ls_test

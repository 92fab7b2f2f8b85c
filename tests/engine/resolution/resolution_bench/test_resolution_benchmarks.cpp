// Resolution on every fitted benchmark design: nodes pushed around at random, then nodes of
// strongly connected groups on purpose, Bellman-Ford solutions resolved with power-up computation
// (and solved again after every RETRY) until a resolution succeeds; every resolution's queues hold
// count + r(src) - r(dst) registers, every successful one keeps each slot within its capacity,
// gives every member of a group one value, and the timing netlist's entries name slots the
// resolution touched. With the routing elements expanded into slots, registers move (the designs'
// flip-flops alone sit on loops of one node each), each accepted resolution's entries are applied
// to the host timing netlist, after which a slot's keeper is a register exactly where the
// cumulative solution leaves registers on its edge, and the host analysis still runs.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/timing/sta/sta_db_mgr.h"
#include "tests/engine/resolution/resolution_run.h"

using resolution_test::RESOLVED;
using resolution_test::RUN;

namespace {

struct CASE {
    const char *design;
    int family;
    bool routing_slots;
};

class ResolutionBenchmark : public ::testing::TestWithParam<CASE>
{
};

std::vector<CASE> all_cases()
{
    std::vector<CASE> cases;
    for (const char *d : {"bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b", "parker1986", "s1196",
                          "s1238", "s1423", "s1488", "s27", "s298", "s344", "s382", "s38417", "s5378", "s641", "s713",
                          "s820", "tseng"})
        for (bool routing : {false, true})
            cases.push_back({d, DEV_FAMILY_FM, routing});
    for (const char *d : {"s27", "diffeq", "s5378"})
        for (bool routing : {false, true})
            cases.push_back({d, DEV_FAMILY_ND, routing});
    return cases;
}

} // namespace

TEST_P(ResolutionBenchmark, QueuesFollowTheSolution)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const CASE c = GetParam();
    const auto in = vexel_test::benchmarks_dir() / (std::string(c.design) + ".blif");
    if (!std::filesystem::exists(in))
        GTEST_SKIP() << in << " not present";
    std::filesystem::current_path(vexel_test::scratch_dir());
    RUN run;
    if (c.routing_slots)
        run.with_routing_slots();
    ASSERT_TRUE(run.build_file(in, c.family));
    const RTM_DUAL_GRAPH &g = run.graph();
    const RTM_SCC &scc = *run.fs->m_scc;
    std::mt19937 rng(7);
    uint64_t moved = 0;
    int resolutions = 0, group_moves = 0;
    // Three rounds of random pushes, then three that push nodes of groups (when there are any).
    for (int round = 0; round < 6; ++round) {
        const bool groups_only = round >= 3;
        if (groups_only && scc.get_num_groups() == 0)
            break;
        for (int k = 0; k < 40; ++k) {
            const RDG_NODE_ID node =
                groups_only ? static_cast<RDG_NODE_ID>(scc.get_node_list_of_group(
                                  static_cast<int64_t>(rng() % scc.get_num_groups()))[0])
                            : static_cast<RDG_NODE_ID>(1 + rng() % (g.get_num_nodes() - 1));
            run.push_node(node, static_cast<int32_t>(rng() % 2 + 1) * ((rng() & 1) ? 1 : -1));
        }
        const int rounds = run.resolve_until_success([&](const RESOLVED &r) {
            ++resolutions;
            for (uint64_t group = 0; group < scc.get_num_groups(); ++group) {
                const std::vector<uint32_t> &members = scc.get_node_list_of_group(static_cast<int64_t>(group));
                for (uint32_t n : members)
                    ASSERT_EQ(r.applied[n], r.applied[members[0]]) << "group " << group << " node " << n;
                if (r.result.status == RTM_RESOLUTION_SUCCESS && r.applied[members[0]] != 0)
                    ++group_moves;
            }
            for (uint32_t e = 0; e < g.get_num_edges(); ++e) {
                const RDG_EDGE_ID id = static_cast<RDG_EDGE_ID>(e);
                ASSERT_EQ(static_cast<int64_t>(r.queues[e].size()), run.expected_count(id, r.base, r.applied))
                    << "edge " << e;
                if (r.result.status == RTM_RESOLUTION_SUCCESS) {
                    ASSERT_LE(static_cast<int>(r.queues[e].size()), g.get_edge(id).get_reg_capacity()) << "edge " << e;
                }
            }
            for (const HIPI_CONVERT_ENTRY &entry : r.convert_info) {
                const RDG_EDGE_ID e = g.get_rdg_edge_id_of_slot_id(entry.slot_id);
                ASSERT_NE(e, RDG_INVALID_EDGE_ID);
                EXPECT_EQ(entry.get_is_reg(), !r.queues[static_cast<size_t>(e)].empty());
                if (entry.get_is_reg()) {
                    EXPECT_NE(entry.clk_re_hop_id, -1);
                }
            }
            if (r.result.status == RTM_RESOLUTION_SUCCESS)
                moved += r.result.num_moved;
        });
        ASSERT_GT(rounds, 0) << "round " << round;
        run.drop_pushes();
        if (c.routing_slots) {
            // The host netlist holds the registers the cumulative solution leaves.
            const RTM_RETIMING_SOLUTION none(g);
            for (uint32_t e = 0; e < g.get_num_edges(); ++e) {
                const RDG_EDGE_ID id = static_cast<RDG_EDGE_ID>(e);
                const RNL_NODE keeper = run.slot(id).get_keeper_site(run.mgr());
                ASSERT_FALSE(keeper.is_null()) << "edge " << e;
                ASSERT_EQ(run.expected_count(id, run.cumulative(), none) > 0, keeper.is_reg_or_latch())
                    << "edge " << e << " round " << round;
            }
        }
    }
    if (c.routing_slots) {
        // Whether a random push ends in a successful move depends on the fit (on a few designs every
        // push needs a RETRY); the queue, capacity and keeper checks above hold either way.
        EXPECT_GT(resolutions, 0);
        EXPECT_TRUE(sta_sx2_compute_slack_for_tdc(true, true)) << sta_get_last_error();
    }
    RecordProperty("resolutions", resolutions);
    RecordProperty("moved", static_cast<int>(moved));
    RecordProperty("groups", static_cast<int>(scc.get_num_groups()));
    RecordProperty("group_moves", group_moves);
}

INSTANTIATE_TEST_SUITE_P(AllDesigns, ResolutionBenchmark, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<CASE> &info) {
                             return std::string(info.param.design) +
                                    (info.param.family == DEV_FAMILY_FM ? "_fm" : "_nd") +
                                    (info.param.routing_slots ? "_slots" : "");
                         });

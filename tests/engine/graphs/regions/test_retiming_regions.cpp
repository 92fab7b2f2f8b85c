// Disjoint retiming regions: components against an independent search, the packing rules,
// region membership, the region iterators and region-by-region solves against the whole-graph
// solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "tests/engine/solver/bf/bf_test_graphs.h"
#include "tests/engine/solver/bf_ls/ls_lut_graph.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/put/put_processor_manager.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph_regions.h"
#include "solver/rtm_retiming_solution.h"
#include "tests/support/test_support.h"

namespace {

using SOLVER = RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH>;

// Sets the two size options for one test and restores them.
struct SIZE_OPTIONS
{
    int32_t old_min = RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MIN_PARTITION_SIZE.get_value();
    float old_fraction = RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MAX_PARTITION_SIZE_THRESHOLD.get_value();
    SIZE_OPTIONS(int32_t min_size, float fraction)
    {
        RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MIN_PARTITION_SIZE.set_value(min_size);
        RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MAX_PARTITION_SIZE_THRESHOLD.set_value(fraction);
    }
    ~SIZE_OPTIONS()
    {
        RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MIN_PARTITION_SIZE.set_value(old_min);
        RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MAX_PARTITION_SIZE_THRESHOLD.set_value(old_fraction);
    }
};

struct SITE
{
    uint32_t src, dst;
    int count;
};

// Host node 0 and nodes 1..n; node i belongs to the super clock transfers scts[i]. Every register
// site gets its floor and ceiling constraints.
struct DESIGN
{
    std::unique_ptr<RTM_DUAL_GRAPH> dg;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> cg;
    RTM_DOMAIN_MGR dm;
    uint32_t num_sct = 1;
};

DESIGN build(uint32_t n, const std::vector<SITE> &sites, const std::vector<std::vector<int>> &scts, uint32_t num_sct,
             int spare_capacity = 2)
{
    DESIGN d;
    d.num_sct = num_sct;
    d.dg = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(sites.size() + 1));
    std::vector<std::vector<RDG_EDGE_ID>> in(n + 1), out(n + 1);
    for (uint32_t i = 0; i < sites.size(); ++i) {
        const RDG_EDGE_ID e = d.dg->add_edge(i, sites[i].count, sites[i].count + spare_capacity, 0);
        out[sites[i].src].push_back(e);
        in[sites[i].dst].push_back(e);
    }
    for (uint32_t v = 0; v <= n; ++v)
        d.dg->add_node(in[v], out[v]);
    d.dg->finalize_edges();
    d.cg = std::make_unique<RTM_CONSTRAINT_GRAPH>(*d.dg);
    d.dm = bf_test::make_registry(num_sct);
    for (uint32_t v = 1; v <= n && v < scts.size(); ++v) {
        if (scts[v].empty())
            continue;
        ZTL_BOOL_VECTOR bits;
        bits.resize(num_sct, false);
        for (int s : scts[v])
            bits.set(static_cast<uint32_t>(s));
        d.cg->add_relevant_cts(v, bits);
    }
    d.cg->assign_rdg_nodes_to_super_cts(d.dm);
    for (const RDG_EDGE &e : d.dg->get_edges()) {
        d.cg->add_non_timing_edge(e.m_src_id, e.m_dst_id, e.get_reg_count(), RBF_EDGE::BASIC, e.get_id(), -1);
        d.cg->add_non_timing_edge(e.m_dst_id, e.m_src_id, e.get_reg_capacity() - e.get_reg_count(),
                                  RBF_EDGE::ARCHITECTURAL, e.get_id(), -1);
    }
    return d;
}

RBF_EDGE *add_dynamic_hold(DESIGN &d, uint32_t src, uint32_t dst, int weight, int sct)
{
    return d.cg->insert_edge_record(RBF_EDGE::make_hold(src, dst, weight, -5, -1, -1, sct, RBF_EDGE::DYNAMIC_HOLD));
}

// Runs the flow retimer's order for every split super clock transfer.
void make_regions(RTM_RETIMING_REGIONS &regions, uint32_t num_sct)
{
    regions.identify_disjoint_retiming_regions();
    regions.clear_component_maps();
    for (uint32_t s = 0; s < num_sct; ++s) {
        if (!regions.use_connected_components(static_cast<int>(s)))
            continue;
        regions.identify_disjoint_retiming_regions_with_constraints(static_cast<int>(s));
        regions.balance_retiming_regions(static_cast<int>(s));
    }
}

// Independent components of super clock transfer s: breadth-first search over the register sites
// and dynamic hold constraints with both ends in s, leaving out the host node; components of one
// node are dropped.
std::set<std::set<uint32_t>> reference_components(const DESIGN &d, int s)
{
    const uint32_t n = d.cg->get_num_nodes();
    std::vector<std::vector<uint32_t>> adj(n);
    auto in_s = [&](uint32_t v) { return v != 0 && d.cg->is_rdg_node_in_super_ct(v, s); };
    auto link = [&](uint32_t a, uint32_t b) {
        if (in_s(a) && in_s(b)) {
            adj[a].push_back(b);
            adj[b].push_back(a);
        }
    };
    for (const RDG_EDGE &e : d.dg->get_edges())
        link(e.m_src_id, e.m_dst_id);
    for (uint32_t id = 0; id < d.cg->get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = d.cg->get_edge(id);
        if (e != nullptr && e->get_type() == RBF_EDGE::DYNAMIC_HOLD)
            link(e->m_src, e->m_dst);
    }
    std::vector<char> seen(n, 0);
    std::set<std::set<uint32_t>> out;
    for (uint32_t v = 1; v < n; ++v) {
        if (seen[v] || !in_s(v))
            continue;
        std::set<uint32_t> comp;
        std::vector<uint32_t> stack{v};
        seen[v] = 1;
        while (!stack.empty()) {
            const uint32_t x = stack.back();
            stack.pop_back();
            comp.insert(x);
            for (uint32_t y : adj[x])
                if (!seen[y]) {
                    seen[y] = 1;
                    stack.push_back(y);
                }
        }
        if (comp.size() > 1)
            out.insert(comp);
    }
    return out;
}

// Random design: num_sct transfers, nodes mostly in one transfer, some in two; random register
// sites inside a transfer (some touching the host), random dynamic hold constraints.
DESIGN random_design(std::mt19937 &rng, uint32_t n, uint32_t num_sct)
{
    std::vector<std::vector<int>> scts(n + 1);
    std::uniform_int_distribution<int> pick_sct(0, static_cast<int>(num_sct) - 1);
    for (uint32_t v = 1; v <= n; ++v) {
        scts[v].push_back(pick_sct(rng));
        if (num_sct > 1 && rng() % 8 == 0)
            scts[v].push_back((scts[v][0] + 1) % static_cast<int>(num_sct));
    }
    auto shares = [&](uint32_t a, uint32_t b) {
        for (int x : scts[a])
            for (int y : scts[b])
                if (x == y)
                    return x;
        return -1;
    };
    std::vector<SITE> sites;
    std::uniform_int_distribution<uint32_t> node(1, n);
    for (uint32_t k = 0; k < n * 3 / 4; ++k) {
        const uint32_t a = node(rng), b = node(rng);
        if (a != b && shares(a, b) >= 0)
            sites.push_back({a, b, static_cast<int>(rng() % 3)});
    }
    for (uint32_t k = 0; k < n / 10; ++k)
        sites.push_back({0, node(rng), 1});
    DESIGN d = build(n, sites, scts, num_sct);
    for (uint32_t k = 0; k < n / 6; ++k) {
        const uint32_t a = node(rng), b = node(rng);
        const int s = shares(a, b);
        if (a != b && s >= 0)
            add_dynamic_hold(d, a, b, 0, s);
    }
    add_dynamic_hold(d, 0, node(rng), 0, 0); // touches the host node: merges nothing
    return d;
}

std::set<int64_t> region_constraint_edges(const RTM_RETIMING_REGIONS &r, int32_t pid)
{
    std::set<int64_t> ids;
    REGION_CONSTRAINT_EDGE_ITERATOR it(r, pid);
    const REGION_CONSTRAINT_EDGE_ITERATOR end(r, pid, true);
    for (; it != end; ++it)
        EXPECT_TRUE(ids.insert(it.get_edge()->get_id()).second) << "edge visited twice";
    return ids;
}

std::set<uint32_t> region_rdg_edges(const RTM_RETIMING_REGIONS &r, int32_t pid)
{
    std::set<uint32_t> ids;
    REGION_RDG_EDGE_ITERATOR it(r, pid);
    const REGION_RDG_EDGE_ITERATOR end(r, pid, true);
    for (; it != end; ++it)
        EXPECT_TRUE(ids.insert(it->m_id).second) << "site visited twice";
    return ids;
}

} // namespace

TEST(RetimingRegions, RandomDesignsMatchIndependentComponentsAndIterators)
{
    SIZE_OPTIONS opts(1, 1.0f);
    int split_transfers = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const uint32_t num_sct = 1 + seed % 3;
        const uint32_t n = 40 + seed * 15;
        DESIGN d = random_design(rng, n, num_sct);
        // Setup constraints join nothing: those between components stay outside every region.
        for (uint32_t k = 0; k < n / 3; ++k) {
            const uint32_t a = 1 + static_cast<uint32_t>(rng() % n), b = 1 + static_cast<uint32_t>(rng() % n);
            for (uint32_t s = 0; s < num_sct; ++s)
                if (a != b && d.cg->is_rdg_node_in_super_ct(a, static_cast<int>(s)) &&
                    d.cg->is_rdg_node_in_super_ct(b, static_cast<int>(s)))
                    bf_test::add_setup(*d.cg, a, b, 0, -3, static_cast<int>(s));
        }
        RTM_RETIMING_REGIONS regions(*d.cg);
        make_regions(regions, num_sct);

        // Independent component of each (node, transfer) for the edge checks.
        std::map<std::pair<uint32_t, int>, int> comp_of;
        int next_comp = 0;
        for (uint32_t s = 0; s < num_sct; ++s) {
            // A transfer with fewer nodes than the graph's share per thread stays whole: on a
            // machine of few processors that is every transfer of the designs with several.
            const uint64_t share =
                d.cg->get_num_nodes() / static_cast<uint64_t>(std::max(1, PUT_PROCESSOR_MANAGER::get_max_threads()));
            if (d.cg->get_rdg_nodes_of_super_ct(static_cast<int>(s)).size() < share) {
                EXPECT_FALSE(regions.use_connected_components(static_cast<int>(s)));
                continue;
            }
            ++split_transfers;
            ASSERT_TRUE(regions.use_connected_components(static_cast<int>(s)));
            const auto expected = reference_components(d, static_cast<int>(s));
            std::set<std::set<uint32_t>> got;
            for (const auto &[pid, nodes] : regions.get_pid_to_component_nodes())
                if (regions.get_sct_of_pid(pid) == static_cast<int>(s))
                    got.insert(std::set<uint32_t>(nodes.begin(), nodes.end()));
            EXPECT_EQ(got, expected);
            for (const auto &c : expected) {
                for (uint32_t v : c)
                    comp_of[{v, static_cast<int>(s)}] = next_comp;
                ++next_comp;
            }

            // Every component in exactly one region; a region is its components plus the host node.
            const std::vector<int32_t> pids = regions.get_connected_components(static_cast<int>(s));
            std::multiset<uint32_t> covered;
            size_t last_size = SIZE_MAX;
            for (const int32_t pid : pids) {
                const std::vector<int32_t> &nodes = regions.get_rdg_nodes_of_partition(pid);
                EXPECT_LE(nodes.size(), last_size); // largest first
                last_size = nodes.size();
                EXPECT_EQ(nodes.back(), 0);
                for (size_t i = 0; i + 1 < nodes.size(); ++i) {
                    covered.insert(static_cast<uint32_t>(nodes[i]));
                    EXPECT_TRUE(regions.is_rdg_node_in_component(static_cast<uint32_t>(nodes[i]), pid));
                }
                EXPECT_TRUE(regions.is_rdg_node_in_component(0, pid));
            }
            std::multiset<uint32_t> all;
            for (const auto &c : expected)
                all.insert(c.begin(), c.end());
            EXPECT_EQ(covered, all);
        }

        // Iterators over one region visit exactly the edges whose ends share one of its components
        // (or where one end is the host node and the other is in the region).
        auto in_region = [&](uint32_t a, uint32_t b, int32_t pid, int s) {
            const auto &nodes = regions.get_rdg_nodes_of_partition(pid);
            std::set<uint32_t> members(nodes.begin(), nodes.end());
            if (!members.count(a) || !members.count(b))
                return false;
            if (a == 0 || b == 0)
                return true;
            auto ca = comp_of.find({a, s}), cb = comp_of.find({b, s});
            return ca != comp_of.end() && cb != comp_of.end() && ca->second == cb->second;
        };
        for (uint32_t s = 0; s < num_sct; ++s) {
            if (!regions.use_connected_components(static_cast<int>(s)))
                continue;
            for (const int32_t pid : regions.get_connected_components(static_cast<int>(s))) {
                std::set<int64_t> want_cg;
                for (uint32_t id = 0; id < d.cg->get_num_edge_ids(); ++id) {
                    const RBF_EDGE *e = d.cg->get_edge(id);
                    if (e != nullptr && in_region(e->m_src, e->m_dst, pid, static_cast<int>(s)))
                        want_cg.insert(id);
                }
                EXPECT_EQ(region_constraint_edges(regions, pid), want_cg) << "pid " << pid;
                std::set<uint32_t> want_rdg;
                for (const RDG_EDGE &e : d.dg->get_edges())
                    if (in_region(e.m_src_id, e.m_dst_id, pid, static_cast<int>(s)))
                        want_rdg.insert(e.m_id);
                EXPECT_EQ(region_rdg_edges(regions, pid), want_rdg) << "pid " << pid;
            }
        }
    }
    if (PUT_PROCESSOR_MANAGER::get_max_threads() >= 2) { // one thread's share is the whole graph
        EXPECT_GE(split_transfers, 2) << "the designs of one transfer are split";
    }
}

TEST(RetimingRegions, NodeInTwoTransfersBelongsToBothRegions)
{
    SIZE_OPTIONS opts(1, 1.0f);
    // Transfer 0: 1-2-3; transfer 1: 3-4; node 3 in both; node 5 alone in transfer 0.
    DESIGN d = build(5, {{1, 2, 1}, {2, 3, 1}, {3, 4, 0}}, {{}, {0}, {0}, {0, 1}, {1}, {0}}, 2);
    RTM_RETIMING_REGIONS regions(*d.cg);
    make_regions(regions, 2);
    const auto r0 = regions.get_connected_components(0);
    const auto r1 = regions.get_connected_components(1);
    ASSERT_EQ(r0.size(), 1u);
    ASSERT_EQ(r1.size(), 1u);
    EXPECT_EQ(regions.get_rdg_node_to_cc()[3], -2);
    ASSERT_NE(regions.get_multi_cc(3), nullptr);
    // Node 3's components, one per transfer, in the regions of both.
    std::set<int32_t> regions_of_3;
    for (const int32_t component : *regions.get_multi_cc(3))
        regions_of_3.insert(regions.get_component_to_region().at(component));
    EXPECT_EQ(regions.get_multi_cc(3)->size(), 2u);
    EXPECT_EQ(regions_of_3, (std::set<int32_t>{r0[0], r1[0]}));
    EXPECT_TRUE(regions.is_rdg_node_in_component(3, r0[0]));
    EXPECT_TRUE(regions.is_rdg_node_in_component(3, r1[0]));
    EXPECT_FALSE(regions.is_rdg_node_in_component(4, r0[0]));
    // A lone node has no component and is in no region.
    EXPECT_EQ(regions.get_rdg_node_to_cc()[5], -1);
    EXPECT_FALSE(regions.is_rdg_node_in_component(5, r0[0]));
    // The site 2 -> 3 belongs to transfer 0's region only; 3 -> 4 to transfer 1's.
    EXPECT_TRUE(regions.is_edge_in_region(2, 3, r0[0]));
    EXPECT_FALSE(regions.is_edge_in_region(2, 3, r1[0]));
    EXPECT_TRUE(regions.is_edge_in_region(3, 4, r1[0]));
    EXPECT_TRUE(regions.is_edge_in_region(0, 4, r1[0]));
}

// Components of far apart transfers whose roots are neighbours keep apart: transfer 1000 over
// nodes 1-2 and transfer 0 over nodes 2-3 (with root r and r + 1, which a root * 1000 + transfer
// naming would give one id).
TEST(RetimingRegions, ComponentsOfTransferZeroAndOneThousandKeepApart)
{
    SIZE_OPTIONS opts(1, 1.0f);
    const uint32_t num_sct = 1001;
    DESIGN d = build(3, {{1, 2, 1}, {2, 3, 1}}, {{}, {1000}, {0, 1000}, {0}}, num_sct);
    RTM_RETIMING_REGIONS regions(*d.cg);
    make_regions(regions, num_sct);
    ASSERT_TRUE(regions.use_connected_components(0));
    ASSERT_TRUE(regions.use_connected_components(1000));
    const auto r0 = regions.get_connected_components(0);
    const auto r1000 = regions.get_connected_components(1000);
    ASSERT_EQ(r0.size(), 1u);
    ASSERT_EQ(r1000.size(), 1u);
    EXPECT_NE(r0[0], r1000[0]);
    EXPECT_EQ(regions.get_sct_of_pid(r0[0]), 0);
    EXPECT_EQ(regions.get_sct_of_pid(r1000[0]), 1000);
    auto members = [&](int32_t pid) {
        const std::vector<int32_t> &nodes = regions.get_rdg_nodes_of_partition(pid);
        return std::set<int32_t>(nodes.begin(), nodes.end());
    };
    EXPECT_EQ(members(r0[0]), (std::set<int32_t>{0, 2, 3}));
    EXPECT_EQ(members(r1000[0]), (std::set<int32_t>{0, 1, 2}));
    EXPECT_TRUE(regions.is_edge_in_region(1, 2, r1000[0]));
    EXPECT_FALSE(regions.is_edge_in_region(1, 2, r0[0]));
    EXPECT_TRUE(regions.is_edge_in_region(2, 3, r0[0]));
    EXPECT_FALSE(regions.is_edge_in_region(2, 3, r1000[0]));
}

// Regions are units of the flow retimers beside whole transfers, and a kept solver goes on with
// the unit of its id: no region id equals a transfer id, and a region keeps its id from pass to
// pass exactly while its nodes stay the same. Transfer 0: chains 1-2, 3-4, 5-6, three regions
// under two threads; transfer 1, chain 7-8, too small to split; then a dynamic hold constraint
// joins 3-4 and 5-6 into one region.
TEST(RetimingRegions, RegionIdsStayApartFromTransfersAndHoldWhileTheirNodesDo)
{
    SIZE_OPTIONS opts(1, 1.0f);
    PUT_SCOPED_PARALLEL_CLAIM claim(false, 2);
    if (PUT_PROCESSOR_MANAGER::get_max_threads() < 2)
        GTEST_SKIP() << "one thread's share is the whole graph";
    const uint32_t num_sct = 2;
    DESIGN d = build(8, {{1, 2, 1}, {3, 4, 1}, {5, 6, 1}, {7, 8, 1}}, {{}, {0}, {0}, {0}, {0}, {0}, {0}, {1}, {1}},
                     num_sct);
    RTM_RETIMING_REGIONS regions(*d.cg);
    // Each region's id by its nodes (with the host node).
    auto pass = [&] {
        make_regions(regions, num_sct);
        std::map<std::set<int32_t>, int32_t> ids;
        EXPECT_FALSE(regions.use_connected_components(1));
        for (const int32_t pid : regions.get_connected_components(0)) {
            EXPECT_GE(pid, static_cast<int32_t>(num_sct)) << "a region named like a transfer";
            EXPECT_EQ(regions.get_sct_of_pid(pid), 0);
            const std::vector<int32_t> &nodes = regions.get_rdg_nodes_of_partition(pid);
            EXPECT_TRUE(ids.emplace(std::set<int32_t>(nodes.begin(), nodes.end()), pid).second);
        }
        return ids;
    };
    const auto first = pass();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(pass(), first);
    add_dynamic_hold(d, 3, 5, 0, 0);
    const auto joined = pass();
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined.at({0, 1, 2}), first.at({0, 1, 2}));
    const int32_t grown = joined.at({0, 3, 4, 5, 6});
    for (const auto &[nodes, id] : first)
        EXPECT_NE(grown, id) << "a region whose nodes changed keeps an old id";
    EXPECT_EQ(pass(), joined);
}

namespace {

// Chains of the given node counts in one transfer (each chain one component).
DESIGN chains(const std::vector<uint32_t> &sizes)
{
    std::vector<SITE> sites;
    uint32_t next = 1;
    for (uint32_t len : sizes) {
        for (uint32_t k = 0; k + 1 < len; ++k)
            sites.push_back({next + k, next + k + 1, 1});
        next += len;
    }
    const uint32_t n = next - 1;
    return build(n, sites, std::vector<std::vector<int>>(n + 1, {0}), 1);
}

std::vector<size_t> region_sizes(const RTM_RETIMING_REGIONS &r)
{
    std::vector<size_t> out;
    for (int32_t pid : r.get_connected_components(0))
        out.push_back(r.get_rdg_nodes_of_partition(pid).size());
    return out;
}

} // namespace

TEST(RetimingRegions, BalancingPacksSmallComponentsAndSplitsLargeOnes)
{
    struct CASE
    {
        std::vector<uint32_t> components;
        int32_t min_size;
        std::vector<size_t> regions; // node-list lengths, largest first (with the host node)
    };
    // The small cases need T = max(n / threads, 1) below their smallest component.
    const bool many_threads = PUT_PROCESSOR_MANAGER::get_max_threads() >= 4;
    const std::vector<CASE> cases = {
        {{3, 5}, 1000, {9}},                      // 3 + 5 exceeds 5 but stays below T: one region
        {{600, 700, 800}, 1000, {801, 701, 601}}, // each sum exceeds 800 and reaches T
        {{2, 2, 2, 6}, 1, {7, 7}},                // 2 + 2 + 2 <= 6 share one region; 6 more opens a second
        {{4, 4, 4}, 1, {5, 5, 5}},
    };
    for (const CASE &c : cases) {
        if (c.min_size == 1 && !many_threads)
            continue;
        DESIGN d = chains(c.components);
        const int32_t n = static_cast<int32_t>(d.cg->get_num_nodes());
        // The split needs T <= n; the packing then runs with the case's minimum.
        SIZE_OPTIONS opts(std::min(c.min_size, n), 1.0f);
        RTM_RETIMING_REGIONS regions(*d.cg);
        make_regions(regions, 1);
        ASSERT_TRUE(regions.use_connected_components(0));
        if (c.min_size > n) {
            RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MIN_PARTITION_SIZE.set_value(c.min_size);
            regions.clear_component_maps();
            regions.identify_disjoint_retiming_regions_with_constraints(0);
            regions.balance_retiming_regions(0);
        }
        EXPECT_EQ(region_sizes(regions), c.regions);
    }
}

TEST(RetimingRegions, SplitDecision)
{
    // The node list counts the host node: 1000 entries reach the default minimum, 999 do not.
    for (const auto &[components, split] :
         std::vector<std::pair<std::vector<uint32_t>, bool>>{{std::vector<uint32_t>(333, 3), true}, {{2, 996}, false}}) {
        SIZE_OPTIONS opts(1000, 0.7f);
        DESIGN d = chains(components);
        ASSERT_EQ(d.cg->get_rdg_nodes_of_super_ct(0).size(), split ? 1000u : 999u);
        RTM_RETIMING_REGIONS regions(*d.cg);
        regions.identify_disjoint_retiming_regions();
        EXPECT_EQ(regions.use_connected_components(0), split);
        if (!split)
            EXPECT_INTERNAL_ERROR([&] { regions.get_connected_components(0); }, "use_connected_components(sct)");
    }
    // One component larger than the fraction: not split.
    {
        SIZE_OPTIONS opts(1, 0.7f);
        DESIGN d = chains({2, 10});
        RTM_RETIMING_REGIONS regions(*d.cg);
        regions.identify_disjoint_retiming_regions();
        EXPECT_FALSE(regions.use_connected_components(0)); // 10 > floor(13 * 0.7) = 9
    }
    // A later call that does not split drops the earlier decision and its partition (before, the
    // flag stayed set over a stale partition).
    {
        DESIGN d = chains(std::vector<uint32_t>(4, 3));
        RTM_RETIMING_REGIONS regions(*d.cg);
        {
            SIZE_OPTIONS opts(1, 0.7f);
            regions.identify_disjoint_retiming_regions();
            EXPECT_TRUE(regions.use_connected_components(0));
        }
        for (const auto &[minimum, fraction] : std::vector<std::pair<int, float>>{{1000, 0.7f}, {1, 0.1f}}) {
            SIZE_OPTIONS opts(minimum, fraction);
            regions.identify_disjoint_retiming_regions();
            EXPECT_FALSE(regions.use_connected_components(0)) << minimum << " " << fraction;
            EXPECT_INTERNAL_ERROR([&] { regions.get_connected_components(0); }, "use_connected_components(sct)");
            SIZE_OPTIONS split(1, 0.7f);
            regions.identify_disjoint_retiming_regions();
            EXPECT_TRUE(regions.use_connected_components(0));
        }
    }
    // Only host-touching sites: split with no component and no region; hold edges touching
    // the host merge nothing.
    {
        SIZE_OPTIONS opts(1, 0.7f);
        DESIGN d = build(3, {{0, 1, 1}, {2, 0, 1}, {0, 3, 0}}, {{}, {0}, {0}, {0}}, 1);
        add_dynamic_hold(d, 0, 2, 0, 0);
        RTM_RETIMING_REGIONS regions(*d.cg);
        make_regions(regions, 1);
        EXPECT_TRUE(regions.use_connected_components(0));
        EXPECT_TRUE(regions.get_connected_components(0).empty());
        EXPECT_EQ(regions.get_rdg_node_to_cc(), (std::vector<int32_t>{-1, -1, -1, -1}));
    }
}

TEST(RetimingRegions, InternalErrors)
{
    SIZE_OPTIONS opts(1, 1.0f);
    DESIGN d = chains({2, 3});
    RTM_RETIMING_REGIONS regions(*d.cg);
    regions.identify_disjoint_retiming_regions();
    regions.clear_component_maps();
    EXPECT_INTERNAL_ERROR([&] { regions.get_connected_components(0); },
                          "m_connected_components_sorted_by_size.find(sct) != m_connected_components_sorted_by_size.end()");
    regions.identify_disjoint_retiming_regions_with_constraints(0);
    regions.balance_retiming_regions(0);
    EXPECT_INTERNAL_ERROR([&] { regions.get_rdg_nodes_of_partition(123457); }, "res != m_pid_to_rdg_nodes.end()");
    EXPECT_INTERNAL_ERROR([&] { regions.is_rdg_node_in_component(99, 0); }, "rdg_node_id < m_rdg_node_to_cc.size()");
}

namespace {

// Feasibility of the whole graph and of each region of transfer 0 at target t; the merged region
// solutions must satisfy every active edge of the whole graph when all regions are feasible.
bool compare_solves(const DESIGN &d, const RTM_RETIMING_REGIONS &regions, const RTM_SLACK_VEC &targets)
{
    RTM_RETIMING_SOLUTION whole(*d.dg);
    SOLVER whole_solver(*d.cg, &whole);
    RTM_NEGATIVE_CYCLES cycles;
    const bool whole_ok = whole_solver.solve(targets, cycles, 0, 1, 100, SKIP_EDGE_DEFAULT());

    RTM_RETIMING_SOLUTION merged(*d.dg);
    bool regions_ok = true;
    for (int32_t pid : regions.get_connected_components(0)) {
        RTM_RETIMING_SOLUTION part(*d.dg);
        SOLVER solver(*d.cg, &part);
        RTM_NEGATIVE_CYCLES region_cycles;
        const bool ok = solver.solve(targets, region_cycles, 0, 1, 100, SKIP_EDGE_REGION{&regions, pid});
        regions_ok = regions_ok && ok;
        if (!ok) {
            for (const RTM_NEGATIVE_CYCLE &cycle : region_cycles)
                for (uint64_t id : cycle) {
                    const RBF_EDGE *e = d.cg->get_edge(static_cast<int64_t>(id));
                    EXPECT_TRUE(regions.is_edge_in_region(e->m_src, e->m_dst, pid));
                }
            continue;
        }
        for (int32_t v : regions.get_rdg_nodes_of_partition(pid))
            merged[static_cast<size_t>(v)] = part[static_cast<size_t>(v)] - part[0];
    }
    EXPECT_EQ(whole_ok, regions_ok);
    if (!whole_ok || !regions_ok)
        return whole_ok;
    for (const bf_test::REF_EDGE &e : bf_test::active_edges(*d.cg, targets, 0))
        EXPECT_LE(static_cast<int64_t>(merged[e.dst]) - merged[e.src], e.w) << e.src << " -> " << e.dst;
    return true;
}

} // namespace

TEST(RetimingRegions, RandomRegionSolvesAgreeWithWholeSolve)
{
    SIZE_OPTIONS opts(1, 1.0f);
    int infeasible = 0, feasible = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        DESIGN d = random_design(rng, 60, 1);
        // Setup constraints inside components, pins of some nodes to the host.
        std::map<int32_t, std::vector<uint32_t>> by_comp;
        {
            RTM_RETIMING_REGIONS probe(*d.cg);
            make_regions(probe, 1);
            for (const auto &[pid, nodes] : probe.get_pid_to_component_nodes())
                for (int32_t v : nodes)
                    by_comp[pid].push_back(static_cast<uint32_t>(v));
        }
        for (auto &[pid, nodes] : by_comp) {
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = nodes[rng() % nodes.size()], b = nodes[rng() % nodes.size()];
                bf_test::add_setup(*d.cg, a, b, static_cast<int>(rng() % 4) - 2, -static_cast<int>(rng() % 10), 0);
            }
            d.cg->add_node_unmovable_constraint(static_cast<RDG_NODE_ID>(nodes[0]));
        }
        RTM_RETIMING_REGIONS regions(*d.cg);
        make_regions(regions, 1);
        for (int t : {-9, -5, -1}) {
            const RTM_SLACK_VEC targets(1, RTM_SLACK(t, 1));
            compare_solves(d, regions, targets);
            RTM_RETIMING_SOLUTION s(*d.dg);
            RTM_NEGATIVE_CYCLES c;
            (SOLVER(*d.cg, &s).solve(targets, c, 0, 1, 100, SKIP_EDGE_DEFAULT()) ? feasible : infeasible)++;
        }
    }
    EXPECT_GT(feasible, 0);
    EXPECT_GT(infeasible, 0);
}

TEST(RetimingRegions, LeisersonSaxeCircuitsSolvedRegionByRegion)
{
    SIZE_OPTIONS opts(1, 1.0f);
    // Three copies of a correlator-like ring with different register placements, each with its
    // own I/O node pinned to the host; one transfer over everything.
    std::vector<ls_test::LUT_GRAPH> circuits;
    for (int variant = 0; variant < 3; ++variant) {
        ls_test::LUT_GRAPH g;
        g.num_nodes = 8;
        for (uint32_t v = 0; v < 8; ++v)
            g.connections.push_back({v, (v + 1) % 8, (v + static_cast<uint32_t>(variant)) % 3 == 0 ? 1 : 0});
        g.connections.push_back({2, 6, variant});
        g.connections.push_back({5, 1, 1});
        circuits.push_back(g);
    }
    std::vector<SITE> sites;
    std::vector<std::vector<ls_test::WD_PAIR>> pairs(circuits.size());
    std::vector<uint32_t> offset;
    uint32_t next = 1;
    for (size_t i = 0; i < circuits.size(); ++i) {
        offset.push_back(next);
        for (const auto &c : circuits[i].connections)
            sites.push_back({next + c.src, next + c.dst, c.regs});
        ASSERT_TRUE(ls_test::compute_wd(circuits[i], pairs[i], 0));
        next += circuits[i].num_nodes;
    }
    const uint32_t n = next - 1;
    std::vector<bool> feasible;
    for (int period = 1; period <= 8; ++period) {
        SCOPED_TRACE(period);
        DESIGN d = build(n, sites, std::vector<std::vector<int>>(n + 1, {0}), 1);
        for (size_t i = 0; i < circuits.size(); ++i) {
            d.cg->add_node_unmovable_constraint(static_cast<RDG_NODE_ID>(offset[i]));
            for (const auto &q : pairs[i])
                d.cg->insert_edge_record(RBF_EDGE::make_setup(offset[i] + q.u, offset[i] + q.v, q.w - 1,
                                                              RTM_SLACK(-q.d, 1), -1, -1, 0, RBF_EDGE::SETUP));
        }
        RTM_RETIMING_REGIONS regions(*d.cg);
        make_regions(regions, 1);
        ASSERT_EQ(regions.get_pid_to_component_nodes().size(), circuits.size());
        feasible.push_back(compare_solves(d, regions, RTM_SLACK_VEC(1, RTM_SLACK(-period, 1))));
    }
    EXPECT_FALSE(feasible.front());
    EXPECT_TRUE(feasible.back());
}

// Real designs: the design under test and two small ones side by side, their I/O nodes all
// being the host node, so the graph falls apart at least into the three designs (a design can
// split further where its parts meet only at inputs and outputs). Region solves must find exactly
// the largest of the listed optimum periods, like the whole-graph solve.
class RegionsOnBenchmarks : public testing::TestWithParam<const char *>
{
};

TEST_P(RegionsOnBenchmarks, RegionSolvesFindTheOptimumPeriod)
{
    VEXEL_REQUIRE_BENCHMARKS();
    SIZE_OPTIONS opts(1, 1.0f);
    const auto dir = vexel_test::benchmarks_dir();
    std::vector<SITE> sites;
    std::vector<std::tuple<uint32_t, uint32_t, int, int>> setups; // u, v, weight, delay
    uint32_t next = 1;
    int opt = 0;
    for (const std::string &design : {std::string(GetParam()), std::string("s27"), std::string("mult16b")}) {
        const auto row = vexel_test::unit_delay_optimum_of(dir, design);
        ASSERT_TRUE(row) << design;
        opt = std::max(opt, row->period);
        const ls_test::LUT_GRAPH g = ls_test::read_blif_lut_graph((dir / (design + ".blif")).string());
        ASSERT_TRUE(g.error.empty()) << g.error;
        std::vector<ls_test::WD_PAIR> pairs;
        ASSERT_TRUE(ls_test::compute_wd(g, pairs, std::max(0, row->period - 2)));
        auto id = [&](uint32_t lut) { return lut == 0 ? 0u : next + lut - 1; };
        for (const auto &c : g.connections)
            sites.push_back({id(c.src), id(c.dst), c.regs});
        for (const auto &q : pairs)
            setups.emplace_back(id(q.u), id(q.v), q.w - 1, q.d);
        next += g.num_nodes - 1;
    }
    const uint32_t n = next - 1;
    DESIGN d = build(n, sites, std::vector<std::vector<int>>(n + 1, {0}), 1, 100);
    for (const auto &[u, v, w, delay] : setups)
        d.cg->insert_edge_record(RBF_EDGE::make_setup(u, v, w, RTM_SLACK(-delay, 1), -1, -1, 0, RBF_EDGE::SETUP));
    RTM_RETIMING_REGIONS regions(*d.cg);
    make_regions(regions, 1);
    ASSERT_TRUE(regions.use_connected_components(0));
    std::set<std::set<uint32_t>> got;
    for (const auto &[pid, nodes] : regions.get_pid_to_component_nodes())
        got.insert(std::set<uint32_t>(nodes.begin(), nodes.end()));
    EXPECT_EQ(got, reference_components(d, 0));
    EXPECT_GE(got.size(), 3u);
    EXPECT_GE(regions.get_connected_components(0).size(), 2u);
    for (int c = std::max(1, opt - 1); c <= opt + 1; ++c)
        EXPECT_EQ(compare_solves(d, regions, RTM_SLACK_VEC(1, RTM_SLACK(-c, 1))), c >= opt) << "period " << c;
}

INSTANTIATE_TEST_SUITE_P(Small, RegionsOnBenchmarks,
                         testing::Values("s382", "s344", "s641", "s820", "gcd", "s1196", "s1423"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

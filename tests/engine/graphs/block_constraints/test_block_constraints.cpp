// Block, exception, RAM/DSP and latency constraints on a small fitted register chain
// (q1 -> q2 -> q3): the don't-touch pins, the add-pipelining ties and fixed group latency (given
// through a settings text) against a brute-force search over small retimings, the exception pair
// of a multicycle register, the don't-care depth of the RAM/DSP bounds, the domain latency ties,
// the Fast Forward records and the internal errors.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "graphs/rtm_constraint_graph.h"
#include "restrictions/rtm_dont_touch.h"
#include "flow/rtm_flow_state.h"
#include "solver/rtm_retiming_solution.h"
#include "config/rtm_zsf.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace {

using vexel_test::s_register_chain;

struct GUARD : vexel_test::RTM_OPTION_SNAPSHOT {};

using EDGE_KEY = std::tuple<uint32_t, uint32_t, int, int32_t>; // src, dst, type, weight

// The fitted chain with its dual graph (host-based view) and an empty constraint graph.
struct CHAIN : vexel_test::FITTED_DESIGN
{
    void build()
    {
        fit_and_time(s_register_chain).make_sides().initialize_skip(host).build_dual_graph(host).make_constraint_graph();
    }
    const RTM_DUAL_GRAPH &g() const { return *dual_graph->graph; }
    int slot(const char *q) const { return host.mgr->get_anchor_id_of_keeper(RNL_NODE::of(reg(q))); }
    const RDG_EDGE &site(const char *q) const
    {
        const RDG_EDGE_ID id = g().get_rdg_edge_id_of_slot_id(slot(q));
        EXPECT_NE(id, RDG_INVALID_EDGE_ID) << q;
        return g().get_edge(id);
    }
    std::set<EDGE_KEY> edges(int type) const
    {
        std::set<EDGE_KEY> out;
        for (uint32_t id = 0; id < constraint_graph->get_num_edge_ids(); ++id) {
            const RBF_EDGE *e = constraint_graph->get_edge(id);
            if (e && e->get_type() == type)
                out.insert({e->m_src, e->m_dst, e->get_type(), e->get_stored_weight()});
        }
        return out;
    }
    CDB_ATOM_NODE *atom(const char *q) const { return reg(q)->get_atom(); }
};

// Every r in [lo, hi] on the given nodes (others 0) that meets all edges of one type.
std::set<std::vector<int>> feasible(const RTM_CONSTRAINT_GRAPH &cg, const std::vector<uint32_t> &nodes, int type,
                                    int lo, int hi)
{
    std::set<std::vector<int>> out;
    std::vector<int> r(cg.get_num_nodes(), 0);
    std::function<void(size_t)> rec = [&](size_t i) {
        if (i == nodes.size()) {
            for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
                const RBF_EDGE *e = cg.get_edge(id);
                if (e && e->get_type() == type && r[e->m_dst] - r[e->m_src] > e->get_stored_weight())
                    return;
            }
            std::vector<int> v;
            for (uint32_t n : nodes)
                v.push_back(r[n]);
            out.insert(v);
            return;
        }
        for (int x = lo; x <= hi; ++x) {
            r[nodes[i]] = x;
            rec(i + 1);
        }
        r[nodes[i]] = 0;
    };
    rec(0);
    return out;
}

void load_settings(CHAIN &c, const std::string &text)
{
    std::string err;
    ASSERT_TRUE(c.facade->get_settings().load_settings_text(text, "blk.tcl", err)) << err;
}

std::string add_pipelining(const CDB_ATOM_NODE *atom, int value, const char *group = nullptr)
{
    const std::string path = atom->get_instance_name()->get_string_hpath();
    std::string s = "set_instance_assignment -name ADD_PIPELINING -to " + path + " " + std::to_string(value) + "\n";
    if (group)
        s += "set_instance_assignment -name ADD_PIPELINING_GROUP -to " + path + " " + group + "\n";
    return s;
}

} // namespace

// The pass pins exactly the ends of don't-touch sites and the don't-touch nodes, and nothing else.
TEST(BlockConstraints, DontTouchPins)
{
    GUARD guard;
    CHAIN c;
    c.build();
    const RDG_EDGE &q2 = c.site("q2");
    c.dual_graph->dt->add_dont_touch_reason(RTM_DONT_TOUCH(16, c.slot("q2")));
    const RDG_NODE_ID pinned = c.site("q3").get_dst_node_id();
    c.dual_graph->dt->add_rdg_node_dont_touch_bit34(pinned);
    c.constraint_graph->add_dont_touch_constraints();

    const uint32_t h = static_cast<uint32_t>(c.g().get_host_node_id());
    std::set<EDGE_KEY> want;
    auto pin = [&](uint32_t n) {
        if (n == h)
            return;
        want.insert({n, h, RBF_EDGE::DONT_TOUCH, 0});
        want.insert({h, n, RBF_EDGE::DONT_TOUCH, 0});
    };
    for (const RDG_EDGE &e : c.g().get_edges())
        if (c.dual_graph->dt->is_slot_dont_touch(static_cast<int>(e.get_hipi_slot_id()))) {
            pin(static_cast<uint32_t>(e.get_src_node_id()));
            pin(static_cast<uint32_t>(e.get_dst_node_id()));
        }
    for (const RDG_NODE &n : c.g().get_nodes())
        if (n.get_id() != c.g().get_host_node_id() && c.dual_graph->dt->is_rdg_node_dont_touch(n.get_id()))
            pin(static_cast<uint32_t>(n.get_id()));
    EXPECT_TRUE(want.count({static_cast<uint32_t>(q2.get_src_node_id()), h, RBF_EDGE::DONT_TOUCH, 0}));
    EXPECT_TRUE(want.count({h, static_cast<uint32_t>(pinned), RBF_EDGE::DONT_TOUCH, 0}));
    EXPECT_EQ(c.edges(RBF_EDGE::DONT_TOUCH), want);
    EXPECT_EQ(c.constraint_graph->get_num_edge_ids(), want.size()) << "no other edges";
}

// Three sites of one group: the chain of ties q1-q2 and q2-q3 at both ends; a brute-force search
// shows that the feasible retimings are exactly those in which all sites change together.
TEST(BlockConstraints, TiedLatencyGroups)
{
    GUARD guard;
    CHAIN c;
    c.build();
    load_settings(c, add_pipelining(c.atom("q1"), 2, "grp") + add_pipelining(c.atom("q2"), 1, "grp") +
                         add_pipelining(c.atom("q3"), 1, "grp"));
    RTM_ZSF zsf(c.facade.get(), false);

    c.constraint_graph->add_tied_latency_constraints(&zsf);
    EXPECT_TRUE(c.edges(RBF_EDGE::LATENCY).empty()) << "add-pipelining support off";

    RTM_CFG::RTM_SUPPORT_ADD_PIPELINING.set_value(true);
    c.constraint_graph->add_tied_latency_constraints(&zsf);
    const RDG_EDGE *s[3] = {&c.site("q1"), &c.site("q2"), &c.site("q3")};
    std::sort(std::begin(s), std::end(s), [](auto *x, auto *y) { return x->get_id() < y->get_id(); });
    std::set<EDGE_KEY> want;
    auto tie = [&](RDG_NODE_ID a, RDG_NODE_ID b) {
        want.insert({static_cast<uint32_t>(a), static_cast<uint32_t>(b), RBF_EDGE::LATENCY, 0});
        want.insert({static_cast<uint32_t>(b), static_cast<uint32_t>(a), RBF_EDGE::LATENCY, 0});
    };
    for (int i = 1; i < 3; ++i) {
        tie(s[i - 1]->get_src_node_id(), s[i]->get_src_node_id());
        tie(s[i - 1]->get_dst_node_id(), s[i]->get_dst_node_id());
    }
    EXPECT_EQ(c.edges(RBF_EDGE::LATENCY), want);
    EXPECT_LE(want.size(), 8u);

    std::set<uint32_t> node_set;
    for (const RDG_EDGE *e : s) {
        node_set.insert(static_cast<uint32_t>(e->get_src_node_id()));
        node_set.insert(static_cast<uint32_t>(e->get_dst_node_id()));
    }
    const std::vector<uint32_t> nodes(node_set.begin(), node_set.end());
    auto pos = [&](RDG_NODE_ID n) { return std::find(nodes.begin(), nodes.end(), static_cast<uint32_t>(n)) - nodes.begin(); };
    std::set<std::vector<int>> oracle;
    std::vector<int> r(nodes.size());
    std::function<void(size_t)> rec = [&](size_t i) {
        if (i == nodes.size()) {
            for (const RDG_EDGE *e : s)
                if (r[pos(e->get_src_node_id())] != r[pos(s[0]->get_src_node_id())] ||
                    r[pos(e->get_dst_node_id())] != r[pos(s[0]->get_dst_node_id())])
                    return;
            oracle.insert(r);
            return;
        }
        for (int x = -1; x <= 1; ++x) {
            r[i] = x;
            rec(i + 1);
        }
    };
    rec(0);
    EXPECT_EQ(feasible(*c.constraint_graph, nodes, RBF_EDGE::LATENCY, -1, 1), oracle);
}

// A trial solution changing the sites by 2, 0 and -1 fixes all three to 2; a second call keeps the
// first map entry while adding the edges of the new value; without a solution it is an error.
TEST(BlockConstraints, LatencyPerGroup)
{
    GUARD guard;
    CHAIN c;
    c.build();
    RTM_CFG::RTM_SUPPORT_ADD_PIPELINING.set_value(true);
    load_settings(c, add_pipelining(c.atom("q1"), 1, "grp") + add_pipelining(c.atom("q2"), 1, "grp") +
                         add_pipelining(c.atom("q3"), 1, "grp"));
    RTM_ZSF zsf(c.facade.get(), false);
    EXPECT_INTERNAL_ERROR([&] { c.constraint_graph->add_latency_constraints(nullptr, &zsf); }, "current_solution != nullptr");

    const RDG_EDGE &e1 = c.site("q1"), &e2 = c.site("q2"), &e3 = c.site("q3");
    ASSERT_EQ(e1.get_dst_node_id(), e2.get_src_node_id());
    ASSERT_EQ(e2.get_dst_node_id(), e3.get_src_node_id());
    RTM_RETIMING_SOLUTION r0(c.g());
    r0[static_cast<size_t>(e1.get_src_node_id())] = 0;
    r0[static_cast<size_t>(e1.get_dst_node_id())] = 2;
    r0[static_cast<size_t>(e2.get_dst_node_id())] = 2;
    r0[static_cast<size_t>(e3.get_dst_node_id())] = 1;
    c.constraint_graph->add_latency_constraints(&r0, &zsf);

    std::set<EDGE_KEY> want;
    for (const RDG_EDGE *e : {&e1, &e2, &e3}) {
        want.insert({static_cast<uint32_t>(e->get_src_node_id()), static_cast<uint32_t>(e->get_dst_node_id()),
                     RBF_EDGE::LATENCY, 2});
        want.insert({static_cast<uint32_t>(e->get_dst_node_id()), static_cast<uint32_t>(e->get_src_node_id()),
                     RBF_EDGE::LATENCY, -2});
    }
    EXPECT_EQ(c.edges(RBF_EDGE::LATENCY), want);
    ASSERT_EQ(c.constraint_graph->m_latency_constraints_map.size(), 1u);
    const auto &grp = c.constraint_graph->m_latency_constraints_map.find("grp")->second;
    EXPECT_EQ(grp.original_num_additional_reg, 2);
    EXPECT_EQ(grp.edges.size(), 6u);

    // Brute force over the chain's four nodes: only r(v) - r(u) = 2 on every site remains.
    const std::vector<uint32_t> nodes = {static_cast<uint32_t>(e1.get_src_node_id()), static_cast<uint32_t>(e2.get_src_node_id()),
                                         static_cast<uint32_t>(e3.get_src_node_id()), static_cast<uint32_t>(e3.get_dst_node_id())};
    std::set<std::vector<int>> oracle;
    for (int a = -3; a <= 3; ++a)
        if (a + 6 <= 3)
            oracle.insert({a, a + 2, a + 4, a + 6});
    EXPECT_EQ(feasible(*c.constraint_graph, nodes, RBF_EDGE::LATENCY, -3, 3), oracle);

    // Second call with another trial: new edges of weight 1, map entry unchanged.
    r0[static_cast<size_t>(e1.get_dst_node_id())] = 1;
    r0[static_cast<size_t>(e2.get_dst_node_id())] = 1;
    r0[static_cast<size_t>(e3.get_dst_node_id())] = 1;
    c.constraint_graph->add_latency_constraints(&r0, &zsf);
    EXPECT_EQ(c.edges(RBF_EDGE::LATENCY).size(), 12u);
    EXPECT_EQ(c.constraint_graph->m_latency_constraints_map.find("grp")->second.original_num_additional_reg, 2);
}

// A multicycle path from q2 takes its site out of the default subdomain: the exception pair, with
// the kinds recorded by both passes (the parallel one through the queue, the serial one directly).
// No exception edge without the constraint.
void check_exception_pair()
{
    GUARD guard;
    {
        CHAIN plain;
        plain.build();
        plain.constraint_graph->add_exception_constraints();
        EXPECT_TRUE(plain.edges(RBF_EDGE::EXCEPTION).empty());
    }
    CHAIN c;
    c.build();
    ASSERT_EQ(tdc_get_accessories()->evaluate_tcl_command("set_multicycle_path -setup 2 -from [get_pins " +
                                                          c.name(c.reg("q2")) + "]\n"),
              0);
    ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
    c.constraint_graph->add_exception_constraints();
    const RDG_EDGE &q2 = c.site("q2");
    const uint32_t s = static_cast<uint32_t>(q2.get_src_node_id()), t = static_cast<uint32_t>(q2.get_dst_node_id());
    const std::set<EDGE_KEY> got = c.edges(RBF_EDGE::EXCEPTION);
    EXPECT_TRUE(got.count({s, t, RBF_EDGE::EXCEPTION, 0}));
    EXPECT_TRUE(got.count({t, s, RBF_EDGE::EXCEPTION, 0}));
    EXPECT_FALSE(got.count({static_cast<uint32_t>(c.site("q1").get_src_node_id()),
                            static_cast<uint32_t>(c.site("q1").get_dst_node_id()), RBF_EDGE::EXCEPTION, 0}));
    EXPECT_FALSE(RTM_FLOW_STATE::is_multi_threaded());
    EXPECT_FALSE(c.constraint_graph->is_queueing_constraints());
    for (uint32_t id = 0; id < c.constraint_graph->get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = c.constraint_graph->get_edge(id);
        if (e && e->get_type() == RBF_EDGE::EXCEPTION && e->m_edge1 == q2.get_id()) {
            auto it = c.edge_info.find(id);
            ASSERT_NE(it, c.edge_info.end());
            EXPECT_EQ(it->second.get_exception_kind(), e->m_src == s ? 0 : 1);
        }
    }
    // One pair inserted directly: an equal edge is found, its kind recorded through the out pointer.
    RBF_EDGE *out = nullptr;
    EXPECT_FALSE(c.constraint_graph->add_exception_constraint(t, s, q2.get_id(), 1, &out)) << "equal edge exists";
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_src, t);
    EXPECT_EQ(c.edge_info.find(static_cast<uint32_t>(out->m_id))->second.get_exception_kind(), 1);
}

constexpr const char *k_serial_child_env = "VEXEL_EXCEPTION_SERIAL_CHILD";

TEST(BlockConstraints, ExceptionPairParallel) { check_exception_pair(); }

// The switch is read once per process at the first pass, so the serial pass runs in a child that
// reads it off from its INI file.
TEST(BlockConstraintsSerialChild, ExceptionPair)
{
    if (std::getenv(k_serial_child_env) == nullptr)
        GTEST_SKIP() << "runs as the child of BlockConstraints.ExceptionPairSerial";
    ASSERT_FALSE(cfg_is_on("rtm_parallel_exception_constraints", true));
    check_exception_pair();
}

TEST(BlockConstraints, ExceptionPairSerial)
{
    const auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "vexel.ini") << "rtm_parallel_exception_constraints=off\n";
    const vexel_test::CHILD_RUN run =
        vexel_test::run_self(dir, k_serial_child_env, "BlockConstraintsSerialChild.ExceptionPair");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

// A group of one site has nothing to tie.
TEST(BlockConstraints, SingleSiteGroup)
{
    GUARD guard;
    CHAIN c;
    c.build();
    RTM_CFG::RTM_SUPPORT_ADD_PIPELINING.set_value(true);
    load_settings(c, add_pipelining(c.atom("q2"), 1));
    RTM_ZSF zsf(c.facade.get(), false);
    std::string group;
    ASSERT_TRUE(c.constraint_graph->get_latency_group_of_edge(c.site("q2"), &zsf, group));
    // The default group is named after the register's parent: a register at the top joins the bare one.
    EXPECT_EQ(group, "add_pipelining_group");
    EXPECT_FALSE(c.constraint_graph->get_latency_group_of_edge(c.site("q1"), &zsf, group));
    c.constraint_graph->add_tied_latency_constraints(&zsf);
    EXPECT_EQ(c.constraint_graph->get_num_edge_ids(), 0u);
}

// Don't-care depth forward from the end of q1's site: a CARE q2 gives 0, a don't-care q2 and a
// CARE q3 give 1, the depth limit or all don't care give INT_MAX; a missing entry is an error.
TEST(BlockConstraints, DontCareDepth)
{
    GUARD guard;
    CHAIN c;
    c.build();
    RTM_POWER_UP_MAP pu;
    auto set = [&](const char *q, bool dont_care) {
        RTM_POWER_UP_VALUE v;
        v.m_dont_care = dont_care;
        pu[static_cast<uint32_t>(c.slot(q))] = v;
    };
    set("q1", false);
    set("q2", false);
    set("q3", false);
    const RDG_NODE_ID start = c.site("q1").get_dst_node_id();
    std::set<uint32_t> visited;
    EXPECT_EQ(c.constraint_graph->get_dont_care_depth(start, true, &pu, visited), 0);
    set("q2", true);
    EXPECT_EQ(c.constraint_graph->get_dont_care_depth(start, true, &pu, visited), 1);
    RTM_CFG::RTM_RAM_DSP_BOUNDED_SEARCH_DEPTH.set_value(1);
    EXPECT_EQ(c.constraint_graph->get_dont_care_depth(start, true, &pu, visited), INT_MAX);
    RTM_CFG::RTM_RAM_DSP_BOUNDED_SEARCH_DEPTH.set_value(3);
    set("q3", true);
    EXPECT_EQ(c.constraint_graph->get_dont_care_depth(start, true, &pu, visited), INT_MAX);
    // Backward from the start of q3's site: q2 is met first.
    set("q2", false);
    EXPECT_EQ(c.constraint_graph->get_dont_care_depth(c.site("q3").get_src_node_id(), false, &pu, visited), 0);
    // A visited node is not searched.
    visited.insert(static_cast<uint32_t>(start));
    EXPECT_EQ(c.constraint_graph->get_dont_care_depth(start, true, &pu, visited), INT_MAX);
    visited.clear();
    pu.erase(static_cast<uint32_t>(c.slot("q2")));
    EXPECT_INTERNAL_ERROR([&] { c.constraint_graph->get_dont_care_depth(start, true, &pu, visited); },
                          "Failed to find reg powers_up state for slot!");
    // No buried sites in the chain: the bounded pass adds nothing.
    c.constraint_graph->add_ram_dsp_bounded_constraints(&pu);
    EXPECT_TRUE(c.edges(RBF_EDGE::BOUNDED).empty());
}

// Entry nodes tied to the first entry node, exit nodes to the first exit node; a node of both
// kinds joins both chains; nothing with the option off or a single node of a kind.
TEST(BlockConstraints, DomainLatency)
{
    GUARD guard;
    RTM_DUAL_GRAPH g(0);
    const uint8_t kinds[] = {0, 1, 1, 2, 3, 2};
    for (uint8_t k : kinds) {
        std::vector<RDG_EDGE_ID> in, out;
        g.add_node(in, out).m_vlat_types = k;
    }
    RTM_CONSTRAINT_GRAPH cg(g);
    cg.add_domain_latency_constraints();
    EXPECT_EQ(cg.get_num_edge_ids(), 0u);
    RTM_CFG::RTM_ADD_DOMAIN_LATENCY_CONSTRAINTS.set_value(true);
    cg.add_domain_latency_constraints();
    std::set<std::pair<uint32_t, uint32_t>> got, want = {{1, 2}, {2, 1}, {1, 4}, {4, 1}, {3, 4}, {4, 3}, {3, 5}, {5, 3}};
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        ASSERT_EQ(e->get_type(), RBF_EDGE::LATENCY);
        EXPECT_EQ(e->get_stored_weight(), 0);
        got.insert({e->m_src, e->m_dst});
    }
    EXPECT_EQ(got, want);

    RTM_DUAL_GRAPH single(0);
    for (uint8_t k : {0, 1, 2}) {
        std::vector<RDG_EDGE_ID> in, out;
        single.add_node(in, out).m_vlat_types = k;
    }
    RTM_CONSTRAINT_GRAPH cg1(single);
    cg1.add_domain_latency_constraints();
    EXPECT_EQ(cg1.get_num_edge_ids(), 0u);
}

// Fast Forward records, the option checks of the block and exception passes, and a chain of LAB
// registers that has no block pairs.
TEST(BlockConstraints, RecordsAndErrors)
{
    GUARD guard;
    CHAIN c;
    c.build();
    RTM_CONSTRAINT_GRAPH &cg = *c.constraint_graph;
    EXPECT_INTERNAL_ERROR([&] { cg.add_ffc_edge(nullptr); }, "edge");
    EXPECT_INTERNAL_ERROR([&] { cg.record_broadcast_oterm(nullptr); }, "broadcast_oterm");
    cg.add_register_count_constraints();
    cg.add_ffc_edge(cg.get_edge(1));
    cg.add_ffc_edge(cg.get_edge(0));
    ASSERT_EQ(cg.m_ffc_relaxed_edges.size(), 2u);
    EXPECT_EQ(cg.m_ffc_relaxed_edges[0]->m_id, 1);
    cg.record_ffc_atom(c.atom("q1"));
    cg.record_ffc_atom(c.atom("q1"));
    EXPECT_EQ(cg.m_ffc_relaxed_atoms.size(), 1u);
    const CDB_ATOM_OTERM *o = c.atom("q2")->get_output_term_by_type(DB_OPORT_REG_OUT);
    cg.record_broadcast_oterm(o);
    EXPECT_EQ(cg.m_ffc_relaxed_broadcast_oterms.count(std::make_tuple(
                  static_cast<int64_t>(c.atom("q2")->get_id()), static_cast<int32_t>(o->get_any_usage_as()),
                  static_cast<int32_t>(o->get_literal_index()))),
              1u);

    EXPECT_INTERNAL_ERROR([&] { cg.find_pair_node(c.reg("q1")); },
                          "RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH");
    const uint32_t before = cg.get_num_edge_ids();
    cg.add_block_constraints();
    EXPECT_EQ(cg.get_num_edge_ids(), before) << "option off";
    RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH.set_value(true);
    for (const char *q : {"q1", "q2", "q3"})
        EXPECT_EQ(cg.find_pair_node(c.reg(q)), nullptr) << q;
    cg.add_block_constraints();
    EXPECT_EQ(cg.get_num_edge_ids(), before) << "no block pairs";
    RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS.set_value(true);
    EXPECT_INTERNAL_ERROR([&] { cg.add_block_constraints(); }, "!RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    RTM_CFG::RTM_PIPELINE_FP_IN_FFC.set_value(false);
    EXPECT_INTERNAL_ERROR([&] { cg.add_exception_constraints(); }, "RTM_CFG::RTM_PIPELINE_FP_IN_FFC");
}

// q2 taken as a buried block register: the node after it is bounded below by the depth of the
// first CARE register forward (q3), the node before it above by the depth backward (q1); a
// don't-care q1 whose set has only pads before it leaves the node unbounded; a don't-touch site
// is skipped. The feasible retimings match the bounds by brute force.
TEST(BlockConstraints, RamDspBounds)
{
    GUARD guard;
    for (int variant = 0; variant < 3; ++variant) {
        CHAIN c;
        c.build();
        c.host.mgr->set_node_type(c.slot("q2"), RTM_NODE_TYPE_BURIED);
        ASSERT_EQ(c.host.mgr->get_slot_from_slot_id(c.slot("q2")).get_type(), RTM_NODE_TYPE_BURIED);
        RTM_POWER_UP_MAP pu;
        for (const char *q : {"q1", "q3"}) {
            RTM_POWER_UP_VALUE v;
            v.m_dont_care = variant == 1 && std::string(q) == "q1";
            pu[static_cast<uint32_t>(c.slot(q))] = v;
        }
        if (variant == 2)
            c.dual_graph->dt->add_dont_touch_reason(RTM_DONT_TOUCH(16, c.slot("q2")));
        c.constraint_graph->add_ram_dsp_bounded_constraints(&pu);
        const uint32_t h = static_cast<uint32_t>(c.g().get_host_node_id());
        const uint32_t u = static_cast<uint32_t>(c.site("q2").get_src_node_id());
        const uint32_t v = static_cast<uint32_t>(c.site("q2").get_dst_node_id());
        std::set<EDGE_KEY> want;
        if (variant != 2)
            want.insert({v, h, RBF_EDGE::BOUNDED, 0});
        if (variant == 0)
            want.insert({h, u, RBF_EDGE::BOUNDED, 0});
        EXPECT_EQ(c.edges(RBF_EDGE::BOUNDED), want) << variant;
        std::set<std::vector<int>> oracle;
        for (int ru = -2; ru <= 2; ++ru)
            for (int rv = -2; rv <= 2; ++rv)
                if ((variant == 2 || rv >= 0) && (variant != 0 || ru <= 0))
                    oracle.insert({ru, rv});
        EXPECT_EQ(feasible(*c.constraint_graph, {u, v}, RBF_EDGE::BOUNDED, -2, 2), oracle) << variant;
    }
}

// The don't-touch passes on fitted designs: the slot pass with 1 and 8 threads (identical
// managers, neighbours' reason-37 entries merged whatever the order, the host's lazy-initialisation
// counter checked), the dual-graph pass over a hand-made dual graph (read-only partitions, node
// rules, fan-in/fan-out restrictions, unmovable-node constraints, errors) and the prediction's
// parallel pass over timing nodes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include "host/design/cdb/cdb_cga_interface.h"
#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_misc.h"
#include "tests/engine/restrictions/dont_touch_rules/dont_touch_rules_fixture.h"
#include "tests/support/test_support.h"

using namespace dtrules_test;

namespace {

// A chain of n registers r0 .. r(n-1) through LUTs; a and b are data inputs.
std::string chain_design(int n)
{
    std::ostringstream s;
    s << ".model chain\n.inputs clk a b\n.outputs y\n.latch a r0 re clk 0\n";
    for (int i = 1; i < n; ++i)
        s << ".names r" << i - 1 << " b n" << i << "\n10 1\n.latch n" << i << " r" << i << " re clk 0\n";
    s << ".names r" << n - 1 << " b y\n11 1\n.end\n";
    return s.str();
}

template <class F>
void run_with_threads(int threads, F &&f)
{
    tbb::task_arena arena(threads);
    arena.execute(f);
}

// Counts each worker thread that joins an arena (not the thread that started it) as a lazy
// initialisation of the host's data, as a worker that touched it would.
class LAZY_INIT_IN_WORKERS : public tbb::task_scheduler_observer
{
public:
    explicit LAZY_INIT_IN_WORKERS(tbb::task_arena &arena)
        : tbb::task_scheduler_observer(arena), m_main(std::this_thread::get_id())
    {
        observe(true);
    }
    ~LAZY_INIT_IN_WORKERS() override { observe(false); }
    void on_scheduler_entry(bool) override
    {
        if (std::this_thread::get_id() != m_main)
            cga_current_interface()->record_lazy_init();
    }

private:
    std::thread::id m_main;
};

class DontTouchPasses : public RULES
{
protected:
    // Local clocks, asynchronous clears and user directives spread over the chain.
    void decorate(int n)
    {
        for (int i = 0; i < n; ++i) {
            CDB_ATOM_NODE *r = atom("r" + std::to_string(i));
            if (i % 5 == 0)
                r->get_input_term_by_type(DB_IPORT_CLK)->set_global(false);
            if (i % 3 == 1)
                r->create_iterm(DB_IPORT_ACLR)->tie(CDB_TIE_VCC);
            if (i % 4 == 1) {
                amm->add_flag(r, AMM_FLAG_USER_DONT_TOUCH);
                amm->add_flag(r, AMM_FLAG_PRESERVE);
            }
        }
    }
};

} // namespace

TEST_F(DontTouchPasses, SlotPassIsTheSameWithOneAndEightThreads)
{
    const int n = 120;
    const std::string design = chain_design(n);
    build(design.c_str());
    decorate(n);
    // r1 and r5 lose their user directives; r1 is a neighbour of r0, which has a local clock.
    settings("set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_USER_PRESERVE -to r1 REMOVE\n"
             "set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_USER_PRESERVE -to r5 KEEP\n");

    auto serial = mgr();
    auto parallel = mgr();
    run_with_threads(1, [&] { determine_slot_dont_touches(*serial, amm); });
    run_with_threads(8, [&] { determine_slot_dont_touches(*parallel, amm); });
    const ENTRY_CONTENT expected = content_of(serial->get_hipi_slot_dont_touch_map());
    EXPECT_EQ(content_of(parallel->get_hipi_slot_dont_touch_map()), expected);
    EXPECT_TRUE(parallel->get_rdg_node_dont_touch_map().empty());

    // Oracle: the rule chain of every register site, serially, with the neighbours' entries
    // folded in.
    ENTRY_CONTENT oracle;
    auto fold = [&](const RTM_DONT_TOUCH &dt) {
        auto &[types, ignore, keep] = oracle[dt.m_hipi_slot_id];
        types |= dt.m_types.to_ullong();
        ignore |= dt.m_ignore_mask.to_ullong();
        keep |= dt.m_keep_set.to_ullong();
    };
    for (int id = 0; id < d.view().get_node_count(); ++id) {
        const RNL_NODE node = d.view().get_node(id);
        if (node.is_null() || !d.slots().is_node_keeper_site(node))
            continue;
        std::vector<RTM_DONT_TOUCH> extra;
        RTM_DONT_TOUCH dt;
        if (!determine_slot_dont_touch(*serial, node, amm, dt, extra))
            continue;
        dt.m_hipi_slot_id = d.slots().get_anchor_id_of_keeper(node);
        fold(dt);
        for (const RTM_DONT_TOUCH &e : extra)
            fold(e);
    }
    EXPECT_EQ(expected, oracle);

    // r1: its own clear and masked directives, and reason 37 from r0 stored before its own entry.
    const auto &[types, ignore, keep] = expected.at(d.reg_slot_id("r1"));
    EXPECT_EQ(types, of({1, 2, 37, 41}));
    EXPECT_EQ(ignore, of({1, 2}));
    EXPECT_EQ(keep, 0u);
    EXPECT_EQ(std::get<2>(expected.at(d.reg_slot_id("r5"))), of({1, 2}));
    EXPECT_TRUE(std::get<0>(expected.at(d.reg_slot_id("r0"))) & of({36}));
}

TEST_F(DontTouchPasses, SlotPassRefusesLazyInitialisationInWorkers)
{
    const std::string design = chain_design(600);
    build(design.c_str());
    // Workers join only when they wake in time, and a worker that joins after the pass has taken
    // its second count changes the counter unseen. Each attempt gets a fresh arena so that its
    // workers join anew; one report proves the check. Only repeated unseen changes with no report
    // at all mean the pass does not check.
    int unreported = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        tbb::task_arena arena(8);
        arena.initialize();
        LAZY_INIT_IN_WORKERS observer(arena);
        auto m = mgr();
        const uint64_t before = CGA_INTERFACE::cga_family_interface_drl_data_init_counter();
        bool reported = false;
        try {
            arena.execute([&] { determine_slot_dont_touches(*m, amm); });
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
            EXPECT_EQ(e.condition(), "cga_accessor_drl_init_counter_before == cga_accessor_drl_init_counter_after");
            reported = true;
        }
        if (reported)
            return;
        unreported += CGA_INTERFACE::cga_family_interface_drl_data_init_counter() != before;
    }
    if (unreported >= 3)
        ADD_FAILURE() << "workers changed the counter " << unreported << " times without a report";
    else
        GTEST_SKIP() << "no worker thread joined the pass in time";
}

namespace {

// The hand-made dual graph of the skip design: host 0, q1's slot edge 1 -> 2, q2's slot edge
// 2 -> 3; the LUT between the registers (output net n2) lies in node 2.
struct GRAPH
{
    GRAPH(const DESIGN &d) : graph(static_cast<uint32_t>(d.slots().get_num_slot_ids()), &d.slots())
    {
        const RDG_EDGE_ID e1 = graph.add_edge(static_cast<uint32_t>(d.reg_slot_id("q1")), 0, 1, 0);
        const RDG_EDGE_ID e2 = graph.add_edge(static_cast<uint32_t>(d.reg_slot_id("q2")), 0, 1, 0);
        std::vector<RDG_EDGE_ID> in, out;
        graph.add_node(in, out); // host
        out = {e1};
        graph.add_node(in, out); // 1
        in = {e1};
        out = {e2};
        graph.add_node(in, out); // 2
        in = {e2};
        out = {};
        graph.add_node(in, out); // 3
        graph.finalize_edges();
        rnl_to_rdg.assign(static_cast<size_t>(d.view().get_node_count()), -1);
    }
    RTM_DUAL_GRAPH graph;
    std::vector<int> rnl_to_rdg;
};

// The unmovable-node constraints of the graph, as (node, host) pairs both ways.
std::set<std::pair<uint32_t, uint32_t>> dont_touch_edges(const RTM_CONSTRAINT_GRAPH &cg)
{
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id)
        if (const RBF_EDGE *e = cg.get_edge(id); e && e->get_type() == RBF_EDGE::DONT_TOUCH && e->get_weight() == 0)
            out.insert({e->get_src_node_id(), e->get_dst_node_id()});
    return out;
}

} // namespace

TEST_F(DontTouchPasses, DualGraphPassNodeRulesAndConstraints)
{
    build();
    auto m = mgr();
    GRAPH g(d);
    TDB_NODE *lut = d.fx.tdb->get_tdb_node_from_oterm(atom("n2")->get_preferred_oterm());
    ASSERT_NE(lut, nullptr);
    g.rnl_to_rdg[static_cast<size_t>(lut->get_id())] = 2;
    amm->add_flag(atom("n2"), AMM_FLAG_USER_DONT_TOUCH);
    // n1 (before q1) is outside the dual graph: no entry although flagged.
    amm->add_flag(atom("n1"), AMM_FLAG_PRESERVE);
    RTM_CONSTRAINT_GRAPH cg(g.graph, m.get());

    EXPECT_FALSE(amm->is_query_mode());
    determine_rdg_node_dont_touches(*m, g.graph, &cg, g.rnl_to_rdg, amm);
    EXPECT_FALSE(amm->is_query_mode()) << "the previous mode comes back";

    EXPECT_EQ(content_of(m->get_rdg_node_dont_touch_map()), (ENTRY_CONTENT{{2, {of({1}), 0, 0}}}));
    ASSERT_NE(m->get_rdg_node_atoms(2), nullptr);
    EXPECT_EQ(*m->get_rdg_node_atoms(2), RTM_DONT_TOUCH_MGR::ATOM_LIST{atom("n2")});
    EXPECT_EQ(dont_touch_edges(cg), (std::set<std::pair<uint32_t, uint32_t>>{{2, 0}, {0, 2}}));
    EXPECT_TRUE(log_has("added node_unmovable constraint 2 -> 0\n"));
    EXPECT_TRUE(m->get_hipi_slot_dont_touch_map().empty());

    // A masked entry pins nothing.
    auto masked = mgr();
    amm->clear_flags(atom("n2"));
    amm->add_flag(atom("n2"), 16);
    RTM_CONSTRAINT_GRAPH cg2(g.graph, masked.get());
    determine_rdg_node_dont_touches(*masked, g.graph, &cg2, g.rnl_to_rdg, amm);
    EXPECT_TRUE(masked->get_rdg_node_dont_touch_map().empty());
    EXPECT_TRUE(dont_touch_edges(cg2).empty());
}

TEST_F(DontTouchPasses, DualGraphPassReadOnlyPartitions)
{
    build();
    auto m = mgr();
    GRAPH g(d);
    TDB_NODE *lut = d.fx.tdb->get_tdb_node_from_oterm(atom("n2")->get_preferred_oterm());
    g.rnl_to_rdg[static_cast<size_t>(lut->get_id())] = 2;
    // A read-only register pins both ends of its slot edge; a read-only LUT its own node.
    atom("q2")->set_modifiable(false);
    RTM_CONSTRAINT_GRAPH cg(g.graph, m.get());
    determine_rdg_node_dont_touches_of_node(*m, d.reg_node("q2"), g.graph, &cg, g.rnl_to_rdg);
    EXPECT_EQ(content_of(m->get_rdg_node_dont_touch_map()),
              (ENTRY_CONTENT{{2, {of({47}), 0, 0}}, {3, {of({47}), 0, 0}}}));
    EXPECT_EQ(dont_touch_edges(cg), (std::set<std::pair<uint32_t, uint32_t>>{{2, 0}, {0, 2}, {3, 0}, {0, 3}}));
    EXPECT_TRUE(log_has("Setting read-only dt for rdg node id 2\n"));
    EXPECT_TRUE(log_has("Setting read-only dt for rdg node id 3\n"));
    EXPECT_EQ(*m->get_rdg_node_atoms(3), RTM_DONT_TOUCH_MGR::ATOM_LIST{atom("q2")});
}

TEST_F(DontTouchPasses, DualGraphPassFaninFanoutRestriction)
{
    build();
    set_option("RTM_NO_RETIME_ACROSS_FANIN_FANOUT", "on");
    GRAPH g(d);
    TDB_NODE *lut = d.fx.tdb->get_tdb_node_from_oterm(atom("n2")->get_preferred_oterm());
    g.rnl_to_rdg[static_cast<size_t>(lut->get_id())] = 2;
    {
        // One edge in and one out: acceptable.
        auto m = mgr();
        RTM_CONSTRAINT_GRAPH cg(g.graph, m.get());
        determine_rdg_node_dont_touches(*m, g.graph, &cg, g.rnl_to_rdg, amm);
        EXPECT_TRUE(m->get_rdg_node_dont_touch_map().empty());
    }
    // A variable-latency input makes one input edge too many.
    g.graph.get_node(2).m_vlat_types = 1u << IN_VLAT;
    auto m = mgr();
    RTM_CONSTRAINT_GRAPH cg(g.graph, m.get());
    determine_rdg_node_dont_touches(*m, g.graph, &cg, g.rnl_to_rdg, amm);
    EXPECT_EQ(content_of(m->get_rdg_node_dont_touch_map()), (ENTRY_CONTENT{{2, {of({34}), 0, 0}}}));
    EXPECT_EQ(dont_touch_edges(cg), (std::set<std::pair<uint32_t, uint32_t>>{{2, 0}, {0, 2}}));
    EXPECT_TRUE(log_has("> 1 input/output for rdg_node 2 from rnl_node " + std::to_string(lut->get_id())));
}

TEST_F(DontTouchPasses, DualGraphPassErrors)
{
    build();
    GRAPH g(d);
    auto m = mgr();
    EXPECT_INTERNAL_ERROR([&] { determine_rdg_node_dont_touches(*m, g.graph, nullptr, g.rnl_to_rdg, amm); },
                          "constraint_graph != nullptr || m_racad_mode");
    RTM_CONSTRAINT_GRAPH cg(g.graph, m.get());
    std::vector<int> short_vector(1, -1);
    EXPECT_THROW(determine_rdg_node_dont_touches(*m, g.graph, &cg, short_vector, amm), std::out_of_range);
    EXPECT_FALSE(amm->is_query_mode());
    auto racad = mgr(true);
    EXPECT_INTERNAL_ERROR(
        [&] { determine_rdg_node_dont_touches_of_node(*racad, d.reg_node("q1"), g.graph, &cg, g.rnl_to_rdg); },
        "!m_racad_mode");
    EXPECT_INTERNAL_ERROR([&] { determine_rdg_node_dont_touches_prl(*m, d.fx.tdb, amm); }, "m_racad_mode");
    EXPECT_INTERNAL_ERROR([&] { cg.add_node_unmovable_constraint(0); }, "rdg_node_id != host_node_id");
    EXPECT_INTERNAL_ERROR([&] { cg.add_node_unmovable_constraint(RDG_INVALID_NODE_ID); },
                          "rdg_node_id != RDG_INVALID_EDGE_ID");
}

TEST_F(DontTouchPasses, PredictionPassOverTimingNodes)
{
    build(vexel_test::s_one_timed_path, true);
    for (const char *lut : {"n1", "n2"})
        amm->add_flag(atom(lut), AMM_FLAG_USER_DONT_TOUCH);
    atom("z")->set_modifiable(false);
    auto serial = mgr(true);
    auto parallel = mgr(true);
    run_with_threads(1, [&] { determine_rdg_node_dont_touches_prl(*serial, d.fx.tdb, amm); });
    run_with_threads(8, [&] { determine_rdg_node_dont_touches_prl(*parallel, d.fx.tdb, amm); });
    const ENTRY_CONTENT expected = content_of(serial->get_tdb_node_dont_touch_map());
    EXPECT_EQ(content_of(parallel->get_tdb_node_dont_touch_map()), expected);
    EXPECT_TRUE(parallel->get_hipi_slot_dont_touch_map().empty());
    EXPECT_TRUE(parallel->get_rdg_node_dont_touch_map().empty());

    // The LUT outputs carry reason 1; the read-only output pad's nodes reason 47.
    for (const char *lut : {"n1", "n2"}) {
        const TDB_NODE *node = d.fx.tdb->get_tdb_node_from_oterm(atom(lut)->get_preferred_oterm());
        ASSERT_NE(node, nullptr) << lut;
        ASSERT_TRUE(expected.count(node->get_id())) << lut;
        EXPECT_EQ(std::get<0>(expected.at(node->get_id())), of({1})) << lut;
        EXPECT_TRUE(parallel->is_tdb_node_dont_touch(node->get_id()));
    }
    int read_only = 0;
    for (const auto &kv : expected)
        read_only += std::get<0>(kv.second) == of({47});
    EXPECT_GT(read_only, 0);
}

// The engine's own netlist gives the registers the same reasons as the host's netlist.
TEST_F(DontTouchPasses, SlotPassOnTheEngineNetlist)
{
    const int n = 30;
    const std::string design = chain_design(n);
    build(design.c_str());
    decorate(n);
    d.fx.engine.initialize();
    auto host = mgr();
    RTM_DONT_TOUCH_MGR engine(d.fx.engine.skip.get(), zsf.get(), d.fx.corners.get(), d.fx.engine.mgr.get(), d.atoms(),
                              false, false, false);
    determine_slot_dont_touches(*host, amm);
    determine_slot_dont_touches(engine, amm);
    int with_reasons = 0;
    for (int i = 0; i < n; ++i) {
        const std::string q = "r" + std::to_string(i);
        const RNL_NODE engine_node = d.fx.engine.view->get_rnl_node_of_tdb_node(d.fx.reg(q));
        ASSERT_TRUE(engine_node.is_rtm());
        RTM_DONT_TOUCH a, b;
        const bool in_host = host->get_slot_dont_touch_by_id(d.reg_slot_id(q), a);
        const bool in_engine =
            engine.get_slot_dont_touch_by_id(d.fx.engine.mgr->get_anchor_id_of_keeper(engine_node), b);
        ASSERT_EQ(in_host, in_engine) << q;
        if (!in_host)
            continue;
        ++with_reasons;
        EXPECT_EQ(bits(a.m_types), bits(b.m_types)) << q;
        EXPECT_EQ(bits(a.m_ignore_mask), bits(b.m_ignore_mask)) << q;
    }
    EXPECT_GT(with_reasons, n / 2);
}

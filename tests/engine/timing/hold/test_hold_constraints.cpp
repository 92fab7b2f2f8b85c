// Static hold constraints over small fitted designs: every constraint against a brute-force walk of
// the paths with delays from the host netlist and the delay model; the threshold edge (slack 0
// fails, 1 meets); serial and parallel runs; destinations and sources the walk leaves out; the
// constraint graph's hold requests, queue and orphaned edges; the errors.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "host/design/a2c/a2c_interface.h"
#include "netlist/rtm_misc.h"
#include "tests/engine/timing/hold/hold_fixture.h"
#include "tests/support/test_support.h"

using namespace hold_test;

namespace {

std::set<CONSTRAINT> run(HOLD_DESIGN &d, bool parallel, uint32_t *count = nullptr)
{
    RTM_CFG::RTM_PARALLELIZE_ADD_HOLD_TIMING_CONSTRAINTS.set_value(parallel);
    d.make_graphs();
    auto hold = d.make_hold();
    hold->apply_global_hold_constraints();
    if (count)
        *count = hold->get_num_constraints();
    EXPECT_EQ(hold->get_num_constraints(), d.constraints().size());
    return d.constraints();
}

} // namespace

// Against the brute-force reference on both netlist sides, for margins from "everything meets
// hold" to "everything fails", serially and in parallel.
TEST(HoldConstraints, MatchBruteForceOnBothSides)
{
    OPTION_GUARD guard;
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "engine view" : "host view");
        HOLD_DESIGN d;
        d.build(s_short_paths, engine);
        size_t most = 0;
        for (int margin : {-100000, 0, 50, 150, 400, 1000, 100000}) {
            SCOPED_TRACE(margin);
            RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(margin);
            const std::set<CONSTRAINT> expected = d.reference(margin);
            EXPECT_EQ(run(d, false), expected);
            EXPECT_EQ(run(d, true), expected);
            most = std::max(most, expected.size());
            for (const CONSTRAINT &c : expected) {
                EXPECT_LE(std::get<3>(c), 0) << "a constraint stands for a failing path";
                EXPECT_LE(std::get<2>(c), 1);
            }
        }
        EXPECT_GT(most, 0u) << "the design must have failing paths at some margin";
        RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(-100000);
        EXPECT_TRUE(run(d, false).empty());
    }
}

// One path worked out by hand: the register-to-site path with the smallest total; the margin that
// makes its total equal the threshold gives a constraint with slack 0, one less gives none.
TEST(HoldConstraints, SlackZeroFailsSlackOneMeets)
{
    OPTION_GUARD guard;
    HOLD_DESIGN d;
    d.build(s_short_paths);
    // Destination: an eligible site whose only fan-in comes from a register's output node, itself
    // fed only by the register: register -e2-> output -e1-> destination.
    RNL_NODE dst, src;
    RNL_EDGE e1, e2;
    auto single_fanin = [&](RNL_NODE n, RNL_EDGE &out) {
        int count = 0;
        for (RNL_EDGE e : d.view().fanin_edges(n, RTM_FANIN_KIND_ALL))
            if (!rtm_is_skipped_node(*d.side->skip, e)) {
                out = e;
                ++count;
            }
        return count == 1;
    };
    for (int id = 0; id < d.view().get_node_count() && dst.is_null(); ++id) {
        RNL_NODE n = d.view().get_node(id);
        RNL_EDGE first, second;
        if (n.is_null() || !d.eligible_destination(n) || !single_fanin(n, first))
            continue;
        RNL_NODE out = d.view().get_src_node(first);
        if (d.mgr().get_node_type(out) != RTM_NODE_TYPE_UNKNOWN || !single_fanin(out, second))
            continue;
        RNL_NODE reg = d.view().get_src_node(second);
        if (reg.is_reg() && d.mgr().get_node_type(reg) == RTM_NODE_TYPE_FF) {
            dst = n;
            src = reg;
            e1 = first;
            e2 = second;
        }
    }
    ASSERT_FALSE(dst.is_null()) << "no site fed by a register's output";
    const RTM_HIPI_SLOT ds = RTM_HIPI_SLOT::make_keeper_slot(dst, d.mgr());
    const int32_t th = d.dm->get_slot_th(ds, d.hold_corner());
    // The register's own output edge counts 0; its clock-to-output is the smaller minimum delay
    // of that edge; the wire to the destination its minimum delay.
    int32_t max_rise, min_rise, max_fall, min_fall;
    d.view().get_tdb_edge(e2)->get_4_delays(max_rise, min_rise, max_fall, min_fall,
                                           d.fx.corners->get_corner(d.hold_corner()));
    const int32_t wire = d.view().get_tdb_edge(e1)->get_delay(TDB_MIN, TDB_DELAY_EDGE_BOTH,
                                                               d.fx.corners->get_corner(d.hold_corner()));
    const int32_t tot = wire + std::min(min_rise, min_fall);
    EXPECT_GT(tot, 0);
    auto find_for = [&](const std::set<CONSTRAINT> &cs) {
        const int dst_edge = d.rdg_edge(dst);
        std::vector<CONSTRAINT> out;
        for (const CONSTRAINT &c : cs)
            if (std::get<5>(c) == dst_edge)
                out.push_back(c);
        return out;
    };
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(tot - th); // threshold == tot: slack 0
    std::vector<CONSTRAINT> at = find_for(run(d, false));
    ASSERT_FALSE(at.empty());
    bool found = false;
    for (const CONSTRAINT &c : at)
        if (std::get<4>(c) == d.rdg_edge(src)) {
            found = true;
            EXPECT_EQ(std::get<3>(c), 0);
            EXPECT_EQ(std::get<2>(c), 1 - 1) << "one register on the path: weight max_reg 1 - num_reg 1";
            EXPECT_EQ(std::get<0>(c), d.g->get_edge(d.rdg_edge(dst)).m_dst_id);
            EXPECT_EQ(std::get<1>(c), d.g->get_edge(d.rdg_edge(src)).m_src_id);
        }
    EXPECT_TRUE(found);
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(tot - th - 1); // slack 1: meets
    for (const CONSTRAINT &c : find_for(run(d, false)))
        EXPECT_NE(std::get<4>(c), d.rdg_edge(src));
}

// The relaxed weight, destinations of capacity 2, the threshold of RAM-like cells left aside: the
// run follows the options; the count line and the serial/parallel lines go to the debug log.
TEST(HoldConstraints, OptionsAndCapacities)
{
    OPTION_GUARD guard;
    HOLD_DESIGN d;
    d.build(s_short_paths);
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    const std::set<CONSTRAINT> all = run(d, false);
    ASSERT_FALSE(all.empty());
    RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS.set_value(true);
    d.make_graphs();
    auto hold = d.make_hold();
    hold->apply_global_hold_constraints();
    for (uint32_t id = 0; id < d.cg->get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = d.cg->get_edge(id);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->has_relaxed_weight());
        EXPECT_EQ(e->get_stored_weight(), e->get_weight() + RBF_EDGE::RELAXATION_OFFSET);
    }
    RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS.set_value(false);

    // Every slot of capacity 2: no destination is checked and every source ends its path.
    for (int slot : d.slot_ids())
        d.slot_capacity[slot] = 2;
    EXPECT_TRUE(run(d, false).empty());
    EXPECT_TRUE(d.reference(100000).empty());
    // Only the destinations of the constraints found before at capacity 2: their constraints go.
    d.slot_capacity.clear();
    const int dst_edge = std::get<5>(*all.begin());
    d.slot_capacity[static_cast<int>(d.g->get_edge(dst_edge).get_hipi_slot_id())] = 2;
    const std::set<CONSTRAINT> fewer = run(d, true);
    EXPECT_EQ(fewer, d.reference(100000));
    for (const CONSTRAINT &c : fewer)
        EXPECT_NE(std::get<5>(c), dst_edge);
    EXPECT_LT(fewer.size(), all.size());
}

// Default options check no flip-flop destinations; with RTM_HOLD_FF_IS_TBFF flip-flop sites are
// checked too, but a path between two flip-flop sites still gets no constraint.
TEST(HoldConstraints, FlipFlopDestinations)
{
    OPTION_GUARD guard;
    HOLD_DESIGN d;
    d.build(s_short_paths);
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    const std::set<CONSTRAINT> plain = run(d, false);
    RTM_CFG::RTM_HOLD_FF_IS_TBFF.set_value(true);
    const std::set<CONSTRAINT> with_ff = run(d, true);
    EXPECT_EQ(run(d, false), with_ff);
    for (const CONSTRAINT &c : with_ff) {
        const int src_slot = static_cast<int>(d.g->get_edge(std::get<4>(c)).get_hipi_slot_id());
        const int dst_slot = static_cast<int>(d.g->get_edge(std::get<5>(c)).get_hipi_slot_id());
        auto ff = [&](int slot) {
            const int t = d.mgr().get_slot_from_slot_id(slot).get_type();
            return t == RTM_NODE_TYPE_FF || t == RTM_NODE_TYPE_BURIED;
        };
        EXPECT_FALSE(ff(src_slot) && ff(dst_slot));
    }
    EXPECT_GE(with_ff.size(), plain.size());

    // A register destination whose atom says "retimer no touch" is not checked while possibly
    // unfixable constraints are disallowed.
    const RNL_NODE q3 = d.view().get_rnl_node_of_tdb_node(d.fx.reg("q3"));
    const int q3_edge = d.rdg_edge(q3);
    auto into_q3 = [&](const std::set<CONSTRAINT> &cs) {
        return std::count_if(cs.begin(), cs.end(), [&](const CONSTRAINT &c) { return std::get<5>(c) == q3_edge; });
    };
    ASSERT_GT(into_q3(with_ff), 0);
    rtm_get_or_create_a2c_interface()->set_atom_metadata(d.fx.reg("q3")->get_atom(), ZSYM::use("RETIMER_NO_TOUCH"),
                                                         ZSYM::use("LOCKED"));
    EXPECT_EQ(into_q3(run(d, false)), 0);
    const bool disallow = RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS;
    RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS.set_value(false);
    EXPECT_EQ(run(d, false), with_ff);
    RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS.set_value(disallow);
}

// An empty constraint graph request list and the count line; clearing without placeholder
// constraints answers false.
TEST(HoldConstraints, NothingToClear)
{
    OPTION_GUARD guard;
    HOLD_DESIGN d;
    d.build(s_short_paths);
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(-100000);
    auto hold = d.make_hold();
    hold->apply_global_hold_constraints();
    EXPECT_EQ(hold->get_num_constraints(), 0u);
    EXPECT_FALSE(hold->clear_hipi_reg_hold_constraints());
}

// The constraint graph's hold requests: edge ends and weight, duplicates keep the tighter request,
// self loops, queueing while multi-threaded, the sorted insertion, orphaned edges and the errors.
TEST(HoldConstraints, ConstraintGraphRequests)
{
    OPTION_GUARD guard;
    HOLD_DESIGN d;
    d.build(s_short_paths);
    const std::vector<int> slots = d.slot_ids();
    ASSERT_GE(slots.size(), 3u);
    const int a = slots[0], b = slots[1], c = slots[2];
    auto edge_of = [&](int slot) { return d.g->get_edge(d.g->get_rdg_edge_id_of_slot_id(slot)); };

    RBF_EDGE *e = nullptr;
    EXPECT_TRUE(d.cg->add_hold_constraint(a, b, RBF_EDGE::STATIC_HOLD, 2, 1, -40, -1, &e));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_src, edge_of(b).m_dst_id);
    EXPECT_EQ(e->m_dst, edge_of(a).m_src_id);
    EXPECT_EQ(e->get_weight(), -1);
    EXPECT_EQ(e->get_slack_value(), -40);
    EXPECT_EQ(e->m_edge1, edge_of(a).get_id());
    EXPECT_EQ(e->m_edge2, edge_of(b).get_id());
    // The same ends and weight again: not inserted; a smaller slack updates the edge.
    RBF_EDGE *again = nullptr;
    EXPECT_FALSE(d.cg->add_hold_constraint(a, b, RBF_EDGE::STATIC_HOLD, 2, 1, -50, -1, &again));
    EXPECT_EQ(again, e);
    EXPECT_EQ(e->get_slack_value(), -50);
    // The weight is part of the key: requests of other weights are edges of their own.
    for (const auto &[max_reg, weight] : std::vector<std::pair<int, int>>{{1, 0}, {3, -2}}) {
        EXPECT_TRUE(d.cg->add_hold_constraint(a, b, RBF_EDGE::STATIC_HOLD, max_reg, 1, -10, -1, &again));
        ASSERT_NE(again, e);
        EXPECT_EQ(again->get_weight(), weight);
        EXPECT_EQ(std::make_pair(again->m_src, again->m_dst), std::make_pair(e->m_src, e->m_dst));
    }
    EXPECT_EQ(e->get_weight(), -1);
    EXPECT_EQ(e->get_slack_value(), -50);
    // A slot onto itself is a real constraint (after b to before b); a source slot whose edge
    // starts where the destination slot's edge ends is a self loop and refused.
    EXPECT_TRUE(d.cg->add_hold_constraint(b, b, RBF_EDGE::STATIC_HOLD, 1, 1, 0, -1, nullptr));
    ASSERT_EQ(edge_of(a).m_dst_id, edge_of(b).m_src_id) << "the fixture's ring";
    bool refused = false;
    const uint32_t edges_now = d.cg->get_num_edge_ids();
    EXPECT_FALSE(d.cg->add_hold_constraint(b, a, RBF_EDGE::STATIC_HOLD, 1, 1, -3, -1, nullptr, false, &refused));
    EXPECT_TRUE(refused);
    EXPECT_EQ(d.cg->get_num_edge_ids(), edges_now);

    // Queued while multi-threaded: no edge until the queue is inserted, in sorted order.
    d.cg->start_queueing_constraints();
    rtm_set_multi_threaded(true);
    RBF_EDGE *queued = e;
    EXPECT_FALSE(d.cg->add_hold_constraint(a, c, RBF_EDGE::STATIC_HOLD, 1, 1, -3, -1, &queued));
    EXPECT_EQ(queued, nullptr);
    EXPECT_FALSE(d.cg->add_hold_constraint(c, a, RBF_EDGE::STATIC_HOLD, 1, 1, -3, -1, nullptr, true, &refused));
    EXPECT_FALSE(refused);
    // A self loop is refused before it reaches the queue.
    EXPECT_FALSE(d.cg->add_hold_constraint(b, a, RBF_EDGE::STATIC_HOLD, 1, 1, -3, -1, nullptr, false, &refused));
    EXPECT_TRUE(refused);
    EXPECT_EQ(d.cg->get_num_queued_constraints(), 2u);
    EXPECT_INTERNAL_ERROR([&] { d.cg->add_queued_constraints_hold(*d.make_hold()); },
                          "!RTM_FLOW_STATE::is_multi_threaded()");
    rtm_set_multi_threaded(false);
    auto hold = d.make_hold();
    const uint32_t edges_before = d.cg->get_num_edge_ids();
    d.cg->add_queued_constraints_hold(*hold);
    EXPECT_FALSE(d.cg->is_queueing_constraints());
    EXPECT_EQ(d.cg->get_num_queued_constraints(), 0u);
    EXPECT_EQ(hold->get_num_constraints(), 2u);
    EXPECT_EQ(d.cg->get_num_edge_ids(), edges_before + 2);
    // Inserted in sorted order: by source node first.
    const RBF_EDGE *first = d.cg->get_edge(edges_before);
    const RBF_EDGE *second = d.cg->get_edge(edges_before + 1);
    EXPECT_LT(first->m_src, second->m_src);
    // The request marked over a placeholder register is on the hold object's list; clearing
    // orphans it.
    ASSERT_EQ(hold->get_hipi_reg_hold_constraints().size(), 1u);
    RBF_EDGE *over = hold->get_hipi_reg_hold_constraints()[0];
    EXPECT_EQ(over->m_src, edge_of(a).m_dst_id);
    const uint32_t src_node = over->m_src;
    EXPECT_TRUE(hold->clear_hipi_reg_hold_constraints());
    EXPECT_EQ(over->get_type(), RBF_EDGE::DISABLED);
    EXPECT_EQ(over->get_stored_weight(), RBF_EDGE::RELAXATION_OFFSET);
    EXPECT_EQ(over->get_super_ct(), RBF_EDGE::ALL_CLOCK_TRANSFERS);
    bool still_linked = false;
    d.cg->for_each_src_edge(src_node, [&](const RBF_EDGE &x) {
        still_linked |= &x == over;
        return true;
    });
    EXPECT_FALSE(still_linked);
    EXPECT_FALSE(hold->clear_hipi_reg_hold_constraints());

    // Errors: another type, a slot without dual-graph edge, direct inserts while multi-threaded.
    EXPECT_INTERNAL_ERROR([&] { d.cg->add_hold_constraint(a, b, RBF_EDGE::SETUP, 1, 1, 0, -1, nullptr); },
                          "RBF_EDGE::is_hold(hold_type)");
    int outside = -1;
    for (int id = 0; id < d.view().get_node_count() && outside < 0; ++id)
        if (d.mgr().is_node_anchor_site(d.view().get_node(id)) && d.g->get_rdg_edge_id_of_slot_id(id) < 0)
            outside = id;
    if (outside >= 0) {
        const std::string name = d.mgr().get_slot_from_slot_id(outside).get_string(d.mgr());
        EXPECT_INTERNAL_ERROR([&] { d.cg->add_hold_constraint(outside, b, RBF_EDGE::STATIC_HOLD, 1, 1, 0, -1, nullptr); },
                              "Could not find source slot " + name + " in dual graph");
        EXPECT_INTERNAL_ERROR([&] { d.cg->add_hold_constraint(a, outside, RBF_EDGE::STATIC_HOLD, 1, 1, 0, -1, nullptr); },
                              "Could not find dest slot " + name + " in dual graph");
    }
    rtm_set_multi_threaded(true);
    EXPECT_INTERNAL_ERROR([&] { d.cg->add_hold_constraint(a, c, RBF_EDGE::STATIC_HOLD, 1, 1, 0, -1, nullptr); },
                          "!RTM_FLOW_STATE::is_multi_threaded()");
    rtm_set_multi_threaded(false);
}

// The benchmark designs: serial and parallel runs build the same constraints, which the
// brute-force walk confirms; the parallel pass spans several ranges of node ids.
TEST(HoldConstraints, BenchmarksSerialParallelAndReference)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs();
    ASSERT_FALSE(designs.empty());
    size_t total = 0;
    bool several_ranges = false;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        HOLD_DESIGN d;
        d.build_file(path, path.filename() == "gcd.blif");
        if (HasFatalFailure())
            return;
        several_ranges |= d.view().get_node_count() > 2 * 4096;
        for (int margin : {0, 300}) {
            SCOPED_TRACE(margin);
            RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(margin);
            uint32_t serial_count = 0, parallel_count = 0;
            const std::set<CONSTRAINT> serial = run(d, false, &serial_count);
            const std::set<CONSTRAINT> parallel = run(d, true, &parallel_count);
            EXPECT_EQ(serial, parallel);
            EXPECT_EQ(serial_count, parallel_count);
            EXPECT_EQ(serial, d.reference(margin));
            total += serial.size();
        }
    }
    EXPECT_GT(total, 0u);
    EXPECT_TRUE(several_ranges);
}

// The debug lines of a run: the mode, the count, the checks and violations with their paths
// under the verbose options, and the placeholder clearing.
TEST(HoldConstraints, DebugLines)
{
    OPTION_GUARD guard;
    const bool extra = RTM_CFG::RTM_STATIC_HOLD_EXTRA_VERBOSE, verbose = RTM_CFG::RTM_STATIC_HOLD_VERBOSE;
    open_debug_log();
    HOLD_DESIGN d;
    d.build(s_short_paths);
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    uint32_t count = 0;
    run(d, false, &count);
    std::string log = debug_log_text();
    EXPECT_NE(log.find("Doing serial hold constraints"), std::string::npos);
    EXPECT_NE(log.find("Added " + std::to_string(count) + " HOLD constraints"), std::string::npos);
    EXPECT_EQ(log.find("--> Hold violation"), std::string::npos) << "verbose lines only under the option";

    RTM_CFG::RTM_STATIC_HOLD_EXTRA_VERBOSE.set_value(true);
    RTM_CFG::RTM_STATIC_HOLD_VERBOSE.set_value(true);
    run(d, true);
    RTM_CFG::RTM_STATIC_HOLD_EXTRA_VERBOSE.set_value(extra);
    RTM_CFG::RTM_STATIC_HOLD_VERBOSE.set_value(verbose);
    log = debug_log_text();
    EXPECT_NE(log.find("Doing parallel hold constraints"), std::string::npos);
    EXPECT_NE(log.find("added hold constraint "), std::string::npos);
    // A violation from register q1 with its numbers (tot - threshold = slack) and the path listing
    // beneath it, source first, registers and slots marked.
    const size_t v = log.find(" --> Hold violation from q1~reg (tid=");
    ASSERT_NE(v, std::string::npos) << log;
    const std::string line = log.substr(v, log.find('\n', v) - v);
    int tot = 0, th = 0, slack = 0, num_reg = 0;
    ASSERT_EQ(sscanf(line.c_str() + line.find("; delay "), "; delay %d (t_hold %d) slack %d, num_reg %d", &tot, &th,
                     &slack, &num_reg),
              4)
        << line;
    EXPECT_EQ(slack, tot - th);
    const size_t to = line.find(" to ");
    const int dst_id = atoi(line.c_str() + line.find("(tid=", to) + 5);
    EXPECT_EQ(th, 100000 + d.dm->get_slot_th(RTM_HIPI_SLOT::make_keeper_slot(d.view().get_node(dst_id), d.mgr()),
                                               d.hold_corner()))
        << "the margin plus the destination slot's hold time";
    EXPECT_EQ(num_reg, 1);
    const size_t listing = log.find(" Hold path:\n", v);
    ASSERT_NE(listing, std::string::npos);
    EXPECT_NE(log.find("    REG SLOT delay   0 q1~reg\n", listing), std::string::npos) << log.substr(listing, 300);
    EXPECT_NE(log.find("HOLD check: "), std::string::npos);
    EXPECT_NE(log.find(", d_clock 0 tco "), std::string::npos);
}

// A register marked as a routing register is a placeholder: walks pass through it at no delay and
// the constraints behind it are recorded, in both modes, so that clearing can orphan them.
TEST(HoldConstraints, PlaceholderRegisters)
{
    OPTION_GUARD guard;
    open_debug_log();
    HOLD_DESIGN d;
    d.build(s_short_paths, false, {"q2"});
    const RNL_NODE q2 = d.view().get_rnl_node_of_tdb_node(d.fx.reg("q2"));
    ASSERT_TRUE(RTM_HIPI_SLOT::make_keeper_slot(q2, d.mgr()).is_hipi_placeholder());
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    const std::set<CONSTRAINT> expected = d.reference(100000);
    std::set<CONSTRAINT> recorded[2];
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        RTM_CFG::RTM_PARALLELIZE_ADD_HOLD_TIMING_CONSTRAINTS.set_value(parallel);
        d.make_graphs();
        auto hold = d.make_hold();
        hold->apply_global_hold_constraints();
        EXPECT_EQ(d.constraints(), expected);
        for (const RBF_EDGE *e : hold->get_hipi_reg_hold_constraints())
            recorded[parallel].insert({e->m_src, e->m_dst, e->get_weight(), e->get_slack_value(), e->m_edge1, e->m_edge2});
        ASSERT_FALSE(recorded[parallel].empty());
        // Every recorded constraint runs from a source in front of q2 to a destination behind it.
        for (const CONSTRAINT &c : recorded[parallel]) {
            EXPECT_EQ(expected.count(c), 1u);
            EXPECT_EQ(std::get<2>(c), -1) << "q1 and the placeholder q2 are on the path: weight 1 - 2";
        }
        const size_t n = hold->get_hipi_reg_hold_constraints().size();
        EXPECT_TRUE(hold->clear_hipi_reg_hold_constraints());
        EXPECT_EQ(d.constraints().size(), expected.size() - n);
        EXPECT_NE(debug_log_text().find("Clearing " + std::to_string(n) + " hipi reg hold constraints"),
                  std::string::npos);
    }
    EXPECT_EQ(recorded[0], recorded[1]);
    // Without the clearing option nothing is recorded.
    const bool clear = RTM_CFG::RTM_HOLD_STATIC_CLEAR_HIPI_REG_CONSTRAINTS_ON_FAILURE;
    RTM_CFG::RTM_HOLD_STATIC_CLEAR_HIPI_REG_CONSTRAINTS_ON_FAILURE.set_value(false);
    d.make_graphs();
    auto hold = d.make_hold();
    hold->apply_global_hold_constraints();
    RTM_CFG::RTM_HOLD_STATIC_CLEAR_HIPI_REG_CONSTRAINTS_ON_FAILURE.set_value(clear);
    EXPECT_TRUE(hold->get_hipi_reg_hold_constraints().empty());
    EXPECT_EQ(d.constraints(), expected);
}

// Clock skew asked for without clock data: the look-ups say why on the debug log, the skew term
// stays 0 and the constraints are those without skew.
TEST(HoldConstraints, ClockSkewWithoutClockData)
{
    OPTION_GUARD guard;
    open_debug_log();
    HOLD_DESIGN d;
    d.build(s_short_paths);
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    const std::set<CONSTRAINT> expected = d.reference(100000);
    const bool skew = RTM_CFG::RTM_HOLD_INCLUDE_CLOCK_SKEW;
    RTM_CFG::RTM_HOLD_INCLUDE_CLOCK_SKEW.set_value(true);
    const std::set<CONSTRAINT> got = run(d, false);
    auto hold = d.make_hold();
    const RNL_NODE pad = d.view().get_rnl_node_of_tdb_node(d.fx.node("a"));
    EXPECT_EQ(hold->get_clock_delay(pad, nullptr), RTM_HOLD::DELAY_UNKNOWN);
    RTM_CFG::RTM_HOLD_INCLUDE_CLOCK_SKEW.set_value(skew);
    EXPECT_EQ(got, expected);
    const std::string log = debug_log_text();
    EXPECT_NE(log.find("get_clock_oterm: No relevant CTs for node "), std::string::npos);
    EXPECT_NE(log.find("get_clock_delay: No clock oterm"), std::string::npos);
}

// The delay options against the brute-force walk: maximum delays in place of minimum ones, and
// wire delays scaled (truncated toward zero).
TEST(HoldConstraints, DelayOptions)
{
    OPTION_GUARD guard;
    HOLD_DESIGN d;
    d.build(s_short_paths);
    struct CASE
    {
        bool use_max;
        float scale;
    };
    for (const CASE &c : {CASE{true, 1.0f}, CASE{false, 2.5f}, CASE{false, 0.3f}, CASE{true, 0.5f}}) {
        SCOPED_TRACE(std::to_string(c.use_max) + " " + std::to_string(c.scale));
        RTM_CFG::RTM_HOLD_USE_MAX_DELAY.set_value(c.use_max);
        RTM_CFG::RTM_HOLD_DELAY_SCALING_FACTOR.set_value(c.scale);
        std::set<size_t> sizes;
        for (int margin : {150, 400, 1000}) {
            SCOPED_TRACE(margin);
            RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(margin);
            const std::set<CONSTRAINT> expected = d.reference(margin);
            EXPECT_EQ(run(d, false), expected);
            EXPECT_EQ(run(d, true), expected);
            sizes.insert(expected.size());
        }
        EXPECT_GT(*sizes.rbegin(), 0u);
    }
}

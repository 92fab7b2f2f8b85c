// Dynamic hold constraints of the timing-analysis object on a fitted two-clock design with unit
// delays (every LUT 1000 ps, nothing else; hold slack of a register-to-register path = 1000 ps per
// LUT on its shortest path): the constrained register pairs are exactly those a brute-force walk
// of the host timing netlist finds below the hold threshold, and a retiming that leaves both
// registers of such a path in place is infeasible.
#include <functional>

#include "core/rtm_hold.h"
#include "ta_fixture.h"

namespace {

using namespace ta_test;

// Clock A: qa0 -> 1 LUT -> qa1 -> 2 LUTs -> qa2. Clock B: qb0 -> 1 LUT -> qb1 -> 3 LUTs -> qb2.
const char *s_two_clock_hold = R"(.model hold2
.inputs ca cb a b
.outputs y z
.latch a qa0 re ca 0
.names qa0 na
0 1
.latch na qa1 re ca 0
.names qa1 na2
0 1
.names na2 na3
0 1
.latch na3 qa2 re ca 0
.names qa2 y
1 1
.latch b qb0 re cb 0
.names qb0 nb
0 1
.latch nb qb1 re cb 0
.names qb1 nb2
0 1
.names nb2 nb3
0 1
.names nb3 nb4
0 1
.latch nb4 qb2 re cb 0
.names qb2 z
1 1
.end
)";
const char *s_two_clock_hold_sdc = "create_clock -name A -period 4 [get_ports ca]\n"
                                   "create_clock -name B -period 6 [get_ports cb]\n";
const std::vector<std::string> s_regs = {"qa0", "qa1", "qa2", "qb0", "qb1", "qb2"};

bool is_lut_output(const TDB_NODE *n)
{
    return n->get_atom() && n->get_atom()->is_lcell_comb() && n->get_oterm();
}

// Brute force: the fewest LUTs on any path from the register to each register it reaches
// without passing another register.
std::map<const TDB_NODE *, int> min_luts_to_registers(const TDB_NODE *from)
{
    std::map<const TDB_NODE *, int> best;
    std::function<void(const TDB_NODE *, int, std::set<const TDB_NODE *> &)> walk =
        [&](const TDB_NODE *n, int luts, std::set<const TDB_NODE *> &on_path) {
            for (TDB_EDGE *e : n->fanout_edges()) {
                const TDB_NODE *d = e->get_dst_node();
                if (!d || on_path.count(d))
                    continue;
                if (d->is_reg()) {
                    auto it = best.find(d);
                    if (it == best.end() || luts < it->second)
                        best[d] = luts;
                    continue;
                }
                on_path.insert(d);
                walk(d, luts + (is_lut_output(d) ? 1 : 0), on_path);
                on_path.erase(d);
            }
        };
    std::set<const TDB_NODE *> on_path{from};
    walk(from, 0, on_path);
    return best;
}

TEST(TaHold, TwoClockShortPathsMatchBruteForce)
{
    OPTION_GUARD guard;
    zero_site_register_timing();
    RTM_CFG::RTM_HOLD_SLACK_THRESHOLD.set_value(1500);
    // Register sites of flip-flops are not routing registers: constrain their paths too.
    RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS.set_value(false);
    TA_DESIGN d;
    d.build_text(s_two_clock_hold, s_two_clock_hold_sdc, true);
    ASSERT_FALSE(d.fx.failed());
    auto ta = d.make_analysis();
    ASSERT_TRUE(ta->perform_timing_analysis(&d.node_map(), true, true, true, false)) << ta->get_last_error();
    ASSERT_TRUE(ta->add_hold_constraints(true)) << ta->get_last_error();

    // The expected pairs (source register site, destination register site).
    std::set<std::pair<int32_t, int32_t>> expected;
    for (const std::string &q : s_regs) {
        const TDB_NODE *src = d.fx.reg(q);
        ASSERT_NE(src, nullptr) << q;
        for (const auto &[dst, luts] : min_luts_to_registers(src))
            if (luts * 1000 < RTM_CFG::RTM_HOLD_SLACK_THRESHOLD)
                expected.insert({static_cast<int32_t>(d.rdg_edge_of(src)), static_cast<int32_t>(d.rdg_edge_of(dst))});
    }
    ASSERT_EQ(expected.size(), 2u) << "qa0 -> qa1 and qb0 -> qb1";

    std::set<std::pair<int32_t, int32_t>> found;
    std::vector<const RBF_EDGE *> hold;
    for (uint32_t id = 0; id < d.cg().get_num_edge_ids(); ++id)
        if (const RBF_EDGE *e = d.cg().get_edge(id); e && e->get_type() == RBF_EDGE::DYNAMIC_HOLD) {
            found.insert({e->m_edge1, e->m_edge2});
            hold.push_back(e);
        }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(ta->get_num_constraints_added(), static_cast<int32_t>(hold.size()));

    // A retiming that keeps both registers of such a path in place violates its constraint: with
    // the path's outer nodes pinned the solve fails, while the same design without the hold
    // constraints solves.
    auto pinned_solve = [&](TA_DESIGN &x) {
        for (const auto &[src_edge, dst_edge] : expected)
            for (RDG_NODE_ID n : {x.graph().get_edge(static_cast<RDG_EDGE_ID>(src_edge)).get_src_node_id(),
                                  x.graph().get_edge(static_cast<RDG_EDGE_ID>(dst_edge)).get_dst_node_id()})
                if (n != x.graph().get_host_node_id())
                    x.cg().add_node_unmovable_constraint(n);
        RTM_RETIMING_SOLUTION sol(x.graph());
        RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(x.cg(), &sol);
        RTM_NEGATIVE_CYCLES cycles;
        const RTM_SLACK_VEC relaxed(std::max<uint32_t>(1, x.cg().get_num_superct()), RTM_SLACK::MIN_SLACK);
        return solver.solve(relaxed, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT());
    };
    EXPECT_FALSE(pinned_solve(d));
    TA_DESIGN plain;
    plain.build_text(s_two_clock_hold, s_two_clock_hold_sdc, true);
    ASSERT_FALSE(plain.fx.failed());
    auto plain_ta = plain.make_analysis();
    ASSERT_TRUE(plain_ta->perform_timing_analysis(&plain.node_map(), true, true, true, false));
    EXPECT_TRUE(pinned_solve(plain));
}

// In the short-path classification mode a slot the mode disabled takes no new dynamic hold
// constraint: the path into it is passed over, the other clock's path is still constrained.
TEST(TaHold, DisabledDestinationSlotTakesNoConstraint)
{
    OPTION_GUARD guard;
    zero_site_register_timing();
    RTM_CFG::RTM_HOLD_SLACK_THRESHOLD.set_value(1500);
    RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS.set_value(false);
    RTM_CFG::RTM_ENABLE_DYNAMIC_HOLD_PATH_CLASSIFICATION.set_value(true);
    TA_DESIGN d;
    d.build_text(s_two_clock_hold, s_two_clock_hold_sdc, true);
    ASSERT_FALSE(d.fx.failed());
    d.dynamic_hold->m_run_map[static_cast<uint32_t>(d.slot_of(d.fx.reg("qa1")))] = 1;
    auto ta = d.make_analysis();
    ASSERT_TRUE(ta->perform_timing_analysis(&d.node_map(), true, true, true, false)) << ta->get_last_error();
    ASSERT_TRUE(ta->add_hold_constraints(true)) << ta->get_last_error();
    std::set<std::pair<int32_t, int32_t>> found;
    for (uint32_t id = 0; id < d.cg().get_num_edge_ids(); ++id)
        if (const RBF_EDGE *e = d.cg().get_edge(id); e && e->get_type() == RBF_EDGE::DYNAMIC_HOLD)
            found.insert({e->m_edge1, e->m_edge2});
    const std::set<std::pair<int32_t, int32_t>> expected = {
        {static_cast<int32_t>(d.rdg_edge_of(d.fx.reg("qb0"))), static_cast<int32_t>(d.rdg_edge_of(d.fx.reg("qb1")))}};
    EXPECT_EQ(found, expected);
}

// The dynamic-hold counters of the victim choice, which runs where a hold path passes a site of
// several registers (here every LUT input holds two).
struct HOLD_COUNTS
{
    uint64_t conflicts, too_small;
};
HOLD_COUNTS victim_choice_counts(const std::string &blif)
{
    TA_DESIGN d;
    d.registers_per_input = 2;
    d.build_text(blif.c_str(), s_two_clock_hold_sdc, true);
    EXPECT_FALSE(d.fx.failed());
    auto ta = d.make_analysis();
    const uint64_t conflicts = rtm_stat_get(rtm_stat_dyn_hold_clock_conflict);
    const uint64_t too_small = rtm_stat_get(rtm_stat_dyn_hold_setup_slack_too_small);
    EXPECT_TRUE(ta->perform_timing_analysis(&d.node_map(), true, true, true, false)) << ta->get_last_error();
    EXPECT_TRUE(ta->add_hold_constraints(true)) << ta->get_last_error();
    return {rtm_stat_get(rtm_stat_dyn_hold_clock_conflict) - conflicts,
            rtm_stat_get(rtm_stat_dyn_hold_setup_slack_too_small) - too_small};
}

} // namespace

// The victim choice's counts. A hold path whose end launches into two clocks has no one setup
// slack at that end: a clock conflict. In the two chains alone no register does; with qa0 also
// feeding a clock-B register the paths from qa0 meet one. With no constraints over flip-flops on
// short paths, a hold path keeps its constraint over both sites unless both ends have setup slack
// to spare: each hold path here ends at the register that starts its clock's critical path (qa1,
// qb1), whose setup slack is the clock's worst, too small once from each end of each of the two
// paths. Without the option the slacks are not weighed.
TEST(TaHold, ClockConflictsAndSetupSlackTooSmallOfTheVictimChoice)
{
    OPTION_GUARD guard;
    zero_site_register_timing();
    RTM_CFG::RTM_HOLD_SLACK_THRESHOLD.set_value(1500);
    RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS.set_value(false);
    const HOLD_COUNTS plain = victim_choice_counts(s_two_clock_hold);
    EXPECT_EQ(plain.conflicts, 0u);
    EXPECT_EQ(plain.too_small, 0u);
    std::string crossing = s_two_clock_hold;
    crossing.replace(crossing.find(".outputs y z"), 12, ".outputs y z w");
    crossing.insert(crossing.find(".end"), ".names qa0 nx\n0 1\n.latch nx qbx re cb 0\n.names qbx w\n1 1\n");
    EXPECT_GT(victim_choice_counts(crossing).conflicts, 0u);
    RTM_CFG::RTM_HOLD_NO_CONSTRAINTS_OVER_FF_SHORT_PATHS.set_value(true);
    EXPECT_EQ(victim_choice_counts(s_two_clock_hold).too_small, 4u);
}

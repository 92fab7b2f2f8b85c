// The prediction's rules on the logic between registers and on the loops of its dual graph, on
// fitted designs: the bounded-register-group finder (its three modes, early exit, loops), the
// skippable nodes enclosed by held registers (left out of the graph, their paths still bounding
// the target), the partition rule next to preserved LUTs, the loop rule, the LUTRAM clock arc;
// and, end to end, the prediction with held registers never better than what the retime then
// reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/rtm_cfg.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_misc.h"
#include "prediction/rtm_racad_restrictions.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

using vexel_test::FITTED_DESIGN;
namespace fs = std::filesystem;

namespace {

// Tight enough that every design below fails it (a transfer that meets its target is left alone).
const char *s_sdc = "create_clock -name clk -period 1.5 [get_ports clk]\n";

// p and q feed a cloud (c1, c2) that ends at r; r and the free register f feed d1, which ends at
// s; t toggles itself through tn (a register on both sides of its own logic).
const char *s_bounded = R"(.model bounded
.inputs clk a b
.outputs y z
.names a b n0
11 1
.latch n0 p re clk 2
.latch b q re clk 2
.names p q c1
11 1
.names c1 q c2
10 1
.latch c2 r re clk 2
.latch a f re clk 2
.names r f d1
11 1
.latch d1 s re clk 2
.names s y
1 1
.names t tn
0 1
.latch tn t re clk 2
.names t z
1 1
.end
)";

// The unbalanced loop of the prediction tests (retiming lifts its worst path from 4 LUTs to 2)
// beside a held pipeline h1 -> 5 inverters -> h2 (held by DONT_TOUCH: nothing lifts it; no other
// input enters its logic).
std::string held_design()
{
    std::string s = prediction_test::s_unbalanced_loop;
    s.replace(s.find(".outputs y\n"), 11, ".outputs y y2\n");
    s.replace(s.find(".end\n"), 5,
              ".latch a h1 re clk 2\n.names h1 g1\n0 1\n.names g1 g2\n0 1\n.names g2 g3\n0 1\n"
              ".names g3 g4\n0 1\n.names g4 g5\n0 1\n.latch g5 h2 re clk 2\n.names h2 y2\n1 1\n.end\n");
    return s;
}

// s and s2 form a loop (neither has a minimum: retiming may move both).
const char *s_loop = R"(.model loop2
.inputs clk a b
.outputs y
.names s2 a m0
11 1
.latch m0 s re clk 2
.names s b k1
10 1
.latch k1 s2 re clk 2
.names s b y
11 1
.end
)";

// The output-term node of the LUT that drives net.
const TDB_NODE *lut_out(const FITTED_DESIGN &d, const std::string &net)
{
    for (int id = 0; id < d.tdb->get_node_count(); ++id) {
        const TDB_NODE *n = d.tdb->get_live_node(id);
        if (n != nullptr && !n->is_keeper() && n->get_oterm() != nullptr && n->get_atom() != nullptr &&
            n->get_atom()->is_lcell_comb() && n->get_oterm()->get_net_name() == net)
            return n;
    }
    ADD_FAILURE() << "no LUT output " << net;
    return nullptr;
}

uint32_t id_of(const TDB_NODE *n) { return static_cast<uint32_t>(n->get_id()); }

std::set<uint32_t> as_set(const std::vector<uint32_t> &v) { return {v.begin(), v.end()}; }

class RacadRules : public prediction_test::RACAD_CALL_TEST
{
protected:
    static std::vector<int32_t> predicted(const RTM_RACAD_RETIMING_PREDICTION &p)
    {
        std::vector<int32_t> v;
        p.get_predicted_wc_slacks(v);
        return v;
    }
};

} // namespace

// The finder on a fitted design, with the restricted registers chosen by the test.
TEST(RacadBoundedGroups, FinderModesEarlyExitAndLoops)
{
    FITTED_DESIGN d;
    d.import_text(s_bounded).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const uint32_t p = id_of(d.reg("p")), q = id_of(d.reg("q")), r = id_of(d.reg("r")), s = id_of(d.reg("s")),
                   t = id_of(d.reg("t")), f = id_of(d.reg("f"));
    // Every keeper but f (the ports too).
    bool all_but_f = true;
    RACAD_BOUNDED_GROUP_VIEW view;
    view.netlist = d.tdb;
    view.is_restricted = [&](uint32_t n) { return all_but_f && n != f; };
    std::vector<uint32_t> src, dst, comb;
    int32_t idx = -1;

    // Both directions, early exit: the cloud between p, q and r is one group, found once.
    RACAD_BOUNDED_REGS_GROUP_FINDER both(TRAVERSE_BOTH, true, view);
    ASSERT_TRUE(both.find_bounded_regs_group(r, src, dst, comb, idx, TRAVERSE_BACKWARD));
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(as_set(src), (std::set<uint32_t>{p, q}));
    EXPECT_EQ(as_set(dst), (std::set<uint32_t>{r}));
    EXPECT_TRUE(as_set(comb).count(id_of(lut_out(d, "c1"))) && as_set(comb).count(id_of(lut_out(d, "c2"))));
    for (uint32_t n : comb)
        EXPECT_FALSE(d.tdb->get_live_node(static_cast<TDB_NODE_ID_TYPE>(n))->is_keeper()) << n;
    for (uint32_t start : {p, q}) {
        EXPECT_FALSE(both.find_bounded_regs_group(start, src, dst, comb, idx, TRAVERSE_FORWARD));
        EXPECT_EQ(idx, 0);
        EXPECT_TRUE(src.empty() && dst.empty() && comb.empty());
    }
    // d1's cloud also touches the free f: abandoned, and so is every later start into it.
    EXPECT_FALSE(both.find_bounded_regs_group(r, src, dst, comb, idx, TRAVERSE_FORWARD));
    EXPECT_EQ(idx, -2);
    EXPECT_FALSE(both.find_bounded_regs_group(s, src, dst, comb, idx, TRAVERSE_BACKWARD));
    EXPECT_EQ(idx, -2);
    // t feeds its own logic: in both register lists.
    ASSERT_TRUE(both.find_bounded_regs_group(t, src, dst, comb, idx, TRAVERSE_FORWARD));
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(as_set(src), (std::set<uint32_t>{t}));
    EXPECT_TRUE(as_set(dst).count(t));
    EXPECT_EQ(both.num_groups(), 2);

    // One direction, no early exit, from a LUT: the registers it reaches (forward), the ones it is
    // reached from (backward); a LUT of a group found before answers with that group.
    RACAD_BOUNDED_REGS_GROUP_FINDER forward(TRAVERSE_FORWARD, false, view);
    ASSERT_TRUE(forward.find_bounded_regs_group(id_of(lut_out(d, "c1")), src, dst, comb, idx));
    EXPECT_TRUE(src.empty());
    EXPECT_EQ(as_set(dst), (std::set<uint32_t>{r}));
    RACAD_BOUNDED_REGS_GROUP_FINDER backward(TRAVERSE_BACKWARD, false, view);
    ASSERT_TRUE(backward.find_bounded_regs_group(id_of(lut_out(d, "c2")), src, dst, comb, idx));
    EXPECT_EQ(as_set(src), (std::set<uint32_t>{p, q}));
    EXPECT_TRUE(dst.empty());
    EXPECT_FALSE(backward.find_bounded_regs_group(id_of(lut_out(d, "c1")), src, dst, comb, idx));
    EXPECT_EQ(idx, 0);
    // Free registers do not stop a search without early exit.
    all_but_f = false;
    RACAD_BOUNDED_REGS_GROUP_FINDER free_forward(TRAVERSE_FORWARD, false, view);
    ASSERT_TRUE(free_forward.find_bounded_regs_group(id_of(lut_out(d, "d1")), src, dst, comb, idx));
    EXPECT_EQ(as_set(dst), (std::set<uint32_t>{s}));
}

// Held registers h1 and h2 enclose five LUTs: the rule lists them (and nothing of the free loop),
// the graph leaves them out, and their path still bounds the target: the prediction equals the
// one with the rule off, the slack of the held path, which no retiming lifts.
TEST_F(RacadRules, SkippableNodesKeepTheirPathsSlack)
{
    FITTED_DESIGN d;
    d.import_text(held_design()).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc);
    ASSERT_FALSE(HasFatalFailure());
    AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(d.atoms(), false);
    for (const char *h : {"h1", "h2"})
        amm->add_flag(d.reg(h)->get_atom(), AMM_FLAG_USER_DONT_TOUCH);
    const auto p = call(d);
    const std::unordered_set<uint32_t> &skipped = p->get_skippable_comb_tdb_nodes();
    for (const char *g : {"g1", "g2", "g3", "g4", "g5"})
        EXPECT_TRUE(skipped.count(id_of(lut_out(d, g)))) << g;
    for (const char *n : {"n1", "n4", "m1", "k1"})
        EXPECT_FALSE(skipped.count(id_of(lut_out(d, n)))) << n;
    for (uint32_t n : skipped) {
        EXPECT_FALSE(d.tdb->get_live_node(static_cast<TDB_NODE_ID_TYPE>(n))->is_keeper()) << n;
        EXPECT_TRUE(p->is_skippable_tdb_node(n));
    }
    // The held path's slack, as the host analysis has it (h2's data input).
    int32_t held = 0x7fffffff;
    const TDB_NODE *h2 = d.reg("h2");
    for (auto it = h2->begin_fanin(h2->own_fanin_type()); it != h2->end_fanin(); ++it)
        held = std::min(held, (*it)->get_wc_slack());
    const std::vector<int32_t> with_rule = predicted(*p);
    ASSERT_EQ(with_rule.size(), 1u);
    EXPECT_EQ(with_rule[0], held);

    cfg_set_value("RTM_RACAD_CG_SKIP_DT_REGS_BOUNDED_NODES", "0");
    rtm_cfg_refresh_all();
    const auto off = call(d);
    EXPECT_TRUE(off->get_skippable_comb_tdb_nodes().empty());
    ASSERT_EQ(predicted(*off).size(), 1u);
    EXPECT_LE(predicted(*off)[0], held);
    for (const char *h : {"h1", "h2"})
        amm->clear_flags(d.reg(h)->get_atom());
}

// LUTs the user preserved (a partition boundary): the registers a preserved output feeds, and the
// registers feeding a kept LUT, are held with their own reason (unless held already); the
// prediction with the rule is never better than without it.
TEST_F(RacadRules, PartitionLutsHoldTheirRegisters)
{
    FITTED_DESIGN d;
    d.import_text(s_bounded).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc);
    ASSERT_FALSE(HasFatalFailure());
    AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(d.atoms(), false);
    amm->add_flag(lut_out(d, "c1")->get_atom(), AMM_FLAG_LUT_PRESERVE);
    amm->add_flag(lut_out(d, "d1")->get_atom(), AMM_FLAG_LUT_KEEP);
    const auto p = call(d);
    auto reason_of = [&](const RTM_RACAD_RETIMING_PREDICTION &x, const char *q) {
        RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
        x.get_racad_dont_touch_type(id_of(d.reg(q)), &reason);
        return reason;
    };
    // c1 reaches r going forward; r and f feed d1.
    for (const char *q : {"r", "f"})
        EXPECT_EQ(reason_of(*p, q), RACAD_DONT_TOUCH_ON_FF_NEXT_TO_PARTITION_DT_LUT) << q;
    for (const char *q : {"p", "q", "s", "t"})
        EXPECT_NE(reason_of(*p, q), RACAD_DONT_TOUCH_ON_FF_NEXT_TO_PARTITION_DT_LUT) << q;
    const std::vector<int32_t> with_rule = predicted(*p);

    cfg_set_value("RTM_RACAD_IDENTIFY_PARTITION_EXTRA_RESTRICTIONS", "0");
    rtm_cfg_refresh_all();
    const auto off = call(d);
    for (const char *q : {"r", "f"})
        EXPECT_NE(reason_of(*off, q), RACAD_DONT_TOUCH_ON_FF_NEXT_TO_PARTITION_DT_LUT) << q;
    const std::vector<int32_t> free = predicted(*off);
    ASSERT_EQ(with_rule.size(), free.size());
    for (size_t i = 0; i < free.size(); ++i)
        EXPECT_LE(with_rule[i], free[i]) << i;
    amm->clear_flags(lut_out(d, "c1")->get_atom());
    amm->clear_flags(lut_out(d, "d1")->get_atom());
}

// Registers with a minimum in loops of the dual graph are held (reason 7) unless held before; with
// the option that takes every register of a loop, the loop s, s2 is held and nothing else of that
// design; with the rule off none is; on benchmarks the prediction with the rule is never better
// than without it.
TEST_F(RacadRules, LoopRegistersAreHeld)
{
    std::vector<fs::path> designs = vexel_test::benchmark_designs(20000);
    if (designs.size() > 6)
        designs.resize(6);
    designs.insert(designs.begin(), fs::path("loop2"));
    for (const fs::path &blif : designs) {
        SCOPED_TRACE(blif.string());
        FITTED_DESIGN d;
        const bool own = blif == "loop2";
        if (own)
            d.import_text(s_loop).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc);
        else
            d.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
        ASSERT_FALSE(HasFatalFailure());
        auto loop_regs = [&](const RTM_RACAD_RETIMING_PREDICTION &x) {
            std::set<uint32_t> held;
            for (int i = 0; i < d.tdb->get_node_count(); ++i) {
                RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
                if (d.tdb->get_live_node(i) != nullptr && x.get_racad_dont_touch_type(static_cast<uint32_t>(i), &reason) &&
                    reason == RACAD_DONT_TOUCH_REG_IN_LOOP) {
                    EXPECT_TRUE(d.tdb->get_live_node(i)->is_keeper()) << i;
                    held.insert(static_cast<uint32_t>(i));
                }
            }
            return held;
        };
        const auto p = call(d);
        const std::set<uint32_t> with_min = loop_regs(*p);
        if (own) {
            EXPECT_TRUE(with_min.empty());
            cfg_set_value("RTM_RACAD_INCLUDE_ALL_REGISTERS_IN_LOOP", "1");
            rtm_cfg_refresh_all();
            EXPECT_EQ(loop_regs(*call(d)), (std::set<uint32_t>{id_of(d.reg("s")), id_of(d.reg("s2"))}));
            cfg_set_value("RTM_RACAD_INCLUDE_ALL_REGISTERS_IN_LOOP", "0");
            rtm_cfg_refresh_all();
        }
        const std::vector<int32_t> with_rule = predicted(*p);
        cfg_set_value("RTM_RACAD_ENABLE_LOOP_REG_GROUPING", "0");
        rtm_cfg_refresh_all();
        const auto off = call(d);
        EXPECT_TRUE(loop_regs(*off).empty());
        const std::vector<int32_t> free = predicted(*off);
        ASSERT_EQ(with_rule.size(), free.size());
        for (size_t i = 0; i < free.size(); ++i)
            EXPECT_LE(with_rule[i], free[i]) << i;
        cfg_set_value("RTM_RACAD_ENABLE_LOOP_REG_GROUPING", "1");
        rtm_cfg_refresh_all();
    }
}

// A LUTRAM whose buried register the retimer holds: a data arc from its clock input to that
// register (as some timing models have; our timing netlist gives the clock a clock arc only, so
// the test adds one) is left out of the constraint graph, the register's own clock arc is not,
// and with the option off nothing is.
TEST_F(RacadRules, LutramClockArcIsSkipped)
{
    const char *design = R"(.model lr
.inputs clk a b
.outputs y
.latch a p re clk 2
.subckt lutram clk=clk we=p d=b q=m
.latch m r re clk 2
.names r y
1 1
.end
.model lutram
.inputs clk we d
.outputs q
.blackbox
.end
)";
    FITTED_DESIGN d;
    d.import_text(design).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc);
    ASSERT_FALSE(HasFatalFailure());
    TDB_NODE *reg = nullptr, *clock_term = nullptr;
    for (int i = 0; i < d.tdb->get_node_count(); ++i) {
        TDB_NODE *n = d.tdb->get_live_node(i);
        if (n == nullptr || n->get_atom() == nullptr || !n->get_atom()->is_lutram())
            continue;
        if (n->is_reg())
            reg = n;
        else if (n->get_iterm() != nullptr && CUT_ATOM_UTIL::is_iterm_clock(n->get_iterm()))
            clock_term = n;
    }
    ASSERT_TRUE(reg != nullptr && clock_term != nullptr);
    TDB_EDGE *arc = d.tdb->create_edge_internal(clock_term, reg, TDB_EDGE_FANIN_TYPE_SYNCH);
    const auto p = call(d);
    ASSERT_TRUE(p->get_racad_dont_touch_type(id_of(reg), nullptr));
    EXPECT_EQ(p->get_skipped_lutram_tdb_edges(), (std::unordered_set<uint32_t>{static_cast<uint32_t>(arc->get_id())}));
    EXPECT_TRUE(p->is_tdb_edge_skipped(arc, false));
    cfg_set_value("RTM_RACAD_CG_SKIP_BAD_CLOCK_TO_LUTRAM_BURIED_FF_EDGES", "0");
    rtm_cfg_refresh_all();
    EXPECT_TRUE(call(d)->get_skipped_lutram_tdb_edges().empty());
}

// End to end under unit delays: with h1 and h2 held by DONT_TOUCH (the skippable-node rule lists
// the LUTs between them), the retiming-aware prediction is never better than the slack the
// retime reaches.
TEST(RacadRulesEndToEnd, HeldRegistersNeverMakeThePredictionBetter)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "held.blif") << held_design();
    std::ofstream(dir / "held.sdc") << s_sdc;
    std::ofstream(dir / "held.tcl") << "set_instance_assignment -name DONT_TOUCH -to {h1} ON\n"
                                       "set_instance_assignment -name DONT_TOUCH -to {h2} ON\n";
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(
        dir, {"retime", (dir / "held.blif").string(), "--sdc", (dir / "held.sdc").string(), "--settings",
              (dir / "held.tcl").string(), "--delays", "unit", "--retiming-aware", "--json", "--quiet", "-o",
              (dir / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    ASSERT_TRUE(j.contains("retiming_aware")) << r.out;
    ASSERT_EQ(j["retiming_aware"]["clocks"].size(), 1u) << r.out;
    ASSERT_EQ(j["clocks"].size(), 1u) << r.out;
    const nlohmann::json &predicted = j["retiming_aware"]["clocks"][0]["predicted_setup_slack_ps"];
    const nlohmann::json &reached = j["clocks"][0]["setup_slack_after_ps"];
    ASSERT_TRUE(predicted.is_number() && reached.is_number()) << r.out;
    EXPECT_LE(predicted.get<int>(), reached.get<int>()) << r.out;
}

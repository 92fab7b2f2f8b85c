// Power-up values of register moves: forward moves evaluate the node's logic (checked against
// the LUT's truth table), backward moves find the low-preferred consistent assignment (checked
// by forward evaluation and against a brute-force search) or keep what a term's registers already
// have in the pass, the trivial-node shortcut, the slot
// restrictions and statistics, reconvergent registers, the variable budget and fatal checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "resolution/rtm_initial_condition_moves.h"
#include "tests/support/debug_log.h"
#include "tests/support/test_support.h"

namespace {

// The engine with edges described directly: edge id -> (feeding term, slot kind).
class TEST_ENGINE : public RTM_INITIAL_CONDITION
{
public:
    explicit TEST_ENGINE(RTM_TRIVIAL_POWER_UP_NODES *trivial, bool early = false)
        : RTM_INITIAL_CONDITION(early, trivial)
    {
    }
    struct EDGE {
        CDB_ATOM_OTERM *oterm;
        RTM_NODE_TYPE type;
        bool ce_loop;
    };
    std::map<RDG_EDGE_ID, EDGE> edges;
    RDG_EDGE_ID add(CDB_ATOM_OTERM *t, RTM_NODE_TYPE type = RTM_NODE_TYPE_ITERM, bool ce_loop = false)
    {
        RDG_EDGE_ID id = RDG_EDGE_ID(edges.size());
        edges[id] = {t, type, ce_loop};
        return id;
    }
    CDB_ATOM_OTERM *get_edge_oterm(RDG_EDGE_ID e) const override { return edges.at(e).oterm; }
    RTM_NODE_TYPE get_edge_slot_type(RDG_EDGE_ID e) const override { return edges.at(e).type; }
    bool is_edge_ce_loop_or_qfbk_ff(RDG_EDGE_ID e) const override { return edges.at(e).ce_loop; }
};

struct FIXTURE
{
    CDB_ATOM_NETLIST nl{"moves"};
    std::vector<CDB_ATOM_OTERM *> regs;
    CDB_ATOM_NODE *sink = nullptr;
    int sink_pins = 0;
    RTM_TRIVIAL_POWER_UP_NODES trivial;
    TEST_ENGINE eng{&trivial};
    std::vector<RESOLUTION_EDGE_STATE> states;

    explicit FIXTURE(int nregs)
    {
        for (int i = 0; i < nregs; ++i) {
            CDB_ATOM_NODE *r = nl.create_atom(CDB_ATOM_TYPE::FF, "r" + std::to_string(i));
            regs.push_back(r->create_oterm(DB_OPORT_REG_OUT));
        }
        sink = nl.create_atom(CDB_ATOM_TYPE::GENERIC, "sink");
    }
    // A LUT over the first k registers; its output has fanout.
    CDB_ATOM_OTERM *lut(const std::string &name, uint64_t mask, int k)
    {
        CDB_ATOM_NODE *l = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, name);
        l->set_lut_mask(mask);
        for (int i = 0; i < k; ++i) {
            CDB_ATOM_ITERM *t = l->create_iterm(DB_IPORT_DATAA + i);
            regs[size_t(i)]->insert_fanout(t);
        }
        CDB_ATOM_OTERM *o = l->create_oterm(DB_OPORT_COMB_OUT);
        o->insert_fanout(sink->create_iterm(DB_IPORT_BLACKBOX_IN, sink_pins++));
        return o;
    }
    // Every edge gets one freshly pushed register to write on.
    void prepare_queues()
    {
        states.assign(eng.edges.size(), RESOLUTION_EDGE_STATE());
        for (size_t e = 0; e < states.size(); ++e)
            push_initial_register(states[e], RDG_EDGE_ID(e), RDG_INVALID_NODE_ID, true, true);
    }
    bool value_on(RDG_EDGE_ID e) const { return states[size_t(e)].m_q.back().power_up_high; }
};

bool lut_value(uint64_t mask, unsigned bits) { return (mask >> (63 - bits)) & 1u; }

class PowerupMoves : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vexel_test::open_debug_log(); // put back, with what follows, when the case ends
        cfg_set_value("RTM_RESOLUTION_VERBOSE", "on");
        rtm_cfg_refresh_all();
        cfg_set_value("msg_debug", "rtm:2");
        msg_refresh_debug_settings();
    }
    bool log_has(const std::string &s)
    {
        rtm_dbg_flush();
        return vexel_test::read_file(RTM_DBG_LOG_RETIME).find(s) != std::string::npos;
    }
};

TEST_F(PowerupMoves, ForwardAcrossLutMatchesTruthTable)
{
    std::mt19937_64 rng(7);
    for (int k = 1; k <= 4; ++k) {
        for (int trial = 0; trial < 3; ++trial) {
            FIXTURE f(k);
            const uint64_t mask = rng();
            RDG_EDGE_ID out = f.eng.add(f.lut("l", mask, k));
            for (unsigned bits = 0; bits < (1u << k); ++bits) {
                f.prepare_queues();
                RTM_POWERUP_MAP p;
                for (int i = 0; i < k; ++i)
                    p.emplace(f.regs[size_t(i)], bool((bits >> i) & 1u));
                ASSERT_TRUE(f.eng.compute_forward_power_ups(p, {out}, {}, f.states, 3, ""));
                EXPECT_EQ(f.value_on(out), lut_value(mask, bits)) << "k=" << k << " bits=" << bits;
                EXPECT_FALSE(f.states[size_t(out)].m_q.back().dont_care);
            }
        }
    }
}

TEST_F(PowerupMoves, ForwardHighOnFlipFlopSlotFailsAndCounts)
{
    FIXTURE f(2);
    RDG_EDGE_ID out = f.eng.add(f.lut("nor", uint64_t(1) << 63, 2), RTM_NODE_TYPE_FF); // 1 only at 00
    f.prepare_queues();
    const uint64_t before = rtm_stat_get(rtm_stat_failed_moves_alm_high_powerup);
    RTM_POWERUP_MAP p{{f.regs[0], false}, {f.regs[1], false}};
    EXPECT_FALSE(f.eng.compute_forward_power_ups(p, {out}, {}, f.states, 1, ""));
    EXPECT_TRUE(f.value_on(out)); // written before the check, left for resolution to clear
    EXPECT_EQ(rtm_stat_get(rtm_stat_failed_moves_alm_high_powerup), before + 1);
    EXPECT_TRUE(f.trivial.find(1) == f.trivial.end());
}

TEST_F(PowerupMoves, TrivialNodeSkipsEvaluation)
{
    FIXTURE f(2);
    RDG_EDGE_ID out = f.eng.add(f.lut("and", uint64_t(1) << 60, 2)); // 1 only at 11
    f.prepare_queues();
    RTM_POWERUP_MAP p{{f.regs[0], false}, {f.regs[1], false}};
    ASSERT_TRUE(f.eng.compute_forward_power_ups(p, {out}, {}, f.states, 5, ""));
    EXPECT_FALSE(f.value_on(out));
    ASSERT_TRUE(f.trivial.find(5) != f.trivial.end());
    // Now the edge is fed by a constant-high LUT: the trivial path neither evaluates nor looks it up.
    f.eng.edges[out].oterm = f.lut("one", ~uint64_t(0), 0);
    f.prepare_queues();
    ASSERT_TRUE(f.eng.compute_forward_power_ups(p, {out}, {}, f.states, 5, ""));
    EXPECT_FALSE(f.value_on(out));
    // A high input leaves the shortcut.
    p[f.regs[0]] = true;
    f.prepare_queues();
    ASSERT_TRUE(f.eng.compute_forward_power_ups(p, {out}, {}, f.states, 5, ""));
    EXPECT_TRUE(f.value_on(out));
}

TEST_F(PowerupMoves, BackwardFindsLeastConsistentAssignment)
{
    std::mt19937_64 rng(11);
    for (int k = 1; k <= 4; ++k) {
        for (int trial = 0; trial < 4; ++trial) {
            const uint64_t mask = trial == 0 ? 0 : rng(); // a constant LUT has an impossible value
            for (bool want : {false, true}) {
                FIXTURE f(k);
                std::vector<RDG_EDGE_ID> in;
                for (int i = 0; i < k; ++i)
                    in.push_back(f.eng.add(f.regs[size_t(i)]));
                CDB_ATOM_OTERM *o = f.lut("l", mask, k);
                RDG_EDGE_ID out = f.eng.add(o);
                f.prepare_queues();
                // Brute force: the first satisfying assignment with variable 0 most significant.
                int expect = -1;
                for (unsigned a = 0; a < (1u << k) && expect < 0; ++a) {
                    unsigned bits = 0;
                    for (int i = 0; i < k; ++i)
                        bits |= ((a >> (k - 1 - i)) & 1u) << i;
                    if (lut_value(mask, bits) == want)
                        expect = int(bits);
                }
                RTM_POWERUP_MAP p{{o, want}};
                bool ok = f.eng.compute_backward_power_ups(p, in, {out}, {}, f.states, 2, "");
                ASSERT_EQ(ok, expect >= 0) << "k=" << k << " mask=" << mask << " want=" << want;
                if (!ok) {
                    EXPECT_TRUE(log_has("Initial condition failed: no satisfying assignment!"));
                    continue;
                }
                unsigned found = 0;
                for (int i = 0; i < k; ++i)
                    found |= unsigned(f.value_on(in[size_t(i)])) << i;
                EXPECT_EQ(lut_value(mask, found), want); // forward evaluation reproduces the old value
                EXPECT_EQ(int(found), expect);
            }
        }
    }
}

TEST_F(PowerupMoves, BackwardInverterAndAnd)
{
    FIXTURE f(2);
    RDG_EDGE_ID a = f.eng.add(f.regs[0]), b = f.eng.add(f.regs[1]);
    CDB_ATOM_OTERM *inv = f.lut("inv", 0xAAAAAAAAAAAAAAAAull, 1); // value 1 at even input
    CDB_ATOM_OTERM *and2 = f.lut("and", uint64_t(1) << 60, 2);
    RDG_EDGE_ID ei = f.eng.add(inv), ea = f.eng.add(and2);
    f.prepare_queues();
    cfg_set_value("RTM_BDD_PRINT_TRUTH_ASSIGNMENT", "on");
    rtm_cfg_refresh_all();
    RTM_POWERUP_MAP p{{inv, true}};
    ASSERT_TRUE(f.eng.compute_backward_power_ups(p, {a}, {ei}, {}, f.states, 1, ""));
    EXPECT_FALSE(f.value_on(a));
    EXPECT_TRUE(log_has("\t %%%%%%%%%%%%%%%%%%%%%%%%%\nx0=0\n"));
    for (bool v : {false, true}) {
        f.prepare_queues();
        RTM_POWERUP_MAP q{{and2, v}};
        ASSERT_TRUE(f.eng.compute_backward_power_ups(q, {a, b}, {ea}, {}, f.states, 2, ""));
        EXPECT_EQ(f.value_on(a), v);
        EXPECT_EQ(f.value_on(b), v);
    }
    // A flip-flop input slot cannot take the forced high value.
    f.eng.edges[a].type = RTM_NODE_TYPE_FF;
    f.prepare_queues();
    RTM_POWERUP_MAP q{{and2, true}};
    EXPECT_FALSE(f.eng.compute_backward_power_ups(q, {a, b}, {ea}, {}, f.states, 4, ""));
}

// Registers on one term's fanouts merge only when they power up alike: among the input values
// that justify a backward move, the one that agrees with the registers a pass has already met on
// the same term wins over the low-preferred one, when the logic allows it.
TEST_F(PowerupMoves, BackwardKeepsTheValueATermsRegistersAlreadyHave)
{
    FIXTURE f(2);
    RDG_EDGE_ID a = f.eng.add(f.regs[0]), b = f.eng.add(f.regs[1]);
    RDG_EDGE_ID b_elsewhere = f.eng.add(f.regs[1]);
    CDB_ATOM_OTERM *x = f.lut("xor", (uint64_t(1) << 62) | (uint64_t(1) << 61), 2); // a ^ b
    CDB_ATOM_OTERM *and2 = f.lut("and", uint64_t(1) << 60, 2);
    RDG_EDGE_ID ex = f.eng.add(x), ea = f.eng.add(and2);
    auto solve = [&](CDB_ATOM_OTERM *out, RDG_EDGE_ID out_edge, bool want) {
        f.prepare_queues();
        RTM_POWERUP_MAP p{{out, want}};
        EXPECT_TRUE(f.eng.compute_backward_power_ups(p, {a, b}, {out_edge}, {}, f.states, 1, ""));
        return std::make_pair(f.value_on(a), f.value_on(b));
    };
    // No register met yet: the low-preferred assignment a = 0, b = 1.
    EXPECT_EQ(solve(x, ex, true), std::make_pair(false, true));
    // That move's registers are now known: b's term is high, and the next solve keeps it.
    EXPECT_EQ(f.eng.power_up_hints().at(f.regs[1]), true);
    f.eng.clear_power_up_hints();
    // A register popped low on b's other fanout: b = 0 is kept, a = 1 justifies the value.
    RTM_POWERUP_MAP popped;
    ASSERT_TRUE(f.eng.check_reconvergent_power_up(b_elsewhere, false, popped));
    EXPECT_EQ(solve(x, ex, true), std::make_pair(true, false));
    // A preference the logic cannot keep gives way: an AND at high needs b = 1.
    f.eng.clear_power_up_hints();
    ASSERT_TRUE(f.eng.check_reconvergent_power_up(b_elsewhere, false, popped));
    EXPECT_EQ(solve(and2, ea, true), std::make_pair(true, true));
    // A free variable takes the preference: the AND at low with a known high on b leaves a = 0.
    f.eng.clear_power_up_hints();
    RTM_POWERUP_MAP popped_high;
    ASSERT_TRUE(f.eng.check_reconvergent_power_up(b_elsewhere, true, popped_high));
    EXPECT_EQ(solve(and2, ea, false), std::make_pair(false, true));
    // ... but not a value the term's slot here refuses: a flip-flop slot takes only low.
    f.eng.edges[b].type = RTM_NODE_TYPE_FF;
    EXPECT_EQ(solve(and2, ea, false), std::make_pair(false, false));
}

TEST_F(PowerupMoves, BackwardVariableBudget)
{
    FIXTURE f(81);
    std::vector<RDG_EDGE_ID> in;
    for (auto *r : f.regs)
        in.push_back(f.eng.add(r));
    CDB_ATOM_OTERM *o = f.lut("l", 0, 1);
    RDG_EDGE_ID out = f.eng.add(o);
    f.prepare_queues();
    RTM_POWERUP_MAP p{{o, false}};
    EXPECT_FALSE(f.eng.compute_backward_power_ups(p, in, {out}, {}, f.states, 1, ""));
    in.pop_back();
    EXPECT_TRUE(f.eng.compute_backward_power_ups(p, in, {out}, {}, f.states, 1, ""));
}

TEST_F(PowerupMoves, ReconvergentRegistersMustAgree)
{
    FIXTURE f(1);
    RDG_EDGE_ID e1 = f.eng.add(f.regs[0]), e2 = f.eng.add(f.regs[0]);
    RDG_EDGE_ID loop = f.eng.add(nullptr, RTM_NODE_TYPE_FF, true);
    RTM_POWERUP_MAP p;
    EXPECT_TRUE(f.eng.check_reconvergent_power_up(e1, true, p));
    EXPECT_TRUE(f.eng.check_reconvergent_power_up(e2, true, p));
    EXPECT_TRUE(f.eng.check_reconvergent_power_up(loop, false, p));
    EXPECT_EQ(p.size(), 1u);
    EXPECT_FALSE(f.eng.check_reconvergent_power_up(e2, false, p));
    EXPECT_TRUE(log_has("Initial condition failed: conflicting reconvergent paths"));

    RDG_EDGE_ID none = f.eng.add(nullptr);
    EXPECT_EQ(vexel_test::internal_error_of([&] { f.eng.check_reconvergent_power_up(none, false, p); }),
              "oterm != nullptr");
    cfg_set_value("RTM_INITIAL_CONDITION_DONT_CARE", "on");
    rtm_cfg_refresh_all();
    EXPECT_FALSE(f.eng.check_reconvergent_power_up(none, false, p));
}

TEST_F(PowerupMoves, RoutingSlotRestrictionsAndFatalChecks)
{
    FIXTURE f(1);
    CDB_ATOM_OTERM *buf = f.lut("buf", 0x5555555555555555ull, 1);
    RDG_EDGE_ID out = f.eng.add(buf, RTM_NODE_TYPE_RE);
    f.prepare_queues();
    RTM_POWERUP_MAP low{{f.regs[0], false}};
    EXPECT_TRUE(f.eng.compute_forward_power_ups(low, {out}, {}, f.states, 1, ""));
    cfg_set_value("RTM_HIPI_POWER_UP_HIGH", "on");
    rtm_cfg_refresh_all();
    const uint64_t before = rtm_stat_get(rtm_stat_failed_moves_alm_high_powerup);
    f.prepare_queues();
    EXPECT_FALSE(f.eng.compute_forward_power_ups(low, {out}, {}, f.states, 2, ""));
    RTM_POWERUP_MAP high{{f.regs[0], true}};
    EXPECT_TRUE(f.eng.compute_forward_power_ups(high, {out}, {}, f.states, 2, ""));
    EXPECT_EQ(rtm_stat_get(rtm_stat_failed_moves_alm_high_powerup), before);

    // Backward: every output term needs an old value.
    RDG_EDGE_ID in = f.eng.add(f.regs[0]);
    f.prepare_queues();
    RTM_POWERUP_MAP empty;
    EXPECT_EQ(vexel_test::internal_error_of(
                  [&] { f.eng.compute_backward_power_ups(empty, {in}, {out}, {}, f.states, 3, ""); }),
              "powerup_map_it!=powerup_map.end()");
}

} // namespace

// Power-up evaluation of atom logic: LUT cells of every input count (mask read from its top bit),
// extended mode, sum and carry outputs, logic modules (masks read from their low bit), register
// data paths, inversion and ties, each checked over booleans and over BDDs against truth tables
// computed here from the cell's meaning; the walk's limits, loops, boundaries and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "resolution/rtm_bdd.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "resolution/rtm_initial_condition.h"
#include "tests/support/debug_log.h"
#include "tests/support/test_support.h"

namespace {

using BOOL_MAP = RTM_OTERM_VALUE_MAP<bool>;
using BDD_MAP = RTM_OTERM_VALUE_MAP<BDD_ZBDD>;
using BDD_VISITOR = RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD>;

std::string debug_log_text()
{
    rtm_dbg_flush();
    return vexel_test::read_file(RTM_DBG_LOG_RETIME);
}

// A netlist with free registers r0..r(n-1) whose outputs are the known terms, and a sink
// register whose inputs give LUT outputs their fanout.
struct FIXTURE
{
    CDB_ATOM_NETLIST nl{"powerup"};
    std::vector<CDB_ATOM_OTERM *> regs;
    CDB_ATOM_NODE *sink = nullptr;
    int sink_pins = 0;

    explicit FIXTURE(int nregs)
    {
        for (int i = 0; i < nregs; ++i) {
            CDB_ATOM_NODE *r = nl.create_atom(CDB_ATOM_TYPE::FF, "r" + std::to_string(i));
            regs.push_back(r->create_oterm(DB_OPORT_REG_OUT));
        }
        sink = nl.create_atom(CDB_ATOM_TYPE::GENERIC, "sink");
    }
    void drive(CDB_ATOM_OTERM *src, CDB_ATOM_NODE *atom, int port, bool inverted = false)
    {
        CDB_ATOM_ITERM *t = atom->create_iterm(port);
        src->insert_fanout(t);
        t->set_inverted(inverted);
    }
    void give_fanout_pin(CDB_ATOM_OTERM *o)
    {
        CDB_ATOM_ITERM *t = sink->create_iterm(DB_IPORT_BLACKBOX_IN, sink_pins++);
        o->insert_fanout(t);
    }
    CDB_ATOM_NODE *lut(const std::string &name, uint64_t mask)
    {
        CDB_ATOM_NODE *l = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, name);
        l->set_lut_mask(mask);
        return l;
    }
    BOOL_MAP bool_known(unsigned bits) const
    {
        BOOL_MAP m;
        for (size_t i = 0; i < regs.size(); ++i)
            m.emplace(regs[i], bool((bits >> i) & 1u));
        return m;
    }
    BDD_MAP bdd_known(BDD_VISITOR &v) const
    {
        BDD_MAP m;
        for (size_t i = 0; i < regs.size(); ++i)
            m.emplace(regs[i], v.get_mgr()->ithvar(int(i)));
        return m;
    }
};

bool eval_bool(CDB_ATOM_OTERM *start, const BOOL_MAP &known, bool skip = false)
{
    RTM_INIT_COND_VISITOR<bool> v;
    BOOL_MAP out;
    EXPECT_TRUE(v.compute_oterm_values({{start, skip}}, known, out));
    return out.at(start);
}

// Checks both domains against oracle(bits of the registers) for every register assignment.
template <class ORACLE>
void check_all(FIXTURE &f, CDB_ATOM_OTERM *start, ORACLE oracle, const std::string &what, bool skip = false)
{
    const unsigned n = unsigned(f.regs.size());
    for (unsigned bits = 0; bits < (1u << n); ++bits)
        ASSERT_EQ(eval_bool(start, f.bool_known(bits), skip), oracle(bits)) << what << " at assignment " << bits;
    BDD_VISITOR v;
    BDD_MAP out;
    ASSERT_TRUE(v.compute_oterm_values({{start, skip}}, f.bdd_known(v), out)) << what;
    const BDD_ZBDD g = out.at(start);
    for (unsigned bits = 0; bits < (1u << n); ++bits) {
        std::vector<bool> a(n);
        for (unsigned i = 0; i < n; ++i)
            a[i] = (bits >> i) & 1u;
        ASSERT_EQ(g.eval(a), oracle(bits)) << what << " (BDD) at assignment " << bits;
    }
}

// ---------------------------------------------------------------- the BDD package

TEST(PowerupBdd, CanonicalFormsAndCofactors)
{
    BDD_ZBDD_MGR m(80, 20000, 1000, false, false);
    BDD_ZBDD x = m.ithvar(0), y = m.ithvar(1), z = m.ithvar(2);
    // Equal functions built differently are the same node.
    EXPECT_EQ((x & y) | (x & z), x & (y | z));
    EXPECT_EQ(x ^ y, (x & (!y)) | ((!x) & y));
    EXPECT_EQ(!!x, x);
    EXPECT_EQ(x & (!x), m.false_bdd());
    EXPECT_EQ(x | (!x), m.true_bdd());
    BDD_ZBDD f = (x & y) | z;
    EXPECT_EQ(f.restrict(2, true), m.true_bdd());
    EXPECT_EQ(f.restrict(2, false), x & y);
    EXPECT_EQ(f.restrict(0, false), z);
    EXPECT_EQ(f.variable(), 0);
    EXPECT_EQ(f.low_child(), z);
    EXPECT_EQ(f.high_child(), y | z);
    BDD_ZBDD g = x;
    g &= y;
    g |= z;
    EXPECT_EQ(g, f);
    // A satisfying assignment read off the diagram really satisfies it.
    EXPECT_EQ((x & !y).print_truth_assignment(), "x0=1 x1=0");
    EXPECT_EQ(m.false_bdd().print_truth_assignment(), "UNSAT");
}

// ---------------------------------------------------------------- LUT cells

// Normal-mode combinational output: inputs a0..a5 on DATAA..DATAF, value = bit (63 - n).
TEST(PowerupLut, EveryInputCountAgainstTruthTable)
{
    std::mt19937_64 rng(12345);
    for (int k = 0; k <= 6; ++k) {
        for (int trial = 0; trial < 3; ++trial) {
            FIXTURE f(k);
            const uint64_t mask = rng();
            CDB_ATOM_NODE *l = f.lut("l", mask);
            for (int i = 0; i < k; ++i)
                f.drive(f.regs[i], l, DB_IPORT_DATAA + i);
            CDB_ATOM_OTERM *o = l->create_oterm(DB_OPORT_COMB_OUT);
            f.give_fanout_pin(o);
            check_all(f, o, [&](unsigned bits) { return bool((mask >> (63 - bits)) & 1u); },
                      "inputs=" + std::to_string(k));
        }
    }
}

TEST(PowerupLut, UnconnectedInputsSelectTopBitAndNoFanoutIsHigh)
{
    FIXTURE f(0);
    CDB_ATOM_NODE *l = f.lut("l", uint64_t(1) << 63);
    l->create_iterm(DB_IPORT_DATAA); // present but unconnected: low
    CDB_ATOM_OTERM *o = l->create_oterm(DB_OPORT_COMB_OUT);
    f.give_fanout_pin(o);
    EXPECT_TRUE(eval_bool(o, {}));
    l->set_lut_mask(uint64_t(1) << 62);
    EXPECT_FALSE(eval_bool(o, {}));
    // Without fanout every minterm counts as 1.
    CDB_ATOM_NODE *l2 = f.lut("l2", 0);
    CDB_ATOM_OTERM *o2 = l2->create_oterm(DB_OPORT_COMB_OUT);
    EXPECT_TRUE(eval_bool(o2, {}));
}

TEST(PowerupLut, ExtendedModeSelectsHalfByDataH)
{
    // Upper 32 bits all ones, lower all zeros: the cell computes NOT H whatever A..G are.
    FIXTURE f(8);
    CDB_ATOM_NODE *l = f.lut("l", 0xFFFFFFFF00000000ull);
    l->make_bit_legal(CDB_ATOM_BIT_EXTENDED_MODE);
    l->set_bit(CDB_ATOM_BIT_EXTENDED_MODE);
    for (int i = 0; i < 8; ++i)
        f.drive(f.regs[i], l, DB_IPORT_DATAA + i);
    CDB_ATOM_OTERM *o = l->create_oterm(DB_OPORT_COMB_OUT);
    f.give_fanout_pin(o);
    check_all(f, o, [](unsigned bits) { return !((bits >> 7) & 1u); }, "extended NOT H");
    // With H high the low half is a 5-input LUT on A, B, C, D, E (read from its top bit).
    const uint32_t low = 0x8F3C1E5Au;
    l->set_lut_mask(uint64_t(low));
    check_all(f, o,
              [&](unsigned bits) {
                  if (!((bits >> 7) & 1u))
                      return false;
                  const unsigned n = bits & 0x1Fu;
                  return bool((low >> (31 - n)) & 1u);
              },
              "extended low half");
}

TEST(PowerupLut, SumAndCarryOfAFullAdder)
{
    // Sum mask (bits 0..15): A XOR B; carry mask (bits 16..31): A AND B; read from the top bit.
    uint16_t sum = 0, gen = 0;
    for (int n = 0; n < 16; ++n) {
        const bool a = n & 1, b = n & 2;
        if (a != b)
            sum |= uint16_t(1u << (15 - n));
        if (a && b)
            gen |= uint16_t(1u << (15 - n));
    }
    FIXTURE f(3);
    CDB_ATOM_NODE *l = f.lut("add", uint64_t(sum) | (uint64_t(gen) << 16));
    f.drive(f.regs[0], l, DB_IPORT_DATAA);
    f.drive(f.regs[1], l, DB_IPORT_DATAB);
    f.drive(f.regs[2], l, DB_IPORT_CARRY_IN);
    CDB_ATOM_OTERM *s = l->create_oterm(DB_OPORT_SUM_OUT);
    CDB_ATOM_OTERM *c = l->create_oterm(DB_OPORT_CARRY_OUT);
    f.give_fanout_pin(s);
    f.give_fanout_pin(c);
    check_all(f, s, [](unsigned b) { return bool(__builtin_popcount(b) & 1); }, "sum");
    check_all(f, c, [](unsigned b) { return __builtin_popcount(b) >= 2; }, "carry");
}

TEST(PowerupLut, InversionTiesAndChains)
{
    // l1 = A AND NOT B (B inverted at the pin: A AND r1); l2 = l1 OR VCC-tied C (always 1) or GND.
    FIXTURE f(2);
    uint64_t and_mask = 0;
    for (int n = 0; n < 64; ++n)
        if ((n & 3) == 3)
            and_mask |= uint64_t(1) << (63 - n);
    CDB_ATOM_NODE *l1 = f.lut("l1", and_mask);
    f.drive(f.regs[0], l1, DB_IPORT_DATAA);
    f.drive(f.regs[1], l1, DB_IPORT_DATAB, true);
    CDB_ATOM_OTERM *o1 = l1->create_oterm(DB_OPORT_COMB_OUT);
    // l2 = a0 AND a1 with a1 tied: VCC passes l1 through, GND gives low.
    CDB_ATOM_NODE *l2 = f.lut("l2", and_mask);
    f.drive(o1, l2, DB_IPORT_DATAA);
    CDB_ATOM_ITERM *tied = l2->create_iterm(DB_IPORT_DATAB);
    tied->tie(CDB_TIE_VCC);
    CDB_ATOM_OTERM *o2 = l2->create_oterm(DB_OPORT_COMB_OUT);
    f.give_fanout_pin(o2);
    check_all(f, o2, [](unsigned b) { return (b & 1) && !(b & 2); }, "VCC tie");
    tied->tie(CDB_TIE_GND);
    check_all(f, o2, [](unsigned) { return false; }, "GND tie");
}

// ---------------------------------------------------------------- logic modules

TEST(PowerupLogicModule, AllOutputsAgainstTruthTable)
{
    // Registers: 0 A, 1 B, 2 C0, 3 D0, 4 D1, 5 C1, 6 S0, 7 S1, 8 CIN.
    const int ports[9] = {RTM_LM_IPORT_A0, RTM_LM_IPORT_B0, RTM_LM_IPORT_C0, RTM_LM_IPORT_D0, RTM_LM_IPORT_D1,
                          RTM_LM_IPORT_C1, RTM_LM_IPORT_S0, RTM_LM_IPORT_S1, DB_IPORT_CARRY_IN};
    const int outs[6] = {RTM_LM_OPORT_MUX0, RTM_LM_OPORT_MUX1, RTM_LM_OPORT_MUX01, RTM_LM_OPORT_SUM0, RTM_LM_OPORT_SUM1,
                         RTM_LM_OPORT_COUT};
    std::mt19937_64 rng(777);
    for (int use_alt = 0; use_alt < 2; ++use_alt) {
        FIXTURE f(9);
        const uint64_t mask = rng();
        CDB_ATOM_NODE *lm = f.nl.create_atom(CDB_ATOM_TYPE::KELMAR_LOGIC_MODULE, "lm");
        lm->set_lut_mask(mask);
        for (int i = 0; i < 9; ++i) {
            int port = ports[i];
            if (use_alt && port == RTM_LM_IPORT_A0)
                port = RTM_LM_IPORT_A1;
            if (use_alt && port == RTM_LM_IPORT_B0)
                port = RTM_LM_IPORT_B1;
            f.drive(f.regs[i], lm, port);
        }
        std::vector<CDB_ATOM_OTERM *> o;
        for (int p : outs) {
            o.push_back(lm->create_oterm(p));
            f.give_fanout_pin(o.back());
        }
        auto lut16 = [&](int which, unsigned a, unsigned b, unsigned c, unsigned d) {
            const unsigned i = a | (b << 1) | (c << 2) | (d << 3); // least significant bit first
            return bool((mask >> (16 * which + int(i))) & 1u);
        };
        for (int k = 0; k < 6; ++k) {
            auto oracle = [&](unsigned bits) {
                auto x = [&](int i) { return (bits >> i) & 1u; };
                const bool p0 = lut16(0, x(0), x(1), x(2), x(3)), g0 = lut16(1, x(0), x(1), x(2), x(3));
                const bool p1 = lut16(2, x(0), x(1), x(4), x(5)), g1 = lut16(3, x(0), x(1), x(4), x(5));
                const bool s0 = x(6), s1 = x(7), cin = x(8);
                const bool c1 = p0 ? cin : g0;
                switch (k) {
                case 0: return s0 ? g0 : p0;
                case 1: return s1 ? p1 : g1;
                case 2: return s1 ? (s0 ? g0 : p0) : (s0 ? g1 : p1);
                case 3: return cin != p0;
                case 4: return p1 != c1;
                default: return p1 ? c1 : g1;
                }
            };
            check_all(f, o[k], oracle, "logic module output " + std::to_string(outs[k]) + " alt=" + std::to_string(use_alt));
        }
    }
}

// ---------------------------------------------------------------- registers

TEST(PowerupRegister, DataPathWithEnableClearAndLoad)
{
    // Registers: 0 D, 1 ASDATA, 2 LOAD, 3 SCLR, 4 ENA. Start at the register's own output.
    FIXTURE f(5);
    CDB_ATOM_NODE *ff = f.nl.create_atom(CDB_ATOM_TYPE::FF, "ff");
    const int ports[5] = {DB_IPORT_D, DB_IPORT_ASDATA, DB_IPORT_LOAD, DB_IPORT_SCLR, DB_IPORT_ENA};
    for (int i = 0; i < 5; ++i)
        f.drive(f.regs[i], ff, ports[i]);
    CDB_ATOM_OTERM *q = ff->create_oterm(DB_OPORT_REG_OUT);
    check_all(f, q,
              [](unsigned b) {
                  auto x = [&](int i) { return bool((b >> i) & 1u); };
                  return x(4) && !x(3) && (x(2) ? x(1) : x(0));
              },
              "register data path", true);
    // Without a clock enable the register always loads.
    ff->delete_iterm(ff->get_input_term_by_type(DB_IPORT_ENA));
    check_all(f, q,
              [](unsigned b) {
                  auto x = [&](int i) { return bool((b >> i) & 1u); };
                  return !x(3) && (x(2) ? x(1) : x(0));
              },
              "register without enable", true);
}

TEST(PowerupRegister, KnownStartTermAndBoundaries)
{
    FIXTURE f(1);
    CDB_ATOM_NODE *ff = f.nl.create_atom(CDB_ATOM_TYPE::FF, "ff");
    f.drive(f.regs[0], ff, DB_IPORT_D);
    CDB_ATOM_OTERM *q = ff->create_oterm(DB_OPORT_REG_OUT);
    // A known start term gives its known value without a walk; with skip_cache_once the data path.
    BOOL_MAP known = f.bool_known(0);
    known.emplace(q, true);
    EXPECT_TRUE(eval_bool(q, known, false));
    EXPECT_FALSE(eval_bool(q, known, true));
    // A register reached inside the walk is a boundary: low.
    CDB_ATOM_NODE *l = f.lut("buf", 0xAAAAAAAAAAAAAAAAull); // a0 = 1 selects bit 62: odd n -> 0
    f.drive(q, l, DB_IPORT_DATAA);
    CDB_ATOM_OTERM *o = l->create_oterm(DB_OPORT_COMB_OUT);
    f.give_fanout_pin(o);
    // Mask 0xAAAA..: bit (63 - n) is set for even n, so the cell is NOT A; A = boundary low -> high.
    EXPECT_TRUE(eval_bool(o, {}));
    // Without the boundary heuristic, reaching a register that is not a start term is fatal.
    RTM_CFG::RTM_INITIAL_CONDITION_BOUNDARY_HEURISTIC.set_value(false);
    RTM_INIT_COND_VISITOR<bool> v;
    BOOL_MAP out;
    EXPECT_INTERNAL_ERROR([&] { v.compute_oterm_values({{o, false}}, {}, out); }, "skip_cache_once");
    RTM_CFG::RTM_INITIAL_CONDITION_BOUNDARY_HEURISTIC.set_value(true);
}

// ---------------------------------------------------------------- limits, loops and errors

class PowerupWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vexel_test::open_debug_log(); // put back, with what follows, when the case ends
        cfg_set_value("msg_debug", "rtm:2");
        msg_refresh_debug_settings();
    }
    bool log_has(const std::string &s) { return debug_log_text().find(s) != std::string::npos; }
};

// A buffer LUT (value of DATAA).
const uint64_t BUF = 0x5555555555555555ull; // bit (63 - n) set for odd n

TEST_F(PowerupWalk, RecursionDepthLimit)
{
    for (int len : {28, 29}) {
        FIXTURE f(1);
        CDB_ATOM_OTERM *prev = f.regs[0];
        for (int i = 0; i < len; ++i) {
            CDB_ATOM_NODE *l = f.lut("c" + std::to_string(i), BUF);
            f.drive(prev, l, DB_IPORT_DATAA);
            prev = l->create_oterm(DB_OPORT_COMB_OUT);
        }
        f.give_fanout_pin(prev);
        RTM_INIT_COND_VISITOR<bool> v;
        BOOL_MAP out;
        const bool ok = v.compute_oterm_values({{prev, false}}, f.bool_known(1), out);
        EXPECT_EQ(ok, len == 28) << len;
        if (ok)
            EXPECT_TRUE(out.at(prev));
        else
            EXPECT_TRUE(out.empty());
    }
    EXPECT_TRUE(log_has("Failed to compute initial conditions: recursion is too deep!"));
}

TEST_F(PowerupWalk, LogicCountLimitAcrossStartTerms)
{
    for (int n : {31, 32}) {
        FIXTURE f(1);
        RTM_OTERM_START_LIST start;
        for (int i = 0; i < n; ++i) {
            CDB_ATOM_NODE *l = f.lut("b" + std::to_string(i), BUF);
            f.drive(f.regs[0], l, DB_IPORT_DATAA);
            CDB_ATOM_OTERM *o = l->create_oterm(DB_OPORT_COMB_OUT);
            f.give_fanout_pin(o);
            start.push_back({o, false});
        }
        start.push_back(start.front()); // a repeated term is evaluated once
        RTM_INIT_COND_VISITOR<bool> v;
        BOOL_MAP out;
        EXPECT_EQ(v.compute_oterm_values(start, f.bool_known(1), out), n == 31) << n;
        EXPECT_EQ(out.size(), n == 31 ? size_t(31) : size_t(0));
    }
    EXPECT_TRUE(log_has("Failed to compute initial conditions: logic count is too high!"));
}

TEST_F(PowerupWalk, CombinationalLoopsAndLatches)
{
    // A LUT feeding its own input: a latch, low under the boundary heuristic.
    FIXTURE f(1);
    CDB_ATOM_NODE *latch = f.lut("latch", BUF);
    CDB_ATOM_OTERM *lo = latch->create_oterm(DB_OPORT_COMB_OUT);
    f.drive(lo, latch, DB_IPORT_DATAA);
    CDB_ATOM_NODE *l = f.lut("after", BUF);
    f.drive(lo, l, DB_IPORT_DATAA);
    CDB_ATOM_OTERM *o = l->create_oterm(DB_OPORT_COMB_OUT);
    f.give_fanout_pin(o);
    EXPECT_FALSE(eval_bool(o, {}));
    EXPECT_TRUE(log_has("\t\tWarning: Skip latch oterm " + lo->get_string_hpath()));
    // Without it the loop fails the computation.
    RTM_CFG::RTM_INITIAL_CONDITION_BOUNDARY_HEURISTIC.set_value(false);
    RTM_INIT_COND_VISITOR<bool> v;
    BOOL_MAP out;
    EXPECT_FALSE(v.compute_oterm_values({{o, false}}, {}, out));
    EXPECT_TRUE(log_has("Hit a combinational loop at oterm " + lo->get_string_hpath()));
    RTM_CFG::RTM_INITIAL_CONDITION_BOUNDARY_HEURISTIC.set_value(true);
}

TEST_F(PowerupWalk, UnsupportedAtomsAndFatalChecks)
{
    FIXTURE f(0);
    CDB_ATOM_NODE *ram = f.nl.create_atom(CDB_ATOM_TYPE::RAM, "ram");
    CDB_ATOM_OTERM *ro = ram->create_oterm(DB_OPORT_RAM_PORTA_OUT);
    RTM_INIT_COND_VISITOR<bool> v;
    BOOL_MAP out;
    // Robust mode (the default): a soft failure.
    EXPECT_FALSE(v.compute_oterm_values({{ro, false}}, {}, out));
    // A known term of an unsupported atom is fine.
    BOOL_MAP known{{ro, true}};
    EXPECT_TRUE(v.compute_oterm_values({{ro, false}}, known, out));
    EXPECT_TRUE(out.at(ro));
    RTM_CFG::RTM_INITIAL_CONDITION_ROBUST_MODE.set_value(false);
    out.clear();
    const std::string err = vexel_test::internal_error_of([&] { v.compute_oterm_values({{ro, false}}, {}, out); });
    EXPECT_NE(err.find("has unsupported node type"), std::string::npos) << err;
    RTM_CFG::RTM_INITIAL_CONDITION_ROBUST_MODE.set_value(true);

    // The base BDD visitor has no value operations.
    RTM_INIT_COND_VISITOR<BDD_ZBDD> base;
    EXPECT_INTERNAL_ERROR([&] { base.get_true(); }, "Shouldn't call this method!");
    // A logic module asked for an output it does not compute.
    CDB_ATOM_NODE *lm = f.nl.create_atom(CDB_ATOM_TYPE::KELMAR_LOGIC_MODULE, "lm");
    CDB_ATOM_OTERM *odd = lm->create_oterm(DB_OPORT_SUM_OUT);
    f.give_fanout_pin(odd);
    EXPECT_INTERNAL_ERROR([&] { v.compute_oterm_values({{odd, false}}, {}, out); }, "iter != known_oterms_to_vals.end()");
    // A register start term that is not the register output.
    CDB_ATOM_NODE *ff = f.nl.create_atom(CDB_ATOM_TYPE::FF, "ff");
    CDB_ATOM_OTERM *bad = ff->create_oterm(DB_OPORT_COMB_OUT);
    EXPECT_INTERNAL_ERROR([&] { v.compute_oterm_values({{bad, true}}, {}, out); }, "oterm->get_any_usage_as() == ::DB_REG_OUT");
    EXPECT_INTERNAL_ERROR([&] { rtm_oterm_less(nullptr, ro); }, "oterm_a && oterm_b");
}

TEST(PowerupOrder, MapsOrderByAtomUsageAndIndex)
{
    FIXTURE f(2);
    CDB_ATOM_NODE *l = f.lut("l", 0);
    CDB_ATOM_OTERM *c = l->create_oterm(DB_OPORT_CARRY_OUT);
    CDB_ATOM_OTERM *s = l->create_oterm(DB_OPORT_SUM_OUT);
    EXPECT_TRUE(rtm_oterm_less(f.regs[0], f.regs[1]));
    EXPECT_FALSE(rtm_oterm_less(f.regs[1], f.regs[0]));
    EXPECT_TRUE(rtm_oterm_less(c, s));
    EXPECT_TRUE(rtm_oterm_less(f.regs[1], c)); // lower atom id first
    EXPECT_FALSE(rtm_oterm_less(s, s));
}

} // namespace

namespace {

// Inputs the logic masks out leave no trace in the BDD: the result does not depend on their
// variables, so a later solve may choose them freely.
TEST(PowerupBddSupport, MaskedInputsAreNotInTheSupport)
{
    // Register: D = r0 AND r1 through a LUT, synchronous clear r2. With r2 tied high the value is
    // low whatever r0 and r1 are; with r2 free it depends on all three.
    FIXTURE f(3);
    uint64_t and_mask = 0;
    for (int n = 0; n < 64; ++n)
        if ((n & 3) == 3)
            and_mask |= uint64_t(1) << (63 - n);
    CDB_ATOM_NODE *l = f.lut("and", and_mask);
    f.drive(f.regs[0], l, DB_IPORT_DATAA);
    f.drive(f.regs[1], l, DB_IPORT_DATAB);
    CDB_ATOM_OTERM *lo = l->create_oterm(DB_OPORT_COMB_OUT);
    CDB_ATOM_NODE *ff = f.nl.create_atom(CDB_ATOM_TYPE::FF, "ff");
    f.drive(lo, ff, DB_IPORT_D);
    f.drive(f.regs[2], ff, DB_IPORT_SCLR);
    CDB_ATOM_OTERM *q = ff->create_oterm(DB_OPORT_REG_OUT);
    {
        BDD_VISITOR v;
        BDD_MAP out;
        ASSERT_TRUE(v.compute_oterm_values({{q, true}}, f.bdd_known(v), out));
        const BDD_ZBDD g = out.at(q);
        for (int var = 0; var < 3; ++var)
            EXPECT_NE(g.restrict(var, false), g.restrict(var, true)) << var;
    }
    ff->get_input_term_by_type(DB_IPORT_SCLR)->tie(CDB_TIE_VCC);
    BDD_VISITOR v;
    BDD_MAP out;
    ASSERT_TRUE(v.compute_oterm_values({{q, true}}, f.bdd_known(v), out));
    EXPECT_EQ(out.at(q), v.get_false());
    // A LUT that ignores its B input: the result is free of r1's variable.
    l->set_lut_mask(0x5555555555555555ull); // value of A alone
    ff->get_input_term_by_type(DB_IPORT_SCLR)->tie(CDB_TIE_GND);
    BDD_VISITOR w;
    BDD_MAP out2;
    ASSERT_TRUE(w.compute_oterm_values({{q, true}}, f.bdd_known(w), out2));
    const BDD_ZBDD g = out2.at(q);
    EXPECT_EQ(g.restrict(1, false), g.restrict(1, true));
    EXPECT_EQ(g, w.get_mgr()->ithvar(0));
}

} // namespace

// The don't-touch rules of one register or timing node on a fitted design: atom-modification
// flags with their filter and the user_preserve setting, locally routed and inverted clocks,
// asynchronous clears with the asynch_clear setting, the early-retiming rules (partitions,
// bypassed, duplicate and fractal-synthesis registers), Fast Forward hierarchies, global nets,
// read-only partitions, host flags, constraints and the ok-to-modify test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "netlist/rtm_misc.h"
#include "tests/engine/restrictions/dont_touch_rules/dont_touch_rules_fixture.h"
#include "tests/support/test_support.h"

using namespace dtrules_test;
using dtmgr_test::s_global;

namespace {

// Adds two lookups by atom name to the shared fixture. Both read the fitted design held in d, so
// build() has to run first. The arguments of mgr() switch on prediction, depopulation and early
// retiming in that order: mgr(true), mgr(false, true), mgr(false, false, true).
class DontTouchRules : public RULES
{
protected:
    // The timing node of the atom's output (a LUT or pad).
    TDB_NODE *oterm_node(const std::string &name) const
    {
        return d.fx.tdb->get_tdb_node_from_oterm(atom(name)->get_preferred_oterm());
    }
    // Hands out a mutable pointer from a const method because tests change the clock pin in place,
    // for example with set_global(false) or set_invert(). Such a change stays in the design for
    // the rest of the test.
    CDB_ATOM_ITERM *clock_iterm(const std::string &q) const { return atom(q)->get_input_term_by_type(DB_IPORT_CLK); }
};

} // namespace

// The baseline for the tests below: on an untouched design no rule may fire, so a reason that
// turns up later comes from the change made in that test.
TEST_F(DontTouchRules, PlainRegistersHaveNoReasons)
{
    build();
    auto m = mgr();
    for (const char *q : {"q1", "q2"}) {
        std::vector<RTM_DONT_TOUCH> extra;
        RTM_DONT_TOUCH dt = slot_entry(*m, q, &extra);
        EXPECT_TRUE(dt.m_types.none()) << q << ": " << dt.get_types_string();
        EXPECT_TRUE(extra.empty());
    }
}

// Flags and reasons are numbered independently, so the table pairs a set of flags with a set of
// reasons. With early set, flags 6, 10 and 37 come out as reasons 5, 7 and 16; without it the same
// flags give an empty set.
TEST_F(DontTouchRules, AtomModificationFlagsBecomeReasons)
{
    struct CASE
    {
        std::vector<int> flags;
        bool early;
        // A bit mask in the layout of m_types, with bit n standing for reason n: of({1, 2}) is 6,
        // and 0 means that no flag survived.
        uint64_t expected;
    };
    // Flag 16 and the synchronisation flag 35 are ignored by default; 6, 10 and 37 unless early
    // retiming honours every flag.
    const std::vector<CASE> cases{
        {{AMM_FLAG_USER_DONT_TOUCH, AMM_FLAG_PRESERVE}, false, of({1, 2})},
        {{AMM_FLAG_KEEP, AMM_FLAG_DONT_RETIME}, false, of({4, 6})},
        {{16, 35}, false, 0},
        {{6, 10, 37}, false, 0},
        {{6, 10, 37}, true, of({5, 7, 16})},
        {{AMM_FLAG_P2C_ALT, 25, 26, 27, 28, 30, 32, 38}, false, of({3, 8, 9, 10, 11, 12, 14, 17})},
    };
    build();
    for (const CASE &c : cases) {
        auto m = mgr(false, false, c.early);
        // The cases share q1 and add_flag accumulates. Without this reset the third case, which
        // expects 0, would still see the flags of the second one and report reasons 4 and 6.
        amm->clear_flags(atom("q1"));
        for (int f : c.flags)
            amm->add_flag(atom("q1"), f);
        EXPECT_EQ(bits(slot_entry(*m, "q1").m_types), c.expected) << "case with first flag " << c.flags.front();
    }
    EXPECT_TRUE(log_has("  atom " + std::to_string(atom("q1")->get_id()) + " (q1) is dont touch\n"));

    // Options that add flags to the ignored set.
    amm->clear_flags(atom("q1"));
    amm->add_flag(atom("q1"), 8);
    // Both flags are set at once, so an empty reason set shows that neither of them got past the
    // options below.
    amm->add_flag(atom("q1"), AMM_FLAG_USER_DONT_TOUCH);
    set_option("RTM_AMM_IGNORE_DRIVES_CLOCK", "on");
    set_option("RTM_AMM_IGNORE_USER_DONT_TOUCH", "on");
    EXPECT_TRUE(slot_entry(*mgr(), "q1").m_types.none());
}

// The filter works on flag numbers, before they are turned into reasons, and splits the atom's
// flags into two masks: those that still count and those dropped. Its return value tells whether
// something still counts.
TEST_F(DontTouchRules, FilterOfFlagsAndItsErrors)
{
    build();
    auto m = mgr();
    const TDB_NODE *q1 = d.fx.reg("q1");
    uint64_t flags = 0, ignored = 0;
    // Flag 1 hides flag 2; what is ignored is reported.
    for (int f : {1, 2, 3, 16})
        amm->add_flag(atom("q1"), f);
    EXPECT_TRUE(m->filter_amm_reasons(q1, atom("q1"), amm, &flags, &ignored));
    // Flags 1, 2, 3 and 16 are split without loss: 1 and 3 remain (mask 10), while 2 and 16 are
    // reported as ignored (mask 4 + 65536 = 65540).
    EXPECT_EQ(flags, (1u << 1) | (1u << 3));
    EXPECT_EQ(ignored, (1u << 2) | (1u << 16));
    // No atom, or nothing forbidden: nothing left, nothing ignored.
    ignored = 99;
    // The 99 put into ignored beforehand makes this check meaningful: the call has to write a zero
    // even when there is no atom to look at.
    EXPECT_FALSE(m->filter_amm_reasons(q1, nullptr, amm, &flags, &ignored));
    EXPECT_EQ(ignored, 0u);
    EXPECT_FALSE(m->filter_amm_reasons(q1, atom("q2"), amm, &flags, &ignored));
    // The last argument is optional and left out here; the mask of surviving flags is mandatory,
    // and a null pointer for it is an internal error.
    EXPECT_INTERNAL_ERROR([&] { m->filter_amm_reasons(q1, atom("q1"), amm, nullptr); }, "amm_reasons != nullptr");
    // A flag that survives the filter but has no reason of its own: a warning, and the register
    // stays where it is under reason 3.
    amm->clear_flags(atom("q1"));
    amm->add_flag(atom("q1"), 0);
    // The warning counter is static and may already be above zero, so the test takes its value
    // first and expects exactly one more afterwards.
    const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    EXPECT_TRUE(slot_entry(*m, "q1").m_types.test(3));
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings + 1);
}

// The same P2C flag is read in three situations: on an unlocked register it gives reason 3 plus a
// warning, on a retimer-locked one it is dropped, and in early retiming it counts although the
// register is locked.
TEST_F(DontTouchRules, P2cFlagAndLockedRegisters)
{
    build();
    rtm_get_or_create_a2c_interface()->set_atom_metadata(atom("q1"), ZSYM::use("P2C_HIPI"), ZSYM::use("YES"));
    amm->add_flag(atom("q1"), AMM_FLAG_P2C);
    // Not locked: the flag stays, with a warning.
    EXPECT_EQ(bits(slot_entry(*mgr(), "q1").m_types), of({3}));
    EXPECT_TRUE(log_has("atom q1 has p2c flag but is not retimer-locked"));
    // Locked: ignored; honoured in early retiming.
    rtm_set_atom_retimer_no_touch(atom("q1"));
    EXPECT_TRUE(slot_entry(*mgr(), "q1").m_types.none());
    EXPECT_EQ(bits(slot_entry(*mgr(false, false, true), "q1").m_types), of({3}));
}

// A setting does not delete reasons. It leaves m_types as it is and records its decision beside
// it, in m_keep_set for KEEP or in m_ignore_mask for REMOVE. Code that reads m_types alone
// therefore can't tell whether the register is really held; is_dont_touch() can.
TEST_F(DontTouchRules, UserPreserveSettingMasksOrKeepsTheDirective)
{
    build();
    amm->add_flag(atom("q1"), AMM_FLAG_USER_DONT_TOUCH);
    amm->add_flag(atom("q1"), AMM_FLAG_PRESERVE);
    const std::string id = std::to_string(atom("q1")->get_id());

    settings("set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_USER_PRESERVE -to q1 KEEP\n");
    // The manager is a temporary that is gone after this statement. The entry is held by value, so
    // it can be examined afterwards.
    RTM_DONT_TOUCH kept = slot_entry(*mgr(), "q1");
    EXPECT_EQ(bits(kept.m_types), of({1, 2}));
    EXPECT_EQ(bits(kept.m_keep_set), of({1, 2}));
    EXPECT_TRUE(kept.is_dont_touch());
    EXPECT_TRUE(log_has("   atom " + id + " (q1) ZSF: never masking user directive\n"));

    settings("set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_USER_PRESERVE -to q1 REMOVE\n");
    RTM_DONT_TOUCH masked = slot_entry(*mgr(), "q1");
    EXPECT_EQ(bits(masked.m_types), of({1, 2}));
    EXPECT_EQ(bits(masked.m_ignore_mask), of({1, 2}));
    // Reasons 1 and 2 are both present and both masked, which leaves nothing to hold the register.
    // One unmasked reason beside them would make this true again, as the entry counts as free only
    // when the mask covers all its reasons.
    EXPECT_FALSE(masked.is_dont_touch());
    EXPECT_TRUE(log_has("   atom " + id + " (q1) ZSF: ignoring user directive\n"));
}

// One local clock has two effects: the register itself gets reason 36, and the registers next to
// it get reason 37. The rule for q1 can't write into other slots' entries, so it returns those as
// separate entries in extra, each with its own slot id, for the slot pass to merge.
TEST_F(DontTouchRules, LocallyRoutedClockMarksTheNeighbours)
{
    build();
    // A precondition of the test: if the clock were local from the start, the next line would
    // change nothing and q2 would have a local clock as well.
    ASSERT_TRUE(clock_iterm("q1")->is_global()) << "the fit routes clk over the clock network";
    clock_iterm("q1")->set_global(false);
    std::vector<RTM_DONT_TOUCH> extra;
    RTM_DONT_TOUCH dt = slot_entry(*mgr(), "q1", &extra);
    EXPECT_EQ(bits(dt.m_types), of({36}));
    // q2 lies behind q1: its slot gets reason 37.
    const int q2_slot = d.reg_slot_id("q2");
    ASSERT_FALSE(extra.empty());
    EXPECT_TRUE(std::any_of(extra.begin(), extra.end(), [&](const RTM_DONT_TOUCH &e) {
        return e.m_hipi_slot_id == q2_slot && bits(e.m_types) == of({37});
    }));
    // The number of neighbours is left open on purpose; what matters is that q2 is among them and
    // that no neighbour receives a reason other than 37.
    for (const RTM_DONT_TOUCH &e : extra)
        EXPECT_EQ(bits(e.m_types), of({37}));
    const std::string name = d.fx.name(d.fx.reg("q1"));
    const std::string id = std::to_string(d.fx.reg("q1")->get_id());
    EXPECT_TRUE(log_has("tdb_node " + id + " (" + name + ") has locally routed clock clk ... global_enum 0 don't touch.\n"));
    EXPECT_TRUE(log_has("tdb_node " + id + " (" + name + ") is driven by local clock... don't touch.\n"));
    EXPECT_TRUE(log_has("Marking source/dest of " + name + " DT as well\n"));

    std::string clock;
    // The function reports the clock's name through its last argument. The q2 call shows that the
    // answer depends on the register's own clock pin, since only that of q1 was made local.
    EXPECT_TRUE(is_driven_by_local_clock(*mgr(), atom("q1"), d.fx.reg("q1"), clock));
    EXPECT_EQ(clock, "clk");
    EXPECT_FALSE(is_driven_by_local_clock(*mgr(), atom("q2"), d.fx.reg("q2"), clock));

    // The two options are switched off one after the other to show that they are separate: the
    // first stops only the marking of neighbours, and reason 36 disappears with the second.
    set_option("RTM_LOCALLY_ROUTED_CLOCK_TRANSFER_IS_DONT_TOUCH", "off");
    EXPECT_EQ(bits(slot_entry(*mgr(), "q1", &extra).m_types), of({36}));
    // The vector still held the neighbours found by the first call, so it can be empty only if the
    // second call replaces its content.
    EXPECT_TRUE(extra.empty());
    set_option("RTM_LOCALLY_ROUTED_CLOCK_IS_DONT_TOUCH", "off");
    EXPECT_TRUE(slot_entry(*mgr(), "q1").m_types.none());
}

// Reason 41 is recorded under all three values of the setting; only the mask and the keep set
// differ. The test goes from the plain rule through the setting and the conversion option to the
// option that turns the rule off.
TEST_F(DontTouchRules, AsynchronousClearWithItsSetting)
{
    build();
    atom("q1")->create_iterm(DB_IPORT_ACLR)->tie(CDB_TIE_VCC);
    // Confirms that a clear pin tied to a constant counts as an asynchronous control; otherwise
    // the missing reason would be blamed on the rule.
    ASSERT_TRUE(rtm_atom_has_async_control(atom("q1")));
    const std::string prefix = "tdb_node " + std::to_string(d.fx.reg("q1")->get_id()) + " (" + d.fx.name(d.fx.reg("q1")) + ")";

    RTM_DONT_TOUCH plain = slot_entry(*mgr(), "q1");
    EXPECT_EQ(bits(plain.m_types), of({41}));
    EXPECT_TRUE(plain.is_dont_touch());
    EXPECT_TRUE(log_has(prefix + " has asynch clear... don't touch.\n"));

    struct CASE
    {
        const char *value;
        // The expected mask and keep set, never both filled: KEEP gives ignore 0 and keep {41},
        // while REMOVE and CONVERT give ignore {41} and keep 0.
        uint64_t ignore, keep;
        const char *line;
    };
    for (const CASE &c : {CASE{"KEEP", 0, of({41}), " ZSF: preserving asynch clear\n"},
                          CASE{"REMOVE", of({41}), 0, " ZSF: ignoring asynch clear\n"},
                          // The setting's third value converts the clear (no internal error).
                          CASE{"CONVERT", of({41}), 0, " ZSF: converting/ignoring asynch clear\n"}}) {
        settings(std::string("set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR -to q1 ") +
                 c.value + "\n");
        RTM_DONT_TOUCH dt = slot_entry(*mgr(), "q1");
        EXPECT_EQ(bits(dt.m_types), of({41})) << c.value;
        EXPECT_EQ(bits(dt.m_ignore_mask), c.ignore) << c.value;
        EXPECT_EQ(bits(dt.m_keep_set), c.keep) << c.value;
        EXPECT_TRUE(log_has(prefix + c.line));
    }

    // Converting clears: masked, but kept as a don't-touch in depopulation.
    set_option("RTM_ASYNCH_CLEAR_CONVERT", "on");
    RTM_DONT_TOUCH converted = slot_entry(*mgr(), "q1");
    EXPECT_EQ(bits(converted.m_ignore_mask), of({41}));
    EXPECT_TRUE(log_has(prefix + " ZSF: converting/ignoring asynch clear\n"));
    RTM_DONT_TOUCH depop;
    // Calls the single check on a depopulation manager with a fresh entry, so the result holds
    // nothing from other rules. Where the main run masks the converted clear, depopulation must
    // leave it in force.
    mgr(false, true)->check_asynch_clear(atom("q1"), d.fx.reg("q1"), depop);
    EXPECT_TRUE(depop.is_dont_touch());
    EXPECT_TRUE(log_has(prefix + " ZSF: converting asynch clear treated as DT for depop\n"));

    // This option outranks the setting and the conversion: reason 41 is then not recorded at all,
    // rather than recorded and masked.
    set_option("RTM_HAVING_ASYNCH_CLEAR_IS_DONT_TOUCH", "off");
    EXPECT_TRUE(slot_entry(*mgr(), "q1").m_types.none());
}

TEST_F(DontTouchRules, InvertedClockOnceAtTheFirstPort)
{
    build();
    clock_iterm("q1")->set_invert();
    EXPECT_TRUE(slot_entry(*mgr(), "q1").m_types.none()) << "the rule is off by default";
    set_option("RTM_INVERTED_CLOCK_IS_DONT_TOUCH", "on");
    RTM_DONT_TOUCH dt = slot_entry(*mgr(), "q1");
    EXPECT_EQ(bits(dt.m_types), of({38}));
    const std::string text = debug_log_text();
    const std::string line = "has inverted clocks... don't touch\n";
    // This check must stay beside the next one: find and rfind also agree when the line is
    // missing, as both then return npos. Together they prove that the line occurs exactly once.
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line), text.rfind(line));
    EXPECT_TRUE(slot_entry(*mgr(), "q2").m_types.none());
}

// q1 lies in the partition, while q2 is bypassed, duplicated and marked for fractal synthesis at
// once. The rules for q2 show how these combine, and the later managers show that the same design
// gives fewer reasons or none under other modes and options.
TEST_F(DontTouchRules, EarlyRetimingRules)
{
    build();
    set_option("RTM_EARLY_RETIMER_PR_PARTITION_IS_DONT_TOUCH", "on");
    ZHD_ROOT::get()->get_design("")->add_partition("pr", "|q1", d.atoms(), true);
    CUT_HIPI_UTIL::disable_ff(atom("q2"));
    settings("set_instance_assignment -name DUPLICATE_REGISTER -to q2 2\n"
             "set_instance_assignment -name FRACTAL_SYNTHESIS -to q2 ON\n");
    EXPECT_TRUE(rtm_atom_is_in_pr_partition(atom("q1")));
    EXPECT_FALSE(rtm_atom_is_in_pr_partition(atom("q2")));

    auto early = mgr(false, false, true);
    EXPECT_EQ(bits(slot_entry(*early, "q1").m_types), of({55}));
    // q2 meets three conditions, yet its entry has only 18 and 57. Reason 56 does not appear
    // beside the duplicate-register reason, which is why the fractal-synthesis check is called
    // directly below.
    EXPECT_EQ(bits(slot_entry(*early, "q2").m_types), of({18, 57}));
    RTM_DONT_TOUCH fractal;
    early->check_fractal_synthesis(atom("q2"), fractal);
    EXPECT_EQ(bits(fractal.m_types), of({56}));
    EXPECT_TRUE(log_has("is in PR partition... don't touch.\n"));
    EXPECT_TRUE(log_has("is part of bypassed FF... don't touch.\n"));
    EXPECT_TRUE(log_has("atom " + std::to_string(atom("q2")->get_id()) + " (q2) is a duplicate register... don't touch.\n"));
    EXPECT_TRUE(log_has("atom " + std::to_string(atom("q2")->get_id()) + " (q2) is part of fractal synthesis... don't touch.\n"));

    // None of them outside early retiming, nor with the ignore options.
    auto main = mgr();
    EXPECT_TRUE(slot_entry(*main, "q1").m_types.none());
    EXPECT_TRUE(slot_entry(*main, "q2").m_types.none());
    set_option("RTM_IGNORE_DUPLICATE_REGISTERS", "on");
    set_option("RTM_IGNORE_FRACTAL_SYNTHESIS", "on");
    auto ignoring = mgr(false, false, true);
    // The two ignore options remove 57 without letting 56 take its place, and the bypass reason 18
    // is not affected by them.
    EXPECT_EQ(bits(slot_entry(*ignoring, "q2").m_types), of({18}));
    RTM_DONT_TOUCH none;
    ignoring->check_fractal_synthesis(atom("q2"), none);
    EXPECT_TRUE(none.m_types.none());
}

// Lookup goes by whole hierarchy levels and picks the innermost partition: q|in|r belongs to
// inner, whose parent is pr. The names qq and q1 merely start with the letter q and so lie outside
// pr. A walk up the parents ends at the top partition, whose parent is null.
TEST_F(DontTouchRules, PartitionsThroughTheirParents)
{
    build();
    ZHD_DESIGN *design = ZHD_ROOT::get()->get_design("");
    ZHD_PARTITION *pr = design->add_partition("pr", "|q", d.atoms(), true);
    ZHD_PARTITION *inner = design->add_partition("inner", "q|in", d.atoms(), false);
    EXPECT_EQ(design->get_partition_of_instance("q|in|r"), inner);
    EXPECT_EQ(design->get_parent_partition(inner), pr);
    EXPECT_EQ(design->get_partition_of_instance("qq"), design->get_top_partition());
    EXPECT_EQ(design->get_parent_partition(design->get_top_partition()), nullptr);
    EXPECT_FALSE(rtm_atom_is_in_pr_partition(atom("q1")));
    EXPECT_FALSE(rtm_atom_is_in_pr_partition(nullptr));
}

TEST_F(DontTouchRules, FastForwardHierarchy)
{
    build();
    settings("set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ON_HIERARCHY -to q1 OFF\n");
    EXPECT_TRUE(slot_entry(*mgr(), "q1").m_types.none()) << "not a Fast Forward run";
    rtm_cfg_fast_forward_flow = true;
    EXPECT_EQ(bits(slot_entry(*mgr(), "q1").m_types), of({58}));
    EXPECT_TRUE(slot_entry(*mgr(), "q2").m_types.none());
    // The flow flag is a global, so it has to be reset or later tests would run as Fast Forward
    // too. The checks above are EXPECT and not ASSERT, so a failed one still reaches this line.
    rtm_cfg_fast_forward_flow = false;
    EXPECT_TRUE(log_has("Adding FFC hierarchical DT for q1\n"));
}

// Uses a design in which clk feeds clock pins and also the logic of k. The net's source node gets
// reason 49 and a data input on it reason 50, whereas a clock pin on the same net gets none.
TEST_F(DontTouchRules, GlobalNetsOnTimingNodes)
{
    build(s_global);
    auto m = mgr();
    const TDB_NODE *clk = oterm_node("clk");
    ASSERT_NE(clk, nullptr);
    // The data input of k that clk drives.
    const TDB_NODE *k_input = nullptr;
    for (const CDB_ATOM_ITERM *t : atom("k")->iterms())
        if (t->get_source(CDB_TRAVERSE_HIER) == atom("clk")->get_preferred_oterm())
            k_input = d.fx.tdb->get_tdb_node_from_iterm(t);
    ASSERT_NE(k_input, nullptr);

    // Each node has its own entry, because a check adds to the entry it is given and a shared one
    // would mix 49 with 50.
    RTM_DONT_TOUCH out, in, clock_in;
    m->check_global_net(RNL_NODE::of(clk), out, d.view());
    m->check_global_net(RNL_NODE::of(k_input), in, d.view());
    m->check_global_net(RNL_NODE::of(d.fx.tdb->get_tdb_node_from_iterm(clock_iterm("q1"))), clock_in, d.view());
    EXPECT_EQ(bits(out.m_types), of({49}));
    EXPECT_EQ(bits(in.m_types), of({50}));
    EXPECT_TRUE(clock_in.m_types.none()) << "a clock input is not a data input of the net";
    EXPECT_TRUE(log_has("tdb_node " + std::to_string(clk->get_id()) + " (" + d.fx.name(clk) +
                        ") is part of a global net... don't touch\n"));

    // The node rules of the clock pad's output include it.
    RTM_DONT_TOUCH node_dt;
    EXPECT_TRUE(m->determine_node_dont_touch(RNL_NODE::of(clk), amm, node_dt));
    EXPECT_TRUE(node_dt.m_types.test(49));

    // The manager m was created before this option was set, so the expectations below hold only if
    // the check looks the option up when it is called.
    set_option("RTM_IGNORE_DT_FOR_GLOBAL_NETS", "on");
    RTM_DONT_TOUCH off_out, off_in;
    m->check_global_net(RNL_NODE::of(clk), off_out, d.view());
    m->check_global_net(RNL_NODE::of(k_input), off_in, d.view());
    EXPECT_TRUE(off_out.m_types.none());
    EXPECT_TRUE(off_in.m_types.none());
}

TEST_F(DontTouchRules, NodeRulesOfTimingNodes)
{
    build();
    auto m = mgr();
    TDB_NODE *lut = oterm_node("n2");
    ASSERT_NE(lut, nullptr);
    RTM_DONT_TOUCH plain;
    EXPECT_FALSE(m->determine_node_dont_touch(RNL_NODE::of(lut), amm, plain));

    // The LUT's atom flags and a logic-module test that is off by default.
    amm->add_flag(atom("n2"), AMM_FLAG_USER_DONT_TOUCH);
    RTM_DONT_TOUCH flagged;
    EXPECT_TRUE(m->determine_node_dont_touch(RNL_NODE::of(lut), amm, flagged));
    EXPECT_EQ(bits(flagged.m_types), of({1}));
    // This option stays on until the end of the test. The flag on n2 is still there, so without it
    // the read-only part below would find reason 1 as well as 47.
    set_option("RTM_IGNORE_AMM_DT_FOR_RDG_NODES", "on");
    RTM_DONT_TOUCH ignored;
    EXPECT_FALSE(m->determine_node_dont_touch(RNL_NODE::of(lut), amm, ignored));

    // A read-only atom: reason 47 in prediction mode only.
    atom("n2")->set_modifiable(false);
    RTM_DONT_TOUCH main_dt, racad_dt;
    EXPECT_FALSE(m->determine_node_dont_touch(RNL_NODE::of(lut), amm, main_dt));
    auto racad = mgr(true);
    EXPECT_TRUE(racad->determine_node_dont_touch(RNL_NODE::of(lut), amm, racad_dt));
    EXPECT_EQ(bits(racad_dt.m_types), of({47}));
    EXPECT_TRUE(log_has("atom " + std::to_string(atom("n2")->get_id()) + " (n2) is part of read-only partition... don't touch\n"));
}

// The sections share one design, and each compares the whole reason set. Every change is therefore
// undone before the next section; a read-only q1 left over, for example, would add 48 to the
// prediction manager's entry at the end.
TEST_F(DontTouchRules, RegisterSiteChecks)
{
    build();
    // Read-only register in prediction mode: 48.
    atom("q1")->set_modifiable(false);
    EXPECT_EQ(bits(slot_entry(*mgr(true), "q1").m_types), of({48}));
    EXPECT_TRUE(slot_entry(*mgr(), "q1").m_types.none());
    atom("q1")->set_modifiable(true);

    // The host's don't-touch flag on the node, or on its clock source.
    TDB_NODE *q1 = d.fx.reg("q1");
    q1->set_flags(q1->get_flags() | TDB_NODE_FLAG_DONT_TOUCH);
    EXPECT_EQ(bits(slot_entry(*mgr(), "q1").m_types), of({16}));
    EXPECT_TRUE(log_has("has dont_touch flag... don't touch\n"));
    q1->set_flags(q1->get_flags() & ~TDB_NODE_FLAG_DONT_TOUCH);
    TDB_NODE *q2 = d.fx.reg("q2");
    // Takes the source of the first clock edge into q2. The flag sits on that node and not on the
    // register, yet the register gets the same reason 16, with a different log line.
    TDB_NODE *clock_src = (*q2->begin_fanin(TDB_EDGE_FANIN_TYPE_CLOCK))->get_src_node();
    clock_src->set_flags(clock_src->get_flags() | TDB_NODE_FLAG_DONT_TOUCH);
    EXPECT_EQ(bits(slot_entry(*mgr(), "q2").m_types), of({16}));
    EXPECT_TRUE(log_has(" with dont_touch flag... don't touch\n"));
    clock_src->set_flags(clock_src->get_flags() & ~TDB_NODE_FLAG_DONT_TOUCH);

    // Timing exceptions: 40 on both ends of a multicycle path.
    ASSERT_EQ(tdc_get_accessories()->evaluate_tcl_command("set_multicycle_path -setup 2 -from [get_pins " +
                                                          d.fx.name(q1) + "]\n"),
              0);
    // Timing is computed again between adding the exception and reading the entry; an ASSERT stops
    // the test here if that fails, as the entry would then say nothing about the exception.
    ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
    auto m = mgr(true);
    EXPECT_EQ(bits(slot_entry(*m, "q1").m_types), of({40}));
    EXPECT_TRUE(log_has("has constraints... don't touch\n"));
}

TEST_F(DontTouchRules, ModeOptionsOnEveryRegister)
{
    build();
    set_option("RTM_DISABLE_ALL_VEXEL_RETIMING", "on");
    EXPECT_EQ(bits(slot_entry(*mgr(), "q1").m_types), of({43}));
    EXPECT_TRUE(slot_entry(*mgr(false, false, true), "q1").m_types.none()) << "not in early retiming";
    // Has to be off before the next option is tried, otherwise 43 would apply to q1 as well and
    // the comparison with 44 alone would fail.
    set_option("RTM_DISABLE_ALL_VEXEL_RETIMING", "off");
    set_option("RTM_DEPOPULATE_REPOP_ONLY_DURING_RETIME", "on");
    EXPECT_EQ(bits(slot_entry(*mgr(), "q1").m_types), of({44}));
    EXPECT_TRUE(log_has("is LAB FF in repop flow\n"));
}

TEST_F(DontTouchRules, OkToModify)
{
    build();
    const TDB_NODE *q1 = d.fx.reg("q1");
    EXPECT_TRUE(sta_is_ok_to_modify(q1, d.fx.tdb));
    const TDB_NODE *clk = oterm_node("clk");
    EXPECT_FALSE(sta_is_ok_to_modify(clk, d.fx.tdb));
    EXPECT_TRUE(log_has("tdb_node " + std::to_string(clk->get_id()) + " (" + d.fx.name(clk) +
                        ") can't be updated incrementally... don't touch\n"));
    auto m = mgr();
    EXPECT_EQ(m->is_ok_to_modify(RNL_NODE::of(q1)), true);

    // The engine record answers its cached flag; the cross-check compares it with the host.
    RTM_NODE *rec = d.fx.rtm->get_rtm_node_of_tdb_node(q1->get_id());
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rtm_node_is_ok_to_modify(rec, *d.fx.rtm));
    // Only the engine's record is changed; the host still answers yes for q1. This creates the
    // disagreement that the cross-check needs: with the option off the cached no is returned, with
    // it on the call ends in an internal error.
    d.fx.rtm->add_node_flags(rec, RTM_NODE_FLAG_NOT_OK_TO_MODIFY);
    EXPECT_FALSE(rtm_node_is_ok_to_modify(rec, *d.fx.rtm));
    set_option("RTM_NETLIST_TEST_COMPARE", "on");
    EXPECT_INTERNAL_ERROR([&] { rtm_node_is_ok_to_modify(rec, *d.fx.rtm); }, "sta_is_ok_to_modify mismatch");
    EXPECT_TRUE(log_has("sta_is_ok_to_modify mismatch: tdb Y != rtm N for " + d.fx.name(q1) + "\n"));
}

// The last argument selects the reason: false gives the slot reason 48, true the node reason 47.
// Modifiable atoms and a null atom leave the entry unchanged.
TEST_F(DontTouchRules, ReadOnlyPartitionMustAddItsReason)
{
    build();
    RTM_DONT_TOUCH dt;
    check_read_only_partition(atom("q1"), dt, true);
    EXPECT_TRUE(dt.m_types.none());
    check_read_only_partition(nullptr, dt, true);
    EXPECT_TRUE(dt.m_types.none());
    atom("q1")->set_modifiable(false);
    // Must come before the failing call: an entry without reasons accepts any group, so the
    // conflict arises only once 48 has made this a slot entry.
    check_read_only_partition(atom("q1"), dt, false);
    EXPECT_EQ(bits(dt.m_types), of({48}));
    // A slot entry cannot take the dual-graph reason 47.
    EXPECT_INTERNAL_ERROR([&] { check_read_only_partition(atom("q1"), dt, true); },
                          "m_types.none() || get_type_group() == get_type_group(type) || (get_type_group() == "
                          "TDB_NODE_ID_TYPE && get_type_group(type) == RDG_NODE_ID_TYPE)");
}

// Compares two managers filled from the same design, site by site. Where the skip data calls a
// site useless, the depopulation manager must hold reason 51; the main manager must not have it
// anywhere, though it may have entries for other reasons.
TEST_F(DontTouchRules, UselessRegisterSitesOnlyInDepopulation)
{
    build(vexel_test::s_one_timed_path, false, true);
    auto depop = mgr(false, true);
    auto main = mgr();
    determine_slot_dont_touches(*depop, amm);
    determine_slot_dont_touches(*main, amm);
    int useless = 0;
    for (int id = 0; id < d.view().get_node_count(); ++id) {
        const RNL_NODE node = d.view().get_node(id);
        // Node ids can have gaps, and only keeper sites own a slot, so both tests come before the
        // slot id is asked for.
        if (node.is_null() || !d.slots().is_node_keeper_site(node))
            continue;
        const int slot = d.slots().get_anchor_id_of_keeper(node);
        RTM_DONT_TOUCH a, b;
        const bool in_depop = depop->get_slot_dont_touch_by_id(slot, a);
        const bool in_main = main->get_slot_dont_touch_by_id(slot, b);
        EXPECT_FALSE(in_main && b.m_types.test(51)) << rnl_node_name(node, d.view());
        if (!d.fx.host.skip->is_useless_node(node))
            continue;
        ++useless;
        EXPECT_TRUE(in_depop && a.m_types.test(51)) << rnl_node_name(node, d.view());
    }
    // Without at least one useless site the loop would pass without having tested reason 51 in
    // depopulation.
    EXPECT_GT(useless, 0) << "the pad-to-pad path a -> z has no register";
    EXPECT_TRUE(log_has("is skipped... don't touch\n"));
}

// The sanity check applies only when three things coincide: the register is a routing register, it
// has a reason, and it is not retimer-locked. The test adds them step by step and then lifts the
// last one by locking q1.
TEST_F(DontTouchRules, DepopulationSanityCheckOnRoutingRegisters)
{
    build();
    rtm_get_or_create_a2c_interface();
    atom("q1")->set_kind(CDB_PRIM_KIND_HIPI_REG);
    ASSERT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(atom("q1")));
    EXPECT_TRUE(slot_entry(*mgr(), "q1").m_types.none()) << "no reason, no check";
    amm->add_flag(atom("q1"), AMM_FLAG_PRESERVE);
    EXPECT_INTERNAL_ERROR([&] { slot_entry(*mgr(), "q1"); }, "ERROR in Depop Flow: Found don't touch on a HIPI FF!");
    EXPECT_TRUE(log_has("Error: don't touch atom " + std::to_string(atom("q1")->get_id()) + " q1 (rnl_node " +
                        std::to_string(d.fx.reg("q1")->get_id()) + " "));
    EXPECT_TRUE(log_has("Error: Don't touch reason: "));
    // A retimer-locked routing register may be don't-touch.
    rtm_set_atom_retimer_no_touch(atom("q1"));
    EXPECT_EQ(bits(slot_entry(*mgr(), "q1").m_types), of({2}));
}

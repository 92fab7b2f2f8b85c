// The atom write-back on fitted designs, with conversion entries made by hand: registers moved
// forward and backward across a LUT (the result written as BLIF and proved equivalent to the
// original by ABC, power-up values included), a shared routing branch point, extra registers of a
// flip-flop, input-term registers, register removal, names, and the failures the write-back must
// report instead of ignoring.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "tests/engine/resolution/atom_mgr_support/writeback_run.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/debug_log.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;
using wb_test::s_forward;
using wb_test::WRITEBACK_RUN;

namespace {


// x1 AND x2 -> q: moving q backward across the AND puts a register on each input.
const char *s_backward = R"(.model bwd
.inputs clk a b c
.outputs y
.latch a x1 re clk 0
.latch b x2 re clk 0
.names x1 x2 n
11 1
.latch n q re clk 0
.names q c y
10 1
.end
)";

class AtomMgr : public ::testing::Test
{
protected:
    // Fitted with unit delays (a slot on every routing element), the host timing netlist over the
    // routes with a node per routing element, and the host side typed.
    static void fit(FITTED_DESIGN &x, const char *blif)
    {
        x.import_text(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES);
        ASSERT_FALSE(x.failed());
        ASSERT_GT(wb_test::add_re_nodes(x), 0);
        x.make_dygr().make_capacity().make_host_side().type_slots(x.host);
        ASSERT_FALSE(x.failed());
    }
    void fit(const char *blif) { fit(d, blif); }
    CDB_ATOM_NODE *atom(const std::string &name) { return atom(d, name); }
    static CDB_ATOM_NODE *atom(FITTED_DESIGN &x, const std::string &name)
    {
        CDB_ATOM_NODE *a = x.atom(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    static CDB_ATOM_ITERM *d_of(CDB_ATOM_NODE *ff) { return ff->get_input_term_by_type(DB_IPORT_D); }
    static CDB_ATOM_OTERM *q_of(CDB_ATOM_NODE *ff) { return ff->get_output_term_by_type(DB_OPORT_REG_OUT); }
    static CDB_ATOM_NODE *driver_atom(const CDB_ATOM_ITERM *t) { return t->get_source()->get_atom(); }

    vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
};

} // namespace

// The forward move: q1 is bypassed, one register sits at the branch point of n2 and drives both
// registers that n2 fed; the second walk through the branch point creates nothing and only
// reconnects its input. The result is sequentially equivalent to the original, with the new
// register powering up high (NOT of q1's low).
TEST_F(AtomMgr, ForwardMoveSharesOneRegisterAtTheBranchPoint)
{
    fit(s_forward);
    CDB_ATOM_NODE *q1 = atom("q1"), *q2 = atom("q2"), *q3 = atom("q3");
    CDB_ATOM_OTERM *n2 = d_of(q2)->get_source();
    const uint32_t branch = wb_test::shared_gid(*d.routing(), d_of(q2), d_of(q3));
    ASSERT_NE(branch, 0u);
    const size_t atoms_before = d.atoms()->size();
    {
        WRITEBACK_RUN run(d);
        TDB_NODE *clk = wb_test::clock_source_of(d, q1);
        const RTM_HIPI_SLOT ff = run.ff_slot(q1), re = run.re_slot(branch);
        run.add(ff, {wb_test::non_reg_entry(ff)});
        run.add(re, {wb_test::reg_entry(re, true, clk)});
        run.apply();
        EXPECT_EQ(run.mgr().m_num_hipi_regs_created, 1u);
        ASSERT_EQ(run.mgr().m_created_atoms.size(), 1u);
        CDB_ATOM_NODE *reg = *run.mgr().m_created_atoms.begin();
        EXPECT_EQ(driver_atom(d_of(q2)), reg);
        EXPECT_EQ(driver_atom(d_of(q3)), reg);
        EXPECT_EQ(d_of(reg)->get_source(), n2);
        EXPECT_EQ(reg->get_location_index(), static_cast<int32_t>(branch));
        EXPECT_EQ(reg->get_primitive_kind(), CDB_PRIM_KIND_HIPI_REG);
        EXPECT_TRUE(reg->is_power_up_high());
        EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_CLK)->get_source(), q1->get_input_term_by_type(DB_IPORT_CLK)->get_source());
        EXPECT_FALSE(q1->is_ff_enabled());
        EXPECT_TRUE(q1->test_bit(CDB_ATOM_BIT_CMP_GENERATED));
        EXPECT_TRUE(reg->test_bit(CDB_ATOM_BIT_CMP_GENERATED));
        // The bypassed register is renamed, its output with it.
        EXPECT_EQ(q1->get_string_hpath(), "q1.comb");
        EXPECT_EQ(q_of(q1)->get_instance_name(), q1->get_instance_name());
        EXPECT_EQ(d.atoms()->check_consistency(), "");
    }
    EXPECT_EQ(d.atoms()->size(), atoms_before + 1);

    VEXEL_REQUIRE_ABC();
    const auto dir = vexel_test::scratch_dir();
    const auto original = wb_test::write_text(s_forward, dir, "original.blif");
    const auto retimed = wb_test::write_blif(*d.atoms(), dir, "retimed");
    const std::string dsec = vexel_test::abc_run("dsec -r", original, retimed);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

// The backward move: q is bypassed and each input of the AND gets a register. With both new
// registers powering up low (the AND of them is q's low) ABC proves the result equivalent; with
// both high it does not, so the check sees the power-up values.
TEST_F(AtomMgr, BackwardMoveIsEquivalentOnlyWithTheRightPowerUps)
{
    VEXEL_REQUIRE_ABC();
    const auto dir = vexel_test::scratch_dir();
    const auto original = wb_test::write_text(s_backward, dir, "original.blif");
    for (bool high : {false, true}) {
        SCOPED_TRACE(high ? "high" : "low");
        FITTED_DESIGN x;
        fit(x, s_backward);
        CDB_ATOM_NODE *q = atom(x, "q");
        CDB_ATOM_NODE *and_cell = driver_atom(d_of(q));
        const std::vector<uint32_t> a = wb_test::route_gids(*x.routing(), and_cell->get_input_term_by_type(DB_IPORT_DATAA));
        const std::vector<uint32_t> b = wb_test::route_gids(*x.routing(), and_cell->get_input_term_by_type(DB_IPORT_DATAB));
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        {
            WRITEBACK_RUN run(x);
            TDB_NODE *clk = wb_test::clock_source_of(x, q);
            const RTM_HIPI_SLOT ff = run.ff_slot(q), ra = run.re_slot(a.front()), rb = run.re_slot(b.front());
            run.add(ff, {wb_test::non_reg_entry(ff)});
            run.add(ra, {wb_test::reg_entry(ra, high, clk)});
            run.add(rb, {wb_test::reg_entry(rb, high, clk)});
            run.apply();
            EXPECT_EQ(run.mgr().m_num_hipi_regs_created, 2u);
        }
        const auto retimed = wb_test::write_blif(*x.atoms(), dir, high ? "high" : "low");
        const std::string dsec = vexel_test::abc_run("dsec -r", original, retimed);
        EXPECT_EQ(vexel_test::abc_says_equivalent(dsec), !high) << dsec;
    }
}

// A register whose entry says its power-up value does not matter carries the power-up don't-care
// attribute and is written to BLIF with power-up value 2; the registers that did not move keep
// theirs.
TEST_F(AtomMgr, DontCarePowerUpIsWrittenAsTwo)
{
    fit(s_forward);
    CDB_ATOM_NODE *q1 = atom("q1");
    const uint32_t branch = wb_test::shared_gid(*d.routing(), d_of(atom("q2")), d_of(atom("q3")));
    ASSERT_NE(branch, 0u);
    std::string name;
    {
        WRITEBACK_RUN run(d);
        const RTM_HIPI_SLOT ff = run.ff_slot(q1), re = run.re_slot(branch);
        HIPI_CONVERT_ENTRY e = wb_test::reg_entry(re, false, wb_test::clock_source_of(d, q1));
        e.set_dont_care(true);
        run.add(ff, {wb_test::non_reg_entry(ff)});
        run.add(re, {e});
        run.apply();
        ASSERT_EQ(run.mgr().m_created_atoms.size(), 1u);
        CDB_ATOM_NODE *reg = *run.mgr().m_created_atoms.begin();
        EXPECT_TRUE(cga_current_interface()->get_bool_attribute(reg, CGA_ATTR_POWER_UP_DONT_CARE));
        name = reg->get_string_hpath();
    }
    const auto path = wb_test::write_blif(*d.atoms(), vexel_test::scratch_dir(), "dont_care");
    std::istringstream blif(vexel_test::read_file(path));
    std::vector<std::string> inits;
    for (std::string line; std::getline(blif, line);)
        if (line.rfind(".latch ", 0) == 0)
            inits.push_back(line.substr(line.rfind(' ') + 1));
    std::sort(inits.begin(), inits.end());
    EXPECT_EQ(inits, (std::vector<std::string>{"0", "0", "2"})) << vexel_test::read_file(path);
    EXPECT_NE(vexel_test::read_file(path).find(name), std::string::npos) << name;
}

// A flip-flop slot with three register entries: the flip-flop keeps its register with the third
// entry's power-up; extra register 0 (first entry) drives the former fanouts, extra register 1
// (second entry) drives the D input of register 0, and the flip-flop drives register 1. Registers
// whose node moved are renamed after the distance (forward 2, backward 3); a register that did not
// move keeps its name.
TEST_F(AtomMgr, FlipFlopKeepsItsRegisterWithExtraRegistersBehindIt)
{
    fit(s_forward);
    CDB_ATOM_NODE *q2 = atom("q2"), *q3 = atom("q3");
    CDB_ATOM_ITERM *fanout = q_of(q2)->get_first_fanout();
    ASSERT_NE(fanout, nullptr);
    WRITEBACK_RUN run(d);
    TDB_NODE *clk = wb_test::clock_source_of(d, q2);
    const RTM_HIPI_SLOT s2 = run.ff_slot(q2), s3 = run.ff_slot(q3);
    run.add(s2, {wb_test::reg_entry(s2, true, clk), wb_test::reg_entry(s2, false, clk), wb_test::reg_entry(s2, true, clk)}, 3, 2);
    run.add(s3, {wb_test::reg_entry(s3, true, clk)}, 1, -3);
    run.apply();

    EXPECT_TRUE(q2->is_ff_enabled());
    EXPECT_TRUE(q2->is_power_up_high());
    CDB_ATOM_NODE *extra0 = driver_atom(fanout);
    ASSERT_NE(extra0, q2);
    CDB_ATOM_NODE *extra1 = driver_atom(d_of(extra0));
    ASSERT_NE(extra1, q2);
    EXPECT_EQ(driver_atom(d_of(extra1)), q2);
    EXPECT_TRUE(extra0->is_power_up_high());
    EXPECT_FALSE(extra1->is_power_up_high());
    EXPECT_EQ(extra0->get_string_hpath(), "q2EXTRA_0");
    EXPECT_EQ(extra1->get_string_hpath(), "q2EXTRA_1");
    EXPECT_EQ(run.mgr().m_num_created_ffs, 2u);
    EXPECT_EQ(q2->get_string_hpath(), "q2.rtm_fwd_2");
    EXPECT_EQ(q3->get_string_hpath(), "q3.rtm_bwd_3");
    EXPECT_EQ(d.atoms()->check_consistency(), "");
}

// An input-term slot with three register entries: from driver to sink the registers named with
// the base name followed by "EXTRA_1", with "EXTRA_0", then the base name alone, which drives the
// input term and carries the first entry.
TEST_F(AtomMgr, InputTermSlotChainsItsRegistersInFrontOfTheTerm)
{
    fit(s_forward);
    CDB_ATOM_NODE *q2 = atom("q2");
    CDB_ATOM_ITERM *sink = q_of(q2)->get_first_fanout();
    ASSERT_NE(sink, nullptr);
    WRITEBACK_RUN run(d);
    TDB_NODE *clk = wb_test::clock_source_of(d, q2);
    const RTM_HIPI_SLOT slot = run.iterm_slot(sink);
    run.add(slot, {wb_test::reg_entry(slot, true, clk), wb_test::reg_entry(slot, false, clk),
                   wb_test::reg_entry(slot, false, clk)});
    run.apply();
    CDB_ATOM_NODE *r0 = driver_atom(sink), *r1 = driver_atom(d_of(r0)), *r2 = driver_atom(d_of(r1));
    EXPECT_EQ(driver_atom(d_of(r2)), q2);
    const std::string base = r0->get_string_hpath();
    EXPECT_EQ(r1->get_string_hpath(), base + "EXTRA_0");
    EXPECT_EQ(r2->get_string_hpath(), base + "EXTRA_1");
    EXPECT_TRUE(r0->is_power_up_high());
    EXPECT_FALSE(r1->is_power_up_high());
    for (CDB_ATOM_NODE *r : {r0, r1, r2})
        EXPECT_EQ(r->get_primitive_kind(), CDB_PRIM_KIND_HIPI_REG);
}

// Removing a register moves its fanouts to the driver of its data input and deletes it once; its
// pending rename goes with it, and the timing netlist forgets its cell.
TEST_F(AtomMgr, RemovedRegisterIsDeletedOnceAndForgotten)
{
    fit(s_forward);
    CDB_ATOM_NODE *q1 = atom("q1");
    CDB_ATOM_OTERM *n1 = d_of(q1)->get_source();
    const std::vector<CDB_ATOM_ITERM *> fanouts = q_of(q1)->get_raw_fanouts();
    const unsigned id = q1->get_id();
    ASSERT_NE(d.tdb->get_cell_from_atom_id(id), nullptr);
    WRITEBACK_RUN run(d);
    run.mgr().m_name_suffixes.push_back({q1, ".comb"});
    run.mgr().m_changed_ff_atoms.insert(q1);
    EXPECT_TRUE(run.mgr().remove_ff_atom(q1, nullptr));
    EXPECT_EQ(run.amu().num_deleted(), 1u);
    EXPECT_EQ(run.mgr().m_num_deleted_atoms, 1u);
    for (CDB_ATOM_ITERM *t : fanouts)
        EXPECT_EQ(t->get_source(), n1);
    EXPECT_EQ(d.tdb->get_cell_from_atom_id(id), nullptr);
    EXPECT_TRUE(run.mgr().m_name_suffixes.empty());
    EXPECT_EQ(run.mgr().m_changed_ff_atoms.size(), 0u);
    EXPECT_EQ(d.atom("q1"), nullptr);
    EXPECT_EQ(d.atoms()->check_consistency(), "");
}

// When the fanouts cannot be moved, the register stays as it was and nothing counts it removed.
TEST_F(AtomMgr, RegisterWhoseFanoutsCannotMoveIsNotRemoved)
{
    fit(s_forward);
    CDB_ATOM_NODE *q1 = atom("q1");
    CDB_ATOM_OTERM *q = q_of(q1);
    const std::vector<CDB_ATOM_ITERM *> fanouts = q->get_raw_fanouts();
    WRITEBACK_RUN run(d);
    run.mgr().m_changed_ff_atoms.insert(q1);
    run.amu().fail_moves_to = d_of(q1)->get_source();
    EXPECT_FALSE(run.mgr().remove_ff_atom(q1, nullptr));
    EXPECT_EQ(run.amu().num_deleted(), 0u);
    EXPECT_EQ(run.mgr().m_num_deleted_atoms, 0u);
    EXPECT_TRUE(run.mgr().m_changed_ff_atoms.contains(q1));
    EXPECT_NE(d.tdb->get_cell_from_atom_id(q1->get_id()), nullptr);
    EXPECT_EQ(d.atom("q1"), q1);
    EXPECT_EQ(q->get_raw_fanouts(), fanouts);
}

// A move the atom-modification manager refuses stops the write-back with a message, in the
// routing-tree walk and in the flip-flop step.
TEST_F(AtomMgr, RefusedReconnectStopsTheWriteBack)
{
    fit(s_forward);
    CDB_ATOM_NODE *q1 = atom("q1"), *q2 = atom("q2"), *q3 = atom("q3");
    const uint32_t branch = wb_test::shared_gid(*d.routing(), d_of(q2), d_of(q3));
    ASSERT_NE(branch, 0u);
    {
        WRITEBACK_RUN run(d);
        const RTM_HIPI_SLOT re = run.re_slot(branch);
        run.add(re, {wb_test::reg_entry(re, true, wb_test::clock_source_of(d, q1))});
        run.amu().fail_moves_to = d_of(q2)->get_source(); // the walk's last move, to the driver
        const std::string error = vexel_test::internal_error_of([&] { run.apply(); });
        EXPECT_EQ(error.rfind("Failed to connect ", 0), 0u) << error;
    }
    {
        WRITEBACK_RUN run(d);
        const RTM_HIPI_SLOT ff = run.ff_slot(q3);
        run.add(ff, {wb_test::reg_entry(ff, false, wb_test::clock_source_of(d, q3))});
        run.amu().fail_moves_to = q_of(q3);
        const std::string error = vexel_test::internal_error_of([&] { run.apply(); });
        EXPECT_EQ(error, "Failed to reconnect the fanouts of q3 to its register output");
    }
}

// The conversion store: a slot takes as many entries as its register capacity; one more is an
// internal error unless the capacity test is off (checkpoint mode, several base registers per
// node, early retiming). A single entry can become a non-register or be replaced.
TEST_F(AtomMgr, ConversionStoreKeepsToTheSlotCapacity)
{
    fit(s_forward);
    CDB_ATOM_NODE *q2 = atom("q2");
    TDB_NODE *clk = wb_test::clock_source_of(d, q2);
    WRITEBACK_RUN run(d);
    const RTM_HIPI_SLOT ff = run.ff_slot(q2);
    run.add(ff, {}, 1);
    run.commit();
    RTM_ATOM_MGR &mgr = run.mgr();
    mgr.add_convert_info(ff, wb_test::reg_entry(ff, false, clk));
    EXPECT_INTERNAL_ERROR([&] { mgr.add_convert_info(ff, wb_test::reg_entry(ff, false, clk)); },
                          "Too many registers in this slot");
    EXPECT_INTERNAL_ERROR([&] { mgr.set_slot_non_reg(ff); }, "iter->second.size() == 1");
    mgr.m_slot_to_convert_info_vec_hash.erase(static_cast<uint32_t>(ff.get_id()));
    RTM_CFG::RTM_BASE_NUM_REG_PER_NODE.set_value(2);
    mgr.add_convert_info(ff, wb_test::reg_entry(ff, false, clk));
    mgr.add_convert_info(ff, wb_test::reg_entry(ff, false, clk));
    EXPECT_EQ(mgr.m_slot_to_convert_info_vec_hash.at(static_cast<uint32_t>(ff.get_id())).size(), 2u);

    mgr.m_slot_to_convert_info_vec_hash.erase(static_cast<uint32_t>(ff.get_id()));
    mgr.add_convert_info(ff, wb_test::reg_entry(ff, true, clk));
    mgr.set_slot_non_reg(ff);
    EXPECT_FALSE(mgr.m_slot_to_convert_info_vec_hash.at(static_cast<uint32_t>(ff.get_id()))[0].get_is_reg());
    EXPECT_INTERNAL_ERROR([&] { mgr.replace_reg_convert_info(ff, wb_test::reg_entry(ff, true, clk)); },
                          "convert_info_vec[0].get_is_reg()");
    mgr.replace_convert_info(ff, wb_test::reg_entry(ff, true, clk));
    EXPECT_TRUE(mgr.m_slot_to_convert_info_vec_hash.at(static_cast<uint32_t>(ff.get_id()))[0].get_power_up_high());
    EXPECT_INTERNAL_ERROR([&] { mgr.set_slot_non_reg(run.ff_slot(atom("q3"))); },
                          "iter != m_slot_to_convert_info_vec_hash.end()");
}

// A routing-element slot that no output's walk reaches (its driver may not be modified) is listed
// and reported softly; the write-back goes on.
TEST_F(AtomMgr, UnreachedRoutingSlotIsReportedAndTheWriteBackGoesOn)
{
    if (wb_test::run_alone_for_debug_log())
        return;
    fit(s_forward);
    CDB_ATOM_NODE *q2 = atom("q2");
    CDB_ATOM_ITERM *sink = q_of(q2)->get_first_fanout();
    const std::vector<uint32_t> gids = wb_test::route_gids(*d.routing(), sink);
    ASSERT_FALSE(gids.empty());
    q2->set_modifiable(false);
    WRITEBACK_RUN run(d);
    const RTM_HIPI_SLOT re = run.re_slot(gids.front());
    run.add(re, {wb_test::reg_entry(re, false, wb_test::clock_source_of(d, q2))});
    run.apply();
    EXPECT_EQ(run.mgr().m_created_atoms.size(), 0u);
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("Unprocessed routing hipi list:\n    " + std::to_string(gids.front()) + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("Internal Warning: Sub-system: RTM"), std::string::npos);
    EXPECT_NE(log.find("Unprocessed routing hipi list non-empty in atom manager"), std::string::npos);
}

// With nothing to convert the write-back changes no atom; the timing nodes of an atom that is gone
// no longer name it.
TEST_F(AtomMgr, EmptyStoreOnlyClearsDanglingTimingNodes)
{
    fit(s_forward);
    CDB_ATOM_NODE *q1 = atom("q1");
    const unsigned id = q1->get_id();
    std::vector<TDB_NODE *> nodes;
    for (int n = 0; n < d.tdb->get_node_count(); ++n)
        if (TDB_NODE *t = d.tdb->get_live_node(n); t && t->get_cell_id() == static_cast<TDB_CELL_ID_TYPE>(id))
            nodes.push_back(t);
    ASSERT_FALSE(nodes.empty());
    WRITEBACK_RUN run(d);
    ASSERT_TRUE(run.amu().delete_atoms({q1}));
    run.apply();
    for (TDB_NODE *t : nodes) {
        EXPECT_EQ(t->get_cell_id(), TDB_ILLEGAL_ID);
        EXPECT_EQ(t->get_atom(), nullptr);
    }
    EXPECT_EQ(run.mgr().m_changed_ff_atoms.size(), 0u);
    EXPECT_EQ(run.mgr().m_created_atoms.size(), 0u);
}

namespace {

// q toggles through an XOR of itself (its Q feedback) and also feeds y.
const char *s_feedback = R"(.model qfb
.inputs clk a b
.outputs y
.names q a n
10 1
01 1
.latch n q re clk 0
.names q b y
11 1
.end
)";

// The slot of a flip-flop's clock-enable loop or Q feedback: a pseudo node in the flip-flop's
// cell, registered with the slot manager (a Q feedback with the input term it feeds).
RTM_HIPI_SLOT companion_slot(FITTED_DESIGN &d, WRITEBACK_RUN &run, CDB_ATOM_NODE *ff, CDB_ATOM_ITERM *qfbk_iterm)
{
    TDB_NODE *n = d.tdb->create_buried_node(TDB_BURIED_COMB, ff, ff->get_id(), ff->get_string_hpath(),
                                            qfbk_iterm ? "qfbk" : "ce_loop");
    const RNL_NODE node = RNL_NODE::of(n);
    run.slots().set_node_type(node, RTM_NODE_TYPE_FF);
    if (qfbk_iterm)
        run.slots().register_qfbk_node(node, ff, qfbk_iterm);
    else
        run.slots().register_ce_loop_node(node, ff);
    return RTM_HIPI_SLOT::make_keeper_slot(node, run.slots());
}

} // namespace

// A bypassed flip-flop whose Q feedback keeps the register: a co-placed, enabled copy of the
// flip-flop drives the feedback input; the other fanout follows the bypassed flip-flop.
TEST_F(AtomMgr, QFeedbackKeepsItsRegisterInACoPlacedCopy)
{
    fit(s_feedback);
    CDB_ATOM_NODE *q = atom("q");
    CDB_ATOM_ITERM *feedback = nullptr, *other = nullptr;
    for (CDB_ATOM_ITERM *t : q_of(q)->get_raw_fanouts())
        (t->get_atom() == driver_atom(d_of(q)) ? feedback : other) = t;
    ASSERT_TRUE(feedback && other);
    WRITEBACK_RUN run(d);
    const RTM_HIPI_SLOT ff = run.ff_slot(q), qfbk = companion_slot(d, run, q, feedback);
    ASSERT_TRUE(qfbk.is_ff_qfbk());
    run.add(ff, {wb_test::non_reg_entry(ff)});
    run.add(qfbk, {wb_test::reg_entry(qfbk, false, wb_test::clock_source_of(d, q))});
    run.apply();
    EXPECT_FALSE(q->is_ff_enabled());
    EXPECT_EQ(q->get_string_hpath(), "q.comb");
    CDB_ATOM_NODE *copy = driver_atom(feedback);
    ASSERT_NE(copy, q);
    EXPECT_TRUE(copy->is_ff_enabled());
    EXPECT_EQ(copy->get_location_index(), q->get_location_index());
    EXPECT_EQ(copy->get_metadata(ZSYM::use("FF_QFB")).str(), "TRUE");
    EXPECT_TRUE(run.mgr().m_created_atoms.contains(copy));
    EXPECT_EQ(driver_atom(other), q);
    EXPECT_EQ(d_of(copy)->get_source(), d_of(q)->get_source());
}

// A flip-flop's companion slots must agree with what happens to the flip-flop.
TEST_F(AtomMgr, CompanionSlotsMustAgreeWithTheFlipFlop)
{
    struct CASE
    {
        const char *what;
        bool bypassed_before, ff_entry, ff_reg, qfbk, companion_reg;
        std::string error;
    };
    const std::vector<CASE> cases = {
        {"register kept, clock-enable loop", false, true, true, false, false, "REG q is not bypassed but CE_LOOP exists"},
        {"register kept, Q feedback", false, true, true, true, true, "REG q is not bypassed but QFBK exists"},
        {"register back, Q feedback", true, true, true, true, false, "Need to merge QFBK/FF (q and "},
        {"register back, Q feedback still a register", true, true, true, true, true, "qfbk slot "},
        {"clock-enable loop without flip-flop entry", false, false, false, false, false,
         "num_ce_loop == m_ff_ce_loops.size()"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        FITTED_DESIGN x;
        fit(x, s_feedback);
        CDB_ATOM_NODE *q = atom(x, "q");
        CDB_ATOM_ITERM *feedback = nullptr;
        for (CDB_ATOM_ITERM *t : q_of(q)->get_raw_fanouts())
            if (t->get_atom() == driver_atom(d_of(q)))
                feedback = t;
        if (c.bypassed_before)
            q->set_ff_enabled(false);
        WRITEBACK_RUN run(x);
        TDB_NODE *clk = wb_test::clock_source_of(x, q);
        const RTM_HIPI_SLOT ff = run.ff_slot(q), companion = companion_slot(x, run, q, c.qfbk ? feedback : nullptr);
        if (c.ff_entry)
            run.add(ff, {c.ff_reg ? wb_test::reg_entry(ff, false, clk) : wb_test::non_reg_entry(ff)});
        run.add(companion, {c.companion_reg ? wb_test::reg_entry(companion, false, clk) : wb_test::non_reg_entry(companion)});
        const std::string error = vexel_test::internal_error_of([&] { run.apply(); });
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// Free flip-flop slots need their feature on.
TEST_F(AtomMgr, FreeFlipFlopSlotWithTheFeatureOffStops)
{
    fit(s_forward);
    CDB_ATOM_NODE *q2 = atom("q2");
    WRITEBACK_RUN run(d);
    const RNL_NODE lut_out = RNL_NODE::of(d.tdb->get_tdb_node_from_oterm(d_of(q2)->get_source()));
    run.slots().set_node_type(lut_out, RTM_NODE_TYPE_FREE_FF);
    const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(lut_out, run.slots());
    run.add(slot, {wb_test::reg_entry(slot, false, wb_test::clock_source_of(d, q2))});
    EXPECT_INTERNAL_ERROR([&] { run.apply(); }, "m_free_ff_slots.empty()");
}

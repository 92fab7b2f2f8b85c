// Editing the atom netlist through the atom-modification manager: the netlist stays consistent,
// observers hear every change, and the edited design stays sequentially equivalent (ABC).
#include <gtest/gtest.h>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_util.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/blif/blif_writer.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/test_support.h"

namespace {

// Exercises netlist edits made through the atom-modification utility, from creating single atoms
// up to splitting registers in benchmark designs. The tests share one global manager: create binds
// it to a netlist, get_utility hands out the object that edits, and destroy has to run before the
// next test or design, since the first test expects to find no manager. In the benchmark test a
// netlist read from BLIF is split while an observer counts the callbacks, then it is written back
// and compared with its source by ABC.
struct COUNTING_OBSERVER : CDB_ATOM_NETLIST_OBSERVER
{
    int created = 0, deleting = 0, moved = 0, changed = 0;
    void atom_created(CDB_ATOM_NODE *) override { ++created; }
    void atom_changed(CDB_ATOM_NODE *) override { ++changed; }
    void atom_deleting(CDB_ATOM_NODE *) override { ++deleting; }
    void iterm_source_changed(CDB_ATOM_ITERM *, CDB_ATOM_OTERM *, CDB_ATOM_OTERM *) override { ++moved; }
};

// Duplicates every register with two or more sinks twice, gives each copy half of the sinks and
// deletes the original. Returns the number of registers split.
int split_registers(CDB_ATOM_NETLIST &nl, AMM_ATOM_MOD_UTILITY &amu)
{
    // The candidates are collected before the first edit, because the loop below creates and
    // deletes atoms and must not do so while walking the node list. The copies are therefore not
    // split again in the same call.
    std::vector<CDB_ATOM_NODE *> regs;
    for (auto *a : nl.raw_nodes())
        if (a->is_ff() && a->get_preferred_oterm()->get_num_raw_fanouts() >= 2)
            regs.push_back(a);
    for (auto *r : regs) {
        CDB_ATOM_OTERM *q = r->get_preferred_oterm();
        // A copy of the fanout list, as move_iterms takes terms away from q while the two halves
        // are still needed.
        std::vector<CDB_ATOM_ITERM *> sinks = q->get_raw_fanouts();
        // The division rounds down: 5 sinks give 2 to the first copy and 3 to the second. With at
        // least 2 sinks neither half is empty.
        std::vector<CDB_ATOM_ITERM *> first(sinks.begin(), sinks.begin() + sinks.size() / 2);
        std::vector<CDB_ATOM_ITERM *> rest(sinks.begin() + sinks.size() / 2, sinks.end());
        CDB_ATOM_NODE *d1 = nullptr, *d2 = nullptr;
        EXPECT_TRUE(amu.duplicate_atom(r, &d1));
        EXPECT_TRUE(amu.duplicate_atom(r, &d2));
        EXPECT_TRUE(amu.move_iterms(first, q, d1->get_preferred_oterm()));
        EXPECT_TRUE(amu.move_iterms(rest, q, d2->get_preferred_oterm()));
        // Checked while the original still exists, so that a fault in duplicating or moving shows
        // apart from one in deleting.
        EXPECT_EQ(nl.check_consistency(), "");
        EXPECT_TRUE(amu.delete_atoms({r}));
    }
    // The caller derives its expected callback counts from this number, two creations and one
    // deletion per register.
    return static_cast<int>(regs.size());
}

} // namespace

TEST(CdbEditing, ManagerRulesAndUtility)
{
    CDB_ATOM_NETLIST nl("m");
    EXPECT_EQ(CUT_UTIL::get_atom_mod_manager(), nullptr);
    AMM_ATOM_MOD_MANAGER::create(&nl);
    AMM_ATOM_MOD_MANAGER *amm = CUT_UTIL::get_atom_mod_manager();
    ASSERT_NE(amm, nullptr);
    EXPECT_FALSE(amm->is_started());
    amm->start(true);
    EXPECT_TRUE(amm->is_in_mode(true));
    EXPECT_FALSE(amm->is_in_mode(false));

    AMM_ATOM_MOD_UTILITY *amu = amm->get_utility(AMM_UTILITY_KIND_ATOM_MOD, 0);
    ASSERT_NE(amu, nullptr);
    EXPECT_EQ(amm->get_utility(3, 0), nullptr);
    // Creation through the utility also supplies the clock and data input terms, which the next
    // checks look up. Atoms created directly on the netlist get their terms by hand, as in the
    // duplicate test below.
    CDB_ATOM_NODE *ff = amu->create_atom(CDB_ATOM_TYPE::FF, DB_OPORT_REG_OUT,
                                         nl.get_name_root()->get_or_create_child("r"), &nl);
    ASSERT_NE(ff, nullptr);
    EXPECT_NE(ff->get_input_term_by_type(DB_IPORT_CLK), nullptr);
    EXPECT_NE(ff->get_input_term_by_type(DB_IPORT_D), nullptr);
    EXPECT_EQ(amu->create_atom(CDB_ATOM_TYPE::FF, DB_OPORT_REG_OUT, ff->get_instance_name(), &nl), nullptr)
        << "a taken name";
    // The engine's form: the output port given as a symbol; then connect Q to D by port types.
    CDB_ATOM_NODE *ff2 = amu->create_atom(CDB_ATOM_TYPE::FF, dsym_enum_to_symbol(DB_OPORT_REG_OUT),
                                          nl.get_name_root()->get_or_create_child("r2"), &nl);
    ASSERT_NE(ff2, nullptr);
    // The name r3 is new, so the unknown port symbol is the only reason left for the null result.
    EXPECT_EQ(amu->create_atom(CDB_ATOM_TYPE::FF, ZSYM("nonsense"), nl.get_name_root()->get_or_create_child("r3"), &nl),
              nullptr);
    // The terms are found by port type on both atoms, so the caller needs no term pointers.
    EXPECT_TRUE(amu->connect(ff, DB_OPORT_REG_OUT, ff2, DB_IPORT_D));
    EXPECT_EQ(ff2->get_input_term_by_type(DB_IPORT_D)->get_source(), ff->get_preferred_oterm());
    EXPECT_FALSE(amu->connect(ff, DB_OPORT_COMB_OUT, ff2, DB_IPORT_D)) << "no such output";

    AMM_FLAG_SET flags = 0;
    EXPECT_TRUE(amm->may_modify(ff, AMM_MOD_KIND_RETIME, AMM_TAG_HIPI, &flags));
    amm->add_flag(ff, AMM_FLAG_USER_DONT_TOUCH);
    amm->add_flag(ff, AMM_FLAG_PRESERVE);
    std::vector<AMM_ATOM_MOD_MANAGER::RULE> rules;
    EXPECT_FALSE(amm->may_modify(ff, AMM_MOD_KIND_RETIME, AMM_TAG_HIPI, &flags, &rules));
    // The mask has one bit per blocking reason, at the position of the flag's number: bits 2 and
    // 3, so 4 + 8 = 12.
    EXPECT_EQ(flags, (AMM_FLAG_SET(1) << 2) | (AMM_FLAG_SET(1) << 3));
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].text, "user don't touch");
    EXPECT_EQ(amm->get_rules(ff, 12, AMM_TAG_HIPI), 0u) << "other kinds carry no rule";
    // Flags can still be cleared on a read-only netlist. With them gone the netlist's state alone
    // refuses the change, and the mask holds just that bit: the call overwrites the earlier 12
    // instead of adding to it.
    nl.set_modifiable(false);
    amm->clear_flags(ff);
    EXPECT_FALSE(amm->may_modify(ff, AMM_MOD_KIND_RETIME, AMM_TAG_HIPI, &flags));
    EXPECT_EQ(flags, AMM_FLAG_SET(1) << AMM_FLAG_READ_ONLY_PARTITION);
    AMM_ATOM_MOD_MANAGER::destroy();
}

TEST(CdbEditing, SplitRegistersStaysConsistentAndEquivalent)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    for (const char *design : {"s27", "s382", "s641"}) {
        auto in = vexel_test::benchmarks_dir() / (std::string(design) + ".blif");
        BLIF_READ_RESULT r = blif_read_file(in.string());
        ASSERT_TRUE(r.ok()) << r.error;
        CDB_ATOM_NETLIST &nl = *r.netlist;
        COUNTING_OBSERVER obs;
        nl.add_observer(&obs);
        AMM_ATOM_MOD_MANAGER::create(&nl);
        AMM_ATOM_MOD_UTILITY *amu = CUT_UTIL::get_atom_mod_manager()->get_utility(AMM_UTILITY_KIND_ATOM_MOD);
        int n = split_registers(nl, *amu);
        EXPECT_GT(n, 0) << design;
        // Two copies are created per split register and one original is deleted, so 3 registers
        // would give 6 and 3.
        EXPECT_EQ(obs.created, 2 * n);
        EXPECT_EQ(obs.deleting, n);
        EXPECT_GT(obs.moved, 0);
        // The edits above may already have raised this counter, so the check compares with its
        // value just before the move.
        int changed_before = obs.changed;
        nl.get_primary_inputs()[0]->set_location(1, 42);
        EXPECT_EQ(obs.changed, changed_before + 1) << "placement reaches the observers";
        EXPECT_EQ(nl.check_consistency(), "");
        // Needed before the iteration ends: obs is declared after r and so is destroyed first,
        // which would leave the netlist with a pointer to a dead observer.
        nl.remove_observer(&obs);

        auto out = vexel_test::scratch_dir() / (std::string(design) + "_split.blif");
        ASSERT_EQ(blif_write_file(nl, out.string()), "");
        // The split changes the number of registers, so they no longer pair up one to one with the
        // source. That calls for ABC's sequential check rather than a combinational one.
        std::string res = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(res)) << design << ":\n" << res;
        AMM_ATOM_MOD_MANAGER::destroy();
    }
}

TEST(CdbEditing, DuplicateCopiesSettingsAndConnections)
{
    CDB_ATOM_NETLIST nl("d");
    AMM_ATOM_MOD_MANAGER::create(&nl);
    AMM_ATOM_MOD_UTILITY *amu = AMM_ATOM_MOD_MANAGER::get()->get_utility(AMM_UTILITY_KIND_ATOM_MOD);
    auto *in = nl.create_atom(CDB_ATOM_TYPE::IO_IN, "i");
    auto *io = in->create_oterm(DB_OPORT_IO_DATAOUT);
    auto *ff = nl.create_atom(CDB_ATOM_TYPE::FF, "r");
    ff->create_oterm(DB_OPORT_REG_OUT);
    io->insert_fanout(ff->create_iterm(DB_IPORT_D));
    auto *clk = ff->create_iterm(DB_IPORT_CLK);
    io->insert_fanout(clk);
    // One input drives both data and clock, but only the clock pin is inverted, so the copy must
    // keep polarity per pin and not per net.
    clk->set_invert();
    ff->create_iterm(DB_IPORT_ENA)->tie(CDB_TIE_VCC);
    ff->set_power_up_high(true);
    ff->set_kind(CDB_PRIM_KIND_HIPI_REG);
    CDB_ATOM_NODE *d = nullptr;
    ASSERT_TRUE(amu->duplicate_atom(ff, &d));
    EXPECT_EQ(d->get_instance_name()->get_unit_name(), "r~dup");
    EXPECT_TRUE(d->is_power_up_high());
    EXPECT_EQ(d->get_primitive_kind(), CDB_PRIM_KIND_HIPI_REG);
    EXPECT_EQ(d->get_input_term_by_type(DB_IPORT_D)->get_source(), io);
    EXPECT_TRUE(d->get_input_term_by_type(DB_IPORT_CLK)->is_inverted());
    EXPECT_TRUE(d->get_input_term_by_type(DB_IPORT_ENA)->is_vcc());
    // A duplicate starts without sinks; they have to be moved to it, as split_registers does.
    EXPECT_FALSE(d->get_preferred_oterm()->has_fanout(0));
    CDB_ATOM_NODE *d2 = nullptr;
    ASSERT_TRUE(amu->duplicate_atom(ff, &d2));
    EXPECT_EQ(d2->get_instance_name()->get_unit_name(), "r~dup~1");
    // Three registers now hang on the input, each with its data and clock pin: 3 * 2 = 6. The tied
    // enable pins add nothing.
    EXPECT_EQ(io->get_num_raw_fanouts(), 6u);
    EXPECT_EQ(nl.check_consistency(), "");
    AMM_ATOM_MOD_MANAGER::destroy();
}

// The engine's atom side: the hierarchical walk and the fan-out walk against independent
// recursive walks on nested black boxes, the atom and terminal predicates, the type-name record,
// the RAM modes of a set of RAM and LUTRAM blocks, the must-register rules under their options,
// union-find and the usable-path walks.
#include <gtest/gtest.h>

#include <functional>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/design/dtrait/dtrait.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "config/rtm_cfg.h"
#include "device/rtm_early_retime.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_must_register.h"
#include "netlist/rtm_netlist_paths.h"
#include "netlist/rtm_ram.h"
#include "core/rtm_union_find.h"

namespace {

// ---------------------------------------------------------------- walks

// Reference walks written from the meaning of the modes, not from the iterator.
void reference_walk(const CDB_ATOM_NETLIST &nl, int mode, bool top, std::vector<CDB_ATOM_NODE *> &out)
{
    // Children are written before the box that holds them, so the expected order is depth first
    // with the parent last. Mode 0 stays on this level and lists each raw node, box or not. The
    // other modes descend, and mode 2 also keeps the boxes themselves.
    for (CDB_ATOM_NODE *a : nl.raw_nodes()) {
        const CDB_ATOM_BLACKBOX *bb = a->as_blackbox();
        const CDB_ATOM_NETLIST *child = bb ? bb->get_child_netlist() : nullptr;
        // A black box whose child netlist exists but holds nothing counts as a leaf. In the nested
        // design the box "empty" is therefore still listed in mode 1, while b1 to b6 are dropped
        // and only their contents remain.
        const bool deep = child && !child->empty();
        if (mode == 0) {
            out.push_back(a);
            continue;
        }
        if (deep)
            reference_walk(*child, mode, false, out);
        // `top` is true only for the outermost call, so mode 1 keeps a partition stub of the top
        // netlist and drops one found inside a box.
        if (mode == 1 && (deep || (a->get_kind() == ATOM_KIND_PARTITION_STUB && !top)))
            continue;
        out.push_back(a);
    }
}

// A terminal on a box boundary is replaced by the fan-out of its equivalent output, never listed
// itself. For `drv` in the nested design the walk goes into b6, lists lr1 and lr2, leaves again
// through the output port and lists lr3, which gives three terminals.
void reference_fanout(const CDB_ATOM_OTERM *o, std::vector<CDB_ATOM_ITERM *> &out)
{
    for (auto it = o->begin_raw_iterm_fanout(); it != o->end_raw_iterm_fanout(); ++it) {
        CDB_ATOM_ITERM *t = *it;
        if (const CDB_ATOM_OTERM *eq = cdb_hier_get_equivalent_oterm(t))
            reference_fanout(eq, out);
        else
            out.push_back(t);
    }
}

// Nested black boxes with registers at every level; the child of b1 starts with a black box
// whose child starts with another; b4's child ends with a black box. A register `drv` at the
// top feeds two LUTRAMs and a port through b6 and, through b6's output, a LUTRAM outside.
struct NESTED
{
    CDB_ATOM_NETLIST top{"nested"};
    // `lut_sink` gets no terminal here. The fan-out test adds and connects one later, to turn a
    // LUTRAM-only fan-out into a mixed one within the same design.
    CDB_ATOM_NODE *drv = nullptr, *lut_sink = nullptr;

    CDB_ATOM_BLACKBOX *box(CDB_ATOM_NETLIST &nl, const std::string &n)
    {
        auto *b = nl.create_blackbox(nl.get_name_root()->get_or_create_child(n), "m_" + n);
        b->create_child_netlist();
        return b;
    }
    // The kind is set apart from the atom type because both register kinds are atoms of type FF.
    // The LAB and routing-register predicates have to tell r2 from r3 by the kind alone.
    CDB_ATOM_NODE *ff(CDB_ATOM_NETLIST &nl, const std::string &n, uint32_t kind = CDB_PRIM_KIND_LAB_REG)
    {
        CDB_ATOM_NODE *a = nl.create_atom(CDB_ATOM_TYPE::FF, n);
        a->set_kind(kind);
        a->create_oterm(DB_OPORT_REG_OUT);
        return a;
    }
    // What the tests count comes from here: r3, r4 and drv are LAB registers, r2 is the one
    // routing register, ram5 the one RAM, and lr1, lr2 and lr3 the LUTRAMs. An atom added here
    // changes the literal counts in the walk test.
    NESTED()
    {
        auto *b1 = box(top, "b1");
        auto *b2 = box(*b1->get_child_netlist(), "b2");
        auto *b3 = box(*b2->get_child_netlist(), "b3");
        ff(*b3->get_child_netlist(), "r3");
        ff(*b2->get_child_netlist(), "r2", CDB_PRIM_KIND_HIPI_REG);
        b1->get_child_netlist()->create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l1");
        b1->get_child_netlist()->create_atom(CDB_ATOM_TYPE::PARTITION_STUB, "stub_in");
        top.create_atom(CDB_ATOM_TYPE::PARTITION_STUB, "stub_top");
        box(top, "empty");
        auto *b4 = box(top, "b4");
        ff(*b4->get_child_netlist(), "r4");
        auto *b5 = box(*b4->get_child_netlist(), "b5");
        b5->get_child_netlist()->create_atom(CDB_ATOM_TYPE::RAM, "ram5");
        drv = ff(top, "drv");
        auto *b6 = box(top, "b6");
        CDB_ATOM_NETLIST *c = b6->get_child_netlist();
        // The input port node has index 0, and so does the input terminal made on the outside of
        // b6 further down. This pair is what lets the fan-out walk step from the box's terminal to
        // the net inside it.
        CDB_ATOM_NODE *pin = c->create_port_node(true, 0, "i");
        CDB_ATOM_NODE *pout = c->create_port_node(false, 0, "o~output");
        CDB_ATOM_OTERM *in = pin->get_output_term_by_type(DB_OPORT_HIER_IN);
        for (const char *n : {"lr1", "lr2"})
            in->insert_fanout(c->create_atom(CDB_ATOM_TYPE::LUTRAM, n)->create_iterm(DB_IPORT_LUTRAM_WADDR));
        in->insert_fanout(pout->get_input_term_by_type(DB_IPORT_HIER_OUT));
        drv->get_output_term_by_type(DB_OPORT_REG_OUT)->insert_fanout(b6->create_iterm(DB_IPORT_BLACKBOX_IN, 0));
        CDB_ATOM_NODE *outside = top.create_atom(CDB_ATOM_TYPE::LUTRAM, "lr3");
        b6->create_oterm(DB_OPORT_BLACKBOX_OUT, 0)->insert_fanout(outside->create_iterm(DB_IPORT_LUTRAM_WADDR));
        lut_sink = top.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "lsink");
    }
};

} // namespace

TEST(RnlAtomWalk, HierarchicalWalkAndPredicatesAgreeWithARecursiveWalk)
{
    NESTED d;
    for (int mode : {0, 1, 2}) {
        std::vector<CDB_ATOM_NODE *> ref;
        reference_walk(d.top, mode, true, ref);
        // The vectors are compared element by element, so the iterator has to deliver the atoms in
        // the same order as the recursive walk, not just the same set.
        std::vector<CDB_ATOM_NODE *> got = rtm_collect_hier_atoms(d.top, mode);
        EXPECT_EQ(got, ref) << "mode " << mode;
        // The predicates classify the delivered atoms the same way.
        auto count = [](const std::vector<CDB_ATOM_NODE *> &v, bool (*pred)(const CDB_ATOM_NODE *)) {
            return std::count_if(v.begin(), v.end(), [&](const CDB_ATOM_NODE *a) { return pred(a); });
        };
        EXPECT_EQ(count(got, rtm_atom_is_lab_ff), count(ref, rtm_atom_is_lab_ff));
        EXPECT_EQ(count(got, rtm_atom_is_lab_or_hipi_ff), count(ref, rtm_atom_is_lab_or_hipi_ff));
    }
    std::vector<CDB_ATOM_NODE *> hier = rtm_collect_hier_atoms(d.top);
    EXPECT_EQ(std::count_if(hier.begin(), hier.end(), rtm_atom_is_lab_ff), 3);         // r3, r4, drv
    EXPECT_EQ(std::count_if(hier.begin(), hier.end(), rtm_atom_is_lab_or_hipi_ff), 4); // and r2
    EXPECT_EQ(std::count_if(hier.begin(), hier.end(), rtm_atom_is_reg_or_block), 4 + 1 + 1 + 3 + 1);
    // An empty top netlist is a valid input and yields an empty list, so callers need no check of
    // their own before walking.
    CDB_ATOM_NETLIST empty("e");
    EXPECT_TRUE(rtm_collect_hier_atoms(empty).empty());
}

TEST(RnlAtomWalk, FanoutWalkAndRegisterFanoutPredicatesCrossBlackBoxes)
{
    NESTED d;
    const CDB_ATOM_OTERM *q = d.drv->get_output_term_by_type(DB_OPORT_REG_OUT);
    std::vector<CDB_ATOM_ITERM *> ref;
    reference_fanout(q, ref);
    EXPECT_EQ(rtm_collect_fanout_iterms(q), ref);
    // This literal guards the comparison above it: two walks that both stopped at the box boundary
    // would agree with each other but would not reach lr1, lr2 and lr3.
    ASSERT_EQ(ref.size(), 3u);
    EXPECT_TRUE(rtm_ff_feeds_only_lutrams(d.drv));
    EXPECT_TRUE(rtm_atom_output_has_fanout(d.drv, DB_OPORT_REG_OUT));
    EXPECT_TRUE(rtm_atom_has_connected_oterm(d.drv));
    // One LUT among the fan-outs.
    d.drv->get_output_term_by_type(DB_OPORT_REG_OUT)->insert_fanout(d.lut_sink->create_iterm(DB_IPORT_DATAA));
    // The other three sinks are still LUTRAMs, so a single sink of another type is enough to make
    // the answer false.
    EXPECT_FALSE(rtm_ff_feeds_only_lutrams(d.drv));
    // A register without fan-out.
    CDB_ATOM_NODE *lonely = d.ff(d.top, "lonely");
    // "Only LUTRAMs" is not taken as true for an empty fan-out. A register that drives nothing
    // answers false, as does the connected-output check on the next line.
    EXPECT_FALSE(rtm_ff_feeds_only_lutrams(lonely));
    EXPECT_FALSE(rtm_atom_has_connected_oterm(lonely));
    // Bad input is handled in two ways. A null atom and a register without a Q output raise an
    // internal error, whereas an atom that is no register, such as the LUT checked below, just
    // answers false.
    EXPECT_THROW(rtm_ff_feeds_only_lutrams(nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
    CDB_ATOM_NODE *no_q = d.top.create_atom(CDB_ATOM_TYPE::FF, "no_q");
    EXPECT_THROW(rtm_ff_feeds_only_lutrams(no_q), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_FALSE(rtm_ff_feeds_only_lutrams(d.lut_sink));
    // Routing-register registers with a single fan-out.
    CDB_ATOM_NODE *h = d.ff(d.top, "h", CDB_PRIM_KIND_HIPI_REG);
    CDB_ATOM_NODE *lr = d.top.create_atom(CDB_ATOM_TYPE::LUTRAM, "lr9");
    // The routing register gets exactly one sink, since both predicates ask for a single fan-out.
    // The sink's type then decides between them: the LUTRAM one holds and the logic-cell one does
    // not.
    h->get_output_term_by_type(DB_OPORT_REG_OUT)->insert_fanout(lr->create_iterm(DB_IPORT_LUTRAM_WADDR));
    EXPECT_TRUE(rtm_is_hipi_reg_with_single_lutram_fanout(h));
    EXPECT_FALSE(rtm_is_hipi_reg_with_single_lcell_fanout(h));
}

TEST(RnlPredicates, RegisterControlsAndInputTerms)
{
    CDB_ATOM_NETLIST nl("p");
    CDB_ATOM_NODE *src = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "src");
    CDB_ATOM_OTERM *s = src->create_oterm(DB_OPORT_COMB_OUT);
    CDB_ATOM_NODE *r = nl.create_atom(CDB_ATOM_TYPE::FF, "r");
    // An enable tied to VCC exists as a terminal but does not gate anything, so the predicate must
    // look at what drives the terminal and not only at its presence.
    r->create_iterm(DB_IPORT_ENA)->tie(CDB_TIE_VCC);
    EXPECT_FALSE(rtm_ff_has_clock_enable(r));
    s->insert_fanout(r->get_input_term_by_type(DB_IPORT_ENA));
    EXPECT_TRUE(rtm_ff_has_clock_enable(r));
    r->create_iterm(DB_IPORT_SCLR)->tie(CDB_TIE_GND);
    EXPECT_FALSE(rtm_ff_has_sync_clear_or_load(r));
    // Clear and load share one predicate. The clear is still tied to ground at this point, so the
    // driven load terminal alone turns the answer to true.
    s->insert_fanout(r->create_iterm(DB_IPORT_SLOAD));
    EXPECT_TRUE(rtm_ff_has_sync_clear_or_load(r));
    // The register-control predicates require a register: a logic cell is a caller's error and
    // raises, it does not answer false.
    EXPECT_THROW(rtm_ff_has_clock_enable(src), MSG_INTERNAL_ERROR_EXCEPTION);

    // Clear: asynchronous unless the register declares it synchronous.
    CDB_ATOM_ITERM *clr = r->create_iterm(DB_IPORT_CLR);
    EXPECT_FALSE(rtm_atom_has_async_control(r)); // unconnected
    s->insert_fanout(clr);
    EXPECT_TRUE(rtm_atom_has_async_control(r));
    EXPECT_TRUE(rtm_is_async_clear_iterm(clr));
    EXPECT_TRUE(rtm_is_clock_or_async_iterm(clr));
    // The bit is made legal for this atom before it is set. The clear stays connected throughout,
    // so the changed answers below come from the bit alone.
    r->make_bit_legal(CDB_ATOM_BIT_CLEAR_IS_SYNC);
    r->set_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC);
    EXPECT_FALSE(rtm_atom_has_async_control(r));
    EXPECT_FALSE(rtm_is_async_clear_iterm(clr));
    CDB_ATOM_ITERM *aclr = r->create_iterm(DB_IPORT_ACLR);
    aclr->tie(CDB_TIE_GND);
    EXPECT_FALSE(rtm_atom_has_async_control(r)); // logically grounded
    // Unlike the terminal checks further down, which raise on a null atom, this predicate takes
    // null and answers false.
    EXPECT_FALSE(rtm_atom_has_async_control(nullptr));

    struct CASE
    {
        int port;
        bool plain;
    } cases[] = {{45, true}, {0, true}, {20, true}, {7, false}, {8, false}, {110, true}, {786, false}, {41, false}};
    for (const CASE &c : cases) {
        // Each port gets an atom of its own, named after the port number (port 45 sits on g45), so
        // names stay distinct and no terminal of an earlier case can influence a later one.
        CDB_ATOM_NODE *a = nl.create_atom(CDB_ATOM_TYPE::GENERIC, "g" + std::to_string(c.port));
        EXPECT_EQ(rtm_is_plain_data_iterm(a->create_iterm(c.port)), c.plain) << c.port;
    }
    CDB_ATOM_NODE *lut = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "lut");
    EXPECT_TRUE(rtm_is_lcell_carry_iterm(lut->create_iterm(DB_IPORT_CARRY_IN)));
    EXPECT_FALSE(rtm_is_lcell_carry_iterm(lut->create_iterm(DB_IPORT_DATAA)));
    EXPECT_TRUE(rtm_atom_input_is_connected(r, DB_IPORT_ENA));
    // The D terminal was never created on this register. A missing terminal counts as unconnected
    // and is no error, while a port number at the upper limit, tried next, is one.
    EXPECT_FALSE(rtm_atom_input_is_connected(r, DB_IPORT_D));
    EXPECT_THROW(rtm_atom_input_is_connected(r, DB_INPUT_PORT_TYPE_MAX), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(rtm_atom_output_has_fanout(nullptr, 10), MSG_INTERNAL_ERROR_EXCEPTION);
    lut->make_bit_legal(CDB_ATOM_BIT_55);
    // Legal but not yet set reads as false. Making the bit legal must not by itself change the
    // answer.
    EXPECT_FALSE(rtm_lcell_has_bit_55(lut));
    lut->set_bit(CDB_ATOM_BIT_55);
    EXPECT_TRUE(rtm_lcell_has_bit_55(lut));
}

TEST(RnlPredicates, AtomMetadataNamesAndTheTypeNameRecord)
{
    CDB_ATOM_NETLIST nl("m");
    CDB_ATOM_NODE *a = nl.create_atom(CDB_ATOM_TYPE::FF, "a");
    // The interface is a process-wide instance that another test may have left behind. It is
    // removed first, because the next check needs the state in which none exists.
    A2C_INTERFACE::destroy_instance();
    EXPECT_THROW(rtm_atom_is_retimer_no_touch(a), MSG_INTERNAL_ERROR_EXCEPTION);
    A2C_INTERFACE *a2c = rtm_get_or_create_a2c_interface();
    // The second call has to hand back the same instance. A fresh one would lose metadata already
    // recorded on atoms.
    EXPECT_EQ(rtm_get_or_create_a2c_interface(), a2c);
    EXPECT_FALSE(rtm_atom_is_p2c_hipi(a));
    // The key alone is not enough: with this value the predicate stays false, and only after the
    // value is replaced by "YES" does it hold.
    a2c->set_atom_metadata(a, ZSYM::use("P2C_HIPI"), ZSYM::use("UIB_ESRAM_C2P_ORIG"));
    EXPECT_FALSE(rtm_atom_is_p2c_hipi(a));
    a2c->set_atom_metadata(a, ZSYM::use("P2C_HIPI"), ZSYM::use("YES"));
    EXPECT_TRUE(rtm_atom_is_p2c_hipi(a));
    EXPECT_FALSE(rtm_atom_is_retimer_no_touch(a));
    // The lock also holds with the value "IGNORE_EXCEPTIONS", not only in the form written by the
    // engine's own setter, which is tried on atom b.
    a2c->set_atom_metadata(a, ZSYM::use("RETIMER_NO_TOUCH"), ZSYM::use("IGNORE_EXCEPTIONS"));
    EXPECT_TRUE(rtm_atom_is_retimer_no_touch(a));
    CDB_ATOM_NODE *b = nl.create_atom(CDB_ATOM_TYPE::FF, "b");
    rtm_set_atom_retimer_no_touch(b);
    EXPECT_TRUE(rtm_atom_is_retimer_no_touch(b));
    // The recorded metadata refers to atoms of the local netlist, which ends with this test, so
    // the instance is dropped here and not left to later tests.
    A2C_INTERFACE::destroy_instance();

    // Instance names: the parent of the auto_generated level nearest the root.
    HDB_INSTANCE_NAME *root = HDB_INSTANCE_NAME::create_root("top");
    HDB_INSTANCE_NAME *lvl_a = root->get_or_create_child("a");
    HDB_INSTANCE_NAME *b_name = lvl_a->get_or_create_child("auto_generated")->get_or_create_child("b");
    EXPECT_EQ(rtm_strip_auto_generated_iname(b_name), lvl_a);
    // The path is now top, a, auto_generated, b, auto_generated, c. A search that stopped at the
    // first match going up from c would return b; the expected result is a, so the walk has to
    // continue to the root.
    HDB_INSTANCE_NAME *deep = b_name->get_or_create_child("auto_generated")->get_or_create_child("c");
    EXPECT_EQ(rtm_strip_auto_generated_iname(deep), lvl_a);
    HDB_INSTANCE_NAME *plain = root->get_or_create_child("x")->get_or_create_child("y");
    // Without an auto_generated level the name comes back unchanged, as the same object.
    EXPECT_EQ(rtm_strip_auto_generated_iname(plain), plain);

    // The type-name record names the atom class the same way on every compiler.
    const RTM_TYPE_NAME &tn = rtm_atom_node_type_name();
    EXPECT_EQ(std::string(tn.m_name, tn.m_length), "class CDB_ATOM_NODE");
    // The length leaves out the terminating null: "class " has 6 characters and CDB_ATOM_NODE has
    // 13, which makes 19.
    EXPECT_EQ(tn.m_length, 19u);
    EXPECT_EQ(tn.m_hash, 0xf5bc4fa7u);
    EXPECT_EQ(&rtm_atom_node_type_name(), &tn);
    // 0xcbf43926 is the well-known check value of the standard CRC-32 over the nine digits, so it
    // pins the polynomial, bit order and final inversion together.
    EXPECT_EQ(rtm_crc32("123456789", 9), 0xcbf43926u);
    EXPECT_EQ(rtm_crc32("", 0), 0u);
    // The record keys the engine's trait on atoms; the host table agrees on the key.
    EXPECT_EQ(tn.m_hash, DTRAIT::atom_type_hash());
    const DTRAIT::TRAIT_DEF *trait = rtm_get_auto_pipeline_trait();
    // This stops the test on null, because the following lines dereference the trait.
    ASSERT_NE(trait, nullptr);
    EXPECT_EQ(trait->name.get_name(), "auto_pipeline");
    EXPECT_EQ(trait->name.get_namespace(), "rtm");
    EXPECT_EQ(rtm_get_auto_pipeline_trait(), trait);
}

// ---------------------------------------------------------------- RAM blocks

namespace {

// RAM and LUTRAM blocks with their timing cells (one input node per input term, one output node
// per output term, buried registers), in a host-based view with register-site kinds.
struct BLOCKS
{
    // Declaration order matters. Members are built from top to bottom and destroyed in reverse, so
    // the timing netlist outlives the view that points at it, and both outlive the slot manager
    // that points at them.
    CDB_ATOM_NETLIST atoms{"blocks"};
    TDB_NETLIST tdb;
    RTM_RNL_NETLIST view{&tdb, nullptr};
    RTM_HIPI_SLOT_MGR slots{&tdb, nullptr, &view};
    // Keyed by the address of an input or output terminal, with the timing node made for it as the
    // value. `cell` fills the map and then uses it to draw its edges.
    std::map<const void *, TDB_NODE *> node_of;
    // One counter serves both registers and blocks, so the numbers in their names never repeat
    // within a fixture: r0 may be followed by blk1.
    int n = 0;

    CDB_ATOM_OTERM *clock_source(const std::string &name)
    {
        CDB_ATOM_NODE *io = atoms.create_atom(CDB_ATOM_TYPE::IO_IN, name);
        return io->create_oterm(DB_OPORT_IO_DATAOUT);
    }
    // A register clocked by clk whose Q drives `to` (or that `from` drives).
    CDB_ATOM_NODE *reg(CDB_ATOM_OTERM *clk)
    {
        CDB_ATOM_NODE *r = atoms.create_atom(CDB_ATOM_TYPE::FF, "r" + std::to_string(n++));
        r->set_kind(CDB_PRIM_KIND_LAB_REG);
        clk->insert_fanout(r->create_iterm(DB_IPORT_CLK));
        r->create_oterm(DB_OPORT_REG_OUT);
        r->create_iterm(DB_IPORT_D);
        return r;
    }
    // The terminals are all created here, unconnected, and this has to happen before `cell`, which
    // makes one timing node for each terminal it finds. Clock information for RAMs is added
    // separately through `clocks`, while the LUTRAM cases connect real nets.
    CDB_ATOM_NODE *block(uint16_t type, int ram_mode, bool dual_clock)
    {
        CDB_ATOM_NODE *a = atoms.create_atom(type, "blk" + std::to_string(n++));
        a->ram_info().ram_mode = ram_mode;
        a->ram_info().dual_clock = dual_clock;
        for (int p : {DB_IPORT_CLK0, DB_IPORT_CLK1, DB_IPORT_RAM_WRITE_SIDE, DB_IPORT_RAM_READ_SIDE})
            a->create_iterm(p);
        for (int p : {DB_OPORT_RAM_PORTA_OUT, DB_OPORT_RAM_PORTB_OUT})
            a->create_oterm(p);
        return a;
    }
    // The block's timing cell with `buried` buried registers; edges listed as (from input port,
    // to buried index, kind), buried -> buried (index pairs) and buried -> output port.
    std::vector<TDB_NODE *> cell(CDB_ATOM_NODE *a, int buried, std::vector<std::tuple<int, int, uint32_t>> ins,
                                 std::vector<std::pair<int, int>> inner, std::vector<std::pair<int, int>> outs)
    {
        // The cell is registered under the atom's id, and the test of block edges looks it up by
        // that same id.
        TDB_NETLIST_CELL *c = tdb.create_cell(a, a->get_id(), a->get_string_hpath());
        for (CDB_ATOM_ITERM *t : a->iterms()) {
            TDB_NODE *x = tdb.create_node(a->get_string_hpath() + "~i" + std::to_string(t->get_port_type()), 0,
                                          TDB_STA_TYPE_INPUT_TERM, a, a->get_id(), t, nullptr);
            tdb.add_node_to_cell(c, x, 0);
            node_of[t] = x;
        }
        for (CDB_ATOM_OTERM *t : a->oterms()) {
            TDB_NODE *x = tdb.create_node(a->get_string_hpath() + "~o" + std::to_string(t->get_port_type()), 0,
                                          TDB_STA_TYPE_OUTPUT_TERM, a, a->get_id(), nullptr, t);
            tdb.add_node_to_cell(c, x, 1);
            node_of[t] = x;
        }
        // The position in this vector is the register index that the edge lists use, and the
        // vector is returned so that callers can pick a register by it. Each port in those lists
        // must be a terminal the atom already has, since its node is found through the terminal.
        std::vector<TDB_NODE *> regs;
        for (int k = 0; k < buried; ++k)
            regs.push_back(tdb.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), a->get_string_hpath(),
                                                  "reg" + std::to_string(k)));
        for (auto [port, k, kind] : ins)
            tdb.create_edge_internal(node_of[a->get_input_term_by_type(port)], regs[k], kind);
        for (auto [i, j] : inner)
            tdb.create_edge_internal(regs[i], regs[j], TDB_EDGE_FANIN_TYPE_SYNCH);
        for (auto [k, port] : outs)
            tdb.create_edge_internal(regs[k], node_of[a->get_output_term_by_type(port)], 2);
        return regs;
    }
    // The usual two-register block: write register fed by 109 on clock 35, read register fed by
    // 110 on clock 36, write -> read, read -> output 42.
    std::vector<TDB_NODE *> pair_cell(CDB_ATOM_NODE *a)
    {
        // This makes six edges: four from input terminals into the two registers, one from write
        // to read register, and one from the read register to the output. The returned vector
        // holds the write register at 0 and the read register at 1.
        return cell(a, 2,
                    {{DB_IPORT_RAM_WRITE_SIDE, 0, 1}, {DB_IPORT_CLK0, 0, 0}, {DB_IPORT_RAM_READ_SIDE, 1, 1},
                     {DB_IPORT_CLK1, 1, 0}},
                    {{0, 1}}, {{1, DB_OPORT_RAM_PORTB_OUT}});
    }
    void clocks(CDB_ATOM_NODE *a, int in109, int in110, int out41, int out42)
    {
        // Zero means "not registered": the port is then left out of the map altogether, not stored
        // with clock 0. So an out41 of 0 leaves port 41 without an entry.
        auto set = [](std::map<int, int> &m, int port, int clk) {
            if (clk)
                m[port] = clk;
        };
        set(a->ram_info().input_port_clock, DB_IPORT_RAM_WRITE_SIDE, in109);
        set(a->ram_info().input_port_clock, DB_IPORT_RAM_READ_SIDE, in110);
        set(a->ram_info().output_port_clock, DB_OPORT_RAM_PORTA_OUT, out41);
        set(a->ram_info().output_port_clock, DB_OPORT_RAM_PORTB_OUT, out42);
    }
    // Slot kinds are derived from the netlist as it stands, so call this once the last cell has
    // been built. A kind set by hand has to be set after it.
    void classify() { slots.classify_from_netlist(); }
};

constexpr int C0 = DB_IPORT_CLK0, C1 = DB_IPORT_CLK1;

} // namespace

TEST(RnlRamModes, EveryModeOfTheTableFromASetOfRamAndLutramBlocks)
{
    BLOCKS b;
    struct BRAM_CASE
    {
        const char *what;
        int ram_mode;
        bool dual;
        // Each value names the clock port that registers the data port in the field's name. In the
        // first row the write side (109) is on CLK0, the read side (110) and output 42 are on
        // CLK1, and output 41 is unregistered, which is the read/write-clock mode.
        int in109, in110, out41, out42;
        RTM_RAM_MODE want;
    } brams[] = {
        {"sdp, read output on the read clock", 3, true, C0, C1, 0, C1, RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_BRAM},
        {"sdp, unregistered output", 3, true, C0, C1, 0, 0, RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_BRAM},
        {"sdp, inputs on one clock, output on another", 3, true, C0, C0, 0, C1,
         RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_BRAM},
        {"tdp, inputs and outputs on two clocks", 30, true, C0, C0, C1, C1, RTM_RAM_MODE_TRUE_DUAL_PORT_IO_CLKS_BRAM},
        {"tdp, sides on two clocks, unregistered", 30, true, C0, C1, 0, 0, RTM_RAM_MODE_TRUE_DUAL_PORT_AB_CLKS_BRAM},
        {"tdp, sides on two clocks, registered", 30, true, C0, C1, C0, C1, RTM_RAM_MODE_TRUE_DUAL_PORT_AB_CLKS_BRAM},
        {"single-clock ram", 3, false, C0, C0, 0, C0, RTM_RAM_MODE_UNSUPPORTED},
        {"sdp, output on the write clock", 3, true, C0, C1, 0, C0, RTM_RAM_MODE_UNSUPPORTED},
        {"other ram mode", 5, true, C0, C1, 0, 0, RTM_RAM_MODE_UNSUPPORTED},
    };
    // The blocks are only built here and checked much later, because the slot kinds are classified
    // once for the whole netlist. Their creation order must follow the table, as the check finds
    // its row by position.
    for (const BRAM_CASE &c : brams) {
        CDB_ATOM_NODE *a = b.block(CDB_ATOM_TYPE::RAM, c.ram_mode, c.dual);
        b.clocks(a, c.in109, c.in110, c.out41, c.out42);
        b.pair_cell(a);
    }

    // LUTRAMs: one buried write register (109 on clock 35); the read address (110) comes from a
    // register on clock R, output 42 feeds a register on clock O; the LUTRAM's clock 35 is W.
    CDB_ATOM_OTERM *w = b.clock_source("clk_w"), *o = b.clock_source("clk_o");
    struct LUTRAM_CASE
    {
        const char *what;
        bool read_on_w; // read-address register on W (else on O)
        bool out_on_w;  // output register on W (else on O)
        RTM_RAM_MODE want;
    } lutrams[] = {
        {"read address on the write clock, output on another", true, false, RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM},
        {"read address and output on the read clock", false, false, RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_LUTRAM},
        {"everything on one clock", true, true, RTM_RAM_MODE_UNSUPPORTED},
    };
    // A LUTRAM in RAM mode 3 written on W, its read address registered on `read_clock`.
    auto lutram = [&](bool dual_clock, CDB_ATOM_OTERM *read_clock) {
        // `clocks` is not called for LUTRAMs, so their port clock maps stay empty. The mode has to
        // come from the nets: the clock on CLK0 and the clocks of the registers around the block.
        CDB_ATOM_NODE *a = b.block(CDB_ATOM_TYPE::LUTRAM, 3, dual_clock);
        w->insert_fanout(a->get_input_term_by_type(C0));
        b.reg(read_clock)->get_output_term_by_type(DB_OPORT_REG_OUT)->insert_fanout(
            a->get_input_term_by_type(DB_IPORT_RAM_READ_SIDE));
        return a;
    };
    for (const LUTRAM_CASE &c : lutrams) {
        CDB_ATOM_NODE *a = lutram(false, c.read_on_w ? w : o);
        // The output clock is visible only through the register that output 42 feeds. With the
        // write clock W, a read address on W and an output register on O give the
        // input/output-clock mode; with both on W only one clock is left and the mode is
        // unsupported.
        a->get_output_term_by_type(DB_OPORT_RAM_PORTB_OUT)
            ->insert_fanout(b.reg(c.out_on_w ? w : o)->get_input_term_by_type(DB_IPORT_D));
        b.cell(a, 1, {{DB_IPORT_RAM_WRITE_SIDE, 0, 1}, {C0, 0, 0}}, {}, {{0, DB_OPORT_RAM_PORTB_OUT}});
    }
    // Dual-clock LUTRAMs with their output register packed in: the write register on 35/109, the
    // read register on 36/110, write -> read; the buried list names either one first.
    struct PACKED_CASE
    {
        const char *what;
        bool write_first; // the write register comes first in the buried list
        bool read_on_w;   // read-address register on W (else on O)
        RTM_RAM_MODE want;
    } packed[] = {
        {"packed output register", true, true, RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM_PACKED_OREG},
        {"packed output register, read register listed first", false, true,
         RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM_PACKED_OREG},
        {"packed output register, read address on another clock", true, false, RTM_RAM_MODE_UNSUPPORTED},
    };
    for (const PACKED_CASE &c : packed) {
        // No register is attached to the output in these cases, because the output register is the
        // second buried one. What varies is the read-address clock, which must equal the write
        // clock for the packed mode.
        CDB_ATOM_NODE *a = lutram(true, c.read_on_w ? w : o);
        // The two branches build the same block with the register indices swapped. The expected
        // mode is the same, so write and read register must be recognised by their edges and not
        // by their place in the buried list.
        if (c.write_first)
            b.pair_cell(a);
        else
            b.cell(a, 2,
                   {{DB_IPORT_RAM_WRITE_SIDE, 1, 1}, {C0, 1, 0}, {DB_IPORT_RAM_READ_SIDE, 0, 1}, {C1, 0, 0}},
                   {{1, 0}}, {{0, DB_OPORT_RAM_PORTB_OUT}});
    }

    b.classify();
    size_t k = 0;
    // Clock sources and helper registers live in the same netlist, so they are skipped and `k`
    // counts blocks only.
    for (CDB_ATOM_NODE *a : b.atoms.raw_nodes()) {
        if (!a->is_ram() && !a->is_lutram())
            continue;
        RTM_RAM_MODE want;
        std::string what;
        // `k` runs through the three tables in creation order: 0 to 8 are the RAM rows, 9 to 11
        // the LUTRAM rows and 12 to 14 the packed rows.
        if (k < std::size(brams)) {
            want = brams[k].want;
            what = brams[k].what;
        } else if (k < std::size(brams) + std::size(lutrams)) {
            want = lutrams[k - std::size(brams)].want;
            what = lutrams[k - std::size(brams)].what;
        } else {
            want = packed[k - std::size(brams) - std::size(lutrams)].want;
            what = packed[k - std::size(brams) - std::size(lutrams)].what;
        }
        EXPECT_EQ(rtm_get_ram_mode(a, &b.tdb, &b.slots), want) << what;
        ++k;
    }
    // All 15 blocks must have been visited. Without this, a walk that missed blocks would still
    // pass.
    EXPECT_EQ(k, std::size(brams) + std::size(lutrams) + std::size(packed));
    // A null atom is an accepted query and answers "unsupported" without an error.
    EXPECT_EQ(rtm_get_ram_mode(nullptr, &b.tdb, &b.slots), RTM_RAM_MODE_UNSUPPORTED);
}

TEST(RnlRamModes, BlockEdgesBuriedPairsAndTheirErrors)
{
    BLOCKS b;
    // A dual-clock RAM with mode-0 clocks but three buried registers stops the pair check.
    CDB_ATOM_NODE *three = b.block(CDB_ATOM_TYPE::RAM, 3, true);
    // These are the clocks of the unregistered simple dual-port row in the mode test, which is a
    // supported mode with two buried registers. The error expected below therefore comes from the
    // third register and not from the clock pattern.
    b.clocks(three, C0, C1, 0, 0);
    b.cell(three, 3, {{DB_IPORT_RAM_WRITE_SIDE, 0, 1}}, {{0, 1}, {1, 2}}, {});
    // A single-clock RAM: write register 0, read register 1, 0 -> 1 -> output 42.
    CDB_ATOM_NODE *ram = b.block(CDB_ATOM_TYPE::RAM, 3, false);
    b.clocks(ram, C0, C0, 0, C0);
    std::vector<TDB_NODE *> regs = b.pair_cell(ram);
    // A LUTRAM in mode 3 with one buried node.
    CDB_ATOM_NODE *lut = b.block(CDB_ATOM_TYPE::LUTRAM, 3, false);
    std::vector<TDB_NODE *> one = b.cell(lut, 1, {{DB_IPORT_RAM_WRITE_SIDE, 0, 1}}, {}, {{0, DB_OPORT_RAM_PORTB_OUT}});
    b.classify();

    EXPECT_THROW(rtm_get_ram_mode(three, &b.tdb, &b.slots), MSG_INTERNAL_ERROR_EXCEPTION);

    TDB_EDGE *inner = regs[0]->fanout_edges_find_edge_with_destination(regs[1]);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(rtm_is_ram_internal_edge(RNL_EDGE::of(inner), &b.slots));
    EXPECT_TRUE(rtm_edge_joins_buried_pair(inner, &b.slots));
    TDB_NODE *rd = nullptr, *wr = nullptr;
    // The output arguments come in the order read, then write, the reverse of the direction of the
    // edge. Swapping them would compile without complaint, as both are node pointers.
    rtm_get_ram_write_read_nodes(inner, rd, wr, &b.slots);
    EXPECT_EQ(wr, regs[0]);
    EXPECT_EQ(rd, regs[1]);
    EXPECT_TRUE(rtm_edge_on_write_to_read_path(inner, &b.slots));
    EXPECT_FALSE(rtm_edge_on_read_to_write_path(inner, &b.slots));
    // The edge lies inside a RAM, yet the block has only one clock, so no dual-clock mode applies
    // to it.
    EXPECT_EQ(rtm_get_ram_mode_of_edge(RNL_EDGE::of(inner), &b.slots), RTM_RAM_MODE_UNSUPPORTED);
    EXPECT_TRUE(rtm_same_or_reaches_within_two_hops(regs[0], regs[0]));
    // The only other buried register is reached directly from this one, so no unconnected peer is
    // left and the result is null.
    EXPECT_EQ(rtm_find_unconnected_buried_peer(regs[0], &b.slots), nullptr);
    std::vector<TDB_EDGE *> internal;
    rtm_collect_cell_internal_edges(b.tdb.get_cell_from_atom_id(ram->get_id()), &b.tdb, internal);
    // The four input edges, the write-to-read edge and the output edge of `pair_cell` add up to
    // six.
    EXPECT_EQ(internal.size(), 6u);

    // An edge inside a LUTRAM whose cell has one buried node is not an internal edge.
    TDB_EDGE *lut_edge = *one[0]->begin_fanout();
    EXPECT_FALSE(rtm_is_ram_internal_edge(RNL_EDGE::of(lut_edge), &b.slots));
    TDB_NODE *r2 = nullptr, *w2 = nullptr;
    rtm_get_ram_write_read_nodes(lut_edge, r2, w2, &b.slots);
    // With a single buried register, that register takes the write role and the node of output 42
    // takes the read role.
    EXPECT_EQ(w2, one[0]);
    EXPECT_EQ(r2, b.tdb.get_tdb_node_from_oterm(lut->get_output_term_by_type(DB_OPORT_RAM_PORTB_OUT)));

    // MIF names: "none" in any case is none.
    lut->ram_info().mif_filename = "NoNe";
    EXPECT_FALSE(rtm_ram_has_mif(lut));
    lut->ram_info().mif_filename = "init.mif";
    EXPECT_TRUE(rtm_ram_has_mif(lut));
    // A memory file alone is not enough. The write enable must also be active, and the terminal
    // tied to VCC on the next line counts as active.
    EXPECT_FALSE(rtm_ram_has_active_wren_and_mif(lut));
    lut->create_iterm(DB_IPORT_LUTRAM_WE)->tie(CDB_TIE_VCC);
    EXPECT_TRUE(rtm_ram_has_active_wren_and_mif(lut));
    EXPECT_FALSE(rtm_ram_is_ecc(lut));
    // The flag sits on one of the block's port entries only, and that is enough for the whole
    // block to count as ECC.
    ram->ram_info().port_flags[1].insert(CDB_RAM_FLAG_ECC);
    EXPECT_TRUE(rtm_ram_is_ecc(ram));
    // The two sides differ, 8 against 16, and this makes the block mixed-width.
    ram->ram_info().data_width[0] = 8;
    ram->ram_info().data_width[1] = 16;
    EXPECT_TRUE(rtm_ram_is_mixed_width(ram));
    ram->ram_info().enable_coherent_read = 0;
    EXPECT_TRUE(rtm_ram_is_forwarding(ram));
    EXPECT_THROW(rtm_ram_has_mif(b.atoms.create_atom(CDB_ATOM_TYPE::FF, "notram")), MSG_INTERNAL_ERROR_EXCEPTION);
}

// ---------------------------------------------------------------- must-register

namespace {

struct OPTIONS_RESET
{
    // Running in a destructor, this also happens when a test leaves early. The options go back to
    // their defaults, not to the values they had on entry. `er_data` has to be cleared because the
    // test points it at a local object; the object is already gone by then, so the pointer is only
    // overwritten.
    ~OPTIONS_RESET()
    {
        for (RTM_CFG_BOOL *o : {&RTM_CFG::RTM_RETIME_RAMS, &RTM_CFG::RTM_RETIME_ALL_RAMS, &RTM_CFG::RTM_RETIME_ECC_RAMS,
                                &RTM_CFG::RTM_RETIME_DSPS, &RTM_CFG::RTM_RETIME_FP_DSPS, &RTM_CFG::RTM_RETIME_DSP_CHAINS,
                                &RTM_CFG::RTM_RETIME_RAMS_WITH_MIF, &RTM_CFG::RTM_RETIME_DDIO, &RTM_CFG::RTM_RETIME_ROMS})
            o->set_value(o->get_default());
        er_data = nullptr;
        A2C_INTERFACE::destroy_instance();
    }
};

} // namespace

TEST(RnlMustRegister, RulesFollowTheirOptions)
{
    OPTIONS_RESET reset;
    // The classification asks for the user's no-touch lock, and that query raises an internal
    // error while no interface instance exists.
    rtm_get_or_create_a2c_interface();
    BLOCKS b;
    CDB_ATOM_NODE *sc = b.block(CDB_ATOM_TYPE::RAM, 3, false);
    TDB_NODE *sc_reg = b.pair_cell(sc)[0];
    CDB_ATOM_NODE *dc = b.block(CDB_ATOM_TYPE::RAM, 3, true);
    TDB_NODE *dc_reg = b.pair_cell(dc)[0];
    CDB_ATOM_NODE *mac = b.atoms.create_atom(CDB_ATOM_TYPE::MAC, "mac");
    // The multiplier cells have a buried register but no edges, so the DSP rules are exercised
    // through atom type and options alone.
    TDB_NODE *mac_reg = b.cell(mac, 1, {}, {}, {})[0];
    CDB_ATOM_NODE *fp = b.atoms.create_atom(CDB_ATOM_TYPE::FP_MAC, "fp");
    TDB_NODE *fp_reg = b.cell(fp, 1, {}, {}, {})[0];
    CDB_ATOM_NODE *ff = b.atoms.create_atom(CDB_ATOM_TYPE::FF, "ff");
    TDB_NODE *ff_reg = b.tdb.create_node("ff~reg", TDB_NODE_FLAG_REGISTER, TDB_STA_TYPE_KEEPER, ff, ff->get_id());
    // This node belongs to the same atom as the register above but carries the pin flag. It is the
    // keeper used to show that the rules look at the node and not just at its atom.
    TDB_NODE *pin = b.tdb.create_node("pin", TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER, ff, ff->get_id());
    b.classify();
    // Set after `classify`, so that the kind given by hand is the one the rules see.
    b.slots.set_node_type(pin->get_id(), RTM_NODE_TYPE_FF);
    auto must = [&](TDB_NODE *n, bool early = false) {
        return rtm_classify_block_registering(RNL_NODE::of(n), n->get_id(), &b.slots, early);
    };

    // Defaults: no buried RAM or DSP site must register; a buried register still is a
    // must-register node.
    EXPECT_FALSE(must(sc_reg));
    EXPECT_FALSE(must(mac_reg));
    EXPECT_TRUE(rtm_is_must_register_node(RNL_NODE::of(sc_reg), sc_reg->get_id(), &b.slots, false));
    EXPECT_FALSE(rtm_is_must_register_node(RNL_NODE::of(pin), pin->get_id(), &b.slots, false));

    RTM_CFG::RTM_RETIME_RAMS.set_value(true);
    EXPECT_TRUE(must(sc_reg));
    // The first RAM option covers the single-clock block only. The dual-clock block follows when
    // the option for all RAMs is switched on as well.
    EXPECT_FALSE(must(dc_reg));
    RTM_CFG::RTM_RETIME_ALL_RAMS.set_value(true);
    EXPECT_TRUE(must(dc_reg));
    // ECC passes by default; with the option off it blocks.
    sc->ram_info().port_flags[0].insert(CDB_RAM_FLAG_ECC);
    EXPECT_TRUE(must(sc_reg));
    EXPECT_TRUE(rtm_ram_is_registrable(sc));
    RTM_CFG::RTM_RETIME_ECC_RAMS.set_value(false);
    EXPECT_FALSE(must(sc_reg));
    EXPECT_FALSE(rtm_ram_is_registrable(sc));
    sc->ram_info().mif_filename = "x.mif";
    // ECC is allowed again before the next check, so that the memory file is the only thing left
    // that can block the register.
    RTM_CFG::RTM_RETIME_ECC_RAMS.set_value(true);
    EXPECT_FALSE(must(sc_reg));
    RTM_CFG::RTM_RETIME_RAMS_WITH_MIF.set_value(true);
    EXPECT_TRUE(must(sc_reg));
    // The two queries differ for dual-clock RAMs: the slot rule has accepted this block since the
    // all-RAMs option was set, but the block itself does not count as registrable.
    EXPECT_FALSE(rtm_ram_is_registrable(dc));

    EXPECT_FALSE(must(mac_reg));
    RTM_CFG::RTM_RETIME_DSPS.set_value(true);
    EXPECT_TRUE(must(mac_reg));
    // Floating-point blocks need two options, the general DSP one and their own. Theirs is on by
    // default, so the general switch is enough here, and turning theirs off blocks them without
    // affecting the plain multiplier.
    EXPECT_TRUE(must(fp_reg));
    RTM_CFG::RTM_RETIME_FP_DSPS.set_value(false);
    EXPECT_FALSE(must(fp_reg));
    EXPECT_FALSE(rtm_dsp_is_registrable(fp));
    EXPECT_TRUE(rtm_dsp_is_registrable(mac));

    // A user lock makes a register must-register whatever its slot kind.
    EXPECT_FALSE(must(ff_reg));
    rtm_set_atom_retimer_no_touch(ff);
    EXPECT_TRUE(must(ff_reg));
    // A keeper that is no register, of slot kind FF, without the early-retime flag: no.
    EXPECT_FALSE(must(pin));
    // Early retiming: the atom set decides for FF sites; without the data it is an error.
    EXPECT_THROW(must(pin, true), MSG_INTERNAL_ERROR_EXCEPTION);
    RTM_EARLY_RETIME er({}, {});
    // The engine reads the early-retime data through this global pointer, which does not own it.
    // `er` must stay alive for as long as the early queries run.
    er_data = &er;
    EXPECT_FALSE(must(pin, true));
    // The unplaced, undriven register keeps its register.
    er.mark_min_reg_ffs(&b.atoms);
    // The same query answered false just before the marking, so the atom set alone makes the
    // difference.
    EXPECT_TRUE(must(pin, true));
}

// ---------------------------------------------------------------- union-find

TEST(RnlUnionFind, EqualRanksKeepTheFirstRootAndSizesFollow)
{
    RTM_UNION_FIND uf(std::vector<uint32_t>{1, 2, 3, 10, 20});
    // Both roots start with rank 0, so the first argument's root wins and its rank rises to 1. The
    // next call relies on that.
    EXPECT_EQ(uf.unite(1, 2), 1u);
    EXPECT_EQ(uf.unite(3, 1), 1u); // rank 1 beats rank 0
    EXPECT_EQ(uf.find(3), 1u);
    EXPECT_EQ(uf.get_set_size(2), 3u);
    // Joining an element with itself changes nothing: it remains its own root and its set still
    // has size 1.
    EXPECT_EQ(uf.unite(10, 10), 10u);
    EXPECT_EQ(uf.get_set_size(10), 1u);
    EXPECT_EQ(uf.unite(20, 10), 20u);
    // The roots are compared, not the arguments: 10 stands for root 20 and 3 for root 1, both of
    // rank 1. On the tie 20 wins, and its set grows to 2 + 3 = 5.
    EXPECT_EQ(uf.unite(10, 3), 20u); // equal ranks again: the first argument's root
    EXPECT_EQ(uf.get_set_size(20), 5u);
    // The identifiers are sparse, and asking for one that was never given raises an exception; it
    // does not create a new set.
    EXPECT_THROW(uf.find(7), std::out_of_range);
    RTM_UNION_FIND dense(4u);
    EXPECT_EQ(dense.size(), 4u);
    EXPECT_EQ(RTM_UNION_FIND(0u).size(), 0u);
}

// ---------------------------------------------------------------- usable paths

TEST(RnlPaths, UsableFanoutAndFaninPreferPlainEdges)
{
    TDB_NETLIST tdb;
    RTM_RNL_NETLIST view(&tdb, nullptr);
    auto node = [&](const char *n, uint32_t flags = 0) { return tdb.create_node(n, flags, 0); };
    auto edge = [&](TDB_NODE *s, TDB_NODE *d, uint32_t kind, uint32_t flags = 0) {
        TDB_EDGE *e = tdb.create_edge_internal(s, d, kind);
        // The flags are added to those the edge got on creation, so nothing set by the netlist
        // itself is lost.
        e->set_flags(e->get_flags() | flags);
        return e;
    };
    TDB_NODE *a = node("a"), *b = node("b"), *c = node("c"), *x = node("x");
    edge(a, b, 2, TDB_EDGE_FLAG_CUT);
    EXPECT_EQ(rtm_get_usable_fanout_child(RNL_NODE::of(a), view).tdb(), b); // only a cut edge: still usable
    edge(x, c, 2, TDB_EDGE_FLAG_SCC);
    // The fallbacks are not equal: a cut edge is accepted when nothing better exists, but a node
    // whose only fan-out is an SCC edge has no usable child and this is an error.
    EXPECT_THROW(rtm_get_usable_fanout_child(RNL_NODE::of(x), view), MSG_INTERNAL_ERROR_EXCEPTION);
    edge(a, c, 2);
    // Node a now has a cut edge to b and a plain edge to c. The plain one is preferred, so the
    // answer changes from b to c.
    EXPECT_EQ(rtm_get_usable_fanout_child(RNL_NODE::of(a), view).tdb(), c);

    // Fan-ins of a comb node: the later plain edge in list order; plain over SCC.
    TDB_NODE *m = node("m"), *p1 = node("p1"), *p2 = node("p2"), *s1 = node("s1");
    edge(p1, m, 2);
    edge(p2, m, 2); // host lists newest first: p2 then p1
    EXPECT_EQ(rtm_get_usable_fanin_parent(RNL_NODE::of(m), view).tdb(), p1);
    TDB_NODE *m2 = node("m2");
    edge(p1, m2, 2);
    edge(s1, m2, 2, TDB_EDGE_FLAG_SCC);
    EXPECT_EQ(rtm_get_usable_fanin_parent(RNL_NODE::of(m2), view).tdb(), p1);
    // One fan-in: taken whatever its flags.
    TDB_NODE *m3 = node("m3");
    edge(s1, m3, 2, TDB_EDGE_FLAG_CUT | TDB_EDGE_FLAG_ADDED_TPD | TDB_EDGE_FLAG_SCC);
    EXPECT_EQ(rtm_get_usable_fanin_parent(RNL_NODE::of(m3), view).tdb(), s1);
    // A register with no combinational fan-ins: its synch fan-in, even cut.
    TDB_NODE *r = node("r", TDB_NODE_FLAG_REGISTER);
    edge(p2, r, 1, TDB_EDGE_FLAG_CUT);
    // The register also gets an edge of kind 0 from c, added after the cut one. The result must
    // still be p2, so this kind is passed over even when the alternative is cut.
    edge(c, r, 0);
    EXPECT_EQ(rtm_get_usable_fanin_parent(RNL_NODE::of(r), view).tdb(), p2);
    TDB_NODE *lonely = node("lonely", TDB_NODE_FLAG_REGISTER);
    // A register without any fan-in has no parent to return, and this raises; it does not give
    // back an empty node.
    EXPECT_THROW(rtm_get_usable_fanin_parent(RNL_NODE::of(lonely), view), MSG_INTERNAL_ERROR_EXCEPTION);
    // Only added edges: a soft warning, then the last added edge.
    TDB_NODE *m4 = node("m4");
    edge(p1, m4, 2, TDB_EDGE_FLAG_ADDED_TPD);
    edge(p2, m4, 2, TDB_EDGE_FLAG_ADDED_TPD);
    // Lists are newest first, so m4's reads p2, then p1. The last added edge in list order is the
    // older one, from p1.
    EXPECT_EQ(rtm_get_usable_fanin_parent(RNL_NODE::of(m4), view).tdb(), p1);
}

TEST(RnlPaths, AtomTermsAreFoundThroughRoutingNodes)
{
    CDB_ATOM_NETLIST atoms("t");
    CDB_ATOM_NODE *drv = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "drv");
    CDB_ATOM_OTERM *o = drv->create_oterm(DB_OPORT_COMB_OUT);
    CDB_ATOM_NODE *snk = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "snk");
    CDB_ATOM_ITERM *i = snk->create_iterm(DB_IPORT_DATAA);
    TDB_NETLIST tdb;
    RTM_RNL_NETLIST view(&tdb, nullptr);
    TDB_NODE *on = tdb.create_node("drv~out", 0, TDB_STA_TYPE_OUTPUT_TERM, drv, drv->get_id(), nullptr, o);
    // The routing nodes carry no atom and no terminal, so the searches have to pass over them:
    // forward from re1 through re2 to the input, and backward from re2 through re1 to the output.
    TDB_NODE *re1 = tdb.create_node("re1", 0, 0), *re2 = tdb.create_node("re2", 0, 0);
    TDB_NODE *in = tdb.create_node("snk~in", 0, TDB_STA_TYPE_INPUT_TERM, snk, snk->get_id(), i, nullptr);
    tdb.create_edge_internal(on, re1, 2);
    tdb.create_edge_internal(re1, re2, 2);
    tdb.create_edge_internal(re2, in, 2);
    EXPECT_EQ(rtm_find_fanout_atom_iterm(RNL_NODE::of(re1), view), i);
    EXPECT_EQ(rtm_find_driving_oterm(RNL_NODE::of(re2), view), o);
    // The start node is examined too: when it already carries the output terminal, that terminal
    // is the result and no fan-in is needed.
    EXPECT_EQ(rtm_find_driving_oterm(RNL_NODE::of(on), view), o);
}

TEST(RnlPredicates, HierarchyOutputsResolveOneLevelAndRegisterKeepersAreFound)
{
    // top: drv.Q -> box.in0; child: in0 -> lut.
    CDB_ATOM_NETLIST top("h");
    CDB_ATOM_NODE *drv = top.create_atom(CDB_ATOM_TYPE::FF, "drv");
    CDB_ATOM_OTERM *q = drv->create_oterm(DB_OPORT_REG_OUT);
    CDB_ATOM_BLACKBOX *bb = top.create_blackbox(top.get_name_root()->get_or_create_child("bb"), "sub");
    CDB_ATOM_NETLIST *child = bb->create_child_netlist();
    CDB_ATOM_NODE *pin = child->create_port_node(true, 0, "i");
    CDB_ATOM_OTERM *hier_in = pin->get_output_term_by_type(DB_OPORT_HIER_IN);
    hier_in->insert_fanout(child->create_atom(CDB_ATOM_TYPE::LCELL_COMB, "lut")->create_iterm(DB_IPORT_DATAA));
    q->insert_fanout(bb->create_iterm(DB_IPORT_BLACKBOX_IN, 0));
    EXPECT_EQ(rtm_resolve_hier_oterm(hier_in), q);
    EXPECT_EQ(rtm_resolve_hier_oterm(q), q);
    // Only the inside view of a box input can be resolved outwards. The output terminal of a black
    // box raises an internal error, while an ordinary output such as q comes back as it is.
    EXPECT_THROW(rtm_resolve_hier_oterm(bb->create_oterm(DB_OPORT_BLACKBOX_OUT, 0)), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(rtm_resolve_hier_oterm(nullptr), MSG_INTERNAL_ERROR_EXCEPTION);

    // The register keeper behind a register's clock input: exactly one fan-out edge into a register.
    TDB_NETLIST tdb;
    CDB_ATOM_ITERM *clk = drv->create_iterm(DB_IPORT_CLK);
    // The clock terminal exists but has no timing node, and this is answered with null, not with
    // an error.
    EXPECT_EQ(rtm_get_ff_keeper_tdb_node(drv, &tdb), nullptr); // no timing node yet
    TDB_NODE *clk_node = tdb.create_node("drv~clk", 0, TDB_STA_TYPE_INPUT_TERM, drv, drv->get_id(), clk, nullptr);
    TDB_NODE *keeper = tdb.create_node("drv~reg", TDB_NODE_FLAG_REGISTER, TDB_STA_TYPE_KEEPER, drv, drv->get_id());
    tdb.create_edge_internal(clk_node, keeper, TDB_EDGE_FANIN_TYPE_CLOCK);
    EXPECT_EQ(rtm_get_ff_keeper_tdb_node(drv, &tdb), keeper);
    TDB_NODE *other = tdb.create_node("other", 0, 0);
    TDB_EDGE *second = tdb.create_edge_internal(clk_node, other, 2);
    EXPECT_EQ(rtm_get_ff_keeper_tdb_node(drv, &tdb), nullptr); // two fan-outs
    // The second edge is removed through its own pointer first, so the first entry of the list
    // afterwards must be the edge to the keeper. It goes next, leaving the clock node without
    // fan-out before the last case is built.
    tdb.delete_edge(second);
    tdb.delete_edge(*clk_node->begin_fanout());
    tdb.create_edge_internal(clk_node, other, 2);
    // Exactly one fan-out edge that ends in something other than a register is an internal error,
    // in contrast to the two-edge case above, which only gives null.
    EXPECT_THROW(rtm_get_ff_keeper_tdb_node(drv, &tdb), MSG_INTERNAL_ERROR_EXCEPTION);
    // The child netlist holds a port node and a logic cell but no register, so any atom taken from
    // it breaks the precondition that the argument is a register.
    EXPECT_THROW(rtm_get_ff_keeper_tdb_node(child->raw_nodes().back(), &tdb), MSG_INTERNAL_ERROR_EXCEPTION);
}

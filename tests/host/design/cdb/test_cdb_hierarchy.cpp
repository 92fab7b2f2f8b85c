// The atom netlist's hierarchy: the three walk modes against an independent recursive walk,
// the fanout walk through black boxes, sources flattened across boundaries.
#include <gtest/gtest.h>

#include <functional>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/hdb/hdb_instance_name.h"

namespace {

// Reference walk, written from the meaning of the modes rather than from the iterator.
void reference_walk(const CDB_ATOM_NETLIST &nl, int mode, bool top, bool use_bb_list, std::vector<const CDB_ATOM_NODE *> &out)
{
    // The black-box list serves only netlists that are read-only; a modifiable one falls back to
    // all its atoms. The choice is made anew at each level, because the recursion passes the flag
    // on and tests the child's own state.
    const auto &list = (use_bb_list && !nl.is_modifiable())
                           ? std::vector<CDB_ATOM_NODE *>(nl.begin_blackboxes(), nl.end_blackboxes())
                           : nl.raw_nodes();
    for (const CDB_ATOM_NODE *a : list) {
        const CDB_ATOM_BLACKBOX *bb = a->as_blackbox();
        const CDB_ATOM_NETLIST *child = bb ? bb->get_child_netlist() : nullptr;
        // A box without a child and a box with an empty child are treated alike: there is nothing
        // to enter, so the box itself is delivered.
        bool non_empty_child = child && !child->empty();
        // Mode 0 stays on one level, delivering boxes without entering them.
        if (mode == 0) {
            out.push_back(a);
            continue;
        }
        // The contents come out before their box, so b3 { x } yields x and then b3 in mode 2.
        // Passing false marks the lower levels for the stub rule below.
        if (non_empty_child)
            reference_walk(*child, mode, false, use_bb_list, out);
        // Mode 1 flattens: a box that was entered is dropped, even if the recursion delivered
        // nothing from it, and stub atoms count only at the top level.
        if (mode == 1) {
            if (non_empty_child)
                continue;
            if (a->get_kind() == ATOM_KIND_PARTITION_STUB && !top)
                continue;
        }
        out.push_back(a);
    }
}

std::vector<const CDB_ATOM_NODE *> walk(const CDB_ATOM_NETLIST &nl, int mode)
{
    std::vector<const CDB_ATOM_NODE *> out;
    // The mode goes into the begin iterator only; one end iterator serves all the modes.
    for (auto it = nl.begin_node_list(mode), e = nl.end_node_list(); it != e; ++it)
        out.push_back(*it);
    return out;
}

// A design with the awkward shapes: a child whose first atom is again a black box, children
// that end one after another, an empty child, a box without child, and stub atoms at both levels.
struct NESTED
{
    CDB_ATOM_NETLIST top{"nested"};
    std::vector<CDB_ATOM_NODE *> all;

    CDB_ATOM_BLACKBOX *box(CDB_ATOM_NETLIST &nl, const std::string &n, bool with_child)
    {
        auto *b = nl.create_blackbox(nl.get_name_root()->get_or_create_child(n), "m_" + n);
        // Without this call the box has no child at all, which is a different shape from a child
        // that holds no atoms.
        if (with_child)
            b->create_child_netlist();
        return b;
    }
    CDB_ATOM_NODE *lut(CDB_ATOM_NETLIST &nl, const std::string &n)
    {
        return nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, n);
    }

    NESTED()
    {
        // The first atom of b1 is b2 and that of b2 is b3, so a flattening walk has to go down
        // three levels before it can deliver x. The order of creation matters, since the expected
        // lists follow it.
        auto *b1 = box(top, "b1", true);        // b1 { b2 { b3 { x } } y stub }
        auto *b2 = box(*b1->get_child_netlist(), "b2", true);
        auto *b3 = box(*b2->get_child_netlist(), "b3", true);
        lut(*b3->get_child_netlist(), "x");
        lut(*b1->get_child_netlist(), "y");
        b1->get_child_netlist()->create_atom(CDB_ATOM_TYPE::PARTITION_STUB, "stub_in");
        lut(top, "a");
        box(top, "empty", true);                // empty child: delivered like an atom
        box(top, "nochild", false);
        top.create_atom(CDB_ATOM_TYPE::PARTITION_STUB, "stub_top");
        // After w the lists of both b5 and b4 are used up, so the walk has to climb two levels at
        // once.
        auto *b4 = box(top, "b4", true);        // b4 { z b5 { w } }: two children end together
        lut(*b4->get_child_netlist(), "z");
        auto *b5 = box(*b4->get_child_netlist(), "b5", true);
        lut(*b5->get_child_netlist(), "w");
    }
};

// Names are unique across the nested design, so comparing them is as strict as comparing pointers
// and gives readable failures.
std::vector<std::string> names(const std::vector<const CDB_ATOM_NODE *> &v)
{
    std::vector<std::string> out;
    for (auto *a : v)
        out.push_back(a->get_instance_name()->get_unit_name());
    return out;
}

} // namespace

TEST(CdbHierarchy, WalkModesMatchRecursiveWalk)
{
    NESTED d;
    for (int mode : {0, 1, 2}) {
        std::vector<const CDB_ATOM_NODE *> ref;
        // The child netlists are still modifiable here and the list flag is false, so the
        // reference sees all the atoms on every level.
        reference_walk(d.top, mode, true, false, ref);
        EXPECT_EQ(names(walk(d.top, mode)), names(ref)) << "mode " << mode;
    }
    // Spelled out once, so that a shared misunderstanding of the modes shows too.
    EXPECT_EQ(names(walk(d.top, 1)),
              (std::vector<std::string>{"x", "y", "a", "empty", "nochild", "stub_top", "z", "w"}));
    // Mode 2 delivers everything, each box right after its contents: z, w, then b5 and b4. The
    // inner stub_in appears here, while mode 1 leaves it out.
    EXPECT_EQ(names(walk(d.top, 2)), (std::vector<std::string>{"x", "b3", "b2", "y", "stub_in", "b1", "a", "empty",
                                                                "nochild", "stub_top", "z", "w", "b5", "b4"}));
}

TEST(CdbHierarchy, EmptyNetlistAndBlackBoxList)
{
    CDB_ATOM_NETLIST empty("e");
    for (int mode : {0, 1, 2})
        EXPECT_TRUE(empty.begin_node_list(mode) == empty.end_node_list());

    // Read-only child netlists walked through their black-box lists: a box whose child has no
    // black boxes is neither entered nor delivered in mode 1.
    NESTED d;
    // Only top's direct children become read-only below, so the levels differ: top and the
    // netlists under b2, b3 and b5 use all their atoms, those of b1 and b4 only their boxes. In
    // mode 1 the reference gives x, a, empty, nochild, stub_top, w; y and z are missing because
    // they are no boxes.
    d.top.set_use_blackbox_list(true);
    for (auto *a : d.top.raw_nodes())
        if (auto *bb = a->as_blackbox(); bb && bb->get_child_netlist())
            bb->get_child_netlist()->set_modifiable(false);
    for (int mode : {0, 1, 2}) {
        std::vector<const CDB_ATOM_NODE *> ref;
        reference_walk(d.top, mode, true, true, ref);
        EXPECT_EQ(names(walk(d.top, mode)), names(ref)) << "mode " << mode;
    }
}

namespace {

// top: driver -> box.in0 ; child: in0 -> (l1, l2, out0) ; box.out0 -> sink
struct BOXED
{
    CDB_ATOM_NETLIST top{"boxed"};
    CDB_ATOM_NODE *drv, *sink, *l1, *l2, *port_in, *port_out;
    CDB_ATOM_BLACKBOX *bb;
    BOXED()
    {
        drv = top.create_atom(CDB_ATOM_TYPE::FF, "drv");
        drv->create_oterm(DB_OPORT_REG_OUT);
        bb = top.create_blackbox(top.get_name_root()->get_or_create_child("bb"), "sub");
        CDB_ATOM_NETLIST *c = bb->create_child_netlist();
        // An input port node drives the inside of the box, so it carries an output term; the
        // output port node carries an input term in turn. Both terms come with the node, and the
        // second argument is the pin index.
        port_in = c->create_port_node(true, 0, "i");
        port_out = c->create_port_node(false, 0, "o~output");
        l1 = c->create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l1");
        l2 = c->create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l2");
        CDB_ATOM_OTERM *in = port_in->get_output_term_by_type(DB_OPORT_HIER_IN);
        // The order of these insertions is the order in which the fanout walks below are expected
        // to deliver the terms.
        in->insert_fanout(l1->create_iterm(DB_IPORT_DATAA));
        in->insert_fanout(l2->create_iterm(DB_IPORT_DATAA));
        in->insert_fanout(port_out->get_input_term_by_type(DB_IPORT_HIER_OUT));
        // Nothing connects the box pin to the port node explicitly. The walk crosses the boundary
        // because both carry index 0.
        drv->get_output_term_by_type(DB_OPORT_REG_OUT)->insert_fanout(bb->create_iterm(DB_IPORT_BLACKBOX_IN, 0));
        sink = top.create_atom(CDB_ATOM_TYPE::FF, "sink");
        bb->create_oterm(DB_OPORT_BLACKBOX_OUT, 0)->insert_fanout(sink->create_iterm(DB_IPORT_D));
    }
};

} // namespace

TEST(CdbHierarchy, FanoutAndSourceAcrossBoundaries)
{
    BOXED d;
    CDB_ATOM_OTERM *q = d.drv->get_output_term_by_type(DB_OPORT_REG_OUT);
    std::vector<CDB_ATOM_NODE *> m1, m0, m2;
    for (auto *t : q->fanout(1))
        m1.push_back(t->get_atom());
    for (auto *t : q->fanout(0))
        m0.push_back(t->get_atom());
    for (auto *t : q->fanout(2))
        m2.push_back(t->get_atom());
    // Mode 1 passes through the box and its output port, ending at the sink outside.
    EXPECT_EQ(m1, (std::vector<CDB_ATOM_NODE *>{d.l1, d.l2, d.sink}));
    // Mode 0 stays in the top netlist and sees only the pin of the box.
    EXPECT_EQ(m0, (std::vector<CDB_ATOM_NODE *>{d.bb}));
    // Mode 2 adds the terms that were passed through, each after what was reached by way of it:
    // sink, then port_out, then the box.
    EXPECT_EQ(m2, (std::vector<CDB_ATOM_NODE *>{d.l1, d.l2, d.sink, d.port_out, d.bb}));
    // The count comes first and the mode second: 3 stands for l1, l2 and sink in mode 1, the 1
    // below for the box pin in mode 0.
    EXPECT_TRUE(q->has_fanout_exactly(3, 1));
    EXPECT_TRUE(q->has_fanout_exactly(1, 0));
    EXPECT_TRUE(q->has_fanout_greater_than(2, 1));
    EXPECT_TRUE(q->has_fanout_less_than(4, 1));
    EXPECT_EQ(q->get_first_fanout(1)->get_atom(), d.l1);

    // Sources flattened through the boundary both ways.
    EXPECT_EQ(d.l1->get_input_term_by_type(DB_IPORT_DATAA)->get_source(1), q);
    // This path runs back through the whole box: its output pin, the output port node, the input
    // port node, the input pin and then drv. No atom inside cuts it.
    EXPECT_EQ(d.sink->get_input_term_by_type(DB_IPORT_D)->get_source(1), q);
    EXPECT_EQ(d.sink->get_input_term_by_type(DB_IPORT_D)->get_source(0)->get_atom(), d.bb);
    // The two sides have opposite directions: an input pin of the box matches an output term
    // inside, and an output pin matches an input term.
    EXPECT_EQ(cdb_hier_get_equivalent_oterm(d.bb->get_input_term_by_type(DB_IPORT_BLACKBOX_IN, 0)),
              d.port_in->get_output_term_by_type(DB_OPORT_HIER_IN));
    EXPECT_EQ(cdb_hier_get_equivalent_iterm(d.bb->get_output_term_by_type(DB_OPORT_BLACKBOX_OUT, 0)),
              d.port_out->get_input_term_by_type(DB_IPORT_HIER_OUT));

    // An equivalent output without fanout: mode 1 passes the input term over.
    d.port_in->get_output_term_by_type(DB_OPORT_HIER_IN)->delete_fanout(d.l1->get_input_term_by_type(DB_IPORT_DATAA));
    d.port_in->get_output_term_by_type(DB_OPORT_HIER_IN)->delete_fanout(d.l2->get_input_term_by_type(DB_IPORT_DATAA));
    d.port_in->get_output_term_by_type(DB_OPORT_HIER_IN)->delete_fanout(d.port_out->get_input_term_by_type(DB_IPORT_HIER_OUT));
    // The port node inside now drives nothing, so the flattened fanout is empty, while the raw one
    // still holds the box pin.
    EXPECT_FALSE(q->has_fanout(1));
    EXPECT_TRUE(q->has_fanout(0));
    EXPECT_EQ(d.top.check_consistency(), "");
}

// A net through the second pin of a box: the port nodes' terms carry the pin index.
TEST(CdbHierarchy, LaterPinsCrossBoundaries)
{
    CDB_ATOM_NETLIST top{"pins"};
    CDB_ATOM_NODE *drv = top.create_atom(CDB_ATOM_TYPE::FF, "drv");
    CDB_ATOM_OTERM *q = drv->create_oterm(DB_OPORT_REG_OUT);
    CDB_ATOM_BLACKBOX *bb = top.create_blackbox(top.get_name_root()->get_or_create_child("bb"), "sub");
    CDB_ATOM_NETLIST *c = bb->create_child_netlist();
    // The ports at index 0 stay unconnected on purpose of the check: a lookup that ignored the
    // index would end at one of them and find nothing.
    c->create_port_node(true, 0, "i0");
    CDB_ATOM_NODE *in1 = c->create_port_node(true, 1, "i1");
    c->create_port_node(false, 0, "o0~output");
    CDB_ATOM_NODE *out1 = c->create_port_node(false, 1, "o1~output");
    CDB_ATOM_NODE *l = c->create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l");
    // The index has to be given for the port node's term too, since that term is stored under pin
    // 1 and not under 0.
    in1->get_output_term_by_type(DB_OPORT_HIER_IN, 1)->insert_fanout(l->create_iterm(DB_IPORT_DATAA));
    CDB_ATOM_OTERM *lo = l->create_oterm(DB_OPORT_COMB_OUT);
    lo->insert_fanout(out1->get_input_term_by_type(DB_IPORT_HIER_OUT, 1));
    q->insert_fanout(bb->create_iterm(DB_IPORT_BLACKBOX_IN, 1));
    CDB_ATOM_NODE *sink = top.create_atom(CDB_ATOM_TYPE::FF, "sink");
    bb->create_oterm(DB_OPORT_BLACKBOX_OUT, 1)->insert_fanout(sink->create_iterm(DB_IPORT_D));

    EXPECT_EQ(l->get_input_term_by_type(DB_IPORT_DATAA)->get_source(CDB_TRAVERSE_HIER), q);
    // Here the LUT l sits between the two pins, so the source is its output and not q. The fanout
    // walk from q likewise ends at l.
    EXPECT_EQ(sink->get_input_term_by_type(DB_IPORT_D)->get_source(CDB_TRAVERSE_HIER), lo);
    std::vector<CDB_ATOM_NODE *> from_q, from_l;
    for (auto *t : q->fanout(CDB_TRAVERSE_HIER))
        from_q.push_back(t->get_atom());
    for (auto *t : lo->fanout(CDB_TRAVERSE_HIER))
        from_l.push_back(t->get_atom());
    EXPECT_EQ(from_q, std::vector<CDB_ATOM_NODE *>{l});
    EXPECT_EQ(from_l, std::vector<CDB_ATOM_NODE *>{sink});
}

TEST(CdbHierarchy, TermsInPortOrderAndDeletion)
{
    CDB_ATOM_NETLIST nl("t");
    auto *lut = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "lut");
    auto *ff = nl.create_atom(CDB_ATOM_TYPE::FF, "ff");
    auto *q = ff->create_oterm(DB_OPORT_REG_OUT);
    // The terms are created in the order C, A, carry-in, yet iterms() lists them in port order
    // with the carry-in first.
    auto *c = lut->create_iterm(DB_IPORT_DATAC);
    auto *a = lut->create_iterm(DB_IPORT_DATAA);
    auto *cin = lut->create_iterm(DB_IPORT_CARRY_IN);
    EXPECT_EQ(lut->iterms(), (std::vector<CDB_ATOM_ITERM *>{cin, a, c}));
    EXPECT_EQ(lut->get_input_term_by_type(DB_IPORT_DATAC), c);
    EXPECT_EQ(lut->get_input_term_by_type(DB_IPORT_DATAB), nullptr);
    // This asks what the atom's type allows, not what exists: DATAH is legal although no such term
    // was created, just as DATAB is legal but looks up as null.
    EXPECT_TRUE(lut->type_has_input_port(DB_IPORT_DATAH));
    EXPECT_FALSE(lut->type_has_input_port(DB_IPORT_CLK));
    q->insert_fanout(a);
    q->insert_fanout(c);
    EXPECT_EQ(q->get_raw_fanouts(), (std::vector<CDB_ATOM_ITERM *>{a, c}));
    a->tie(CDB_TIE_VCC); // tying disconnects
    EXPECT_EQ(q->get_raw_fanouts(), (std::vector<CDB_ATOM_ITERM *>{c}));
    // A tied term counts as connected although no output term drives it.
    EXPECT_TRUE(a->is_connected() && a->is_vcc());
    a->set_invert();
    // Inversion applies to ties too, so an inverted VCC reads as logical ground.
    EXPECT_TRUE(a->is_logical_gnd());
    // The id is saved first because ff must not be touched once it is deleted.
    unsigned ff_id = ff->get_id();
    nl.delete_atom(ff);
    EXPECT_EQ(nl.get_atom_by_id(ff_id), nullptr);
    // Deleting the driver disconnects its sinks, so c is left with a null source and not a pointer
    // to a dead term.
    EXPECT_EQ(c->get_source(), nullptr);
    EXPECT_EQ(nl.check_consistency(), "");
    // Bits: only legal bits can be set.
    EXPECT_TRUE(lut->bit_is_legal(CDB_ATOM_BIT_55));
    EXPECT_TRUE(lut->set_bit(CDB_ATOM_BIT_55));
    EXPECT_TRUE(lut->test_bit(CDB_ATOM_BIT_55));
    // An illegal bit is refused by the return value and stays clear.
    EXPECT_FALSE(lut->set_bit(3));
    EXPECT_FALSE(lut->test_bit(3));
}

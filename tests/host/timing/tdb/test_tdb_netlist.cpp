// Timing netlist: id stores, fan-in order and kind filters, delays and unateness, editing with
// observers, cells, routing elements and hops, saved copy and dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdb/tdb_manager.h"
#include "tests/support/test_support.h"

namespace {

// Checks the timing netlist from its id stores up to its saved file; the fixture gives a case a
// fresh netlist with a slow and a fast corner loaded. The cases mostly create nodes and edges,
// write delays through the returned pointers, free some records and read ids, lists and delays
// back to see what changed and what stayed. Several rest on the rule that a new record takes the
// smallest free id, so the order of creates and deletes decides the expected numbers. The save
// case hands the netlist to the manager and reaches it through the manager from then on.
struct TdbNetlist : ::testing::Test
{
    std::unique_ptr<TDB_NETLIST> nl = std::make_unique<TDB_NETLIST>();
    TDB_CORNER *slow = nullptr, *fast = nullptr;
    void SetUp() override
    {
        // The first model loaded becomes the current corner, and loading the second leaves it so.
        // Reads without a corner therefore give the slow values until a case calls change_corner.
        slow = nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
        fast = nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(1));
    }
    // On a netlist without holes the ids follow the order of the calls, from 0 up, and the cases
    // count on that when they expect fixed ids.
    TDB_NODE *node(const std::string &name, uint32_t flags = 0)
    {
        return nl->create_node(name, flags, TDB_STA_TYPE_OUTPUT_TERM);
    }
    // Collects edge ids in list order, so that a comparison checks the order of the fan-ins as
    // well as which ones are there.
    std::vector<int> fanin_ids(const TDB_NODE *n, uint32_t kind)
    {
        std::vector<int> ids;
        // The kind is given to begin_fanin alone; the same end closes the walk whichever kind was
        // asked for.
        for (auto it = n->begin_fanin(kind); it != n->end_fanin(); ++it)
            ids.push_back((*it)->get_id());
        return ids;
    }
};

// The node count is one more than the highest id in use, holes included, while the live count
// leaves the holes out. The case frees ids in the middle and at the top to tell the two apart.
TEST_F(TdbNetlist, IdsAreDensePagedAndReuseTheSmallestHole)
{
    std::vector<TDB_NODE *> nodes;
    for (int i = 0; i < 600; ++i)
        nodes.push_back(node("n" + std::to_string(i)));
    EXPECT_EQ(nl->get_node_count(), 600);
    EXPECT_EQ(nodes[300]->get_id(), 300);
    // Pages hold 256 records, so pointer arithmetic from one node to the next fails at a page
    // border even though the ids go on without a gap.
    EXPECT_NE(nodes[255] + 1, nodes[256]) << "records of id 256 start a new page";

    // Freeing 5, 3 and the top leaves a count with holes; the top shrinks.
    nl->delete_node(nodes[5]);
    // Freed in the order 5, 3, yet 3 is handed out first below: the smallest hole wins, not the
    // latest one.
    nl->delete_node(nodes[3]);
    nl->delete_node(nodes[599]);
    EXPECT_EQ(nl->get_node_count(), 599);
    // A hole still has a record, marked by the illegal id, so get_node gives a pointer where
    // get_live_node gives null.
    EXPECT_EQ(nl->get_node(5)->get_id(), TDB_ILLEGAL_ID);
    EXPECT_EQ(nl->get_live_node(5), nullptr);
    // 599 ids up to the top, less the holes 3 and 5.
    EXPECT_EQ(nl->get_num_live_nodes(), 597);
    EXPECT_EQ(node("again")->get_id(), 3);
    EXPECT_EQ(node("again2")->get_id(), 5);
    // With both holes filled the next node goes on top, which brings the count back to 600.
    EXPECT_EQ(node("top")->get_id(), 599);
    // Freeing the top with holes below it shrinks past them.
    nl->delete_node(nl->get_node(597));
    // 597 is a hole by now but 598 still lives, so the count drops by one only.
    nl->delete_node(nl->get_node(599));
    EXPECT_EQ(nl->get_node_count(), 599);
    // With 598 gone the top falls over the hole at 597 as well: from 599 to 597 in one delete.
    nl->delete_node(nl->get_node(598));
    EXPECT_EQ(nl->get_node_count(), 597);
    // An id past the top gives null, not a record with the illegal id as a hole does.
    EXPECT_EQ(nl->get_node(700), nullptr);
}

// A node keeps its fan-ins in one list: clock edges first, then synchronous, then asynchronous or
// combinational, and within a kind the newest first. A query for one kind reads a stretch of that
// list.
TEST_F(TdbNetlist, FaninListsAreSortedByKindNewestFirst)
{
    TDB_NODE *r = node("r", TDB_NODE_FLAG_REGISTER);
    TDB_NODE *s[6];
    for (int i = 0; i < 6; ++i)
        s[i] = node("s" + std::to_string(i));
    // The kinds are created out of list order on purpose: edges 0 to 3 are a1, c1, d1 and d2, and
    // the list must read 1, 3, 2, 0.
    TDB_EDGE *a1 = nl->create_edge_internal(s[0], r, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    TDB_EDGE *c1 = nl->create_edge_internal(s[1], r, TDB_EDGE_FANIN_TYPE_CLOCK);
    TDB_EDGE *d1 = nl->create_edge_internal(s[2], r, TDB_EDGE_FANIN_TYPE_SYNCH);
    TDB_EDGE *d2 = nl->create_edge_internal(s[3], r, TDB_EDGE_FANIN_TYPE_SYNCH);
    EXPECT_EQ(fanin_ids(r, TDB_EDGE_FANIN_TYPE_ALL),
              (std::vector<int>{c1->get_id(), d2->get_id(), d1->get_id(), a1->get_id()}));
    EXPECT_EQ(fanin_ids(r, TDB_EDGE_FANIN_TYPE_SYNCH), (std::vector<int>{d2->get_id(), d1->get_id()}));
    EXPECT_EQ(fanin_ids(r, TDB_EDGE_FANIN_TYPE_CLOCK), (std::vector<int>{c1->get_id()}));
    EXPECT_EQ(r->deprecated_synch_edges_size(), 2u);
    EXPECT_EQ(r->fanin_edges_size(), 4u);
    EXPECT_FALSE(r->fanin_edges_empty()) << "own kind of a register is synchronous";
    EXPECT_EQ(r->synch_edges_find_edge_with_source(s[3]), d2);
    // s[1] does drive r, but through a clock edge, so the synchronous search has to miss it.
    EXPECT_EQ(r->synch_edges_find_edge_with_source(s[1]), nullptr);
    EXPECT_EQ(TDB_FANIN_EDGE_GROUP(nl.get(), r, TDB_EDGE_FANIN_TYPE_CLOCK).find_edge_with_source(s[1]), c1);
    // The same through the node's group, asked per kind.
    auto group = r->fanin_edges();
    // This group holds no netlist or kind of its own; both go in with each call, unlike the
    // TDB_FANIN_EDGE_GROUP above, which gets them once.
    EXPECT_EQ(*group.begin(nl.get(), TDB_EDGE_FANIN_TYPE_SYNCH), d2);
    EXPECT_EQ(group.size(nl.get(), TDB_EDGE_FANIN_TYPE_ALL), 4u);
    EXPECT_EQ(group.find_edge_with_source(nl.get(), s[0], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB), a1);
    EXPECT_TRUE(r->fanout_edges().empty(nl.get()));
    // Next-fanin links mirror the list order.
    EXPECT_EQ(c1->get_next_fanin_id(), d2->get_id());
    EXPECT_EQ(a1->get_next_fanin_id(), TDB_ILLEGAL_ID);

    // A register whose fan-ins are all clock edges has an empty synchronous group.
    TDB_NODE *r2 = node("r2", TDB_NODE_FLAG_REGISTER);
    nl->create_edge_internal(s[4], r2, TDB_EDGE_FANIN_TYPE_CLOCK);
    EXPECT_TRUE(TDB_FANIN_EDGE_GROUP(nl.get(), r2, TDB_EDGE_FANIN_TYPE_SYNCH).empty());
    // fanin_edges_empty asks about the register's own kind, so the clock edge in the list does not
    // count, while fanin_edges_size above counted the edges of r of every kind.
    EXPECT_TRUE(r2->fanin_edges_empty());

    // Fan-out newest first, and the flag bits.
    TDB_EDGE *o1 = nl->create_edge_internal(s[5], s[0], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    TDB_EDGE *o2 = nl->create_edge_internal(s[5], s[1], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    EXPECT_EQ(*s[5]->begin_fanout(), o2);
    EXPECT_EQ(o2->get_next_fanout_id(), o1->get_id());
    EXPECT_EQ(s[5]->fanout_edges_find_edge_with_destination(s[0]), o1);
    // The kind is kept in the flag word under a mask; bit 19 stands for a synchronous edge.
    EXPECT_EQ(d1->get_flags() & TDB_EDGE_FANIN_MASK, 1u << 19);
    EXPECT_TRUE(d1->get_flags() & TDB_EDGE_FLAG_CELL_ARC) << "a cell arc until bit 16 is cleared";
    EXPECT_EQ(r->get_flags(), 0x8000u);
}

// An edge has eight delay slots per corner: max in 0 to 3 and min in 4 to 7, each four going
// rise-rise, rise-fall, fall-rise, fall-fall. The four-delay calls use the slots that fit the
// unateness, in the order max rise, min rise, max fall, min fall.
TEST_F(TdbNetlist, DelaysPerCornerFollowUnateness)
{
    TDB_NODE *a = node("a"), *b = node("b");
    TDB_EDGE *e = nl->create_edge_internal(a, b, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    int32_t d[4];
    // A new edge has no delays, which reads as the illegal value and not as 0.
    e->get_4_delays(d[0], d[1], d[2], d[3], slow);
    for (int32_t v : d)
        EXPECT_EQ(v, TDB_ILLEGAL_DELAY);
    e->set_4_delays(100, 80, 120, 90, slow);
    e->set_4_delays(70, 50, 75, 60, fast);
    e->get_4_delays(d[0], d[1], d[2], d[3], slow);
    EXPECT_EQ((std::vector<int32_t>(d, d + 4)), (std::vector<int32_t>{100, 80, 120, 90}));
    // For both transitions the max is the larger of rise and fall, 100 and 120, and the min below
    // is the smaller, 50 and 60.
    EXPECT_EQ(e->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, slow), 120);
    EXPECT_EQ(e->get_delay(TDB_MIN, TDB_DELAY_EDGE_BOTH, fast), 50);
    EXPECT_EQ(e->get_delay(TDB_MAX, TDB_FALL, fast), 75);
    EXPECT_EQ(e->get_delay(TDB_MAX, TDB_RISE), 100) << "null corner is the current corner";
    int32_t all[8];
    e->get_all_delays(all, slow);
    // Positive unate: rise-to-rise and fall-to-fall slots.
    EXPECT_EQ(all[0], 100);
    EXPECT_EQ(all[3], 120);
    EXPECT_EQ(all[4], 80);
    EXPECT_EQ(all[7], 90);
    // A positive unate edge has no rise-to-fall path, so the crossed slot stays unset.
    EXPECT_EQ(all[1], TDB_ILLEGAL_DELAY);

    // Turning the edge inverting keeps the four delays, moved to the crossed slots.
    e->set_unateness(CDB_UNATENESS_NEGATIVE);
    EXPECT_EQ(e->get_unateness(), CDB_UNATENESS_NEGATIVE);
    EXPECT_EQ(e->get_flags() & TDB_EDGE_UNATENESS_MASK, 1u << 14);
    e->get_4_delays(d[0], d[1], d[2], d[3], slow);
    EXPECT_EQ((std::vector<int32_t>(d, d + 4)), (std::vector<int32_t>{100, 80, 120, 90}));
    e->get_all_delays(all, slow);
    // Rise and fall name the transition at the output: max rise 100 now comes from a falling
    // input, slot 2, and max fall 120 from a rising one, slot 1.
    EXPECT_EQ(all[2], 100);
    EXPECT_EQ(all[1], 120);

    // Adding to one delay, setting all eight.
    e->set_or_add_delay(TDB_MAX, TDB_RISE, 5, slow, true);
    EXPECT_EQ(e->get_delay(TDB_MAX, TDB_RISE, slow), 105);
    int32_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first call replaces what the fast corner had and the second adds to it, so the last slot
    // ends at 8 + 8 = 16.
    e->set_or_add_all_delays(eight, fast, false);
    e->set_or_add_all_delays(eight, fast, true);
    e->get_all_delays(all, fast);
    EXPECT_EQ(all[7], 16);
    // The value 3 is refused by an exception, so a bad unateness does not get into the flag bits.
    EXPECT_THROW(e->set_unateness(static_cast<CDB_UNATENESS_ENUM>(3)), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST_F(TdbNetlist, AReusedEdgeIdStartsWithoutDelays)
{
    // Delays are kept beside the edge records, by edge id: an edge made on a freed id (of this
    // page or the next) reads unset delays, while its neighbours keep theirs.
    std::vector<TDB_NODE *> n;
    // A chain of 300 edges needs 301 nodes; edge i runs from node i to node i + 1 and gets id i.
    for (int i = 0; i < 301; ++i)
        n.push_back(node("n" + std::to_string(i)));
    std::vector<TDB_EDGE *> e;
    for (int i = 0; i < 300; ++i) {
        e.push_back(nl->create_edge_internal(n[i], n[i + 1], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB));
        e.back()->set_4_delays(i, i, i, i, slow);
        // Fast delays start at edge 256, the second page, so that an edge with slow delays alone
        // can be told from one with both.
        if (i >= 256)
            e.back()->set_4_delays(2 * i, 2 * i, 2 * i, 2 * i, fast);
    }
    // One edge is freed on each page. The new edges below take 7 first and then 280, by the
    // smallest hole.
    nl->delete_edge(e[7]);
    nl->delete_edge(e[280]);
    TDB_EDGE *again = nl->create_edge_internal(n[7], n[8], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    TDB_EDGE *again2 = nl->create_edge_internal(n[280], n[281], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    // Asserted, because the reads below prove nothing unless the old ids really came back.
    ASSERT_EQ(again->get_id(), 7);
    ASSERT_EQ(again2->get_id(), 280);
    for (const TDB_CORNER *c : {slow, fast}) {
        EXPECT_EQ(again->get_delay(TDB_MAX, TDB_RISE, c), TDB_ILLEGAL_DELAY);
        EXPECT_EQ(again2->get_delay(TDB_MIN, TDB_FALL, c), TDB_ILLEGAL_DELAY);
    }
    EXPECT_EQ(e[6]->get_delay(TDB_MAX, TDB_RISE, slow), 6);
    EXPECT_EQ(e[8]->get_delay(TDB_MAX, TDB_RISE, slow), 8);
    // Edge 8 was given no fast delays, and the reuse of its neighbour's id must not give it some.
    EXPECT_EQ(e[8]->get_delay(TDB_MAX, TDB_RISE, fast), TDB_ILLEGAL_DELAY);
    // Twice its index, 2 * 281, and still there after edge 280 beside it was freed and made again.
    EXPECT_EQ(e[281]->get_delay(TDB_MIN, TDB_FALL, fast), 562);
    // A clone into another netlist carries the delays of every corner.
    TDB_NETLIST other;
    other.get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
    // A netlist has its own corner objects, so the copy is read with this one and not with the
    // fixture's fast corner.
    const TDB_CORNER *other_fast =
        other.get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(1));
    TDB_NODE *x = other.create_node("x", 0, TDB_STA_TYPE_OUTPUT_TERM), *y = other.create_node("y", 0, TDB_STA_TYPE_OUTPUT_TERM);
    TDB_EDGE *copy = e[290]->clone(&other, x, y);
    // Edge 290 was given 2 * 290 in the fast corner.
    EXPECT_EQ(copy->get_delay(TDB_MAX, TDB_FALL, other_fast), 580);
}

TEST_F(TdbNetlist, EdgesWithEqualDelaysShareASetButChangeAlone)
{
    // Equal sets of delays are kept once; a write to one edge leaves every other edge's delays as
    // they were, also when the set it left is reused for new delays.
    std::vector<TDB_NODE *> n;
    for (int i = 0; i < 601; ++i)
        n.push_back(node("n" + std::to_string(i)));
    std::vector<TDB_EDGE *> e;
    // All 600 edges start with the same slow delays, so each write below begins from a set that
    // many others use.
    for (int i = 0; i < 600; ++i) {
        e.push_back(nl->create_edge_internal(n[i], n[i + 1], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB));
        e.back()->set_4_delays(100, 80, 120, 90, slow);
    }
    e[1]->set_4_delays(7, 7, 7, 7, fast);
    // An add reads the shared values first: only edge 0 may go from 100 to 105.
    e[0]->set_or_add_delay(TDB_MAX, TDB_RISE, 5, slow, true);
    e[2]->set_4_delays(300, 200, 310, 210, slow);
    e[2]->set_4_delays(100, 80, 120, 90, slow); // its set of 300s is free again
    e[3]->set_4_delays(1, 2, 3, 4, slow);       // and may take its place
    // The four delays read the same afterwards, but they lie in other slots, so this edge can no
    // longer use the set of its neighbours.
    e[4]->set_unateness(CDB_UNATENESS_NEGATIVE);
    nl->delete_edge(e[5]);
    for (int i = 0; i < 600; ++i) {
        // Edge 5 was deleted, so its pointer must not be read.
        if (i == 5)
            continue;
        int32_t d[4];
        e[i]->get_4_delays(d[0], d[1], d[2], d[3], slow);
        const std::vector<int32_t> want = i == 0   ? std::vector<int32_t>{105, 80, 120, 90}
                                          : i == 3 ? std::vector<int32_t>{1, 2, 3, 4}
                                                   : std::vector<int32_t>{100, 80, 120, 90};
        EXPECT_EQ(std::vector<int32_t>(d, d + 4), want) << "edge " << i;
        // Edge 1 alone was written in the fast corner; the write must neither reach the others nor
        // disturb its own slow delays.
        EXPECT_EQ(e[i]->get_delay(TDB_MAX, TDB_RISE, fast), i == 1 ? 7 : TDB_ILLEGAL_DELAY) << "edge " << i;
    }
    int32_t all[8];
    e[4]->get_all_delays(all, slow);
    EXPECT_EQ(all[2], 100) << "the inverting edge's delays sit in the crossed slots";
    e[6]->get_all_delays(all, slow);
    EXPECT_EQ(all[0], 100);
    EXPECT_EQ(all[2], TDB_ILLEGAL_DELAY);
    // A set of only unset delays reads as no delays.
    int32_t none[8];
    std::fill_n(none, 8, TDB_ILLEGAL_DELAY);
    // Writing eight unset values takes edge 7 back to having no delays, and edge 8, which had the
    // same ones, keeps its 100.
    e[7]->set_or_add_all_delays(none, slow, false);
    EXPECT_EQ(e[7]->get_delay(TDB_MAX, TDB_RISE, slow), TDB_ILLEGAL_DELAY);
    EXPECT_EQ(e[8]->get_delay(TDB_MAX, TDB_RISE, slow), 100);
}

// Turns each callback into a line of text in call order, so one comparison checks which events
// came, how often and in what order.
struct RECORDING_OBSERVER : TDB_CALLBACK_INTERFACE
{
    std::vector<std::string> events;
    // Must be set before the observer is attached, as the deletion callback needs the netlist to
    // write the node names.
    TDB_NETLIST *nl = nullptr;
    void tdb_callback_edge_delete(TDB_EDGE *e) override
    {
        // The edge is still readable while the observer hears of its deletion.
        std::string s, d;
        e->get_src_node()->get_string_name(nl, s);
        e->get_dst_node()->get_string_name(nl, d);
        events.push_back("edge_delete " + std::to_string(e->get_id()) + " " + s + "->" + d);
    }
    void tdb_callback_edge_create(TDB_EDGE *e) override { events.push_back("edge_create " + std::to_string(e->get_id())); }
    // Reads the name inside the callback, so the node must still have it when the observer is
    // told.
    void tdb_callback_node_delete(TDB_NODE *n) override { events.push_back("node_delete " + n->get_name()); }
    // The edge already has its new source here; the old one comes as the second argument.
    void tdb_callback_edge_swap_src_node(TDB_EDGE *e, TDB_NODE *old) override
    {
        events.push_back("swap_src " + std::to_string(e->get_id()) + " from " + old->get_name());
    }
    void tdb_callback_corner_change(const TDB_CORNER *c) override { events.push_back("corner " + c->get_debug_string()); }
};

// One edge is moved, cloned and deleted while an observer listens. Ids and delays must survive the
// moves, and the events must come in the order of the edits.
TEST_F(TdbNetlist, EditingCallsTheObserverAndKeepsIdsAndDelays)
{
    TDB_NODE *a = node("a"), *b = node("b"), *c = node("c");
    TDB_EDGE *e = nl->create_edge_internal(a, b, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    e->set_4_delays(10, 9, 11, 8, slow);
    RECORDING_OBSERVER obs;
    obs.nl = nl.get();
    // Attached after the first edge was made and detached before it is deleted, so neither of
    // those two edits is in the expected list.
    nl->attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, &obs, true);

    int id = e->get_id();
    // The edge goes from a->b to c->b here and to c->a with swap_dst_node below. The record stays
    // the same one; only the lists of the nodes change.
    e->swap_src_node(c);
    EXPECT_EQ(e->get_id(), id);
    EXPECT_EQ(e->get_src_node(), c);
    EXPECT_EQ(e->get_delay(TDB_MAX, TDB_FALL, slow), 11);
    EXPECT_TRUE(a->fanout_edges_empty());
    e->swap_dst_node(a);
    EXPECT_EQ(*a->begin_fanin(), e);
    EXPECT_EQ(b->fanin_edges_size(), 0u);

    // The clone gets id 1 and the delays of the original, but runs between the nodes given here, b
    // and c.
    TDB_EDGE *copy = e->clone(nl.get(), b, c);
    EXPECT_EQ(copy->get_delay(TDB_MIN, TDB_RISE, slow), 9);
    EXPECT_EQ(copy->get_fanin_type(), TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);

    // The clone starts at b, so the delete is refused; it adds no event, and b goes once the clone
    // is deleted.
    EXPECT_FALSE(nl->delete_node(b)) << "a node with edges is not deleted without force";
    nl->delete_edge(copy);
    EXPECT_TRUE(nl->delete_node(b));
    nl->get_corner_manager().change_corner(fast);
    nl->attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, &obs, false);
    nl->delete_edge(e);

    std::vector<std::string> expected = {"swap_src " + std::to_string(id) + " from a", "edge_create 1",
                                         "edge_delete 1 b->c", "node_delete b", "corner " + fast->get_debug_string()};
    EXPECT_EQ(obs.events, expected);
}

TEST_F(TdbNetlist, CellsBuriedNodesAndRoutingElements)
{
    TDB_NETLIST_CELL *cell = nl->create_cell(nullptr, 42, "u1");
    EXPECT_EQ(cell->get_id(), 42) << "the cell id is the atom id";
    TDB_NODE *out = nl->create_node("u1~O", 0, TDB_STA_TYPE_OUTPUT_TERM, nullptr, 42);
    nl->add_node_to_cell(cell, out, 1);
    // Joins the cell of atom 42 without an add_node_to_cell call, which the lookups below confirm.
    TDB_NODE *q = nl->create_buried_node(TDB_BURIED_REGISTER, nullptr, 42, "u1", "q");
    EXPECT_TRUE(q->is_reg());
    EXPECT_TRUE(q->is_sta_type(TDB_STA_TYPE_BURIED));
    EXPECT_EQ(nl->get_cell_from_tdb_node(q), cell);
    EXPECT_EQ(nl->get_cell_from_atom_id(42), cell);
    EXPECT_EQ(cell->find_node(nl.get(), "u1", "q", true), q);
    EXPECT_EQ(cell->find_node(nl.get(), "u1", "q", false), nullptr);
    // Ends the link between node and cell only: q lives on and still knows its instance and port
    // names.
    EXPECT_TRUE(cell->remove_node_from_cell(nl.get(), q));
    EXPECT_EQ(nl->get_cell_from_tdb_node(q), nullptr);
    // The port name is the part after the "~" in the node name.
    EXPECT_EQ(out->get_port_name(), "O");
    std::string name;
    q->get_string_name(nl.get(), name);
    EXPECT_EQ(name, "u1~q");
    EXPECT_EQ(q->get_port_name(), "q");

    nl->register_node_with_re_gid(out, 7001);
    EXPECT_EQ(nl->get_re_gid_for_node(out), 7001);
    EXPECT_EQ(nl->get_node_for_re_gid(7001), out);
    EXPECT_EQ(nl->get_re_gid_for_node(q), DEV_ILLEGAL_GLOBAL_ID);
    // Registering a gid again moves it to the new node, and the old node loses it.
    nl->register_node_with_re_gid(q, 7001);
    EXPECT_EQ(nl->get_re_gid_for_node(out), DEV_ILLEGAL_GLOBAL_ID) << "a gid names one node";
    EXPECT_TRUE(nl->has_hipi_res());

    // Hops: a root, an inverting hop and a leaf; partial sums with swapped transitions.
    auto &hm = nl->get_re_hop_manager();
    TDB_RE_HOP_ID h0 = hm.add_re_hop(-1, 100, CDB_UNATENESS_POSITIVE);
    TDB_RE_HOP_ID h1 = hm.add_re_hop(h0, 101, CDB_UNATENESS_NEGATIVE);
    TDB_RE_HOP_ID h2 = hm.add_re_hop(h1, 102, CDB_UNATENESS_POSITIVE);
    EXPECT_EQ(hm.get_parent(h0), -1);
    EXPECT_EQ(hm.get_parent(h2), h1);
    EXPECT_EQ(hm.get_gid(h2), 102);
    EXPECT_EQ(hm.get_partial_sum_unateness(h0), CDB_UNATENESS_POSITIVE);
    // The unateness along the path is the product of its hops: positive, negative, positive gives
    // negative at h2.
    EXPECT_EQ(hm.get_partial_sum_unateness(h2), CDB_UNATENESS_NEGATIVE);
    auto &hd = nl->get_re_hop_delays(slow);
    // Hop delays put max rise and max fall first, unlike set_4_delays, which puts min rise second.
    hd.set_re_hop_delays(hm, h0, {1e-10f, 2e-10f, 0.5e-10f, 1e-10f});
    hd.set_re_hop_delays(hm, h1, {1e-11f, 3e-11f, 1e-11f, 2e-11f});
    EXPECT_EQ(hd.get_re_hop(hm, h1).get_unateness(), CDB_UNATENESS_NEGATIVE);
    auto s1 = hd.get_partial_sum(hm, h1);
    EXPECT_FLOAT_EQ(s1[0], 2e-10f + 1e-11f) << "max rise after an inverting hop comes from the fall";
    // The fall sum takes the rise of h0, 1e-10, and adds the fall of h1, 3e-11. The second pair
    // swaps in the same way, so the next line starts from entry 3 of h0.
    EXPECT_FLOAT_EQ(s1[1], 1e-10f + 3e-11f);
    EXPECT_FLOAT_EQ(s1[2], 1e-10f + 1e-11f);
    auto s2 = hd.get_partial_sum(hm, h2);
    EXPECT_LT(s2[0], -1e38f) << "a hop without delay leaves the sum undefined";
    EXPECT_LT(nl->get_re_hop_delays(fast).get_re_hop(hm, h0).m_delays[0], -1e38f);
    // Hops with equal delays share them: giving one of them new delays leaves the other as it was;
    // -0 and 0 stay apart, and a persisted round trip keeps every hop's own delays. (Asking for the
    // fast corner may have moved the slow corner's delays: take them again.)
    auto &pd = nl->get_re_hop_delays(slow);
    // Gives h2 exactly what h1 has, so that the write to h1 on the next line would show in h2 if
    // it changed shared values in place.
    pd.set_re_hop_delays(hm, h2, {1e-11f, 3e-11f, 1e-11f, 2e-11f});
    pd.set_re_hop_delays(hm, h1, {-0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(pd.get_re_hop(hm, h2).m_delays, (std::array<float, 4>{1e-11f, 3e-11f, 1e-11f, 2e-11f}));
    // Checked by the sign bit, because -0.0f == 0.0f holds and a comparison would not see the two
    // mixed up.
    EXPECT_TRUE(std::signbit(pd.get_re_hop(hm, h1).m_delays[0]));
    EXPECT_FALSE(std::signbit(pd.get_re_hop(hm, h1).m_delays[1]));
    TDB_RE_HOP_DELAYS copy;
    copy.restore(pd.records(hm));
    // Four floats are 16 bytes; comparing bytes also keeps -0 apart from 0.
    for (TDB_RE_HOP_ID h : {h0, h1, h2})
        EXPECT_EQ(std::memcmp(copy.get_re_hop(hm, h).m_delays.data(), pd.get_re_hop(hm, h).m_delays.data(), 16), 0);
    pd.set_re_hop_delays(hm, h1, {1e-11f, 3e-11f, 1e-11f, 2e-11f});

    TDB_NODE *src = node("src");
    TDB_EDGE *ic = nl->create_edge_internal(src, out, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB, h2);
    // A new edge counts as a cell arc, so this is cleared before the edge is asked for its hop.
    ic->set_cell_arc(false);
    EXPECT_EQ(nl->get_re_hop_for_ic_edge(ic), h2);
    nl->override_re_hop_for_ic_edge(ic, -1);
    EXPECT_EQ(nl->get_re_hop_for_ic_edge(ic), -1);
    // -1 means no hop and is accepted, while 99 names a hop that was not added and throws.
    EXPECT_THROW(nl->override_re_hop_for_ic_edge(ic, 99), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST_F(TdbNetlist, NamesAndMicroDelaysOfAFreedNodeDoNotPassToTheNextOne)
{
    // Names, instance names and micro delays live beside the node records; a freed node gives
    // them back and the node that takes its id starts without them.
    TDB_NETLIST_CELL *cell = nl->create_cell(nullptr, 7, "u7");
    TDB_NODE *keep = node("keep");
    // A reference into the netlist's name store, kept to see further down whether that store moves
    // its strings as it grows.
    const std::string &kept_name = keep->get_name();
    TDB_NODE *q = nl->create_buried_node(TDB_BURIED_REGISTER, nullptr, 7, "u7", "q");
    q->set_micro_delay(TDB_MICRO_TSU, 12, slow);
    // Negative micro delays are proper values and differ from the illegal one.
    q->set_micro_delay(TDB_MICRO_TH, -3, fast);
    EXPECT_EQ(q->get_micro_delay(TDB_MICRO_TSU, slow), 12);
    EXPECT_EQ(q->get_micro_delay(TDB_MICRO_TH, fast), -3);
    // Micro delays are kept by kind and corner, so setting one pair leaves the others unset.
    EXPECT_EQ(q->get_micro_delay(TDB_MICRO_TH, slow), TDB_ILLEGAL_DELAY);
    EXPECT_EQ(keep->get_micro_delay(TDB_MICRO_TSU, slow), TDB_ILLEGAL_DELAY);
    const TDB_NODE_ID_TYPE qid = q->get_id();
    ASSERT_TRUE(cell->remove_node_from_cell(nl.get(), q));
    nl->delete_node(q);

    TDB_NODE *r = node("", TDB_NODE_FLAG_REGISTER);
    // If r had another id, the checks below would pass without showing anything about what q left
    // behind.
    ASSERT_EQ(r->get_id(), qid);
    EXPECT_EQ(r->get_name(), "");
    EXPECT_EQ(r->get_iname(), "");
    EXPECT_EQ(r->get_micro_delay(TDB_MICRO_TSU, slow), TDB_ILLEGAL_DELAY);
    EXPECT_EQ(r->get_micro_delay(TDB_MICRO_TH, fast), TDB_ILLEGAL_DELAY);
    std::string name;
    r->get_string_name(nl.get(), name);
    EXPECT_EQ(name, "tdb_node:" + std::to_string(qid));
    // Many more nodes: a name read earlier stays where it was.
    for (int i = 0; i < 2000; ++i)
        node("m" + std::to_string(i))->set_micro_delay(TDB_MICRO_TCO, i, slow);
    // Compares addresses, not text: after 2000 more nodes the name must still be the same object,
    // or references held by callers would dangle.
    EXPECT_EQ(&kept_name, &keep->get_name());
    EXPECT_EQ(kept_name, "keep");
    // m0 takes the id after r, so id qid + 1000 is m999, which was given 999.
    EXPECT_EQ(nl->get_node(qid + 1000)->get_micro_delay(TDB_MICRO_TCO, slow), 999);
}

// Children are kept in the order they were added, unlike edges, which go newest first. Trimming
// the arrays must not stop later hops from joining at the end.
TEST_F(TdbNetlist, HopsAddedAfterTheArraysWereTrimmedJoinTheirParentsLast)
{
    auto &hm = nl->get_re_hop_manager();
    const TDB_RE_HOP_ID root = hm.add_re_hop(-1, 1, CDB_UNATENESS_POSITIVE);
    const TDB_RE_HOP_ID a = hm.add_re_hop(root, 2, CDB_UNATENESS_POSITIVE);
    const TDB_RE_HOP_ID b = hm.add_re_hop(root, 3, CDB_UNATENESS_NEGATIVE);
    const TDB_RE_HOP_ID b1 = hm.add_re_hop(b, 4, CDB_UNATENESS_POSITIVE);
    nl->get_re_hop_delays(slow).set_re_hop_delays(hm, b, {1e-10f, 2e-10f, 3e-10f, 4e-10f});
    // Comes between the two rounds of adds, so c and b2 are added to arrays without spare room,
    // beside siblings from before the trim.
    nl->shrink_to_fit();
    const TDB_RE_HOP_ID c = hm.add_re_hop(root, 5, CDB_UNATENESS_POSITIVE);
    const TDB_RE_HOP_ID b2 = hm.add_re_hop(b, 6, CDB_UNATENESS_POSITIVE);
    std::vector<TDB_RE_HOP_ID> kids;
    for (TDB_RE_HOP_ID h = hm.get_first_child(root); h != -1; h = hm.get_next_sibling(h))
        kids.push_back(h);
    EXPECT_EQ(kids, (std::vector<TDB_RE_HOP_ID>{a, b, c}));
    EXPECT_EQ(hm.get_first_child(b), b1);
    EXPECT_EQ(hm.get_next_sibling(b1), b2);
    // b2 itself is positive; the inversion comes from its parent b.
    EXPECT_EQ(hm.get_partial_sum_unateness(b2), CDB_UNATENESS_NEGATIVE);
    // A hop's delays carry the manager's unateness.
    const TDB_RE_HOP hb = nl->get_re_hop_delays(slow).get_re_hop(hm, b);
    // The delays were set without saying anything about inversion, so this can come only from the
    // hop manager. They were also set before the trim and must have outlived it.
    EXPECT_TRUE(hb.is_inverting());
    EXPECT_FLOAT_EQ(hb.m_delays[3], 4e-10f);
}

// Fills a netlist with something of each kind, saves it, changes it and reads it back, then goes
// through the cases where a save or a read must be refused.
TEST_F(TdbNetlist, SavedCopyRestoresEveryRecordBitExactly)
{
    auto *mgr = TDB_MANAGER::get();
    mgr->set_save_path((vexel_test::scratch_dir() / "saved.tdb").string());
    std::vector<TDB_NODE *> n;
    for (int i = 0; i < 300; ++i)
        n.push_back(node("n" + std::to_string(i), i % 7 == 0 ? TDB_NODE_FLAG_REGISTER : 0));
    for (int i = 1; i < 300; ++i) {
        // Kind 1 is the synchronous one and goes to the registers, which are the nodes whose index
        // divides by 7.
        TDB_EDGE *e = nl->create_edge_internal(n[i - 1], n[i], i % 7 == 0 ? 1 : 2);
        e->set_4_delays(i, i - 1, i + 1, i - 2, slow);
        if (i % 3 == 0)
            e->set_4_delays(i / 2, i / 3, i / 2, i / 3, fast);
        if (i % 5 == 0)
            e->set_unateness(CDB_UNATENESS_NEGATIVE);
        e->set_wc_slack(1000 - i);
    }
    n[10]->set_micro_delay(TDB_MICRO_TSU, 33, slow);
    // Forced, since the node has edges on both sides; they go too and leave holes at edge ids 49
    // and 50, which the saved copy has to keep.
    nl->delete_node(n[50], true);
    nl->register_node_with_re_gid(n[60], 555);
    auto &hm = nl->get_re_hop_manager();
    TDB_RE_HOP_ID h = hm.add_re_hop(-1, 555, CDB_UNATENESS_POSITIVE);
    nl->get_re_hop_delays(slow).set_re_hop_delays(hm, h, {1e-10f, 1e-10f, 1e-10f, 1e-10f});
    nl->get_corner_manager().change_corner(fast);
    // Long names make the save a few pieces long: the file is written while it is built.
    node(std::string(5u << 20, 'a'));
    node(std::string(3u << 20, 'b'));
    const std::string before = TDB_MANAGER::serialize(*nl);
    const std::string dump_before = nl->dump_to_string();

    // From here nl is null; the netlist belongs to the manager.
    mgr->set_tdb_netlist(std::move(nl));
    ASSERT_TRUE(mgr->write_tdb_netlist_to_disk());
    EXPECT_TRUE(vexel_test::read_file(mgr->get_save_path()) == before) << "the file is the serialised form";
    // Modify: delays, structure, corner.
    TDB_NETLIST *cur = mgr->get_tdb_netlist();
    // The null corner means the current one, which is fast since change_corner above.
    cur->get_live_edge(3)->set_4_delays(1, 1, 1, 1, nullptr);
    cur->delete_edge(cur->get_live_edge(100));
    cur->create_node("extra", 0, 0);
    cur->get_corner_manager().change_corner(cur->get_corner_manager().get_corner_by_index(0));
    // Asserted, because the comparison after the read would prove nothing if the edits had left
    // the serialised form as it was.
    ASSERT_NE(TDB_MANAGER::serialize(*cur), before);

    ASSERT_TRUE(mgr->read_tdb_netlist_from_disk());
    // The manager is asked again for its netlist, and cur is not used past the read.
    EXPECT_EQ(TDB_MANAGER::serialize(*mgr->get_tdb_netlist()), before);
    EXPECT_EQ(mgr->get_tdb_netlist()->dump_to_string(), dump_before);
    EXPECT_EQ(mgr->get_tdb_netlist()->get_node_for_re_gid(555)->get_name(), "n60");

    // A compiler that goes on to another design cannot read this one's copy back: its atom and
    // term pointers belong to the design that ended.
    { CMP_FACADE ended; }
    EXPECT_FALSE(mgr->has_saved_netlist());
    EXPECT_FALSE(mgr->read_tdb_netlist_from_disk());
    // Rebuilt from the string, then saved once more, so that there is a valid file to copy for the
    // next check.
    mgr->set_tdb_netlist(TDB_MANAGER::deserialize(before));
    ASSERT_TRUE(mgr->write_tdb_netlist_to_disk());

    // A file this process did not write there (an earlier run's) is refused: its atom and term
    // pointers are unknown.
    const std::filesystem::path copied = std::filesystem::path(mgr->get_save_path()).parent_path() / "copied.tdb";
    std::filesystem::copy_file(mgr->get_save_path(), copied, std::filesystem::copy_options::overwrite_existing);
    mgr->set_save_path(copied.string());
    EXPECT_FALSE(mgr->has_saved_netlist());
    EXPECT_FALSE(mgr->read_tdb_netlist_from_disk());
    // A refused read also drops the netlist the manager held, here the one set just before the
    // save.
    EXPECT_EQ(mgr->get_tdb_netlist(), nullptr);

    // A save that cannot be written says so and leaves no file.
    mgr->set_tdb_netlist(TDB_MANAGER::deserialize(before));
    mgr->set_save_path((vexel_test::scratch_dir() / "no such folder" / "x.tdb").string());
    EXPECT_FALSE(mgr->write_tdb_netlist_to_disk());
    // The save does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(mgr->get_save_path()).parent_path()));

    // Nothing saved: false and no netlist; a damaged file is refused the same way.
    mgr->set_save_path((vexel_test::scratch_dir() / "none.tdb").string());
    EXPECT_FALSE(mgr->read_tdb_netlist_from_disk());
    EXPECT_EQ(mgr->get_tdb_netlist(), nullptr);
    // Half of the serialised form gives null, not a partly filled netlist.
    EXPECT_EQ(TDB_MANAGER::deserialize(before.substr(0, before.size() / 2)), nullptr);
}

TEST_F(TdbNetlist, DumpToFileListsNodesEdgesAndDelays)
{
    TDB_NODE *a = node("a"), *b = node("b", TDB_NODE_FLAG_REGISTER);
    nl->create_edge_internal(a, b, TDB_EDGE_FANIN_TYPE_SYNCH)->set_4_delays(5, 4, 6, 3, slow);
    auto path = vexel_test::scratch_dir() / "dump.txt";
    ASSERT_TRUE(nl->dump_to_file(path.string()));
    std::string text = vexel_test::read_file(path);
    // Nodes are listed by id; 0x8000 is the register flag.
    EXPECT_NE(text.find("node 1 \"b\" flags=0x8000"), std::string::npos) << text;
    // 0x90000 is bit 19 for the synchronous kind plus bit 16 for a cell arc.
    EXPECT_NE(text.find("edge 0 0 -> 1 flags=0x90000 fanin=1"), std::string::npos) << text;
    // The delays come in the order of set_4_delays, behind the name of their corner.
    EXPECT_NE(text.find("[6_slow_900mv_100c 5 4 6 3]"), std::string::npos) << text;
    EXPECT_FALSE(nl->dump_to_file((vexel_test::scratch_dir() / "no/such/dir/x").string()));

    // Selected nodes from the INI value, with their edges; unknown names are said so.
    auto sel = vexel_test::scratch_dir() / "sel.txt";
    cfg_set_value("tdb_dump_select_nodes", "b,nosuch");
    ASSERT_TRUE(nl->dump_select_nodes_from_ini(sel.string(), slow));
    std::string s = vexel_test::read_file(sel);
    // Here the edge names its nodes and the delays go without a corner name, as the corner was
    // chosen by the caller.
    EXPECT_NE(s.find("node 1 \"b\"\n  in  edge 0 a -> b fanin=1 [5 4 6 3]"), std::string::npos) << s;
    EXPECT_NE(s.find("node \"nosuch\" not found"), std::string::npos) << s;
    // Two nodes and one edge still cost whole pages, and those are counted in full.
    EXPECT_GE(nl->get_memory_usage(), 256 * (sizeof(TDB_NODE) + sizeof(TDB_EDGE))) << "one page of each";
}

TEST(TdbTimingModels, DefaultsSlowColdAndOrder)
{
    auto slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    auto fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    auto all = TDB_TIMING_MODEL::get_list_of_all_timing_models();
    // The slow model at the fast model's temperature is a model of its own and must be in the
    // list.
    auto slow_cold = slow;
    slow_cold.set_temperature(fast.get_temperature());
    EXPECT_NE(std::find(all.begin(), all.end(), slow_cold), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), fast), all.end());
    EXPECT_TRUE(slow < fast);
    EXPECT_EQ(slow.get_debug_string(), "6_slow_900mv_100c");
    int vid = TDB_TIMING_MODEL::get_vid_voltage(slow.get_speed_grade());
    EXPECT_TRUE(TDB_TIMING_MODEL::is_vid_voltage(vid));
    auto v = slow;
    v.set_voltage(vid);
    // The voltage takes part in the comparison, so a model that differs in nothing else is not
    // equal.
    EXPECT_NE(v, slow);

    TDB_NETLIST nl;
    EXPECT_EQ(nl.get_corner_manager().get_current_corner(), nullptr);
    TDB_CORNER *c = nl.get_corner_manager().load_timing_model(fast);
    // Loading a model twice gives the same corner back, so pointers stay good and the list below
    // has one entry.
    EXPECT_EQ(nl.get_corner_manager().load_timing_model(fast), c);
    EXPECT_EQ(nl.get_corner_manager().get_current_internal_corner(), c);
    EXPECT_FALSE(nl.get_corner_manager().change_corner(slow)) << "a model that is not loaded";
    EXPECT_EQ(nl.get_corner_manager().get_loaded_timing_models(), std::vector<TDB_TIMING_MODEL>{fast});
}

} // namespace

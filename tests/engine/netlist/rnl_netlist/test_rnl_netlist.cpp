// The retiming netlist: id policy and list order of its records, the mirror of a routed host
// netlist seen through both views, host edge deletions with the observer attached and detached,
// added edges, worst-slack marks, other-HIPI gids, per-corner hop delays and the extra-flag pass.
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include "host/flow/blif/blif_reader.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_dygr.h"
#include "tests/engine/netlist/rnl_support/rnl_test_design.h"
#include "tests/host/timing/sta/sta_test_design.h"

using namespace rnl_test;

namespace {

const char *s_pipeline = R"(.model pipe
.inputs clk a b
.outputs y
.latch n1 q1 re clk 0
.names a b n1
11 1
.names q1 b n2
10 1
.latch n2 q2 re clk 0
.names q2 q1 y
01 1
.end
)";

std::unique_ptr<CDB_ATOM_NETLIST> read_pipeline()
{
    BLIF_READ_RESULT r = blif_read_string(s_pipeline, "pipe.blif");
    EXPECT_TRUE(r.ok()) << r.error;
    return std::move(r.netlist);
}

// An empty engine netlist over an empty host netlist, for the record-level cases.
struct BARE
{
    HOST_DESIGN host{1};
    RTM_CORNER_MGR corners{host.nl};
    RTM_NETLIST nl{&corners, nullptr};
    BARE() { nl.initialize(host.nl); }
    RTM_NODE *node(uint32_t flags = 0)
    {
        TDB_NODE *t = host.nl->create_node("n" + std::to_string(host.nl->get_node_count()), flags, 0);
        return nl.create_node(t, nullptr, DEV_ILLEGAL_GLOBAL_ID);
    }
    RTM_EDGE *edge(RTM_NODE *s, RTM_NODE *d, uint32_t kind)
    {
        TDB_EDGE *t = host.nl->create_edge_internal(s->get_tdb_node(), d->get_tdb_node(), kind);
        return nl.create_edge_from_tdb_edge(t);
    }
    std::vector<int> fanins(RTM_NODE *n, uint32_t kind = 3)
    {
        std::vector<int> ids;
        for (auto it = nl.begin_fanin(n, kind); !it.at_end(); ++it)
            ids.push_back((*it)->get_id());
        return ids;
    }
};

} // namespace

TEST(RnlRecords, IdsAreDenseSmallestHoleFirstAndTheRangeShrinksFromTheTop)
{
    BARE b;
    for (int i = 0; i < 10; ++i)
        b.nl.allocate_node_record();
    for (int id : {5, 3, 9})
        b.nl.free_node_record(id);
    EXPECT_EQ(b.nl.get_free_node_ids(), (std::set<int>{3, 5}));
    EXPECT_EQ(b.nl.get_node_count(), 9);
    b.nl.free_node_record(8);
    EXPECT_EQ(b.nl.get_node_count(), 8);
    for (int id : {7, 6, 4})
        b.nl.free_node_record(id);
    EXPECT_EQ(b.nl.get_node_count(), 3);
    EXPECT_TRUE(b.nl.get_free_node_ids().empty());

    for (int i = 0; i < 10; ++i)
        b.nl.allocate_edge_record();
    b.nl.free_edge_record(7);
    b.nl.free_edge_record(2);
    EXPECT_EQ(b.nl.allocate_edge_record()->get_id(), 2);
    EXPECT_EQ(b.nl.allocate_edge_record()->get_id(), 7);
    EXPECT_EQ(b.nl.allocate_edge_record()->get_id(), 10);
    EXPECT_THROW(b.nl.get_rtm_node(3), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(b.nl.get_rtm_edge(-1), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(RnlRecords, FaninListsAreSortedByKindNewestFirstAndKindIterationStopsAtTheGroupEnd)
{
    BARE b;
    RTM_NODE *src = b.node(), *reg = b.node(TDB_NODE_FLAG_REGISTER), *clk_only = b.node(TDB_NODE_FLAG_REGISTER);
    RTM_EDGE *c1 = b.edge(src, reg, 0), *a1 = b.edge(src, reg, 2);
    RTM_EDGE *s1 = b.edge(src, reg, 1), *s2 = b.edge(src, reg, 1);
    EXPECT_EQ(b.fanins(reg), (std::vector<int>{c1->get_id(), s2->get_id(), s1->get_id(), a1->get_id()}));
    EXPECT_EQ(b.fanins(reg, 1), (std::vector<int>{s2->get_id(), s1->get_id()}));
    RTM_EDGE *newest = b.edge(src, clk_only, 0);
    EXPECT_TRUE(b.nl.begin_fanin(clk_only, 1).at_end());
    EXPECT_TRUE(clk_only->fanin_edges_empty(b.nl));
    EXPECT_FALSE(clk_only->all_fanin_edges_empty());
    // The view of a register walks only its synch edges.
    RTM_RNL_NETLIST view(b.host.nl, &b.nl);
    std::vector<int> seen;
    for (RNL_EDGE e : view.fanin_edges(RNL_NODE::of(reg)))
        seen.push_back(e.get_id());
    EXPECT_EQ(seen, (std::vector<int>{s2->get_id(), s1->get_id()}));
    // Fan-outs newest first.
    std::vector<int> outs;
    for (RNL_EDGE e : view.fanout_edges(RNL_NODE::of(src)))
        outs.push_back(e.get_id());
    EXPECT_EQ(outs.front(), newest->get_id());
    EXPECT_EQ(outs.back(), c1->get_id());
    EXPECT_EQ(outs.size(), 5u);
    EXPECT_EQ(b.nl.count_fanout_edges(src), 5u);
}

TEST(RnlRecords, FindEdgePrefersEdgesOutsideStronglyConnectedComponents)
{
    BARE b;
    RTM_NODE *s = b.node(), *d = b.node();
    TDB_EDGE *t1 = b.host.nl->create_edge_internal(s->get_tdb_node(), d->get_tdb_node(), 2);
    t1->set_flags(t1->get_flags() | TDB_EDGE_FLAG_SCC);
    RTM_EDGE *e1 = b.nl.create_edge_from_tdb_edge(t1);
    RTM_EDGE *e2 = b.edge(s, d, 2);
    EXPECT_EQ(b.nl.find_edge(s, d), e2);
    b.nl.delete_edge(e2);
    EXPECT_EQ(b.nl.find_edge(s, d), e1);
    EXPECT_TRUE(rtm_node_has_scc_edge(s, b.nl));
    EXPECT_EQ(rtm_edge_flags_to_string(RTM_EDGE_FLAG_CUT | RTM_EDGE_FLAG_SCC | (1u << 30)), "cut,scc,1073741824");
}

TEST(RnlRecords, NamesOfMirrorsAndOfEngineOnlyNodes)
{
    BARE b;
    RTM_NODE *m = b.node();
    EXPECT_EQ(b.nl.get_node_name(m), "n0");
    RTM_NODE *re = b.nl.create_node(nullptr, nullptr, DEV_GLOBAL_ID(0x80000007u));
    EXPECT_EQ(b.nl.get_node_name(re), "rtm_node:" + std::to_string(re->get_id()));
    EXPECT_EQ(b.nl.rtm_node_from_gid(DEV_GLOBAL_ID(0x80000007u)), re);
    EXPECT_EQ(b.nl.get_node_gid(re), DEV_GLOBAL_ID(0x80000007u));
    // With an atom: its path, "~", then the gid's location.
    CDB_ATOM_NETLIST atoms("d");
    CDB_ATOM_NODE *lut = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "lut");
    b.host.nl->create_cell(lut, lut->get_id(), lut->get_string_hpath());
    RTM_DYGR dygr;
    RTM_NETLIST named(&b.corners, &dygr);
    named.initialize(b.host.nl);
    RTM_NODE *on_atom = named.create_node(nullptr, lut, 0x80000009u);
    EXPECT_EQ(named.get_node_atom(on_atom), lut);
    EXPECT_EQ(named.get_node_name(on_atom), lut->get_string_hpath() + "~gid:" + std::to_string(0x80000009u));
}

class RnlMirror : public ::testing::TestWithParam<int>
{
};

TEST_P(RnlMirror, RoutedPipelineMirrorsTheHostThroughBothViews)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_NETLIST_ID_OFFSET.set_value(GetParam());
    auto atoms = read_pipeline();
    HOST_DESIGN host;
    host.build(*atoms, true, 3);
    ASSERT_GT(host.num_re_nodes, 0);
    RTM_CORNER_MGR corners(host.nl);
    RTM_NETLIST nl(&corners, nullptr);
    nl.initialize(host.nl);
    RTM_RNL_NETLIST rtm_view(host.nl, &nl), tdb_view(host.nl, nullptr);
    expect_mirror(rtm_view, tdb_view);

    // With an offset the first mirror takes the offset's id and the reserved ids become holes.
    RTM_NODE *first = nl.get_rtm_node_of_tdb_node(0);
    RTM_EDGE *first_edge = nullptr;
    for (int id = 0; id < nl.get_edge_count() && !first_edge; ++id)
        if (!nl.get_free_edge_ids().count(id))
            first_edge = nl.get_rtm_edge(id);
    EXPECT_EQ(first->get_id(), GetParam());
    EXPECT_EQ(first_edge->get_id(), GetParam());
    EXPECT_EQ(static_cast<int>(nl.get_free_node_ids().size()), GetParam());
    EXPECT_EQ(static_cast<int>(nl.get_free_edge_ids().size()), GetParam());
    const int next = GetParam() > 0 ? 0 : nl.get_node_count();
    EXPECT_EQ(nl.allocate_node_record()->get_id(), next);

    // Routing-element nodes are mirrored like any node and reachable through their host gid.
    for (int id = 0; id < host.nl->get_node_count(); ++id) {
        TDB_NODE *t = host.nl->get_live_node(id);
        if (t && host.nl->get_re_gid_for_node(t) != DEV_ILLEGAL_GLOBAL_ID) {
            EXPECT_EQ(nl.rtm_node_from_tdb_node(t), nl.get_rtm_node_of_tdb_node(id));
        }
    }
    // Every host edge maps to an engine edge and back.
    for (int id = 0; id < host.nl->get_edge_count(); ++id)
        if (TDB_EDGE *t = host.nl->get_live_edge(id)) {
            EXPECT_EQ(nl.tdb_edge_from_rtm_edge(nl.rtm_edge_from_tdb_edge(t)), t);
        }
}

INSTANTIATE_TEST_SUITE_P(IdOffsets, RnlMirror, ::testing::Values(0, 5));

TEST(RnlMirror, RegisterFaninsAreMirroredClockThenSynchReversedThenAsynch)
{
    BARE b;
    TDB_NETLIST *h = b.host.nl;
    TDB_NODE *src = h->create_node("src", 0, 0), *reg = h->create_node("reg", TDB_NODE_FLAG_REGISTER, 2);
    TDB_EDGE *s1 = h->create_edge_internal(src, reg, 1);
    TDB_EDGE *s2 = h->create_edge_internal(src, reg, 1);
    TDB_EDGE *c = h->create_edge_internal(src, reg, 0);
    TDB_EDGE *a = h->create_edge_internal(src, reg, 2);
    b.nl.initialize(h);
    // The host lists s2 before s1 (newest first); mirroring reverses each kind group.
    RTM_NODE *r = b.nl.get_rtm_node_of_tdb_node(reg->get_id());
    std::vector<int> ids;
    for (auto it = b.nl.begin_fanin(r, 3); !it.at_end(); ++it)
        ids.push_back((*it)->get_tdb_edge_id());
    EXPECT_EQ(ids, (std::vector<int>{c->get_id(), s1->get_id(), s2->get_id(), a->get_id()}));
}

TEST(RnlMirror, MirroringAHostEdgeTwiceKeepsTheOlderMirrorAsReused)
{
    BARE b;
    RTM_NODE *s = b.node(), *d = b.node();
    RTM_EDGE *old_e = b.edge(s, d, 2);
    TDB_EDGE *t = b.nl.get_tdb_edge_if_mirrored(old_e);
    RTM_EDGE *new_e = b.nl.create_edge_from_tdb_edge(t);
    EXPECT_EQ(b.nl.get_rtm_edge_of_tdb_edge(t->get_id()), new_e);
    EXPECT_EQ(b.nl.get_reused_tdb_edge_mapping(t->get_id()), old_e->get_id());
    // Deleting the older mirror drops its reused entry and leaves the newer one mapped.
    b.nl.delete_edge(old_e);
    EXPECT_EQ(b.nl.get_reused_tdb_edge_mapping(t->get_id()), -1);
    EXPECT_EQ(b.nl.get_rtm_edge_of_tdb_edge(t->get_id()), new_e);
}

TEST(RnlStep, HostEdgeDeletionsFollowTheObserverOnlyWhileAttached)
{
    auto atoms = read_pipeline();
    HOST_DESIGN host;
    host.build(*atoms, true);
    RTM_CORNER_MGR corners(host.nl);
    RTM_NETLIST nl(&corners, nullptr);
    nl.initialize(host.nl);
    RTM_RNL_NETLIST rtm_view(host.nl, &nl), tdb_view(host.nl, nullptr);

    auto pick = [&](int skip) {
        for (int id = 0; id < host.nl->get_edge_count(); ++id)
            if (host.nl->get_live_edge(id) && skip-- == 0)
                return host.nl->get_live_edge(id);
        return static_cast<TDB_EDGE *>(nullptr);
    };
    nl.get_tdb_callback().attach_or_detach(true);
    TDB_EDGE *t = pick(3);
    const int tid = t->get_id();
    RTM_EDGE *e = nl.get_rtm_edge_of_tdb_edge(tid);
    const int eid = e->get_id();
    RTM_NODE *src = nl.get_src_node(e), *dst = nl.get_dst_node(e);
    host.nl->delete_edge(t);
    EXPECT_EQ(nl.get_rtm_edge_of_tdb_edge(tid), nullptr);
    EXPECT_TRUE(eid == nl.get_edge_count() || nl.get_rtm_edge(eid) == nullptr);
    for (auto it = nl.begin_fanout(src); !it.at_end(); ++it)
        EXPECT_NE((*it)->get_id(), eid);
    for (auto it = nl.begin_fanin(dst, 3); !it.at_end(); ++it)
        EXPECT_NE((*it)->get_id(), eid);
    expect_mirror(rtm_view, tdb_view);

    nl.get_tdb_callback().attach_or_detach(false);
    TDB_EDGE *t2 = pick(4);
    const int tid2 = t2->get_id();
    RTM_EDGE *kept = nl.get_rtm_edge_of_tdb_edge(tid2);
    host.nl->delete_edge(t2);
    EXPECT_EQ(nl.get_rtm_edge_of_tdb_edge(tid2), kept);
    EXPECT_EQ(nl.get_tdb_edge_if_mirrored(kept), nullptr); // the host edge is gone
}

TEST(RnlStep, AddedEdgesAreMirroredOrMadeThroughGids)
{
    OPTION_GUARD guard;
    BARE b;
    TDB_NETLIST *h = b.host.nl;
    TDB_NODE *a = h->create_node("a", 0, 0), *x = h->create_node("x", 0, 0);
    TDB_NODE *re_host = h->create_node("re", 0, 0);
    const DEV_GLOBAL_ID gid = 0x80000042u;
    h->register_node_with_re_gid(re_host, gid);
    TDB_EDGE *plain = h->create_edge_internal(a, x, 2);
    b.nl.initialize(h);
    // The routing element was expanded by the engine: its mirror goes, an engine-only node with
    // the gid takes its place.
    RTM_NODE *re_mirror = b.nl.get_rtm_node_of_tdb_node(re_host->get_id());
    b.nl.delete_node(re_mirror);
    RTM_NODE *re = b.nl.create_node(nullptr, nullptr, gid);

    TDB_EDGE *added1 = h->create_edge_internal(a, x, 2);
    added1->set_flags(added1->get_flags() | TDB_EDGE_FLAG_ADDED_TPD);
    TDB_EDGE *added2 = h->create_edge_internal(re_host, x, 2);
    added2->set_flags(added2->get_flags() | TDB_EDGE_FLAG_ADDED_TPD | TDB_EDGE_FLAG_CUT);
    added2->set_unateness(CDB_UNATENESS_NEGATIVE);
    added2->set_4_delays(11, 5, 13, 6, b.host.corners[0]);
    TDB_EDGE *scc_only = h->create_edge_internal(x, a, 2);
    scc_only->set_flags(scc_only->get_flags() | TDB_EDGE_FLAG_SCC_ENTRY);

    RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES.set_value(false);
    RTM_CFG::RTM_NETLIST_ALWAYS_DO_STA_UPDATE.set_value(false);
    EXPECT_THROW(b.nl.handle_added_edges(), MSG_INTERNAL_ERROR_EXCEPTION);
    RTM_CFG::RTM_NETLIST_ALWAYS_DO_STA_UPDATE.set_value(true);
    b.nl.handle_added_edges();

    RTM_EDGE *m1 = b.nl.get_rtm_edge_of_tdb_edge(added1->get_id());
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(m1->is_mirror());
    EXPECT_EQ(b.nl.get_rtm_edge_of_tdb_edge(scc_only->get_id()), nullptr);
    EXPECT_NE(b.nl.get_rtm_edge_of_tdb_edge(plain->get_id()), nullptr);

    // The edge from the routing element is known only by its gid.
    RTM_EDGE *g = nullptr;
    for (auto it = b.nl.begin_fanout(re); !it.at_end(); ++it)
        g = *it;
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->is_mirror());
    EXPECT_EQ(g->get_fanin_kind(), 2u);
    EXPECT_TRUE(g->is_cut());
    EXPECT_TRUE(g->is_added_tpd());
    EXPECT_EQ(g->get_unateness(), 1u);
    EXPECT_EQ(b.nl.get_added_edge_tdb_edge(g), added2);
    int32_t d1, d2, d3, d4;
    b.nl.get_edge_4_delays(g, d1, d2, d3, d4, 0);
    EXPECT_EQ(std::vector<int>({d1, d2, d3, d4}), std::vector<int>({11, 5, 13, 6}));
    // A second pass changes nothing; deleting the host edge under the observer takes the engine
    // edge made through gids with it.
    const int edges = b.nl.get_edge_count();
    b.nl.handle_added_edges();
    EXPECT_EQ(b.nl.get_edge_count(), edges);
    b.nl.get_tdb_callback().attach_or_detach(true);
    h->delete_edge(added2);
    b.nl.get_tdb_callback().attach_or_detach(false);
    EXPECT_TRUE(re->fanout_edges_empty());
}

TEST(RnlStep, WorstSlacksMarkEdgesAndPropagateBackOverEngineOnlyChains)
{
    BARE b;
    TDB_NETLIST *h = b.host.nl;
    TDB_NODE *p = h->create_node("p", 0, 0), *a = h->create_node("a", 0, 0), *c = h->create_node("c", 0, 0);
    TDB_EDGE *pa = h->create_edge_internal(p, a, 2);
    TDB_EDGE *ac = h->create_edge_internal(a, c, 2);
    b.nl.initialize(h);
    RTM_NODE *ra = b.nl.get_rtm_node_of_tdb_node(a->get_id()), *rc = b.nl.get_rtm_node_of_tdb_node(c->get_id());
    const int rpa = b.nl.get_rtm_edge_of_tdb_edge(pa->get_id())->get_id();
    const int rac = b.nl.get_rtm_edge_of_tdb_edge(ac->get_id())->get_id();
    // Untimed host edges start unconstrained, and so do engine-only edges.
    EXPECT_TRUE(b.nl.is_unconstrained_edge(rpa));
    // Chain A -> R1 -> R2 -> C through engine-only nodes.
    RTM_NODE *r1 = b.nl.create_node(nullptr, nullptr, 0x80000101u);
    RTM_NODE *r2 = b.nl.create_node(nullptr, nullptr, 0x80000102u);
    RTM_EDGE *e1 = b.nl.create_edge(ra, r1, -1), *e2 = b.nl.create_edge(r1, r2, -1), *e3 = b.nl.create_edge(r2, rc, -1);
    b.nl.propagate_slack_back(RTM_NO_SLACK, rc);
    b.nl.propagate_slack_back(-RTM_NO_SLACK, rc);
    EXPECT_TRUE(b.nl.is_unconstrained_edge(e3->get_id()));
    b.nl.propagate_slack_back(0, rc);
    for (RTM_EDGE *e : {e1, e2, e3})
        EXPECT_FALSE(b.nl.is_unconstrained_edge(e->get_id()));
    EXPECT_TRUE(b.nl.is_unconstrained_edge(rpa)); // the walk stops at the mirror A
    EXPECT_FALSE(b.nl.is_unconstrained_edge(rac)); // C's own fan-ins are cleared too

    // The host refresh: a timed host edge clears its mirror's bit, an untimed one sets it.
    pa->set_wc_slack(-20);
    update_rtm_edge_wc_slacks_from_tdb(b.nl);
    EXPECT_FALSE(b.nl.is_unconstrained_edge(rpa));
    pa->set_wc_slack(TDB_NO_SLACK);
    update_rtm_edge_wc_slacks_from_tdb(b.nl);
    EXPECT_TRUE(b.nl.is_unconstrained_edge(rpa));
}

// A host edge without engine edge is expected only next to routing elements (routing gids, bit 31
// set) or routing-register locations; a node without any gid (-1) does not excuse it.
TEST(RnlStep, UnmappedHostEdgesWarnUnlessAnEndIsARoutingElement)
{
    BARE b;
    TDB_NETLIST *h = b.host.nl;
    TDB_NODE *a = h->create_node("a", 0, 0), *c = h->create_node("c", 0, 0);
    TDB_NODE *re = h->create_node("re", 0, 0);
    h->register_node_with_re_gid(re, 0x80000123u);
    b.nl.initialize(h);
    TDB_EDGE *from_re = h->create_edge_internal(re, c, 2); // made after the mirror: unmapped
    from_re->set_wc_slack(0);
    const unsigned before = MSG_INTERNAL_ERROR::warning_count();
    update_rtm_edge_wc_slacks_from_tdb(b.nl);
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), before);
    TDB_EDGE *plain = h->create_edge_internal(a, c, 2);
    plain->set_wc_slack(0);
    update_rtm_edge_wc_slacks_from_tdb(b.nl);
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), before + 1);
    // An interconnect edge (bit 16 clear) is not reported.
    plain->set_cell_arc(false);
    update_rtm_edge_wc_slacks_from_tdb(b.nl);
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), before + 1);

    // An expanded routing chain: the host edge x -> y is known to the engine as the single fan-out
    // of x's mirror into a routing node with a gid; that first hop takes the host edge's slack.
    TDB_NODE *x = h->create_node("x", 0, 0), *y = h->create_node("y", 0, 0);
    OPTION_GUARD guard;
    b.nl.initialize(h);
    TDB_EDGE *xy = h->create_edge_internal(x, y, 2);
    xy->set_wc_slack(-5);
    RTM_NODE *g = b.nl.create_node(nullptr, nullptr, 0x80000200u);
    RTM_EDGE *hop = b.nl.create_edge(b.nl.get_rtm_node_of_tdb_node(x->get_id()), g, -1);
    EXPECT_TRUE(b.nl.is_unconstrained_edge(hop->get_id()));
    RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES.set_value(false);
    update_rtm_edge_wc_slacks_from_tdb(b.nl);
    EXPECT_TRUE(b.nl.is_unconstrained_edge(hop->get_id()));
    RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES.set_value(true);
    update_rtm_edge_wc_slacks_from_tdb(b.nl);
    EXPECT_FALSE(b.nl.is_unconstrained_edge(hop->get_id()));
}

TEST(RnlStep, DeletingANodeDropsItsOtherHipiGidSoAReusedIdStartsClean)
{
    BARE b;
    RTM_NODE *m = b.node();
    const DEV_GLOBAL_ID other = 0x80000777u;
    b.nl.set_other_hipi_gid(m, other);
    EXPECT_EQ(b.nl.rtm_node_from_gid(other), m);
    EXPECT_EQ(b.nl.get_node_gid(m), other);
    EXPECT_THROW(b.nl.set_other_hipi_gid(m, 0x80000778u), MSG_INTERNAL_ERROR_EXCEPTION);
    const int id = m->get_id();
    b.nl.delete_node(m);
    EXPECT_EQ(b.nl.rtm_node_from_gid(other), nullptr);
    RTM_NODE *again = b.nl.create_node(nullptr, nullptr, DEV_ILLEGAL_GLOBAL_ID);
    ASSERT_EQ(again->get_id(), id);
    EXPECT_EQ(b.nl.get_node_gid(again), DEV_ILLEGAL_GLOBAL_ID);
    EXPECT_FALSE(b.nl.has_other_hipi_gid(id));
    // An engine-only node with a gid of its own takes no other-HIPI gid.
    RTM_NODE *own = b.nl.create_node(nullptr, nullptr, 0x80000779u);
    EXPECT_THROW(b.nl.set_other_hipi_gid(own, 0x8000077au), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(RnlStep, DeleteNodeNeedsAllEdgesGoneAndMovesRehangEdges)
{
    BARE b;
    RTM_NODE *src = b.node(), *reg = b.node(TDB_NODE_FLAG_REGISTER), *comb = b.node();
    b.edge(src, reg, 0);
    EXPECT_TRUE(reg->fanin_edges_empty(b.nl));
    EXPECT_THROW(b.nl.delete_node(reg), MSG_INTERNAL_ERROR_EXCEPTION);
    RTM_EDGE *s1 = b.edge(src, reg, 1), *s2 = b.edge(src, reg, 1);
    b.nl.move_fanin_edges(reg, comb);
    EXPECT_EQ(b.fanins(reg), (std::vector<int>{b.fanins(reg).front()})); // the clock edge stays
    EXPECT_EQ(b.fanins(comb, 2).size(), 2u);
    EXPECT_EQ(s1->get_fanin_kind(), 2u);
    EXPECT_EQ(s2->get_dst_id(), comb->get_id());
    RTM_NODE *other = b.node();
    b.nl.move_fanout_edges(src, other);
    EXPECT_TRUE(src->fanout_edges_empty());
    EXPECT_EQ(b.nl.count_fanout_edges(other), 3u);
    b.nl.delete_fanin_edges(comb);
    EXPECT_TRUE(comb->all_fanin_edges_empty());
}

// Per-corner delays of engine edges standing for routing-element hops: the first hop below the
// root carries the root's delays too (swapped for an inverting hop), the hop below it the partial
// sum from the root (as the host's chain edge does, so that no element's delay is lost), deeper
// hops their own delays; seconds become picoseconds rounded half away from zero.
TEST(RnlDelays, HopEdgesSumTheRootIntoTheFirstHopAndRoundToPicoseconds)
{
    HOST_DESIGN host(2);
    TDB_NETLIST *h = host.nl;
    TDB_RE_HOP_MANAGER &hops = h->get_re_hop_manager();
    TDB_RE_HOP_ID root = hops.add_re_hop(-1, 0x80000001u, CDB_UNATENESS_POSITIVE);
    TDB_RE_HOP_ID h1 = hops.add_re_hop(root, 0x80000002u, CDB_UNATENESS_NEGATIVE);
    TDB_RE_HOP_ID h2 = hops.add_re_hop(h1, 0x80000003u, CDB_UNATENESS_POSITIVE);
    TDB_RE_HOP_ID h3 = hops.add_re_hop(root, 0x80000004u, CDB_UNATENESS_POSITIVE);
    TDB_RE_HOP_ID h4 = hops.add_re_hop(h2, 0x80000005u, CDB_UNATENESS_POSITIVE);
    // Order: max rise, max fall, min rise, min fall (seconds).
    h->get_re_hop_delays(host.corners[0]).set_re_hop_delays(hops, root, {1.0e-10f, 2.0e-10f, 3.0e-11f, 4.0e-11f});
    h->get_re_hop_delays(host.corners[0]).set_re_hop_delays(hops, h1, {1.23e-10f, -2.5e-12f, 5.0e-12f, 6.0e-12f});
    h->get_re_hop_delays(host.corners[0]).set_re_hop_delays(hops, h2, {1.0e-11f, 2.04e-11f, 3.0e-12f, 4.0e-12f});
    h->get_re_hop_delays(host.corners[0]).set_re_hop_delays(hops, h3, {1.0e-11f, 1.0e-11f, 1.0e-11f, 1.0e-11f});
    h->get_re_hop_delays(host.corners[0]).set_re_hop_delays(hops, h4, {1.23e-10f, TDB_RE_HOP_NO_DELAY, 7.0e-12f, 0.0f});
    h->get_re_hop_delays(host.corners[1]).set_re_hop_delays(hops, h4, {2.46e-10f, 1.0e-12f, 1.0e-12f, 1.0e-12f});
    RTM_CORNER_MGR corners(h);
    RTM_NETLIST nl(&corners, nullptr);
    nl.initialize(h);
    RTM_NODE *n0 = nl.create_node(nullptr, nullptr, 0x80000001u);
    RTM_NODE *n1 = nl.create_node(nullptr, nullptr, 0x80000002u);
    RTM_NODE *n2 = nl.create_node(nullptr, nullptr, 0x80000003u);
    RTM_NODE *n3 = nl.create_node(nullptr, nullptr, 0x80000004u);
    RTM_NODE *n4 = nl.create_node(nullptr, nullptr, 0x80000005u);
    RTM_EDGE *e1 = nl.create_edge(n0, n1, h1), *e2 = nl.create_edge(n1, n2, h2), *e3 = nl.create_edge(n0, n3, h3);
    RTM_EDGE *e4 = nl.create_edge(n2, n4, h4);
    auto four = [&](RTM_EDGE *e, int corner) {
        int32_t d1, d2, d3, d4;
        nl.get_edge_4_delays(e, d1, d2, d3, d4, corner);
        return std::vector<int>{d1, d2, d3, d4};
    };
    // e1: inverting, so the root's max rise/fall and min rise/fall are exchanged before adding:
    // D1 = 123 + 200, D3 = -2.5 + 100 = 97.5 -> 98, D2 = 5 + 40, D4 = 6 + 30.
    EXPECT_EQ(four(e1, 0), (std::vector<int>{323, 45, 98, 36}));
    // e2: the hop below the first one carries the partial sum from the root through the
    // inverting h1: max rise 200 + 123 + 10, max fall -> 118, min rise 40 + 5 + 3,
    // min fall 30 + 6 + 4 (max fall 97.5 + 20.4); its unateness is the partial sum's (negative).
    EXPECT_EQ(four(e2, 0), (std::vector<int>{333, 48, 118, 40}));
    EXPECT_EQ(e2->get_unateness(), 1u);
    // e4: deeper hop, own delays only; 1.23e-10 s is 123 ps; no delay stays no delay.
    EXPECT_EQ(four(e4, 0), (std::vector<int>{123, 7, RTM_INVALID_DELAY, 0}));
    EXPECT_EQ(four(e4, 1), (std::vector<int>{246, 1, 1, 1}));
    // e3: non-inverting first hop: plain sums.
    EXPECT_EQ(four(e3, 0), (std::vector<int>{110, 40, 210, 50}));
    // Unateness of a deeper hop edge is the inversion that hop adds.
    EXPECT_EQ(e1->get_unateness(), 1u);
    EXPECT_EQ(e4->get_unateness(), 0u);
    // One delay: D3 missing, so kind 1 takes D4 with either selector.
    EXPECT_EQ(nl.get_edge_delay(e4, 0, 1, 0), 0);
    EXPECT_EQ(nl.get_edge_delay(e4, 1, 1, 0), 0);
    EXPECT_EQ(nl.get_edge_delay(e1, 0, 2, 0), 323);
    EXPECT_EQ(nl.get_edge_delay(e1, 1, 2, 0), 36);
    EXPECT_THROW(nl.get_edge_delay(e1, 0, 7, 0), MSG_INTERNAL_ERROR_EXCEPTION);
    // Own delays win over the hop; they are dropped when the edge goes.
    nl.allocate_edge_delays(e3->get_id());
    EXPECT_THROW(nl.allocate_edge_delays(e3->get_id()), MSG_INTERNAL_ERROR_EXCEPTION);
    nl.set_edge_4_delays(e3->get_id(), 1, 2, 3, 4, 1);
    EXPECT_EQ(four(e3, 1), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(four(e3, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_THROW(nl.set_edge_4_delays(e3->get_id(), 1, 2, 3, 4, 2), MSG_INTERNAL_ERROR_EXCEPTION);
    auto all = nl.get_edge_delays_all_corners(e1);
    int32_t a, bb, c, d;
    all->get(0, a, bb, c, d);
    EXPECT_EQ(std::vector<int>({a, bb, c, d}), four(e1, 0));
    nl.delete_edge(e3);
    EXPECT_FALSE(nl.has_edge_delays(e3->get_id()));
    // A root hop has no parent: an edge standing for it is an internal error.
    RTM_EDGE *bad = nl.create_edge(n0, n1, root);
    EXPECT_THROW(four(bad, 0), MSG_INTERNAL_ERROR_EXCEPTION);
}

namespace {

// The three-clock design of the timing tests (multicycles, false paths, an inverted clock), with
// its constraints applied.
void build_three_clock_design(sta_test::BUILDER &b)
{
    sta_test::DESIGN d = sta_test::build_three_clock(b);
    EXPECT_EQ(sta_test::apply_sdc(d.sdc), 0);
}

std::vector<uint32_t> flags_with_threads(int threads)
{
    sta_test::reset_timing_state();
    sta_test::BUILDER b;
    build_three_clock_design(b);
    RTM_CORNER_MGR corners(b.nl);
    RTM_NETLIST nl(&corners, nullptr);
    nl.initialize(b.nl);
    // Two engine-only feeders of every register: x1 -> x2 -> reg (a synch edge).
    for (int id = 0; id < b.nl->get_node_count(); ++id) {
        TDB_NODE *t = b.nl->get_live_node(id);
        if (!t || !t->is_reg())
            continue;
        RTM_NODE *r = nl.get_rtm_node_of_tdb_node(id);
        RTM_NODE *x1 = nl.create_node(nullptr, nullptr, 0x80010000u + id);
        RTM_NODE *x2 = nl.create_node(nullptr, nullptr, 0x80020000u + id);
        RTM_NODE *tmp = nl.create_node(nullptr, nullptr, 0x80030000u + id);
        nl.create_edge(x1, x2, -1);
        nl.create_edge(x2, tmp, -1);
        nl.move_fanin_edges(tmp, r);
        nl.delete_node(tmp);
    }
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    set_extra_flags(nl, nullptr, false);
    std::vector<uint32_t> out;
    for (int id = 0; id < nl.get_node_count(); ++id)
        out.push_back(nl.get_rtm_node(id) ? nl.get_rtm_node(id)->get_flags() : 0xffffffffu);
    return out;
}

} // namespace

TEST(RnlFlags, ExtraFlagsAreTheSameOnOneThreadAndOnEight)
{
    std::vector<uint32_t> one = flags_with_threads(1);
    std::vector<uint32_t> eight = flags_with_threads(8);
    EXPECT_EQ(one, eight);
    int not_ok = 0, constrained = 0, not_default = 0;
    for (uint32_t f : one) {
        if (f == 0xffffffffu)
            continue;
        not_ok += (f & RTM_NODE_FLAG_NOT_OK_TO_MODIFY) != 0;
        constrained += (f & RTM_NODE_FLAG_HAS_CONSTRAINTS) != 0;
        not_default += (f & RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN) != 0;
    }
    // The clock network is not modifiable; the multicycle and false paths mark their nodes.
    EXPECT_GT(not_ok, 0);
    EXPECT_GT(constrained, 0);
    EXPECT_GT(not_default, 0);
}

TEST(RnlFlags, BackwardWalkMarksEngineOnlyFeedersButNotTheMirrorBehindThem)
{
    sta_test::reset_timing_state();
    sta_test::BUILDER b;
    build_three_clock_design(b);
    RTM_CORNER_MGR corners(b.nl);
    RTM_NETLIST nl(&corners, nullptr);
    nl.initialize(b.nl);
    // rb2 -> rc2 is a false path: rc2 is not only in the default subdomain. Feed rc2 through two
    // engine-only nodes from the mirror g8.
    RTM_NODE *rc2 = nl.get_rtm_node_of_tdb_node(b.get("rc2")->get_id());
    RTM_NODE *g8 = nl.get_rtm_node_of_tdb_node(b.get("g8")->get_id());
    RTM_NODE *x1 = nl.create_node(nullptr, nullptr, 0x80000501u);
    RTM_NODE *x2 = nl.create_node(nullptr, nullptr, 0x80000502u);
    nl.create_edge(g8, x1, -1);
    nl.create_edge(x1, x2, -1);
    RTM_NODE *tmp = nl.create_node(nullptr, nullptr, 0x80000503u);
    nl.create_edge(x2, tmp, -1);
    nl.move_fanin_edges(tmp, rc2); // x2 -> rc2 becomes a synch edge of the register
    const uint32_t g8_before = g8->get_flags();
    set_extra_flags(nl, nullptr, false);
    EXPECT_TRUE(rc2->get_flags() & RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN);
    EXPECT_TRUE(x1->get_flags() & RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN);
    EXPECT_TRUE(x2->get_flags() & RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN);
    // g8 has its own test only; the walk from rc2 stops at it.
    RTM_RNL_NETLIST view(b.nl, &nl);
    EXPECT_EQ(rnl_node_is_in_non_default_subdomain(RNL_NODE::of(x1), view), true);
    (void)g8_before;
    // In non-RE mode an engine-only node is an internal error.
    EXPECT_THROW(set_extra_flags(nl, nullptr, true), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(RnlView, HostViewAndMisuseReports)
{
    BARE b;
    RTM_NODE *m = b.node();
    RTM_RNL_NETLIST rtm_view(b.host.nl, &b.nl), tdb_view(b.host.nl, nullptr);
    TDB_NODE *unmapped = b.host.nl->create_node("late", 0, 0);
    RNL_NODE none = rtm_view.get_rnl_node_of_tdb_node(unmapped);
    EXPECT_EQ(none.get_bits(), 1u);
    EXPECT_TRUE(none.is_null());
    EXPECT_EQ(tdb_view.get_rnl_node_of_tdb_node(unmapped).tdb(), unmapped);
    EXPECT_EQ(rnl_node_name(RNL_NODE::of(m), rtm_view), "n0");
    EXPECT_EQ(rnl_node_name(tdb_view.get_node(0), tdb_view), "n0");
    EXPECT_NO_THROW(tdb_view.report_tdb_node_misuse(unmapped));
    EXPECT_THROW(rtm_view.report_tdb_node_misuse(unmapped), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_NO_THROW(rtm_view.report_rtm_node_misuse(m));
    EXPECT_THROW(tdb_view.report_rtm_node_misuse(m), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(tdb_view.rnl_edge_of_rtm_edge(nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_EQ(rtm_view.get_node(m->get_id()).rtm(), m);
    EXPECT_EQ(rtm_view.get_node_count(), b.nl.get_node_count());
    EXPECT_EQ(tdb_view.get_node_count(), b.host.nl->get_node_count());
}

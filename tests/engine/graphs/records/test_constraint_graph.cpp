// Constraint graph storage, lookups, the per-neighbour hash of busy nodes, iterators, the
// super-clock-transfer view and the clock-transfer registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <tbb/task_arena.h>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "config/rtm_cfg.h"
#include "core/rtm_hold.h"
#include "graphs/rtm_constraint_graph.h"
#include "solver/rtm_retiming_solution.h"

namespace {

// A dual graph of n nodes (node 0 the host) without register sites.
std::unique_ptr<RTM_DUAL_GRAPH> make_nodes(uint32_t n)
{
    auto g = std::make_unique<RTM_DUAL_GRAPH>(1);
    for (uint32_t i = 0; i < n; ++i) {
        // The first list holds the node's incoming edges and the second its outgoing ones. Both
        // stay empty here, so the nodes are joined only by constraint edges that a test adds
        // itself.
        std::vector<RDG_EDGE_ID> a, b;
        g->add_node(a, b);
    }
    return g;
}

// Gives the ids in the order the graph walks them, so callers can check link order as well as
// membership. For a node in the hash the walk goes group by group, and the order between groups is
// up to the map.
std::vector<int32_t> out_ids(const RTM_CONSTRAINT_GRAPH &cg, uint32_t node)
{
    std::vector<int32_t> v;
    for (auto it = cg.src_edges().begin(node); it != cg.src_edges().end(node); ++it)
        v.push_back(it.get_edge_id());
    return v;
}

// Overrides the process-wide hash threshold for one scope. The destructor puts the old value back,
// even when an assertion leaves the test early, so later tests see the usual setting.
struct THRESHOLD
{
    explicit THRESHOLD(int t) : m_old(RTM_CFG::RTM_EDGE_HASH_TABLE_THRESHOLD) { RTM_CFG::RTM_EDGE_HASH_TABLE_THRESHOLD.set_value(t); }
    ~THRESHOLD() { RTM_CFG::RTM_EDGE_HASH_TABLE_THRESHOLD.set_value(m_old); }
    int m_old;
};

// A registry whose clock transfer i belongs to super clock transfer sct_of[i].
RTM_DOMAIN_MGR make_registry(const std::vector<uint32_t> &sct_of)
{
    RTM_DOMAIN_MGR dm;
    bool found = false;
    // Each pair (i, i) is new, so clock transfer ids come out as 0, 1, 2 and so on, in step with
    // the indices of sct_of.
    for (size_t i = 0; i < sct_of.size(); ++i)
        dm.get_or_add_clock_transfer(static_cast<int>(i), static_cast<int>(i), found);
    // Grouping needs nothing but find(), so a plain table of roots can stand in for a real
    // union-find.
    struct UF
    {
        std::vector<uint32_t> root;
        uint32_t find(uint32_t i) const { return root[i]; }
    } uf;
    std::map<uint32_t, uint32_t> first_ct_of_sct;
    for (size_t i = 0; i < sct_of.size(); ++i) {
        // emplace leaves an existing entry alone, so the first clock transfer of a group stays its
        // root. For {0, 0, 1, 2} the roots are {0, 0, 2, 3}, which the grouping then numbers 0, 0,
        // 1, 2. The numbers match sct_of because callers list their groups in ascending order of
        // first appearance.
        first_ct_of_sct.emplace(sct_of[i], static_cast<uint32_t>(i));
        uf.root.push_back(first_ct_of_sct[sct_of[i]]);
    }
    assign_super_ct_ids(dm, uf, static_cast<uint32_t>(sct_of.size()));
    return dm;
}

// num_ct has to be the same for repeated calls on a node, since add_relevant_cts rejects a vector
// whose size differs from the recorded one. Naming a transfer twice just sets the same bit again.
void set_cts(RTM_CONSTRAINT_GRAPH &cg, uint32_t node, std::initializer_list<uint32_t> cts, uint32_t num_ct)
{
    ZTL_BOOL_VECTOR bits;
    bits.resize(num_ct, false);
    for (uint32_t c : cts)
        bits.set(c);
    cg.add_relevant_cts(node, bits);
}

} // namespace

TEST(ConstraintGraph, StoreInsertFindAndDuplicates)
{
    auto dg = make_nodes(4);
    RBF_EDGE_INFO_MAP info;
    RTM_CONSTRAINT_GRAPH cg(*dg, nullptr, &info);
    // Ids are signed and -1 stands for no edge, so a lookup outside the stored range yields null
    // instead of an error.
    EXPECT_EQ(cg.get_edge(0), nullptr);
    EXPECT_EQ(cg.get_edge(-1), nullptr);
    RBF_EDGE *out = nullptr;
    // Made-up addresses that serve as two distinct identities. Nothing on this path may
    // dereference them.
    const CDB_ATOM_NODE *atom_a = reinterpret_cast<const CDB_ATOM_NODE *>(0x1000);
    const CDB_ATOM_NODE *atom_b = reinterpret_cast<const CDB_ATOM_NODE *>(0x2000);
    RTM_ATOM_LIST atoms = {atom_a};
    EXPECT_TRUE(cg.add_non_timing_edge(1, 2, 3, RBF_EDGE::BASIC, 7, -1, &out, &atoms));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->get_id(), 0);
    RBF_EDGE *again = nullptr;
    atoms = {atom_b};
    // Ends, weight and type make up an edge's identity; the register site does not. Site 9 instead
    // of 7 therefore still hits the first record: the call returns false, hands back that record
    // and merges atom_b into its atoms.
    EXPECT_FALSE(cg.add_non_timing_edge(1, 2, 3, RBF_EDGE::BASIC, 9, -1, &again, &atoms));
    EXPECT_EQ(again, out);
    RTM_ATOM_SET set;
    cg.get_recorded_set_of_constraint(out, set);
    EXPECT_EQ(set, (RTM_ATOM_SET{atom_a, atom_b}));
    EXPECT_THROW(cg.get_recorded_set_of_constraint(nullptr, set), MSG_INTERNAL_ERROR_EXCEPTION);
    // Setup edges carry a slack, which this entry point has no argument for, so it refuses their
    // type.
    EXPECT_THROW(cg.add_non_timing_edge(1, 2, 3, RBF_EDGE::SETUP, -1, -1), MSG_INTERNAL_ERROR_EXCEPTION);
    // Changing the weight (3 to 4) or the type (BASIC to ARCHITECTURAL) is enough for a new
    // record. These two get ids 1 and 2, for three in total.
    EXPECT_TRUE(cg.add_constraint_edge(1, 2, 4, RBF_EDGE::BASIC, 7, -1));
    EXPECT_TRUE(cg.add_non_timing_edge(1, 2, 3, RBF_EDGE::ARCHITECTURAL, 7, -1));
    EXPECT_EQ(cg.get_num_edge_ids(), 3u);

    EXPECT_EQ(cg.find_edge(1, 2, RBF_EDGE::BASIC, 4, -1)->get_id(), 1);
    EXPECT_EQ(cg.find_edge(1, 2, RBF_EDGE::BASIC, 5, -1), nullptr);
    // Newest first in the list.
    EXPECT_EQ(cg.find_edge_any_weight(1, 2, RBF_EDGE::BASIC, -1)->get_id(), 1);
    // Weight 3 rules out id 1, leaving ids 0 and 2. Id 2 sits nearer the front of the list, so the
    // search meets it first.
    EXPECT_EQ(cg.find_edge_matching_type(1, 2, RBF_EDGE::is_short, 3, -1)->get_id(), 2);
    EXPECT_EQ(out_ids(cg, 1), (std::vector<int32_t>{2, 1, 0}));

    // A relaxed weight matches only its stored value.
    RBF_EDGE *relaxed = nullptr;
    cg.add_non_timing_edge(2, 3, 1, RBF_EDGE::BASIC, -1, -1, &relaxed);
    // Relaxing adds 16383 to the stored weight, so 1 becomes 16384. The lookup compares stored
    // values, which is why the original weight no longer finds the edge.
    relaxed->relax_weight();
    EXPECT_EQ(cg.find_edge(2, 3, RBF_EDGE::BASIC, 1, -1), nullptr);
    EXPECT_EQ(cg.find_edge(2, 3, RBF_EDGE::BASIC, 1 + 16383, -1), relaxed);

    // Host-aware lookup searches the destination's list for edges out of the host node.
    cg.add_non_timing_edge(0, 3, 0, RBF_EDGE::DONT_TOUCH, -1, -1);
    EXPECT_NE(cg.find_edge_host_aware(0, 3, RBF_EDGE::DONT_TOUCH, -1), nullptr);
    // Node 2's incoming list holds edges from node 1 only, so the search through it finds nothing
    // from the host.
    EXPECT_EQ(cg.find_edge_host_aware(0, 2, RBF_EDGE::DONT_TOUCH, -1), nullptr);
}

TEST(ConstraintGraph, BusyNodeMovesToTheHashAtTheThreshold)
{
    auto dg = make_nodes(40);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    // 26 edges from node 1: to nodes 2..14, twice each (two weights).
    std::vector<int32_t> ids;
    // Ids follow insertion order: the edge to node d gets id d - 2 in the first round and 13 more
    // in the second. Node 5 thus owns ids 3 and 16.
    for (int w = 0; w < 2; ++w) {
        for (uint32_t d = 2; d <= 14; ++d) {
            RBF_EDGE *e = nullptr;
            cg.add_non_timing_edge(1, d, w, RBF_EDGE::BASIC, -1, -1, &e);
            ids.push_back(e->get_id());
        }
    }
    // With the default threshold 26 edges still stay in the plain list; the insert of the 27th
    // triggers the move. Changing the default of the option means changing these counts.
    EXPECT_FALSE(cg.src_edges().is_in_hash(1));
    EXPECT_EQ(cg.src_edges().get_head(1).m_length, 26u);
    RBF_EDGE *e27 = nullptr;
    cg.add_non_timing_edge(1, 5, 9, RBF_EDGE::BASIC, -1, -1, &e27);
    ASSERT_TRUE(cg.src_edges().is_in_hash(1));
    // After the move the list head no longer points at an edge. Code that walks from m_first
    // without asking is_in_hash would see the node as empty.
    EXPECT_EQ(cg.src_edges().get_head(1).m_first, -1);
    const RBF_EDGE_LIST_INNER_MAP *inner = cg.src_edges().get_inner_map(1);
    ASSERT_NE(inner, nullptr);
    // Each group keeps its moved edges oldest first; the new edge goes to the front of its group.
    const RBF_EDGE_LIST_HEAD &g5 = inner->at(5);
    // The three edges to node 5 have ids 3, 16 and 26, and the group links them as 26, 3, 16: the
    // new edge in front, the moved ones behind it in order of age.
    EXPECT_EQ(g5.m_length, 3u);
    EXPECT_EQ(g5.m_first, e27->get_id());
    EXPECT_EQ(cg.get_edge(e27->get_id())->m_next_fanout, 3);    // first-round edge to 5 (oldest)
    EXPECT_EQ(cg.get_edge(3)->m_next_fanout, 16);              // then the second-round one
    // Lookups still work, insert empty entries for absent neighbours, and iteration skips those.
    EXPECT_NE(cg.find_edge(1, 14, RBF_EDGE::BASIC, 1, -1), nullptr);
    EXPECT_EQ(cg.find_edge(1, 30, RBF_EDGE::BASIC, 1, -1), nullptr);
    // The failed lookup for node 30 left an empty group behind, so the presence of a key does not
    // prove that an edge to that neighbour exists.
    EXPECT_NE(inner->find(30), inner->end());
    std::vector<int32_t> seen = out_ids(cg, 1);
    // 26 moved edges plus the new one. The set below confirms that the move neither dropped an
    // edge nor linked one twice.
    EXPECT_EQ(seen.size(), 27u);
    std::set<int32_t> unique(seen.begin(), seen.end());
    EXPECT_EQ(unique.size(), 27u);
    // The destination lists stay plain lists.
    EXPECT_FALSE(cg.dst_edges().is_in_hash(5));
}

TEST(ConstraintGraph, ThresholdZeroAndNegative)
{
    {
        // The option has to be set before the insert, because the insert is what compares the list
        // length with it. With 0 the very first edge of a node goes to the hash.
        THRESHOLD t(0);
        auto dg = make_nodes(3);
        RTM_CONSTRAINT_GRAPH cg(*dg);
        cg.add_non_timing_edge(1, 2, 0, RBF_EDGE::BASIC, -1, -1);
        EXPECT_TRUE(cg.src_edges().is_in_hash(1));
        EXPECT_EQ(out_ids(cg, 1).size(), 1u);
    }
    {
        // Read as an unsigned number, -3 would be a huge limit and node 1 would stay a list. A
        // negative threshold has to act like 0 instead.
        THRESHOLD t(-3);
        auto dg = make_nodes(40);
        RTM_CONSTRAINT_GRAPH cg(*dg);
        cg.add_non_timing_edge(1, 2, 0, RBF_EDGE::BASIC, -1, -1);
        EXPECT_TRUE(cg.src_edges().is_in_hash(1));
    }
}

TEST(ConstraintGraph, UnlinkFromBothListKinds)
{
    auto dg = make_nodes(40);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    std::vector<RBF_EDGE *> edges;
    // Thirty edges push node 1 past the default threshold, while each destination has a single
    // incoming edge. Removing one edge therefore exercises the hash on the source side and the
    // plain list on the destination side.
    for (uint32_t d = 2; d < 32; ++d) {
        RBF_EDGE *e = nullptr;
        cg.add_non_timing_edge(1, d, 0, RBF_EDGE::BASIC, -1, -1, &e);
        edges.push_back(e);
    }
    ASSERT_TRUE(cg.src_edges().is_in_hash(1));
    // The accessors hand out const lists; the casts let the test unlink an edge directly.
    auto &src_list = const_cast<RBF_EDGE_LIST &>(cg.src_edges());
    auto &dst_list = const_cast<RBF_EDGE_LIST &>(cg.dst_edges());
    // An edge is linked in two lists, by source and by destination, and each remove() touches just
    // one. Both calls are needed to take it out of the graph. edges[4] is the edge to node 6.
    src_list.remove(*edges[4]);
    dst_list.remove(*edges[4]);
    EXPECT_EQ(cg.find_edge(1, 6, RBF_EDGE::BASIC, 0, -1), nullptr);
    EXPECT_EQ(out_ids(cg, 1).size(), 29u);
    // A second removal is an internal error, not a silent no-op, so a caller has to know that the
    // edge is still linked.
    EXPECT_THROW(src_list.remove(*edges[4]), MSG_INTERNAL_ERROR_EXCEPTION);
    // Its source is no node of the graph, so there is no list it could be removed from.
    RBF_EDGE orphan(UINT32_MAX, 1, 0, -1, -1, RBF_EDGE::DISABLED);
    EXPECT_THROW(src_list.remove(orphan), MSG_INTERNAL_ERROR_EXCEPTION);
    // The record stays addressable.
    EXPECT_EQ(cg.get_edge(edges[4]->get_id()), edges[4]);
}

TEST(ConstraintGraph, RelevantClockTransfersAndTexts)
{
    auto dg = make_nodes(4);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    set_cts(cg, 2, {1}, 3);
    EXPECT_TRUE(cg.is_ct_relevant(2, 1));
    EXPECT_FALSE(cg.is_ct_relevant(2, 0));
    // A transfer beyond the recorded bits counts as not relevant; asking about it is no error.
    EXPECT_FALSE(cg.is_ct_relevant(2, 7));
    ZTL_BOOL_VECTOR small;
    small.resize(2, true);
    // Node 2 already has three bits. Two bits would describe a different number of clock
    // transfers, so the merge is refused.
    EXPECT_THROW(cg.add_relevant_cts(2, small), MSG_INTERNAL_ERROR_EXCEPTION);
    RBF_EDGE *a, *b, *c;
    cg.add_non_timing_edge(1, 2, 0, RBF_EDGE::BASIC, -1, -1, &a);
    cg.add_non_timing_edge(2, 3, 0, RBF_EDGE::BASIC, -1, -1, &b);
    cg.add_non_timing_edge(3, 1, 0, RBF_EDGE::BASIC, -1, -1, &c);
    // The argument lists edge ids, not nodes. Each edge contributes its source node with a space
    // before it, so edges 0, 1 and 2 read 1, 2, 3 and close the cycle at node 1.
    EXPECT_EQ(cg.cycle_nodes_to_string({0, 1, 2}), " 1 2 3");
    EXPECT_EQ(cg.cycle_nodes_to_string({}), "");
    EXPECT_EQ(RTM_CONSTRAINT_GRAPH::modulo_1000(12345), 345u);
}

TEST(ConstraintGraph, SuperClockTransferAssignment)
{
    // Clock transfers 0,1 -> SCT 0; 2 -> SCT 1; 3 -> SCT 2.
    const RTM_DOMAIN_MGR dm = make_registry({0, 0, 1, 2});
    ASSERT_EQ(dm.get_num_superct(), 3);
    auto dg = make_nodes(6);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    set_cts(cg, 1, {0, 1}, 4); // one SCT through two CTs
    set_cts(cg, 2, {2}, 4);
    set_cts(cg, 3, {0, 3}, 4); // SCTs 0 and 2
    // node 4: nothing; node 5: SCT 1
    set_cts(cg, 5, {2}, 4);
    // The assignment reads the recorded clock transfers, so every set_cts call has to come before
    // it.
    cg.assign_rdg_nodes_to_super_cts(dm);
    // The host belongs to each super clock transfer, and here there are three. Node 1 stays single
    // although it has two clock transfers, since both fold into 0.
    EXPECT_EQ(cg.get_super_ct_of_rdg_node(0), SUPER_CT_MULTI);
    EXPECT_EQ(cg.get_super_ct_of_rdg_node(1), 0);
    EXPECT_EQ(cg.get_super_ct_of_rdg_node(3), SUPER_CT_MULTI);
    EXPECT_EQ(cg.get_super_ct_of_rdg_node(4), SUPER_CT_INVALID);
    EXPECT_EQ(cg.get_rdg_nodes_of_super_ct(0), (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(cg.get_rdg_nodes_of_super_ct(1), (std::vector<int32_t>{0, 2, 5}));
    EXPECT_EQ(cg.get_rdg_nodes_of_super_ct(2), (std::vector<int32_t>{0, 3}));
    std::vector<int32_t> range_all, range_1;
    // -1 selects the whole graph, including node 4, which is in no super clock transfer.
    for (int32_t v : cg.get_sct_node_range(-1))
        range_all.push_back(v);
    for (int32_t v : cg.get_sct_node_range(1))
        range_1.push_back(v);
    EXPECT_EQ(range_all, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(range_1, (std::vector<int32_t>{0, 2, 5}));
    EXPECT_THROW(cg.get_rdg_nodes_of_super_ct(3), MSG_INTERNAL_ERROR_EXCEPTION);
    // The local index is the position in the ascending node list of that super clock transfer.
    // List 1 is {0, 2, 5}, so the host is at 0 and node 5 at 2. A node outside the list has no
    // index, and asking for one throws.
    EXPECT_EQ(cg.get_super_ct_local_index(1, 0), 0);
    EXPECT_EQ(cg.get_super_ct_local_index(2, 3), 1);
    EXPECT_EQ(cg.get_super_ct_local_index(1, 5), 2);
    EXPECT_THROW(cg.get_super_ct_local_index(1, 3), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(cg.get_super_ct_local_index(1, 1), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_TRUE(cg.is_rdg_node_in_super_ct(0, 2));
    EXPECT_TRUE(cg.is_rdg_node_in_super_ct(3, 2));
    EXPECT_FALSE(cg.is_rdg_node_in_super_ct(3, 1));
    EXPECT_FALSE(cg.is_rdg_node_in_super_ct(4, 0));
    ZTL_BOOL_VECTOR bits = cg.get_super_cts_of_rdg_node(2);
    // The text reads the same from both ends, so this check does not settle which end bit 0 is on.
    EXPECT_EQ(bits.to_string(), "010");
    EXPECT_EQ(cg.get_super_cts_of_rdg_node(-1).size(), 3u);
    // Lists 0 and 1 have three nodes and list 2 has two. The larger ones come first, and the tie
    // goes to the lower number.
    EXPECT_EQ(cg.get_super_cts_sorted_by_size().front(), 0u);
    // A fresh assignment leaves everything dirty, so the first pass after it has to look at all
    // super clock transfers.
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE(cg.is_super_ct_dirty(s));
    EXPECT_THROW(cg.is_super_ct_dirty(3), MSG_INTERNAL_ERROR_EXCEPTION);

    // Dirty marks follow the ends of an edge.
    cg.set_all_super_cts_dirty(false);
    // Node 2 is in 1 and node 4 in none, so one mark appears. The next edge starts at node 3,
    // which is in 0 and 2, and marks both.
    cg.add_non_timing_edge(2, 4, 0, RBF_EDGE::BASIC, -1, -1);
    EXPECT_TRUE(cg.is_super_ct_dirty(1));
    EXPECT_FALSE(cg.is_super_ct_dirty(0));
    cg.set_all_super_cts_dirty(false);
    cg.add_non_timing_edge(3, 4, 0, RBF_EDGE::BASIC, -1, -1);
    EXPECT_TRUE(cg.is_super_ct_dirty(0) && cg.is_super_ct_dirty(2) && !cg.is_super_ct_dirty(1));

    // Per-edge super clock transfers of the per-transfer solve.
    struct CASE
    {
        uint32_t src, dst;
        int sct;
        RBF_EDGE::EDGE_TYPE type;
        int16_t expected;
    };
    // An expected value of 0 or more names the super clock transfer that owns the edge. The host
    // takes on the one at the other end. -2 marks edges that join different ones or touch a node
    // in several, even when the ends share one, as 3 and 1 share 0. -1 marks edges that take part
    // in no transfer's solve.
    const CASE cases[] = {
        {0, 2, -1, RBF_EDGE::BASIC, 1},        // host -> SCT 1 node
        {2, 5, -1, RBF_EDGE::BASIC, 1},        // both in SCT 1
        {1, 2, -1, RBF_EDGE::BASIC, -2},       // SCT 0 -> SCT 1
        {3, 1, -1, RBF_EDGE::LATENCY, -2},     // multi node
        {1, 0, -1, RBF_EDGE::TIED, 0},         // SCT 0 -> host
        {2, 5, 1, RBF_EDGE::SETUP, 1},         // carries 1, both in 1
        {1, 3, 2, RBF_EDGE::SETUP, -1},        // carries 2, source not in 2
        {2, 5, -1, RBF_EDGE::DISABLED, -1},
    };
    std::vector<int32_t> case_ids;
    for (const CASE &c : cases) {
        // The running weights 100, 101 and so on keep the records distinct. Cases 1 and 7 are both
        // BASIC edges 2 -> 5, and with equal weights disabling the last could not be told from
        // disabling the earlier one.
        RBF_EDGE rec = c.type == RBF_EDGE::SETUP
                           ? RBF_EDGE::make_setup(c.src, c.dst, -1, RTM_SLACK(-1, 1), -1, -1, c.sct, RBF_EDGE::SETUP)
                           : RBF_EDGE(c.src, c.dst, 100 + static_cast<int>(case_ids.size()), -1, -1,
                                      c.type == RBF_EDGE::DISABLED ? RBF_EDGE::BASIC : c.type);
        RBF_EDGE *e = cg.insert_edge_record(rec);
        // The edge goes in as BASIC and is disabled afterwards, so it is a linked record with an
        // id like the others, and the table must still hold an entry for it.
        if (c.type == RBF_EDGE::DISABLED)
            e->set_type(RBF_EDGE::DISABLED);
        case_ids.push_back(e->get_id());
    }
    // The table has one entry per edge id, including the two edges added for the dirty marks, so
    // the results are looked up by id and not by case number.
    cg.compute_edge_super_cts();
    ASSERT_EQ(cg.get_edge_super_cts().size(), cg.get_num_edge_ids());
    for (size_t i = 0; i < case_ids.size(); ++i)
        EXPECT_EQ(cg.get_edge_super_cts()[static_cast<size_t>(case_ids[i])], cases[i].expected) << "case " << i;
    cg.clear_edge_super_cts();
    EXPECT_TRUE(cg.get_edge_super_cts().empty());

    cg.switch_to_super_cts(dm, false);
    // The switch may be made once; a repeat on the same graph is an internal error.
    EXPECT_THROW(cg.switch_to_super_cts(dm, false), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(ConstraintGraph, SingleSuperClockTransferAndMarkingBeforeAssignment)
{
    const RTM_DOMAIN_MGR dm = make_registry({0});
    auto dg = make_nodes(3);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    EXPECT_NO_THROW(cg.add_non_timing_edge(1, 2, 0, RBF_EDGE::BASIC, -1, -1)); // no-op marking
    set_cts(cg, 2, {0}, 1);
    cg.assign_rdg_nodes_to_super_cts(dm);
    // With one super clock transfer the host is an ordinary member of it, so it gets 0 instead of
    // SUPER_CT_MULTI.
    EXPECT_EQ(cg.get_super_ct_of_rdg_node(0), 0);
    EXPECT_EQ(cg.get_super_ct_local_index(0, 0), 0);
    // Node 1 has no clock transfer and is left out of the list {0, 2}, which puts node 2 at index
    // 1.
    EXPECT_EQ(cg.get_super_ct_local_index(0, 2), 1);
}

TEST(ConstraintGraph, IteratorsOverAPartAndTheWholeGraph)
{
    const RTM_DOMAIN_MGR dm = make_registry({0, 1});
    // Dual graph: host 0, nodes 1..4 with register sites 1->2 (SCT 0), 2->1 (SCT 0), 3->4 (SCT 1), 2->3.
    RTM_DUAL_GRAPH dg(8);
    std::vector<RDG_EDGE_ID> a, b;
    dg.add_node(a, b);
    // The second argument is the register count: 1 on e12 and 0 on the other three. The ends are
    // not given here; they follow from the node lists below.
    const RDG_EDGE_ID e12 = dg.add_edge(0, 1, 1, 0), e21 = dg.add_edge(1, 0, 1, 0), e34 = dg.add_edge(2, 0, 1, 0),
                      e23 = dg.add_edge(3, 0, 1, 0);
    // An edge leaves the node that has it in its out list and enters the node that has it in its
    // in list, so every id must appear once on each side. Nodes get their numbers in the order of
    // the add_node calls, with the host first.
    std::vector<RDG_EDGE_ID> in1{e21}, out1{e12}, in2{e12}, out2{e21, e23}, in3{e23}, out3{e34}, in4{e34}, out4;
    dg.add_node(in1, out1);
    dg.add_node(in2, out2);
    dg.add_node(in3, out3);
    dg.add_node(in4, out4);
    dg.finalize_edges();
    RTM_CONSTRAINT_GRAPH cg(dg);
    set_cts(cg, 1, {0}, 2);
    set_cts(cg, 2, {0}, 2);
    set_cts(cg, 3, {1}, 2);
    set_cts(cg, 4, {1}, 2);
    cg.assign_rdg_nodes_to_super_cts(dm);
    for (const RDG_EDGE &e : dg.get_edges())
        cg.add_non_timing_edge(static_cast<uint32_t>(e.get_src_node_id()), static_cast<uint32_t>(e.get_dst_node_id()),
                               e.get_reg_count(), RBF_EDGE::BASIC, e.get_id(), -1);
    // An edge at the host counts for the super clock transfer of its other end: this one for 1
    // through node 4, the next for 0 through node 1.
    cg.add_non_timing_edge(0, 4, 0, RBF_EDGE::BOUNDED, -1, -1);
    cg.add_non_timing_edge(1, 0, 0, RBF_EDGE::BOUNDED, -1, -1);

    auto constraint_edges = [&](int part) {
        std::multiset<std::pair<uint32_t, uint32_t>> s;
        for (auto it = CONSTRAINT_EDGE_ITERATOR::begin(cg, part), end = CONSTRAINT_EDGE_ITERATOR::end(cg, part);
             it != end; ++it)
            if (it.get_edge())
                s.emplace(it.get_edge()->m_src, it.get_edge()->m_dst);
        return s;
    };
    using P = std::pair<uint32_t, uint32_t>;
    // Edge 2 -> 3 crosses from super clock transfer 0 to 1 and shows up in neither part. The parts
    // hold 3 + 2 of the six edges; only the walk with -1 sees all of them.
    EXPECT_EQ(constraint_edges(0), (std::multiset<P>{{1, 2}, {2, 1}, {1, 0}}));
    EXPECT_EQ(constraint_edges(1), (std::multiset<P>{{3, 4}, {0, 4}}));
    EXPECT_EQ(constraint_edges(-1).size(), 6u);
    std::multiset<P> sct_iter;
    for (SUPER_CT_CONSTRAINT_EDGE_ITERATOR it(cg, 1), end = SUPER_CT_CONSTRAINT_EDGE_ITERATOR::make_end(cg, 1);
         it != end; ++it)
        sct_iter.emplace(it.get_edge()->m_src, it.get_edge()->m_dst);
    EXPECT_EQ(sct_iter, (std::multiset<P>{{3, 4}, {0, 4}}));

    std::multiset<int> rdg0;
    for (const RDG_EDGE &e : make_super_ct_rdg_edge_range(cg, 0))
        rdg0.insert(e.get_id());
    // Register sites follow the same rule: e23 crosses and is left out, although node 2 is in this
    // part.
    EXPECT_EQ(rdg0, (std::multiset<int>{e12, e21}));
    int whole = 0;
    for (RDG_EDGE_ITERATOR it(cg, -1), end(cg, -1, true); it != end; ++it)
        ++whole;
    EXPECT_EQ(whole, 4);
    RDG_EDGE_ITERATOR whole_it(cg, -1);
    // next() and first() serve the walk over one part. Over the whole graph they are internal
    // errors.
    EXPECT_THROW(whole_it.next(), MSG_INTERNAL_ERROR_EXCEPTION);
    auto whole_c = CONSTRAINT_EDGE_ITERATOR::begin(cg, -1);
    EXPECT_THROW(whole_c.first(), MSG_INTERNAL_ERROR_EXCEPTION);

    // Weights follow a retiming.
    RTM_RETIMING_SOLUTION r(dg);
    r[1] = 1;
    // The new weight is the register count plus r(source) minus r(destination). With r(1) = 1,
    // edge 1 -> 2 goes from 1 to 1 + 1 - 0 = 2, and 2 -> 1 goes from 0 to 0 + 0 - 1 = -1.
    cg.recalculate_weights(r);
    EXPECT_EQ(cg.find_edge_any_weight(1, 2, RBF_EDGE::BASIC, -1)->get_weight(), 2);
    EXPECT_EQ(cg.find_edge_any_weight(2, 1, RBF_EDGE::BASIC, -1)->get_weight(), -1);
}

TEST(ConstraintGraph, HistogramBuckets)
{
    RTM_HISTOGRAM h(-200, 200, 20);
    // The span of 400 in steps of 20 gives 20 buckets, plus one below the minimum and one from the
    // maximum up.
    EXPECT_EQ(h.counts().size(), 22u);
    // The lower bound is inclusive and the upper one exclusive: -201 falls in bucket 0, -200 in 1,
    // 199 in 20 and 200 in the overflow bucket 21.
    h.add(-201);
    h.add(-200);
    h.add(199);
    h.add(200);
    EXPECT_EQ(h.counts()[0], 1);
    EXPECT_EQ(h.counts()[1], 1);
    EXPECT_EQ(h.counts()[20], 1);
    EXPECT_EQ(h.counts()[21], 1);
    EXPECT_EQ(h.to_string().substr(0, 11), "< -200: 1\n<");
    EXPECT_THROW(RTM_HISTOGRAM(5, 4, 1), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(ConstraintGraph, HistogramOverTheWholeRangeWidensItsBuckets)
{
    // The widest span the options can give, with one-wide buckets: a bounded table whose buckets
    // still cover the span in order, the extremes in the first and last.
    RTM_HISTOGRAM h(INT32_MIN, INT32_MAX, 1);
    // One-wide buckets over this span would need about 4.3 billion counters, so the constructor
    // has to widen them until the table fits. The span itself does not fit in 32 signed bits.
    ASSERT_LE(h.counts().size(), static_cast<size_t>(RTM_HISTOGRAM::MAX_BUCKETS));
    h.add(INT32_MIN);
    h.add(0);
    h.add(INT32_MAX - 1);
    h.add(INT32_MAX);
    // Bucket 0 counts values below the minimum. No 32-bit integer is below INT32_MIN, so that
    // value opens bucket 1.
    EXPECT_EQ(h.counts()[1], 1);
    EXPECT_EQ(h.counts()[h.counts().size() / 2], 1);
    // The check accepts INT32_MAX - 1 in either of the last two buckets, while the line after it
    // makes sure that the last one is not empty.
    EXPECT_EQ(h.counts()[h.counts().size() - 2] + h.counts().back(), 2);
    EXPECT_GE(h.counts().back(), 1);
    const std::string text = h.to_string();
    EXPECT_EQ(text.substr(0, 15), "< -2147483648: ");
    EXPECT_NE(text.find(">= 2147483647: "), std::string::npos);
    // The bounds do not wrap around: the last bucket below the maximum starts above 0.
    const size_t last = text.rfind("\n< ");
    ASSERT_NE(last, std::string::npos);
    // The match is three characters long, so last + 3 is the first character of the bound. A minus
    // sign there would mean that the bound had overflowed.
    EXPECT_NE(text[last + 3], '-') << text.substr(last);
}

TEST(DomainMgr, AddFindNamesAndPairs)
{
    RTM_DOMAIN_MGR dm;
    // Starts as true so that the first call has to clear it.
    bool found = true;
    EXPECT_EQ(dm.get_or_add_clock_transfer(-1, 5, found), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(dm.get_or_add_clock_transfer(-1, 5, found), 0u);
    EXPECT_TRUE(found);
    // The order of the pair matters: (5, -1) is another transfer than (-1, 5). As a source -1
    // means the input ports, as a destination the output ports.
    EXPECT_EQ(dm.get_or_add_clock_transfer(5, -1, found), 1u);
    EXPECT_EQ(dm.get_or_add_clock_transfer(3, 3, found), 2u);
    EXPECT_EQ(dm.get_or_add_clock_transfer(-1, -1, found), 3u);
    EXPECT_EQ(dm.get_num_ct(), 4);
    CT_ID ct = 0;
    dm.find_clock_transfer(7, 7, ct, found);
    EXPECT_FALSE(found);
    // A failed search overwrites the id with -1 cast to CT_ID, so callers must look at found
    // before they use it.
    EXPECT_EQ(ct, static_cast<CT_ID>(-1));
    // The input ports come back as -2, although they were registered as -1, while output ports
    // stay -1. A pair read here therefore cannot be passed straight on: get_clock_or_port_name
    // throws on -2.
    EXPECT_EQ(dm.get_domain_pair(0), std::make_pair(-2, 5));
    EXPECT_EQ(dm.get_domain_pair(1), std::make_pair(5, -1));
    EXPECT_THROW(dm.get_domain_pair(4), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_TRUE(dm.is_cross_clock_transfer(0));
    // Transfers between ports count as crossing even when both ids are -1; equal real clocks, as
    // in transfer 2, do not.
    EXPECT_TRUE(dm.is_cross_clock_transfer(3));
    EXPECT_FALSE(dm.is_cross_clock_transfer(2));
    EXPECT_EQ(get_clock_or_port_name(-1, true), "Top-level Input ports");
    EXPECT_EQ(get_clock_or_port_name(-1, false), "Top-level Output ports");
    EXPECT_EQ(dm.get_clock_transfer_name(3), "Transfer from Top-level Input ports to Top-level Output ports");
    // Clock names come from the host's clock utility.
    TDC_CLOCK clk;
    clk.name = "clk_a";
    clk.period_ps = 1000;
    const int a = tdc_get_constraints().add_clock(clk);
    clk.name = "clk_b";
    const int b = tdc_get_constraints().add_clock(clk);
    RTM_DOMAIN_MGR named;
    named.get_or_add_clock_transfer(-1, a, found);
    named.get_or_add_clock_transfer(a, -1, found);
    named.get_or_add_clock_transfer(b, b, found);
    named.get_or_add_clock_transfer(a, b, found);
    EXPECT_EQ(named.get_clock_transfer_name(0), "Transfer from Top-level Input ports to clk_a");
    EXPECT_EQ(named.get_clock_transfer_name(1), "Transfer from clk_a to Top-level Output ports");
    EXPECT_EQ(named.get_clock_transfer_name(2), "Clock Domain clk_b");
    struct UF
    {
        // Joins transfer 3 (clk_a to clk_b) with transfer 0. The group's name then lists its
        // members in id order, separated by commas.
        uint32_t find(uint32_t i) const { return i == 3 ? 0 : i; }
    } uf;
    assign_super_ct_ids(named, uf, 4);
    EXPECT_EQ(named.get_super_ct_name(0),
              "Transfer from Top-level Input ports to clk_a, Transfer from clk_a to clk_b");
    EXPECT_EQ(named.get_super_ct_name(7), "");
    EXPECT_NO_THROW(named.print_clock_transfer_map());
    EXPECT_THROW(get_clock_or_port_name(-2, true), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(dm.get_super_ct(0), MSG_INTERNAL_ERROR_EXCEPTION); // not grouped yet
}

TEST(DomainMgr, GroupingExtendAndJson)
{
    RTM_DOMAIN_MGR empty;
    const nlohmann::ordered_json j0 = empty.json_read_write();
    EXPECT_EQ(j0.dump(), R"({"num_sct":0,"ct_sct_list":[]})");

    RTM_DOMAIN_MGR dm;
    bool found = false;
    for (int i = 0; i < 5; ++i)
        dm.get_or_add_clock_transfer(i, i + 10, found);
    // Unions {1, 3} and {2, 4}, roots 1 and 2.
    struct UF
    {
        // The groups are numbered by their roots in ascending order: roots 0, 1 and 2 give 0, 1,
        // 2, so transfers 3 and 4 take the numbers of 1 and 2.
        uint32_t find(uint32_t i) const { return i == 3 ? 1 : (i == 4 ? 2 : i); }
    } uf;
    assign_super_ct_ids(dm, uf, 5);
    EXPECT_EQ(dm.get_num_superct(), 3);
    const std::vector<int> expected = {0, 1, 2, 1, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dm.get_super_ct(i), expected[static_cast<size_t>(i)]);
    EXPECT_EQ(dm.get_parent_ct(3), 1u);
    // The registry serves the slack fold.
    RTM_SLACK_VEC per_ct(5, RTM_SLACK(10, 1));
    per_ct[3] = RTM_SLACK(-4, 1);
    // The fold keeps the worst slack of each group. Group 1 holds transfers 1 and 3 with slacks 10
    // and -4, so it ends at -4.
    const RTM_SLACK_VEC per_sct = per_ct.to_super_ct_slacks(dm);
    ASSERT_EQ(per_sct.size(), 3u);
    EXPECT_EQ(per_sct[1].m_value, -4);

    const nlohmann::ordered_json j = dm.json_read_write();
    EXPECT_EQ(j["num_sct"], 3);
    ASSERT_EQ(j["ct_sct_list"].size(), 5u);
    // The key order is part of the output, so the JSON value has to be the ordered kind.
    EXPECT_EQ(j["ct_sct_list"][0].begin().key(), "src_clk_id");

    // A copy is independent; a grown registry folds its new transfers into the old grouping.
    RTM_DOMAIN_MGR old_copy(dm);
    RTM_DOMAIN_MGR grown(dm);
    grown.get_or_add_clock_transfer(1, 99, found); // ct 5, grouped with ct 1
    struct UF2
    {
        uint32_t find(uint32_t i) const { return i == 3 || i == 5 ? 1 : (i == 4 ? 2 : i); }
    } uf2;
    assign_super_ct_ids(grown, uf2, 6);
    EXPECT_EQ(old_copy.get_num_ct(), 5);
    // Compared with itself, with no transfer added, the call throws instead of answering true.
    EXPECT_THROW(old_copy.is_compatible_prefix_of(old_copy), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_TRUE(old_copy.is_compatible_prefix_of(grown));
    // Takes over transfer 5 together with its group. The first five keep their ids and groups, so
    // results stored under them stay valid.
    old_copy.extend_from(grown);
    EXPECT_EQ(old_copy.get_num_ct(), 6);
    EXPECT_EQ(old_copy.get_num_superct(), 3);
    EXPECT_EQ(old_copy.get_super_ct(5), 1);
    EXPECT_EQ(old_copy.get_super_ct(4), 2);

    // A grouping that splits an old group is not compatible.
    RTM_DOMAIN_MGR split(dm);
    split.get_or_add_clock_transfer(8, 8, found);
    struct UF3
    {
        uint32_t find(uint32_t i) const { return i == 4 ? 2 : i; }
    } uf3;
    assign_super_ct_ids(split, uf3, 6);
    // Here 1 and 3 are separate roots, while dm has both in group 1. Values kept per old group
    // could not be carried over to such a registry.
    EXPECT_FALSE(dm.is_compatible_prefix_of(split));
}

namespace {

// Everything a batch of setup records leaves in a graph.
struct INSERTED
{
    // In order: source, destination, type, stored weight, both sites, slack value and divisor,
    // super clock transfer and atom ids. Atoms are kept as sorted ids, so the order inside the
    // atom set has no effect on the comparison.
    std::vector<std::tuple<uint32_t, uint32_t, int, int, int, int, int32_t, uint32_t, int, std::vector<unsigned>>> edges;
    std::vector<std::vector<int32_t>> src_lists, dst_lists;
    std::vector<HEURISTIC_SETUP_CONSTRAINTS_COUNT_TYPE> heuristic_counts;
    std::string histogram;
    std::string dirty;
    std::vector<uint64_t> num_new_edges;
    std::vector<uint64_t> counters;
    bool operator==(const INSERTED &) const = default;
};

// Two batches of setup records queued on busy and quiet nodes, inserted on the given number of
// threads: hashed and listed nodes, the heuristic cap, heuristic edges turned into setup ones,
// tighter and looser slacks, atoms, dirty super clock transfers.
INSERTED insert_batches(int threads, const std::vector<const CDB_ATOM_NODE *> &atoms)
{
    constexpr uint32_t N = 400;
    auto dg = make_nodes(N);
    const RTM_DOMAIN_MGR dm = make_registry({0, 1, 2, 2});
    RTM_CONSTRAINT_GRAPH cg(*dg);
    // Nodes divisible by 7 also get transfer 2. Node 21 then has 1 and 2 and lies in two super
    // clock transfers, while node 7 has 3 and 2, which both fold into 2. The mix covers single,
    // multiple and unassigned nodes.
    for (uint32_t n = 1; n < N; ++n)
        if (n % 5 != 0) // every fifth node in no transfer
            set_cts(cg, n, {n % 4, n % 7 == 0 ? 2u : n % 4}, 4);
    cg.assign_rdg_nodes_to_super_cts(dm);
    // The counters are process-wide, so their values are saved first; without that the second run
    // would include the events of the first.
    std::vector<uint64_t> before(RTM_STAT_NUM_COUNTERS);
    for (int c = 0; c < RTM_STAT_NUM_COUNTERS; ++c)
        before[static_cast<size_t>(c)] = rtm_stat_get(static_cast<RTM_STAT_COUNTER>(c));
    INSERTED out;
    out.num_new_edges.assign(3, 0);
    // The fixed seed makes both runs queue the same records, so a difference in the result can
    // only come from the insertion.
    std::mt19937 rng(7);
    std::vector<RTM_ATOM_LIST> lists = {{}, {atoms[0]}, {atoms[1], atoms[2]}};
    tbb::task_arena arena(threads);
    for (int batch = 0; batch < 2; ++batch) {
        cg.set_all_super_cts_dirty(false);
        cg.start_queueing_constraints();
        for (int i = 0; i < 12000; ++i) {
            // A third of the records leave the ten busy nodes, which reach any node.
            const bool busy = rng() % 3 == 0;
            // The host is never a source. A quiet node reaches 1 to 40 nodes ahead, wrapping at
            // 400: from 390 it goes up to 430 % 400 = 30 and may hit the host on the way.
            const uint32_t src = busy ? 1 + rng() % 10 : 1 + rng() % (N - 1);
            const uint32_t dst = busy ? rng() % N : (src + 1 + rng() % 40) % N;
            const RBF_EDGE::EDGE_TYPE type = rng() % 4 == 0 ? RBF_EDGE::SETUP : RBF_EDGE::HEURISTIC_SETUP;
            // Just two weights, 0 and -1, so records often meet an existing edge with the same
            // ends and take the update path instead of adding a new one.
            const int32_t weight = -static_cast<int32_t>(rng() % 2);
            const int32_t sct = static_cast<int32_t>(rng() % 3);
            const RTM_SLACK slack(-static_cast<int32_t>(rng() % 500), 1 + static_cast<int32_t>(rng() % 3));
            cg.queue_constraint(RBF_EDGE::make_setup(src, dst, weight, slack, static_cast<int32_t>(rng() % 50), -1, sct, type),
                                &lists[rng() % lists.size()]);
        }
        // Queueing runs on the calling thread. Only the insertion runs inside the arena, which
        // limits how many threads it may use.
        arena.execute([&] { cg.add_queued_constraints_timing(out.num_new_edges); });
        out.dirty += cg.get_num_superct() == 3 ? std::string{char('0' + cg.is_super_ct_dirty(0)), char('0' + cg.is_super_ct_dirty(1)),
                                                             char('0' + cg.is_super_ct_dirty(2))}
                                               : "?";
    }
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        RTM_ATOM_SET set;
        cg.get_recorded_set_of_constraint(e, set);
        std::vector<unsigned> atom_ids;
        for (const CDB_ATOM_NODE *a : set)
            atom_ids.push_back(a->get_id());
        std::sort(atom_ids.begin(), atom_ids.end());
        out.edges.emplace_back(e->m_src, e->m_dst, e->get_type(), e->get_stored_weight(), e->m_edge1, e->m_edge2,
                               e->get_slack_value(), e->get_slack_divisor(), e->get_super_ct(), atom_ids);
    }
    for (uint32_t n = 0; n < N; ++n) {
        out.src_lists.push_back(out_ids(cg, n));
        std::vector<int32_t> in;
        for (auto it = cg.dst_edges().begin(n); it != cg.dst_edges().end(n); ++it)
            in.push_back(it.get_edge_id());
        out.dst_lists.push_back(in);
    }
    out.heuristic_counts = cg.heuristic_setup_counts();
    out.histogram = cg.heuristic_error_histogram().to_string();
    // The counters as they ended (the constraint count is a size, the others grew by events),
    // then as they were.
    for (int c = 0; c < RTM_STAT_NUM_COUNTERS; ++c) {
        const auto counter = static_cast<RTM_STAT_COUNTER>(c);
        out.counters.push_back(rtm_stat_get(counter) - (counter == rtm_stat_constraints ? 0 : before[static_cast<size_t>(c)]));
        // Putting the counters back lets the next run start from the same state and leaves no
        // trace for other tests.
        rtm_stat_set(counter, before[static_cast<size_t>(c)]);
    }
    return out;
}

} // namespace

TEST(ConstraintGraph, SetupRecordsInsertAlikeOnOneAndEightThreads)
{
    // These have to be real atoms, because insert_batches reads their ids. It also uses three of
    // them by index.
    CDB_ATOM_NETLIST netlist("parallel");
    std::vector<const CDB_ATOM_NODE *> atoms;
    for (int i = 0; i < 3; ++i)
        atoms.push_back(netlist.create_atom(1, "a" + std::to_string(i)));
    const INSERTED one = insert_batches(1, atoms);
    const INSERTED eight = insert_batches(8, atoms);
    // The batches reach what they are meant to: hashed busy nodes, capped heuristics, updates.
    EXPECT_GT(one.src_lists[1].size(), static_cast<size_t>(RTM_CFG::RTM_EDGE_HASH_TABLE_THRESHOLD));
    // Counts the nodes whose number of heuristic constraints stands exactly at the cap. If the
    // option is raised far enough, none gets there and the test no longer covers the cap.
    const auto capped = std::count(one.heuristic_counts.begin(), one.heuristic_counts.end(),
                                   RTM_CFG::RTM_MAX_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE.get_value());
    EXPECT_GT(capped, 0);
    EXPECT_GT(one.counters[rtm_stat_heuristic_updated_by_setup], 0u);
    EXPECT_GT(one.counters[rtm_stat_setup_not_updated_by_heuristic], 0u);
    // Three flags for each of two batches. The marks are cleared before each batch, so the second
    // three ones come from its own inserts.
    EXPECT_EQ(one.dirty, "111111");
    EXPECT_EQ(one.edges.size(), eight.edges.size());
    // Ids are positions in this vector, so equality also means that eight threads gave each record
    // the same id as one thread. The list comparisons below add the link order.
    EXPECT_TRUE(one.edges == eight.edges);
    EXPECT_TRUE(one.src_lists == eight.src_lists);
    EXPECT_TRUE(one.dst_lists == eight.dst_lists);
    EXPECT_EQ(one.heuristic_counts, eight.heuristic_counts);
    EXPECT_EQ(one.histogram, eight.histogram);
    EXPECT_EQ(one.dirty, eight.dirty);
    EXPECT_EQ(one.num_new_edges, eight.num_new_edges);
    EXPECT_EQ(one.counters, eight.counters);
}

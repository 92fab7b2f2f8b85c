// Queued constraints: records appended from a parallel loop are inserted in one fixed order, so
// 1 and 8 threads build the same graph; atoms, exception kinds and slack order of the passes.
#include "tests/engine/graphs/constraints/constraints_fixture.h"

#include <map>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "host/design/cdb/cdb_atom_netlist.h"

using namespace constraints_test;

namespace {

// Everything a pass leaves in the graph: rows, slacks, super clock transfers, atoms, exception kinds.
using FULL_ROW = std::tuple<EDGE_ROW, int32_t, uint32_t, int, std::vector<unsigned>, int>;

// Row i describes edge id i, so comparing two results checks the ids the edges received as well as
// their contents.
std::vector<FULL_ROW> full_rows(const SMALL_GRAPH &s)
{
    std::vector<FULL_ROW> v;
    // rows() leaves out null edges, so r[id] matches edge id only while no id below
    // get_num_edge_ids() is null. The loop also dereferences e without a check, so use this only
    // on graphs where no edge was removed.
    const std::vector<EDGE_ROW> r = rows(*s.cg);
    for (uint32_t id = 0; id < s.cg->get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = s.cg->get_edge(id);
        RTM_ATOM_SET atoms;
        s.cg->get_recorded_set_of_constraint(e, atoms);
        std::vector<unsigned> ids;
        for (const CDB_ATOM_NODE *a : atoms)
            ids.push_back(a->get_id());
        // Sorting by atom id makes the row independent of the order in which the atom set is
        // iterated.
        std::sort(ids.begin(), ids.end());
        auto info = s.info.find(id);
        // An edge with no entry in the info map gets kind -1.
        v.emplace_back(r[id], e->get_slack_value(), e->get_slack_divisor(), e->get_super_ct(), ids,
                       info == s.info.end() ? -1 : info->second.get_exception_kind());
    }
    return v;
}

struct RUN
{
    std::vector<FULL_ROW> timing, non_timing;
    // One counter for each super clock transfer that produce() uses, i % 5 = 0..4. The timing pass
    // raises an internal error for a transfer at or beyond the vector's size.
    std::vector<uint64_t> timing_counts = std::vector<uint64_t>(5, 0);
    uint64_t non_timing_count = 0;
};

// n producers of each class, appended from a loop on the given number of threads.
RUN produce(int threads, int n, const std::vector<const CDB_ATOM_NODE *> &atoms)
{
    RUN run;
    // The arena limits only the appending loop to the given thread count; the queues are drained
    // outside it, on the calling thread.
    tbb::task_arena arena(threads);
    auto parallel = [&](RTM_CONSTRAINT_GRAPH &cg, auto &&body) {
        // Queueing has to start before the flow state turns multi-threaded, because direct
        // insertion raises an internal error in that state. execute() returns after the whole loop
        // has finished, so the flag is cleared before anything is drained.
        cg.start_queueing_constraints();
        RTM_FLOW_STATE::set_multi_threaded(true);
        arena.execute([&] { tbb::parallel_for(0, n, [&](int i) { body(i); }); });
        RTM_FLOW_STATE::set_multi_threaded(false);
    };
    {
        // Timing and non-timing records need separate graphs, since each drain rejects the other
        // class with an internal error.
        SMALL_GRAPH s;
        parallel(*s.cg, [&](int i) {
            // The list dies with its iteration, long before the drain, so a queued record cannot
            // rely on this pointer.
            RTM_ATOM_LIST list;
            for (int k = 0; k < i % 3; ++k)
                list.push_back(atoms[static_cast<size_t>((i + k) % 4)]);
            const RBF_EDGE::EDGE_TYPE type = i % 3 == 0 ? RBF_EDGE::HEURISTIC_SETUP : RBF_EDGE::SETUP;
            // The end pair (i % 4, (i / 4) % 4) repeats every 16 values, so many records compete
            // for the same ends with different slacks and atoms. For example, i = 5 gives the pair
            // (1, 1), slack value -5 with divisor 3, transfer 0 and atoms 1 and 2.
            if (i % 7 == 0)
                s.cg->add_self_timing_constraint(i % 4, 1 + i % 3, RTM_SLACK(-(i % 11), 1 + i % 2), i % 5);
            else
                s.cg->add_timing_constraint(i % 4, (i / 4) % 4, i % 2 == 0, type, RTM_SLACK(-(i % 37), 1 + i % 3),
                                            i % 5, &list);
        });
        // Edge ids are handed out at the drain, not at the append, which is what lets the sort
        // decide them.
        EXPECT_EQ(s.cg->get_num_edge_ids(), 0u);
        s.cg->add_queued_constraints_timing(run.timing_counts);
        run.timing = full_rows(s);
    }
    {
        SMALL_GRAPH s;
        parallel(*s.cg, [&](int i) {
            RTM_ATOM_LIST list;
            for (int k = 0; k < i % 3; ++k)
                list.push_back(atoms[static_cast<size_t>((i * 3 + k) % 4)]);
            // Slots 0..3 all have a register site, so no lookup fails. For i = 10 the restriction
            // runs from slot 2 to slot 2, which is edge 3 -> 2 with weight 1 - 1 = 0.
            if (i % 5 == 0)
                s.cg->add_slot_restriction_constraint(i % 4, (i / 4) % 4, RBF_EDGE::RESTRICT_SLOT_USE, i % 3, 1);
            else if (i % 5 == 1)
                s.cg->add_node_unmovable_constraint(1 + i % 3);
            else
                s.cg->add_constraint_edge(static_cast<uint32_t>(i % 4), static_cast<uint32_t>((i / 4) % 4), i % 4 - 2,
                                          RBF_EDGE::EXCEPTION, i % 6, -1, nullptr, &list);
        });
        s.cg->add_queued_constraints_non_timing(run.non_timing_count);
        run.non_timing = full_rows(s);
    }
    return run;
}

} // namespace

TEST(QueuedConstraints, OneAndEightThreadsInsertIdentically)
{
    CDB_ATOM_NETLIST netlist("queued");
    std::vector<const CDB_ATOM_NODE *> atoms;
    for (int i = 0; i < 4; ++i)
        atoms.push_back(netlist.create_atom(1, "a" + std::to_string(i)));
    // 2000 records sort in parallel, 300 sequentially.
    for (int n : {300, 2000}) {
        SCOPED_TRACE(n);
        const RUN one = produce(1, n, atoms);
        const RUN eight = produce(8, n, atoms);
        // Without these two checks, runs that inserted nothing would compare equal and the test
        // would pass.
        EXPECT_FALSE(one.timing.empty());
        EXPECT_FALSE(one.non_timing.empty());
        EXPECT_EQ(one.timing, eight.timing);
        EXPECT_EQ(one.timing_counts, eight.timing_counts);
        EXPECT_EQ(one.non_timing, eight.non_timing);
        EXPECT_EQ(one.non_timing_count, eight.non_timing_count);
        // The count covers new edges, not records: duplicates merged into an existing edge do not
        // raise it.
        EXPECT_EQ(one.non_timing_count, one.non_timing.size());
    }
}

TEST(QueuedConstraints, OrderAtomsAndExceptionKinds)
{
    CDB_ATOM_NETLIST netlist("queued");
    const CDB_ATOM_NODE *a = netlist.create_atom(1, "a");
    const CDB_ATOM_NODE *b = netlist.create_atom(1, "b");
    SMALL_GRAPH s;
    auto &cg = *s.cg;

    // An empty queue inserts nothing and ends queueing.
    uint64_t count = 0;
    cg.start_queueing_constraints();
    cg.add_queued_constraints_non_timing(count);
    EXPECT_FALSE(cg.is_queueing_constraints());
    EXPECT_EQ(count, 0u);

    // The same edge from two producers: one new edge carrying both atom lists. An exception
    // record of an edge that already exists still records its kind.
    const RTM_ATOM_LIST two{b, a}, one{a};
    cg.start_queueing_constraints();
    EXPECT_TRUE(cg.add_constraint_edge(1, 2, 0, RBF_EDGE::EXCEPTION, 1, -1, nullptr, &two));
    EXPECT_TRUE(cg.add_constraint_edge(1, 2, 0, RBF_EDGE::EXCEPTION, 1, -1, nullptr, &one));
    cg.queue_constraint(RBF_EDGE(1, 2, 0, 1, -1, RBF_EDGE::EXCEPTION), nullptr, 1);
    EXPECT_EQ(cg.get_num_edge_ids(), 0u);
    EXPECT_EQ(cg.get_num_queued_constraints(), 3u);
    cg.add_queued_constraints_non_timing(count);
    // All three records have the same ends, weight, type and edge1, so they collapse into one
    // edge, and its atoms are the union of {b, a} and {a}.
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(cg.get_num_edge_ids(), 1u);
    RTM_ATOM_SET atoms;
    cg.get_recorded_set_of_constraint(cg.get_edge(0), atoms);
    EXPECT_EQ(atoms, (RTM_ATOM_SET{a, b}));
    ASSERT_NE(s.info.find(0), s.info.end());
    EXPECT_EQ(s.info.find(0)->second.get_exception_kind(), 1);

    // The sort order: by edge first, then fewer atoms, then atom ids.
    using Q = RTM_CONSTRAINT_GRAPH::RBF_QUEUED_EDGE_INFO;
    auto list = [](RTM_ATOM_LIST atoms) { return std::make_unique<RTM_ATOM_LIST>(std::move(atoms)); };
    Q x{RBF_EDGE(1, 2, 0, 1, -1, RBF_EDGE::TIED), list({a, b})};
    Q y{RBF_EDGE(1, 2, 0, 1, -1, RBF_EDGE::TIED), list({b})};
    Q z{RBF_EDGE(1, 2, 0, 1, -1, RBF_EDGE::TIED), list({a})};
    Q w{RBF_EDGE(0, 3, 0, 1, -1, RBF_EDGE::TIED), list({a, b})};
    Q v{RBF_EDGE(1, 2, 0, 1, -1, RBF_EDGE::TIED), nullptr};
    EXPECT_TRUE(RTM_CONSTRAINT_GRAPH::rbf_queued_edge_info_less(y, x));
    EXPECT_TRUE(RTM_CONSTRAINT_GRAPH::rbf_queued_edge_info_less(z, y));
    // w has two atoms and z one, yet w comes first: its edge 0 -> 3 precedes 1 -> 2, and atoms
    // matter only between equal edges.
    EXPECT_TRUE(RTM_CONSTRAINT_GRAPH::rbf_queued_edge_info_less(w, z));
    // A sort needs a strict order, so a record must not be less than itself; v repeats this for a
    // null list.
    EXPECT_FALSE(RTM_CONSTRAINT_GRAPH::rbf_queued_edge_info_less(x, x));
    EXPECT_TRUE(RTM_CONSTRAINT_GRAPH::rbf_queued_edge_info_less(v, z)); // no atoms: fewest
    EXPECT_FALSE(RTM_CONSTRAINT_GRAPH::rbf_queued_edge_info_less(v, v));

    // Two setup records alike but for the slack: the smaller slack is inserted first, and the
    // later one does not replace it; the count of the super clock transfer grows once.
    SMALL_GRAPH t;
    // Two entries make transfer 1 a valid index, and entry 0 must stay 0.
    std::vector<uint64_t> counts(2, 0);
    t.cg->start_queueing_constraints();
    t.cg->add_timing_constraint(0, 2, false, RBF_EDGE::SETUP, RTM_SLACK(-3, 1), 1);
    t.cg->add_timing_constraint(0, 2, false, RBF_EDGE::SETUP, RTM_SLACK(-9, 1), 1);
    t.cg->add_queued_constraints_timing(counts);
    ASSERT_EQ(t.cg->get_num_edge_ids(), 1u);
    // Slack -3 was appended first, so draining in append order would leave -3 here.
    EXPECT_EQ(t.cg->get_edge(0)->get_slack_value(), -9);
    EXPECT_EQ(counts, (std::vector<uint64_t>{0, 1}));
}

TEST(QueuedConstraints, Errors)
{
    SMALL_GRAPH s;
    auto &cg = *s.cg;
    uint64_t count = 0;
    // With a single counter only transfer 0 is in range; the last case uses transfer 3 and fails
    // on 3 < 1.
    std::vector<uint64_t> counts(1, 0);
    cg.start_queueing_constraints();
    // Appending the wrong class succeeds; the error comes when the queue is drained. Each case
    // takes a new graph, so none depends on the state a failed drain leaves.
    cg.add_timing_constraint(0, 2, false, RBF_EDGE::SETUP, RTM_SLACK(-3, 1), 0);
    expect_internal_error([&] { cg.add_queued_constraints_non_timing(count); }, "!edge.is_setup() && !edge.is_hold()");
    SMALL_GRAPH t;
    t.cg->start_queueing_constraints();
    t.cg->add_node_unmovable_constraint(1);
    expect_internal_error([&] { t.cg->add_queued_constraints_timing(counts); }, "edge.is_setup()");
    SMALL_GRAPH u;
    u.cg->start_queueing_constraints();
    u.cg->add_timing_constraint(0, 2, false, RBF_EDGE::SETUP, RTM_SLACK(-3, 1), 3);
    expect_internal_error([&] { u.cg->add_queued_constraints_timing(counts); },
                          "edge.get_super_ct() < num_new_edges.size()");
}

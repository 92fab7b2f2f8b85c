// Fixture of the mismatch tests: the shared fitted design (tests/support) whose atom or timing
// netlist a test edits by hand, a host-based view with a typed slot manager, a dual graph built from the view by a plain
// reference construction (emitter-accepter sets as connected regions between keeper sites, one
// edge per slot), a don't-touch manager and a recorder standing in for the constraint graph.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_tdb_atom_mismatch.h"
#include "tests/support/fitted_design.h"

namespace mm_test {

// Records the constraint calls; queued calls are kept apart until they are inserted.
struct RECORDER : RTM_MISMATCH_CONSTRAINTS
{
    struct TIE
    {
        RDG_NODE_ID a, b;
        RDG_EDGE_ID ea, eb;
        friend bool operator<(const TIE &x, const TIE &y)
        {
            return std::tie(x.a, x.b, x.ea, x.eb) < std::tie(y.a, y.b, y.ea, y.eb);
        }
    };
    std::mutex lock;
    bool queueing = false;
    std::vector<TIE> ties, queued_ties;
    std::vector<RDG_NODE_ID> pinned_nodes, queued_nodes;
    std::vector<int32_t> pinned_slots, queued_slots;
    int inserts = 0;

    void add_zero_weight_tie(RDG_NODE_ID a, RDG_NODE_ID b, RDG_EDGE_ID ea, RDG_EDGE_ID eb) override
    {
        std::lock_guard<std::mutex> g(lock);
        (queueing ? queued_ties : ties).push_back({a, b, ea, eb});
    }
    void add_node_unmovable_constraint(RDG_NODE_ID n) override
    {
        std::lock_guard<std::mutex> g(lock);
        (queueing ? queued_nodes : pinned_nodes).push_back(n);
    }
    void add_slot_unmovable_constraint(int32_t s) override
    {
        std::lock_guard<std::mutex> g(lock);
        (queueing ? queued_slots : pinned_slots).push_back(s);
    }
    void start_queueing_constraints() override { queueing = true; }
    void add_queued_constraints_non_timing() override
    {
        queueing = false;
        ++inserts;
        std::sort(queued_ties.begin(), queued_ties.end());
        std::sort(queued_nodes.begin(), queued_nodes.end());
        std::sort(queued_slots.begin(), queued_slots.end());
        ties.insert(ties.end(), queued_ties.begin(), queued_ties.end());
        pinned_nodes.insert(pinned_nodes.end(), queued_nodes.begin(), queued_nodes.end());
        pinned_slots.insert(pinned_slots.end(), queued_slots.begin(), queued_slots.end());
        queued_ties.clear();
        queued_nodes.clear();
        queued_slots.clear();
    }
    bool empty() const { return ties.empty() && pinned_nodes.empty() && pinned_slots.empty(); }
};

// Dual graph of a view: every keeper site splits into its fan-in side (accepter) and fan-out
// side (emitter); the connected regions of the remaining nodes are the graph's nodes; each slot
// is one edge from the region of its keeper's fan-in side to the region of its fan-out side.
// Clock and asynchronous fan-in of registers is not followed. node_map holds the region of
// every combinational node, -1 for keeper sites.
inline void build_reference_dual_graph(const RTM_RNL_NETLIST &view, const RTM_HIPI_SLOT_MGR &mgr,
                                       RTM_DUAL_GRAPH &graph, std::vector<int> &node_map)
{
    const int n = view.get_node_count();
    std::vector<int> parent(2 * static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    auto unite = [&](int a, int b) { parent[find(a)] = find(b); };
    auto keeper = [&](int id) { return mgr.get_node_type(id) != 0; };
    for (int id = 0; id < n; ++id)
        if (!view.get_node(id).is_null() && !keeper(id))
            unite(2 * id, 2 * id + 1);
    for (int id = 0; id < view.get_edge_count(); ++id) {
        const RNL_EDGE e = view.get_edge(id);
        if (e.is_null() || e.is_cut() || e.is_scc())
            continue;
        const RNL_NODE s = view.get_src_node(e), d = view.get_dst_node(e);
        if (s.is_null() || d.is_null())
            continue;
        if (d.is_reg_or_latch() && e.get_fanin_kind() != 1)
            continue;
        unite(2 * s.get_id() + 1, 2 * d.get_id());
    }
    // Regions in order of first appearance; node 0 is the host node.
    std::vector<int> region_of_root(parent.size(), -1);
    int regions = 0;
    auto region = [&](int x) {
        int &r = region_of_root[find(x)];
        if (r < 0)
            r = ++regions;
        return r;
    };
    for (int id = 0; id < n; ++id)
        if (!view.get_node(id).is_null()) {
            region(2 * id);
            region(2 * id + 1);
        }
    std::vector<std::vector<RDG_EDGE_ID>> ins(regions + 1), outs(regions + 1);
    for (int id = 0; id < n; ++id) {
        const RNL_NODE k = view.get_node(id);
        if (k.is_null() || !keeper(id))
            continue;
        const RNL_NODE anchor = mgr.get_anchor_of_keeper_site(k);
        if (anchor.is_null() || graph.get_rdg_edge_id_of_slot_id(anchor.get_id()) >= 0)
            continue;
        const RDG_EDGE_ID e = graph.add_edge(static_cast<uint32_t>(anchor.get_id()), 1, 1, 0);
        outs[region(2 * id)].push_back(e);
        ins[region(2 * id + 1)].push_back(e);
    }
    std::vector<RDG_EDGE_ID> none_in, none_out;
    graph.add_node(none_in, none_out);
    for (int r = 1; r <= regions; ++r)
        graph.add_node(ins[r], outs[r]);
    node_map.assign(static_cast<size_t>(n), -1);
    for (int id = 0; id < n; ++id)
        if (!view.get_node(id).is_null() && !keeper(id))
            node_map[id] = region(2 * id);
}

struct FIXTURE
{
    // Each fixture is a run of its own: the warning counts start from zero.
    FIXTURE() { rtm_mismatch_reset_warning_counts(); }
    vexel_test::FITTED_DESIGN fx;
    std::unique_ptr<RTM_DUAL_GRAPH> graph;
    std::vector<int> node_map;
    std::unique_ptr<RTM_DONT_TOUCH_MGR> dt;
    RECORDER cg;
    RTM_TDB_ATOM_MISMATCH_CONTEXT ctx;

    // Fit and analyse; hand edits go between build and finish.
    void build(const char *design = vexel_test::s_one_timed_path) { fx.fit_and_time(design); }
    void finish()
    {
        fx.make_sides().initialize_skip(fx.host);
        if (fx.failed())
            return;
        const RTM_HIPI_SLOT_MGR &mgr = *fx.host.mgr;
        graph = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(mgr.get_num_slot_ids()), &mgr);
        build_reference_dual_graph(*fx.host.view, mgr, *graph, node_map);
        // As in a run: the skip analysis answers node questions once the dual graph is built.
        fx.host.skip->set_link(graph.get());
        dt = fx.make_dont_touch_mgr(fx.host);
        ctx.atom_netlist = atoms();
        ctx.tdb_netlist = fx.tdb;
        ctx.dont_touch_mgr = dt.get();
        ctx.constraint_graph = &cg;
        ctx.dual_graph = graph.get();
        ctx.skip = fx.host.skip.get();
        ctx.hipi_slot_mgr = &mgr;
        ctx.node_map = &node_map;
    }
    CDB_ATOM_NETLIST *atoms() const { return fx.atoms(); }
    // The atom driving a net.
    CDB_ATOM_NODE *atom(const std::string &net) const
    {
        for (CDB_ATOM_NODE *a : atoms()->nodes(CDB_TRAVERSE_HIER))
            for (CDB_ATOM_OTERM *o : a->oterms())
                if (o->get_net_name() == net)
                    return a;
        ADD_FAILURE() << "no atom drives " << net;
        return nullptr;
    }
    CDB_ATOM_OTERM *oterm(const std::string &net) const
    {
        for (CDB_ATOM_OTERM *o : atom(net)->oterms())
            if (o->get_net_name() == net)
                return o;
        return nullptr;
    }
    // Re-drives an input term in the atom netlist only.
    static void redrive(CDB_ATOM_ITERM *t, CDB_ATOM_OTERM *src)
    {
        t->disconnect_from_source();
        ASSERT_TRUE(src->insert_fanout(t));
    }
    // The mismatched input terms of the whole design.
    std::vector<const CDB_ATOM_ITERM *> mismatches() const
    {
        std::vector<const CDB_ATOM_ITERM *> out;
        for (CDB_ATOM_NODE *a : atoms()->nodes(CDB_TRAVERSE_HIER))
            for (const CDB_ATOM_ITERM *t : a->iterms())
                if (classify_iterm(ctx, t, a).kind == RTM_ITERM_CHECK::MISMATCH)
                    out.push_back(t);
        return out;
    }
    RDG_NODE_ID rdg_of_iterm(const CDB_ATOM_ITERM *t) const
    {
        return rtm_mismatch_rdg_node_of_tdb_node(ctx, fx.tdb->get_tdb_node_from_iterm(t), true);
    }
    RDG_NODE_ID rdg_of_oterm(const CDB_ATOM_OTERM *o) const
    {
        return rtm_mismatch_rdg_node_of_tdb_node(ctx, fx.tdb->get_tdb_node_from_oterm(o), false);
    }
};

} // namespace mm_test

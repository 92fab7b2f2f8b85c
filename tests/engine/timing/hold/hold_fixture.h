// Fixture of the static hold tests: a design fitted on a synthetic device (the shared fitted
// design of tests/support), one netlist side (host- or engine-based view) with its typed slot manager and
// initialised skip analysis, the delay model, a dual graph with one edge per slot (a ring of
// nodes, so that no slot is a dead end), and a brute-force reference of
// the static hold constraints that the tests compare against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "device/rtm_delay_model.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "timing/rtm_hold_paths.h"
#include "device/rtm_node_capacity.h"
#include "restrictions/rtm_skip.h"
#include "tests/support/debug_log.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"

namespace hold_test {

// q1 -> LUT -> q2 and q2 -> LUT -> q3, a short register-to-register path beside a longer one.
inline const char *s_short_paths = R"(.model shortp
.inputs clk a b
.outputs y
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 n2
0 1
.latch n2 q2 re clk 0
.names q2 q1 n3
10 1
.latch n3 q3 re clk 0
.names q3 b y
11 1
.end
)";

// Puts every option back and leaves the run single-threaded.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT
{
    ~OPTION_GUARD() { rtm_set_multi_threaded(false); }
};

// A constraint as the tests compare it: source and destination dual-graph nodes, weight, slack,
// the two slot edges.
using CONSTRAINT = std::tuple<uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t>;

using vexel_test::debug_log_text;
using vexel_test::open_debug_log;

struct HOLD_DESIGN
{
    vexel_test::FITTED_DESIGN fx;
    vexel_test::FITTED_SIDE *side = nullptr;
    std::unique_ptr<RTM_DELAY_MODEL> dm;
    std::unique_ptr<RTM_DUAL_GRAPH> g;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> cg;
    std::map<int, int> slot_capacity; // capacities other than 1, by slot id

    // placeholders: registers (by output net) marked as routing registers before slot typing.
    void build(const char *design = vexel_test::s_one_timed_path, bool engine = false,
               const std::vector<std::string> &placeholders = {})
    {
        // Each register at its module's first register position, whatever the module's place in
        // its LAB: the logs and constraints the tests expect of these small designs are those of
        // registers fed through the first position's LAB input.
        fx.place_options.alternate_register_positions = false;
        fx.fit_and_time(design);
        if (fx.failed())
            return;
        for (const std::string &q : placeholders)
            fx.reg(q)->get_atom()->set_kind(CDB_PRIM_KIND_HIPI_REG);
        finish(engine);
    }
    // A benchmark design (BLIF file with its SDC beside it), fitted on the FM family.
    void build_file(const std::filesystem::path &path, bool engine = false)
    {
        fx.import_file(path, "bench").fit().annotate(fx.ESTIMATES).analyse_sdc_file().make_dygr();
        finish(engine);
    }
    void finish(bool engine)
    {
        // The fitted netlist has no routing-element nodes: input terms of LUTs and registers are
        // the register sites between the flip-flops.
        fx.capacity = std::make_unique<RTM_NODE_CAPACITY_NO_RES>(false);
        side = engine ? &fx.engine : &fx.host;
        fx.make_sides().initialize_skip(*side);
        if (fx.failed())
            return;
        dm = std::make_unique<RTM_DELAY_MODEL>(false, true, fx.corners.get(), fx.dygr.get(), fx.chip());
        make_graphs();
    }
    const RTM_RNL_NETLIST &view() const { return *side->view; }
    const RTM_HIPI_SLOT_MGR &mgr() const { return *side->mgr; }
    int hold_corner() const { return static_cast<int>(fx.corners->get_hold_index()); }

    // The distinct slot ids of the keeper sites, in node-id order.
    std::vector<int> slot_ids() const
    {
        std::vector<int> out;
        std::set<int> seen;
        for (int id = 0; id < view().get_node_count(); ++id) {
            RNL_NODE n = view().get_node(id);
            if (n.is_null() || mgr().get_node_type(n) == RTM_NODE_TYPE_UNKNOWN)
                continue;
            const int slot = RTM_HIPI_SLOT::make_keeper_slot(n, mgr()).get_id();
            if (slot >= 0 && seen.insert(slot).second)
                out.push_back(slot);
        }
        return out;
    }
    void make_graphs()
    {
        g = std::make_unique<RTM_DUAL_GRAPH>(mgr().get_num_slot_ids(), side->mgr.get());
        std::vector<RDG_EDGE_ID> edges;
        for (int slot : slot_ids()) {
            auto cap = slot_capacity.find(slot);
            edges.push_back(g->add_edge(static_cast<uint32_t>(slot), 0, cap == slot_capacity.end() ? 1 : cap->second, 0));
        }
        // The host node, then a ring of nodes: node i takes slot edge i - 1 in and slot edge i out,
        // so no slot is a dead end of the graph.
        std::vector<RDG_EDGE_ID> none1, none2;
        g->add_node(none1, none2);
        const size_t k = edges.size();
        for (size_t i = 0; i < k; ++i) {
            std::vector<RDG_EDGE_ID> in{edges[(i + k - 1) % k]}, out{edges[i]};
            g->add_node(in, out);
        }
        g->finalize_edges();
        side->skip->set_link(g.get());
        cg = std::make_unique<RTM_CONSTRAINT_GRAPH>(*g);
    }
    std::unique_ptr<RTM_HOLD> make_hold()
    {
        return std::make_unique<RTM_HOLD>(g.get(), cg.get(), side->skip.get(), nullptr, nullptr, dm.get(),
                                          side->mgr.get(), fx.corners.get());
    }
    // The hold constraints of the constraint graph.
    std::set<CONSTRAINT> constraints() const
    {
        std::set<CONSTRAINT> out;
        for (uint32_t id = 0; id < cg->get_num_edge_ids(); ++id) {
            const RBF_EDGE *e = cg->get_edge(id);
            if (e && e->get_type() == RBF_EDGE::STATIC_HOLD)
                out.insert({e->m_src, e->m_dst, e->get_weight(), e->get_slack_value(), e->m_edge1, e->m_edge2});
        }
        return out;
    }
    int rdg_edge(RNL_NODE n) const
    {
        return g->get_rdg_edge_id_of_slot_id(RTM_HIPI_SLOT::make_keeper_slot(n, mgr()).get_id());
    }

    // ---- brute-force reference (default delay options, no clock skew) ----

    int32_t no_delay_to_zero(int32_t d) const { return d == int32_t(0x80000001) || d == 0x7fffffff ? 0 : d; }
    // Hold delay of a fan-in edge from the host's minimum delays at the hold corner.
    int32_t ref_edge_delay(RNL_EDGE e) const
    {
        const RNL_NODE s = view().get_src_node(e), d = view().get_dst_node(e);
        for (RNL_NODE n : {s, d})
            if (mgr().get_node_type(n) != RTM_NODE_TYPE_UNKNOWN && RTM_HIPI_SLOT::make_keeper_slot(n, mgr()).is_hipi_placeholder())
                return 0;
        if (s.is_reg() || d.is_reg())
            return 0;
        const TDB_EDGE *t = view().get_tdb_edge(e);
        const TDB_MAXMIN mm = RTM_CFG::RTM_HOLD_USE_MAX_DELAY ? TDB_MAX : TDB_MIN;
        const int32_t v = no_delay_to_zero(t->get_delay(mm, TDB_DELAY_EDGE_BOTH, fx.corners->get_corner(hold_corner())));
        const float scale = RTM_CFG::RTM_HOLD_DELAY_SCALING_FACTOR;
        return scale == 1.0f ? v : static_cast<int32_t>(static_cast<float>(v) * scale);
    }
    // Clock-to-output delay of a path source.
    int32_t ref_tco(RNL_NODE n, RNL_EDGE e) const
    {
        const bool site = mgr().get_node_type(n) != RTM_NODE_TYPE_UNKNOWN;
        const bool use_max = RTM_CFG::RTM_HOLD_USE_MAX_DELAY;
        if (!n.is_reg()) {
            if (!site)
                return 0;
            const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, mgr());
            return use_max ? dm->get_slot_delay_hi(slot, hold_corner()) : dm->get_slot_delay_lo(slot, hold_corner());
        }
        if (site && RTM_HIPI_SLOT::make_keeper_slot(n, mgr()).is_hipi_placeholder())
            return 0;
        int32_t a, b, c, d;
        view().get_tdb_edge(e)->get_4_delays(a, b, c, d, fx.corners->get_corner(hold_corner()));
        if (use_max)
            return std::max(no_delay_to_zero(a), no_delay_to_zero(c));
        return std::min(no_delay_to_zero(b), no_delay_to_zero(d));
    }
    bool eligible_destination(RNL_NODE d) const
    {
        const int t = mgr().get_node_type(d);
        if (t != RTM_NODE_TYPE_ITERM && t != RTM_NODE_TYPE_RE)
            return false;
        const RTM_HIPI_SLOT s = RTM_HIPI_SLOT::make_keeper_slot(d, mgr());
        const CDB_ATOM_ITERM *it = s.get_iterm(mgr());
        if (it != nullptr && (it->get_port_type() == 2 || it->get_port_type() == 3 || it->get_port_type() == 273) &&
            it->get_atom()->is_lcell_comb())
            return false;
        const int e = rdg_edge(d);
        if (e >= 0 && g->get_edge(e).get_reg_capacity() > 1)
            return false;
        return !(RTM_CFG::RTM_SKIP_USELESS_NODES && side->skip->is_useless_node(d));
    }
    // Every simple backward path from d: for each, the node list (source first) and the edges.
    struct PATH
    {
        std::vector<RNL_NODE> nodes; // source first, destination last
        std::vector<RNL_EDGE> edges; // edges[i] runs from nodes[i] to nodes[i + 1]
    };
    // The reference: a failing path ending at register site n asks for a constraint only when no
    // longer failing path through n does; paths stop where they meet hold, at end-point registers
    // and at slots of capacity above 1.
    std::set<CONSTRAINT> reference(int32_t margin) const
    {
        std::map<std::pair<uint32_t, uint32_t>, std::tuple<int32_t, int32_t, int32_t, int32_t>> best;
        for (int id = 0; id < view().get_node_count(); ++id) {
            RNL_NODE d = view().get_node(id);
            if (d.is_null() || !eligible_destination(d))
                continue;
            const RTM_HIPI_SLOT ds = RTM_HIPI_SLOT::make_keeper_slot(d, mgr());
            const int32_t th = margin + dm->get_slot_th(ds, hold_corner());
            std::vector<RNL_NODE> on_path{d};
            // Returns whether a constraint was taken at or behind n.
            std::function<bool(RNL_NODE, RNL_EDGE, int32_t, int32_t)> walk = [&](RNL_NODE n, RNL_EDGE e, int32_t delay,
                                                                                  int32_t num_reg) -> bool {
                if (std::find(on_path.begin(), on_path.end(), n) != on_path.end())
                    return false;
                const int type = mgr().get_node_type(n);
                const bool site = type != RTM_NODE_TYPE_UNKNOWN;
                const int32_t tot = delay + ref_tco(n, e);
                const bool placeholder =
                    site && RTM_HIPI_SLOT::make_keeper_slot(n, mgr()).is_hipi_placeholder();
                if (tot > th)
                    return false;
                bool end = false;
                if (site) {
                    end = !placeholder && (type == RTM_NODE_TYPE_FF || type == RTM_NODE_TYPE_BURIED ||
                                           type == RTM_NODE_TYPE_LATCH || type == RTM_NODE_TYPE_FREE_FF);
                    const int re = rdg_edge(n);
                    if (re >= 0 && g->get_edge(re).get_reg_capacity() > 1)
                        return false;
                }
                if (!end) {
                    bool taken = false;
                    on_path.push_back(n);
                    for (RNL_EDGE f : view().fanin_edges(n, RTM_FANIN_KIND_ALL)) {
                        if (rtm_is_skipped_node(*side->skip, f))
                            continue;
                        RNL_NODE m = view().get_src_node(f);
                        if (m.is_null())
                            continue;
                        taken |= walk(m, f, delay + ref_edge_delay(f), num_reg + (m.is_reg_or_latch() ? 1 : 0));
                    }
                    on_path.pop_back();
                    if (taken)
                        return true;
                }
                if (!site)
                    return false;
                const RTM_HIPI_SLOT ns = RTM_HIPI_SLOT::make_keeper_slot(n, mgr());
                auto ff_or_buried = [](int t) { return t == RTM_NODE_TYPE_FF || t == RTM_NODE_TYPE_BURIED; };
                if (ff_or_buried(ns.get_type()) && ff_or_buried(ds.get_type()))
                    return false;
                if (ns.get_id() == ds.get_id())
                    return true;
                const RDG_EDGE &se = g->get_edge(rdg_edge(n));
                const RDG_EDGE &de = g->get_edge(rdg_edge(d));
                const uint32_t src = de.m_dst_id, dst = se.m_src_id;
                if (src == dst)
                    return false; // a self loop is refused
                auto cand = std::make_tuple(1 - num_reg, tot - th, se.get_id(), de.get_id());
                auto it = best.find({src, dst});
                if (it == best.end() || cand < it->second)
                    best[{src, dst}] = cand;
                return true;
            };
            for (RNL_EDGE f : view().fanin_edges(d, RTM_FANIN_KIND_ALL)) {
                if (rtm_is_skipped_node(*side->skip, f))
                    continue;
                RNL_NODE m = view().get_src_node(f);
                if (m.is_null())
                    continue;
                walk(m, f, ref_edge_delay(f), (d.is_reg_or_latch() ? 1 : 0) + (m.is_reg_or_latch() ? 1 : 0));
            }
        }
        std::set<CONSTRAINT> out;
        for (const auto &[k, v] : best)
            out.insert({k.first, k.second, std::get<0>(v), std::get<1>(v), std::get<2>(v), std::get<3>(v)});
        return out;
    }
};

} // namespace hold_test

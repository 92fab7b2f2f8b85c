// Fixture of the clock-legality tests: a fitted multi-clock design whose host timing netlist gets
// a node for chosen routing elements with a register slot (as the netlist carries them once nets
// are expanded), a dual graph with one edge per register site, and "retiming" emulated the way
// conversion leaves the netlist: a register flag and a clock edge on the routing element.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "config/rtm_cfg.h"
#include "restrictions/rtm_clock_legality_check_px7.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_free_ff_map.h"
#include "core/rtm_hold.h"
#include "solver/rtm_retiming_solution.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"
#include "tests/support/option_snapshot.h"

namespace legality_test {

using namespace clock_map_test;

// Puts every option back; set_verbose turns the clock-count restriction lines on.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT
{
    void set_verbose(bool extra_too)
    {
        RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE.set_value(true);
        RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_EXTRA_VERBOSE.set_value(extra_too);
    }
};

// Clocks named c1 .. cN; each drives a chain of `length` registers with a LUT before each; the
// clocks listed in `falling` also drive a falling-edge chain.
inline std::string clocks_design(int num_clocks, int length, const std::set<int> &falling)
{
    std::string s = ".model clocks\n.inputs a";
    for (int c = 1; c <= num_clocks; ++c)
        s += " c" + std::to_string(c);
    s += "\n.outputs";
    std::vector<std::pair<int, bool>> chains;
    for (int c = 1; c <= num_clocks; ++c) {
        chains.emplace_back(c, false);
        if (falling.count(c))
            chains.emplace_back(c, true);
    }
    for (auto [c, fe] : chains)
        s += " o" + std::to_string(c) + (fe ? "f" : "r");
    s += "\n";
    for (auto [c, fe] : chains) {
        const std::string p = "k" + std::to_string(c) + (fe ? "f" : "r");
        std::string prev = "a";
        for (int i = 0; i < length; ++i) {
            const std::string n = p + "n" + std::to_string(i), q = p + "q" + std::to_string(i);
            s += ".names " + prev + " a " + n + "\n10 1\n";
            s += ".latch " + n + " " + q + (fe ? " fe" : " re") + " c" + std::to_string(c) + " 0\n";
            prev = q;
        }
        s += ".names " + prev + " o" + std::to_string(c) + (fe ? "f" : "r") + "\n1 1\n";
    }
    s += ".end\n";
    return s;
}

inline std::string clocks_sdc(int num_clocks)
{
    std::string s;
    for (int c = 1; c <= num_clocks; ++c)
        s += "create_clock -name C" + std::to_string(c) + " -period 2.000 [get_ports {c" + std::to_string(c) + "}]\n";
    return s;
}

// One register moved into a routing-register slot.
struct MOVE
{
    int clock = 1; // c<clock>
    bool inverted = false;
    DEV_GLOBAL_ID gid = DEV_ILLEGAL_GLOBAL_ID;
    TDB_NODE *node = nullptr;
};

struct LEGALITY_DESIGN : CM_DESIGN
{
    std::vector<TDB_NODE *> re_nodes; // one per routing slot made
    std::unique_ptr<RTM_DUAL_GRAPH> graph;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> cg;
    std::unique_ptr<RTM_CLOCK_LEGALITY_CHECK> check;
    std::map<int, RDG_EDGE_ID> edge_of_slot;
    std::unique_ptr<RTM_FREE_FF_MAP> free_ff_map;
    // Runs after the routing-element nodes are made, before the sites are typed.
    std::function<void(LEGALITY_DESIGN &)> before_typing;

    // Fits the design, adds nodes for num_slots used routing elements with a register slot
    // (those of data nets, in routing order), types the sites and builds the graphs and the check.
    // With free_ff, the post-fit free flip-flop switch is turned on after the fit (the caller's
    // option guard puts it back).
    void build_all(int family, const std::string &blif, const std::string &sdc, int num_slots, bool free_ff = false)
    {
        build(family, blif.c_str(), sdc.c_str());
        if (::testing::Test::HasFatalFailure())
            return;
        HIPI::UTIL util;
        std::set<DEV_GLOBAL_ID> seen;
        const CDB_RE_ROUTING &rdb = *routing();
        for (CDB_ATOM_NODE *a : atoms()->nodes(CDB_TRAVERSE_HIER))
            for (const CDB_ATOM_ITERM *t : a->iterms()) {
                if (t->get_port_type() == DB_IPORT_CLK || static_cast<int>(re_nodes.size()) >= num_slots)
                    continue;
                for (DEV_GLOBAL_ID gid : route_gids(rdb, t)) {
                    if (static_cast<int>(re_nodes.size()) >= num_slots || !util.is_hipi(gid) || !seen.insert(gid).second)
                        continue;
                    TDB_NODE *n = tdb->create_node("re_" + std::to_string(gid & 0x7fffffffu), 0, TDB_STA_TYPE_OUTPUT_TERM);
                    tdb->register_node_with_re_gid(n, gid);
                    re_nodes.push_back(n);
                }
            }
        ASSERT_EQ(static_cast<int>(re_nodes.size()), num_slots) << "too few routing slots in the design";
        if (before_typing)
            before_typing(*this);
        if (free_ff) {
            RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER.set_value(true);
            // Free flip-flop sites behind LUT outputs become register sites of their own.
            free_ff_map = std::make_unique<RTM_FREE_FF_MAP>(atoms(), die());
            make_capacity(free_ff_map.get());
        }
        // Typed afresh, with the added nodes and any change made before typing.
        make_host_side(false, free_ff_map.get()).type_slots();
        build_graph();
        check.reset(create_rtm_clock_legality_check(cg.get(), graph.get(), host.mgr.get(), chip(), die()));
    }

    // One dual-graph edge per register site, each between two nodes of its own (node 0: host).
    void build_graph()
    {
        graph = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(host.mgr->get_num_slot_ids()), host.mgr.get());
        std::vector<RDG_EDGE_ID> edges;
        for (int id = 0; id < host.view->get_node_count(); ++id) {
            RNL_NODE n = host.view->get_node(id);
            if (n.is_null() || !host.mgr->is_node_keeper_site(n))
                continue;
            const int slot_id = host.mgr->get_anchor_id_of_keeper(n);
            if (edge_of_slot.count(slot_id))
                continue;
            const RDG_EDGE_ID e = graph->add_edge(static_cast<uint32_t>(slot_id), n.is_reg() ? 1 : 0, 1, 0);
            edge_of_slot[slot_id] = e;
            edges.push_back(e);
        }
        std::vector<RDG_EDGE_ID> none;
        graph->add_node(none, none);
        for (RDG_EDGE_ID e : edges) {
            std::vector<RDG_EDGE_ID> out{e}, in{e}, empty;
            graph->add_node(empty, out);
            graph->add_node(in, empty);
            graph->get_edge(e).m_src_id = static_cast<uint32_t>(2 * e + 1);
            graph->get_edge(e).m_dst_id = static_cast<uint32_t>(2 * e + 2);
        }
        graph->finalize_edges();
        cg = std::make_unique<RTM_CONSTRAINT_GRAPH>(*graph);
    }

    int slot_of_node(const TDB_NODE *n) const
    {
        return host.mgr->get_anchor_id_of_keeper(host.view->get_rnl_node_of_tdb_node(n));
    }

    // The output term of the clock's input port.
    const CDB_ATOM_OTERM *clock_port(int c) const
    {
        const std::string name = "c" + std::to_string(c);
        for (CDB_ATOM_NODE *a : atoms()->nodes(CDB_TRAVERSE_HIER))
            if (a->is_input() && a->get_string_hpath() == name)
                return a->get_single_oterm();
        return nullptr;
    }

    // What conversion leaves behind for a register moved into the slot of re_nodes[index]: the
    // register flag and a clock edge from the clock's port, negative for an inverted clock.
    MOVE move(size_t index, int clock, bool inverted) { return move_to(re_nodes.at(index), clock, inverted); }
    MOVE move_to(TDB_NODE *node, int clock, bool inverted)
    {
        MOVE m;
        m.clock = clock;
        m.inverted = inverted;
        m.node = node;
        m.gid = tdb->get_re_gid_for_node(m.node);
        m.node->set_flags(m.node->get_flags() | TDB_NODE_FLAG_REGISTER);
        TDB_EDGE *e = tdb->create_edge_internal(tdb->get_tdb_node_from_oterm(clock_port(clock)), m.node,
                                                TDB_EDGE_FANIN_TYPE_CLOCK);
        if (inverted)
            e->set_unateness(CDB_UNATENESS_NEGATIVE);
        return m;
    }

    // The constraint edges of a type, as (src, dst, weight, edge1).
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, int32_t>> edges_of_type(RBF_EDGE::EDGE_TYPE type) const
    {
        std::vector<std::tuple<uint32_t, uint32_t, int32_t, int32_t>> out;
        for (uint32_t id = 0; id < cg->get_num_edge_ids(); ++id)
            if (const RBF_EDGE *e = cg->get_edge(id); e && e->get_type() == type)
                out.emplace_back(e->get_src_node_id(), e->get_dst_node_id(), e->get_weight(), e->get_edge1());
        return out;
    }
    // Slot ids restricted onto themselves (edges dst -> src of weight -1 of the slot's edge).
    std::set<int> bridged_slots() const
    {
        std::set<int> out;
        for (auto [src, dst, w, e1] : edges_of_type(RBF_EDGE::RESTRICT_SLOT_USE)) {
            const RDG_EDGE &edge = graph->get_edge_const(e1);
            EXPECT_EQ(w, -1);
            EXPECT_EQ(src, static_cast<uint32_t>(edge.get_dst_node_id()));
            EXPECT_EQ(dst, static_cast<uint32_t>(edge.get_src_node_id()));
            out.insert(static_cast<int>(edge.get_hipi_slot_id()));
        }
        return out;
    }
    RTM_CLOCK_LEGALITY_CHECK_PX7 &px7() const { return static_cast<RTM_CLOCK_LEGALITY_CHECK_PX7 &>(*check); }
};

} // namespace legality_test

// Routing-element expansion of fitted designs: every routing element of a routed data net becomes
// a node of its own in the host timing netlist (and in the engine netlist when it exists), the
// slot manager turns those with a routing-register slot into slots, and no arrival time changes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/timing/tdb/tdb_manager.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_netlist_dump.h"
#include "tdb/rtm_tdb_hipi_utils.h"
#include "tests/support/debug_log.h"
#include "tests/support/flow_run.h"
#include "tests/support/option_snapshot.h"

using namespace vexel_test;

namespace {


struct CASE
{
    const char *blif;
    int family;
    bool unit;
};

// Routing elements with a slot on the routes of nets that drive no clock pin (clock nets run
// over the clock network and are not expanded).
long long slot_elements_on_data_nets(const FITTED_DESIGN &d)
{
    const DYGR_ROUTE_INFO *route = d.die()->get_route_info();
    long long n = 0;
    const auto &nets = d.fit_result.view.netlist.nets();
    for (size_t i = 0; i < nets.size(); ++i)
        if (!nets[i].is_clock)
            for (const FIT_ROUTE_NODE &node : d.fit_result.routing.nets[i].nodes)
                n += route->get_route_element(node.gid)->is_hipi();
    return n;
}

void fit_and_analyse(FITTED_DESIGN &d, const CASE &c)
{
    d.import_text(c.blif)
        .fit(c.family, c.unit)
        .annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
        .analyse(s_clk_sdc, true);
}

} // namespace

// The slots of kind RE are the routing elements with a slot on the routes, arrivals stay, and
// each new node stands for one routing element of its net's route.
TEST(Expansion, RoutingElementsOfFittedDesignsBecomeSlots)
{
    for (const CASE &c : {CASE{s_fanout, DEV_FAMILY_FM, false}, CASE{s_fanout, DEV_FAMILY_ND, false},
                          CASE{s_register_chain, DEV_FAMILY_FM, true}, CASE{s_two_clocks, DEV_FAMILY_ND, true}}) {
        SCOPED_TRACE(std::string(c.family == DEV_FAMILY_FM ? "FM" : "ND") + (c.unit ? " unit" : " default"));
        FITTED_DESIGN d;
        fit_and_analyse(d, c);
        ASSERT_FALSE(d.failed());
        FLOW_RUN run(d);
        const ARRIVALS before = take_arrivals(*run.tdb());
        const int nodes_before = run.tdb()->get_node_count();
        run.mgr().update_netlist_with_res();
        TDB_NETLIST *tdb = run.tdb();
        // In the default profile no clock routing element has a slot, so the slots are all those
        // on the routes; in the unit profile the clock pads' outputs have one too.
        EXPECT_EQ(run.count_slots(RTM_NODE_TYPE_RE), slot_elements_on_data_nets(d));
        if (!c.unit) {
            EXPECT_EQ(run.count_slots(RTM_NODE_TYPE_RE), d.fit_result.routing.hipi_elements_used);
        }
        EXPECT_EQ(compare_arrivals(before, take_arrivals(*tdb), *tdb), "");
        // Every new node is registered under a routing element of the device, once.
        const DYGR_ROUTE_INFO *route = d.die()->get_route_info();
        std::set<DEV_GLOBAL_ID> gids;
        for (int id = nodes_before; id < tdb->get_node_count(); ++id) {
            const TDB_NODE *n = tdb->get_live_node(id);
            if (!n)
                continue;
            const DEV_GLOBAL_ID gid = tdb->get_re_gid_for_node(n);
            ASSERT_NE(gid, DEV_ILLEGAL_GLOBAL_ID);
            EXPECT_NE(route->get_route_element(gid), nullptr);
            EXPECT_TRUE(gids.insert(gid).second);
            EXPECT_EQ(tdb->get_node_for_re_gid(gid), n);
        }
        EXPECT_FALSE(gids.empty());
    }
}

// Every routing element of a sink's route lies on the chain into its pin, in route order, and the
// chain's delays add up to the route's.
TEST(Expansion, ChainsFollowTheRoutes)
{
    FITTED_DESIGN d;
    fit_and_analyse(d, CASE{s_fanout, DEV_FAMILY_ND, false});
    ASSERT_FALSE(d.failed());
    FLOW_RUN run(d);
    TDB_NETLIST *tdb = run.tdb();
    const CDB_RE_ROUTING *routing = d.routing();
    // Net edge delays of the data sinks before.
    std::map<const CDB_ATOM_ITERM *, int32_t> before;
    for (int id = 0; id < tdb->get_node_count(); ++id)
        if (const TDB_NODE *n = tdb->get_live_node(id))
            if (n->get_iterm() && !n->get_iterm()->is_global() && n->fanin_edges_size() == 1)
                before[n->get_iterm()] = (*n->begin_fanin())->get_delay(TDB_MAX, TDB_RISE);
    run.mgr().update_netlist_with_res();
    tdb = run.tdb();
    int checked = 0;
    for (const auto &[iterm, delay] : before) {
        const auto list = routing->get_iterm_elements(iterm);
        if (!list)
            continue;
        std::vector<DEV_GLOBAL_ID> route; // sink first
        for (int e : *list)
            if (dev_is_routing_gid(static_cast<DEV_GLOBAL_ID>(routing->get_element_value(e))))
                route.push_back(static_cast<DEV_GLOBAL_ID>(routing->get_element_value(e)));
        // Walk up the chain from the pin.
        const TDB_NODE *n = tdb->get_tdb_node_from_iterm(iterm);
        int32_t sum = 0;
        std::vector<DEV_GLOBAL_ID> chain;
        while (n && n->fanin_edges_size() == 1) {
            const TDB_EDGE *e = *n->begin_fanin();
            sum += e->get_delay(TDB_MAX, TDB_RISE);
            n = e->get_src_node();
            const DEV_GLOBAL_ID gid = tdb->get_re_gid_for_node(n);
            if (gid == DEV_ILLEGAL_GLOBAL_ID)
                break;
            chain.push_back(gid);
        }
        EXPECT_EQ(chain, route);
        EXPECT_EQ(sum, delay);
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

// With the engine netlist, both netlists are expanded alike and the engine netlist stays equal to
// the host netlist.
TEST(Expansion, EngineNetlistFollowsTheHostNetlist)
{
    RTM_OPTION_SNAPSHOT options;
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        FITTED_DESIGN d;
        fit_and_analyse(d, CASE{s_fanout, family, false});
        ASSERT_FALSE(d.failed());
        FLOW_RUN run(d, true);
        run.mgr().update_netlist_with_res();
        EXPECT_TRUE(run.rtm()->has_hipi_res());
        EXPECT_EQ(run.count_slots(RTM_NODE_TYPE_RE), d.fit_result.routing.hipi_elements_used);
        EXPECT_TRUE(compare_to_tdb(*run.rtm()));
    }
}

// A sink whose route has no routing element between its root and its pin (or no route at all)
// keeps its net edge and its delay in both netlists, instead of a zero-delay edge.
TEST(Expansion, SinkWithoutRoutingElementKeepsItsDelay)
{
    FITTED_DESIGN d;
    // Estimated wires: no routes at all.
    d.import_text(s_fanout).fit(DEV_FAMILY_FM).annotate(FITTED_DESIGN::ESTIMATES).analyse(s_clk_sdc);
    ASSERT_FALSE(d.failed());
    FLOW_RUN run(d, true);
    const ARRIVALS before = take_arrivals(*run.tdb());
    const int edges_before = run.tdb()->get_num_live_edges();
    run.mgr().update_netlist_with_res();
    EXPECT_EQ(run.tdb()->get_num_live_edges(), edges_before);
    EXPECT_EQ(compare_arrivals(before, take_arrivals(*run.tdb()), *run.tdb()), "");
    EXPECT_TRUE(compare_to_tdb(*run.rtm()));
}

// A 24-bit adder chain with a register between bit 19's carry out and bit 20's carry in: the chain
// crosses into the LAB below and the register stands in the carry slot of the LAB it leaves. The
// chain's links (carry out to carry in, and the slot's own link from the carry out into its
// register) are dedicated wires with no route: the expansion passes over them in both netlists
// (the slot register is not taken for the sink of a routed net, which has no route to trace), so
// no routing-element node stands on a link; the slot register's output is its slot's anchor.
TEST(Expansion, CarryLinksTakeNoRoutingElements)
{
    constexpr int bits = 24, slot_after = 19;
    std::ostringstream text;
    text << ".model chain\n.inputs clk";
    for (int i = 0; i < bits; ++i)
        text << " a" << i << " b" << i;
    text << "\n.outputs";
    for (int i = 0; i < bits; ++i)
        text << " q" << i;
    text << "\n.names zero\n";
    for (int i = 0; i < bits; ++i) {
        const std::string cin = i == 0 ? "zero" : (i == slot_after + 1 ? "r" : "c") + std::to_string(i);
        text << ".latch a" << i << " ra" << i << " re clk 0\n.latch b" << i << " rb" << i << " re clk 0\n"
             << ".subckt adder a=ra" << i << " b=rb" << i << " cin=" << cin << " cout=c" << i + 1 << " sumout=s" << i
             << "\n.latch s" << i << " q" << i << " re clk 0\n";
    }
    text << ".latch c" << slot_after + 1 << " r" << slot_after + 1 << " re clk 0\n.end\n";
    RTM_OPTION_SNAPSHOT options;
    for (const bool engine_netlist : {false, true}) {
        SCOPED_TRACE(engine_netlist ? "engine netlist" : "host netlist");
        FITTED_DESIGN d;
        fit_and_analyse(d, CASE{text.str().c_str(), DEV_FAMILY_ND, false});
        ASSERT_FALSE(d.failed());
        const CDB_ATOM_NODE *slot_register = d.atom("r" + std::to_string(slot_after + 1));
        ASSERT_NE(slot_register, nullptr);
        ASSERT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(slot_register));
        const DEV_GLOBAL_ID slot = static_cast<DEV_GLOBAL_ID>(slot_register->get_location_index());
        // The links' sinks: every carry in fed by a carry out or the slot register, and the slot
        // register's data input.
        std::vector<const CDB_ATOM_ITERM *> sinks;
        for (const CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
            if (const CDB_ATOM_ITERM *t = a->get_input_term_by_type(a == slot_register ? DB_IPORT_D : DB_IPORT_CARRY_IN);
                t && t->get_source(CDB_TRAVERSE_HIER))
                sinks.push_back(t);
        ASSERT_EQ(sinks.size(), static_cast<size_t>(bits));
        FLOW_RUN run(d, engine_netlist);
        run.mgr().update_netlist_with_res();
        const TDB_NETLIST *tdb = run.tdb();
        EXPECT_GT(run.count_slots(RTM_NODE_TYPE_RE), 0);
        for (const CDB_ATOM_ITERM *t : sinks) {
            const TDB_NODE *n = tdb->get_tdb_node_from_iterm(t);
            ASSERT_NE(n, nullptr);
            ASSERT_GT(n->fanin_edges_size(), 0u);
            for (auto e = n->begin_fanin(); e != n->end_fanin(); ++e) {
                const DEV_GLOBAL_ID gid = tdb->get_re_gid_for_node((*e)->get_src_node());
                EXPECT_TRUE(gid == DEV_ILLEGAL_GLOBAL_ID || gid == slot) << d.name((*e)->get_src_node()) << " -> " << d.name(n);
            }
        }
        if (engine_netlist) {
            EXPECT_TRUE(compare_to_tdb(*run.rtm()));
        }
    }
}

// Fixture of the power-up and synchronizer constraint tests: the shared fitted design (tests/support)
// of a small design with its dual graph built end to end from the host-based view, a constraint
// graph over it, and the register power-up table filled from the atoms' power-up values.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "graphs/rtm_constraint_graph.h"
#include "flow/rtm_flow_state.h"
#include "device/rtm_hipi_slot.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"

namespace powerup_test {

// Puts every option back.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT {};

struct DESIGN : vexel_test::FITTED_DESIGN
{
    RTM_POWER_UP_MAP power_up;

    // Fits the design; between the fit and the mirror, extra runs (e.g. a second clock).
    template <class F>
    void build(const char *text, F &&after_fit)
    {
        fit_and_time(text);
        after_fit();
        ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
        make_sides().initialize_skip(host).build_dual_graph(host, &dt_nodes).make_constraint_graph();
        if (!failed())
            fill_power_up_table();
    }
    void build(const char *text)
    {
        build(text, [] {});
    }

    const RTM_HIPI_SLOT_MGR &mgr() const { return *host.mgr; }
    const RTM_DUAL_GRAPH &graph() const { return *dual_graph->graph; }

    // Every register site of the dual graph: its slot's atom's power-up value.
    void fill_power_up_table()
    {
        power_up.clear();
        for (const RDG_EDGE &e : graph().get_edges()) {
            const RTM_HIPI_SLOT slot = mgr().get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
            if (!slot.is_original_ff_register())
                continue;
            const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr());
            ASSERT_NE(atom, nullptr);
            RTM_POWER_UP_VALUE v;
            v.m_dont_care = atom->is_power_up_dont_care();
            v.m_powers_up_high = atom->is_power_up_high();
            power_up[e.get_hipi_slot_id()] = v;
        }
    }

    // The slot and the dual-graph edge of the register whose output net is q.
    int slot_of(const std::string &q) const
    {
        return mgr().get_anchor_id_of_keeper(host.view->get_rnl_node_of_tdb_node(reg(q)));
    }
    RDG_EDGE_ID edge_of(const std::string &q) const { return graph().get_rdg_edge_id_of_slot_id(slot_of(q)); }
};

// (src, dst, type, stored weight) of every edge of a type, in id order.
struct ROW
{
    uint32_t src, dst;
    int type, weight;
    bool operator==(const ROW &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const ROW &r)
{
    return os << "(" << r.src << "->" << r.dst << " t" << r.type << " w" << r.weight << ")";
}
inline std::vector<ROW> rows_of_type(const RTM_CONSTRAINT_GRAPH &cg, int type)
{
    std::vector<ROW> v;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e != nullptr && e->get_type() == type)
            v.push_back({e->m_src, e->m_dst, e->get_type(), e->get_stored_weight()});
    }
    return v;
}

// Every retiming r in [-range, range]^n (host fixed at 0) that meets every edge in effect
// (not disabled, not relaxed); f(r) is called for each.
template <class F>
void for_each_feasible_retiming(const RTM_CONSTRAINT_GRAPH &cg, int range, F &&f)
{
    const uint32_t n = cg.get_num_nodes();
    const uint32_t host = static_cast<uint32_t>(cg.get_host_node_id());
    std::vector<const RBF_EDGE *> edges;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e != nullptr && e->get_type() != RBF_EDGE::DISABLED && !e->has_relaxed_weight())
            edges.push_back(e);
    }
    std::vector<int32_t> r(n, -range);
    r[host] = 0;
    while (true) {
        bool ok = true;
        for (const RBF_EDGE *e : edges)
            if (r[e->m_dst] - r[e->m_src] > e->get_weight()) {
                ok = false;
                break;
            }
        if (ok)
            f(r);
        uint32_t i = 0;
        for (; i < n; ++i) {
            if (i == host)
                continue;
            if (r[i] < range) {
                ++r[i];
                break;
            }
            r[i] = -range;
        }
        if (i == n)
            return;
    }
}

} // namespace powerup_test

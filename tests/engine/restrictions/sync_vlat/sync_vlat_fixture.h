// Shared fixture of the synchronizer and variable-latency tests: designs fitted on a synthetic device
// (family FM), with the host timing netlist built from the routing, clocks from SDC text analysed by
// the host's timing analysis, a host-based view and a typed slot manager (the clock tests' fixture),
// and helpers to name slots and find nodes by their atom.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/device/device/dev_device.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_rnl_netlist.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"
#include "tests/support/option_snapshot.h"

namespace sync_vlat_test {

using clock_map_test::capture_debug;
using clock_map_test::CM_DESIGN;
using clock_map_test::count_containing;
using clock_map_test::expect_internal_error;

// The timing nodes of an atom (by its name) that are keeper sites.
inline std::vector<TDB_NODE *> keeper_nodes_of_atom(const CM_DESIGN &d, const std::string &atom_name)
{
    std::vector<TDB_NODE *> out;
    for (int id = 0; id < d.tdb->get_node_count(); ++id) {
        TDB_NODE *n = d.tdb->get_live_node(id);
        if (!n || !n->get_atom() || n->get_atom()->get_string_hpath() != atom_name)
            continue;
        if (d.host.mgr->is_node_keeper_site(RNL_NODE::of(n)))
            out.push_back(n);
    }
    return out;
}

// The slot id of the register atom's keeper site (exactly one expected).
inline int slot_of_atom(const CM_DESIGN &d, const std::string &atom_name)
{
    std::vector<TDB_NODE *> nodes;
    for (TDB_NODE *n : keeper_nodes_of_atom(d, atom_name))
        if (n->is_reg())
            nodes.push_back(n);
    EXPECT_EQ(nodes.size(), 1u) << atom_name;
    return nodes.empty() ? -1 : d.host.mgr->get_anchor_id_of_keeper(RNL_NODE::of(nodes.front()));
}

// The names of the atoms at a set of slot ids of a slot manager, sorted.
template <class SET>
std::vector<std::string> slot_atom_names(const RTM_HIPI_SLOT_MGR &mgr, const SET &slots)
{
    std::vector<std::string> out;
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    for (uint32_t slot : slots) {
        const RNL_NODE keeper = mgr.get_keeper_site_of_anchor(view.get_node(static_cast<int>(slot)));
        const TDB_NODE *n = view.get_tdb_node(keeper);
        out.push_back(n && n->get_atom() ? n->get_atom()->get_string_hpath() : "?");
    }
    std::sort(out.begin(), out.end());
    return out;
}
template <class SET>
std::vector<std::string> slot_atom_names(const CM_DESIGN &d, const SET &slots)
{
    return slot_atom_names(*d.host.mgr, slots);
}

// Puts every option back.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT {};

} // namespace sync_vlat_test

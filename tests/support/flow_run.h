// FLOW_RUN: a flow state over a fitted design with the run objects the host timing-netlist manager
// works with (corner manager from the design's facade, routing-graph access, capacity, delay
// model, engine netlist when asked, netlist view, slot manager, clock map, report) and the
// manager itself, as the flow state's initialisation makes them before it prepares the startup
// netlist. The fixture's design must be annotated over its routes and analysed. The FLOW_RUN must
// go before its FITTED_DESIGN (declare it after); it puts the host's saved-netlist path back.
#pragma once

#include <memory>
#include <string>

#include "host/timing/sta/sta_analysis.h"
#include "flow/rtm_flow_state.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "tests/support/fitted_design.h"

namespace vexel_test {

struct FLOW_RUN
{
    // engine_netlist: the engine netlist is built (as with RTM_NETLIST_ENABLE) and the view is
    // engine-based. The manager is made last; with make_manager false the test makes it.
    FLOW_RUN(FITTED_DESIGN &d, bool engine_netlist = false, bool make_manager = true);
    ~FLOW_RUN();
    FLOW_RUN(const FLOW_RUN &) = delete;
    FLOW_RUN &operator=(const FLOW_RUN &) = delete;

    RTM_TDB_NETLIST_MGR &mgr() const { return *fs->m_tdb_netlist_mgr; }
    RTM_HIPI_SLOT_MGR &slots() const { return *fs->m_hipi_slot_mgr; }
    RTM_RNL_NETLIST &view() const { return *fs->m_rnl_netlist; }
    RTM_NETLIST *rtm() const { return fs->m_rtm_netlist.get(); }
    TDB_NETLIST *tdb() const;
    // Slots typed RE by the slot manager (keeper sites of kind RE).
    int count_slots(int type) const;

    std::unique_ptr<RTM_FLOW_STATE> fs;
    std::string saved_netlist_path;
};

// Arrival times of every node in every corner of a host netlist, from a full analysis under the
// process's timing constraints.
struct ARRIVALS
{
    std::shared_ptr<const STA_ANALYSIS_RESULT> result;
    int node_count = 0;
};
ARRIVALS take_arrivals(const TDB_NETLIST &netlist);
// The first node (of the nodes before's netlist had) whose arrivals differ in some corner, as a
// text; empty when all are the same.
std::string compare_arrivals(const ARRIVALS &before, const ARRIVALS &after, const TDB_NETLIST &netlist);

} // namespace vexel_test

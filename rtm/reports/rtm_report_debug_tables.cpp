// The "Internal Negative Cycle Information" table of a critical chain, for engineers who tune the
// retimer: one row per constraint edge of the cycle, the edge as the solver sees it, the timing
// nodes at its two register sites and what the constraint stands for. An id that names no live
// constraint edge (the graph changed since the cycle was found) is reported and passed over.
#include <sstream>
#include <string>

#include "host/rdb/rdb_object.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_report.h"
#include "solver/rtm_nc_analyzer.h"

namespace {

void add_row(RDB_TABLE_OBJECT *table, const std::vector<std::string> &cells)
{
    RTM_CHECK_TEXT(table->is_writable(), "is_writable()");
    if (table->get_number_of_rows() > 0 && cells.size() != table->get_number_of_columns())
        RTM_INTERNAL_ERROR("Error: Column count of the inserted row is different from the table defined value.");
    auto *row = new RDB_TABLE_ROW(cells.size());
    for (const std::string &c : cells)
        row->push_back(new RDB_TABLE_STRING_ELEMENT(c));
    table->add_row(row);
}

} // namespace

void rtm_dump_negative_cycle_table(RTM_REPORT *report, const RTM_NEGATIVE_CYCLE &cycle, RDB_TABLE_OBJECT *&table)
{
    RTM_CHECK_TEXT(report != nullptr && report->get_flow_state() != nullptr, "flow_state");
    RTM_FLOW_STATE &fs = *report->get_flow_state();
    RTM_CHECK_TEXT(fs.constraint_graph() != nullptr && fs.dual_graph() != nullptr && fs.hipi_slot_mgr() != nullptr &&
                       fs.rnl_netlist() != nullptr,
                   "flow_state");
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *fs.hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *fs.rnl_netlist();
    table = rdb_create_rdb_tcl_table("Internal Negative Cycle Information");
    add_row(table, {"Negative Cycle Info", "TDB Node1", "DebugID", "TDB Node2", "DebugID", "Extra Constraint Info"});
    for (uint64_t element : cycle) {
        const uint32_t id = static_cast<uint32_t>(element & 0xffffffffu);
        RBF_EDGE *e = id < cg.get_num_edge_ids() ? cg.get_edge(id) : nullptr;
        if (e == nullptr) {
            RTM_INTERNAL_WARNING("constraint edge %u of the cycle no longer exists", id);
            continue;
        }
        std::ostringstream text;
        e->print(text, false, cg.get_edge_info());
        std::vector<std::string> cells{text.str()};
        int which = 1;
        for (int32_t rdg_edge : {e->get_edge1(), e->get_edge2()}) {
            if (rdg_edge == -1) {
                cells.emplace_back("-1");
                cells.emplace_back("-1");
            } else {
                RTM_CHECK_TEXT(dg.is_valid_edge_id(static_cast<RDG_EDGE_ID>(rdg_edge)), "is_valid_edge_id(edge_id)");
                const RTM_HIPI_SLOT slot =
                    mgr.get_slot_from_slot_id(static_cast<int>(dg.get_edge(static_cast<RDG_EDGE_ID>(rdg_edge)).get_hipi_slot_id()));
                const RNL_NODE n = slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID ? RNL_NODE() : slot.get_keeper_site(mgr);
                RTM_CHECK_TEXT(!n.is_null(), which == 1 ? "rnl_node1" : "rnl_node2");
                cells.push_back(rnl_node_name(n, view));
                cells.push_back(std::to_string(n.get_id()));
            }
            ++which;
        }
        std::string extra = "N/A";
        if (e->get_type() == RBF_EDGE::DONT_TOUCH) {
            RTM_NC_PATH_ENTRY entry;
            RTM_NC_PATH_ENTRY::add_edge(entry, dg, mgr, e);
            extra = RTM_NC_ANALYZER::describe_path_node(entry, dg, fs.m_dont_touch_mgr.get(), mgr);
        } else if (e->get_type() == RBF_EDGE::VLAT_LIMIT) {
            extra = report->is_domain_boundary_entry(e) ? "VLAT Domain Boundary Entry" : "VLAT Domain Boundary Exit";
        }
        cells.push_back(extra);
        add_row(table, cells);
    }
}

// The critical-chain report of one chain: the analyzer turns the cycle into netlist paths and
// names its kind; the Critical Chain Details table (rtm_report_chain_details.cpp) and the
// one-column Recommendation table (the limiting reason, numbered advice for it, the restrictions
// found on the chain) are handed to the caller. Also the details table as text lines.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/atcl/atcl_text.h"
#include "host/cfg/cfg.h"
#include "host/cdb/cdb_atom_netlist.h"
#include "host/rdb/rdb_constants.h"
#include "host/rdb/rdb_object.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_netlist_paths.h"
#include "netlist/rtm_rnl_netlist.h"
#include "graphs/rtm_rbf_edge.h"
#include "reports/rtm_report.h"
#include "reports/rtm_report_recommendations.h"
#include "solver/rtm_nc_analyzer.h"

namespace {

// Advice texts of the Recommendation table.
const char *const k_long_path_advice = "Reduce the delay of 'Long Paths' in the chain\n  or insert more pipeline stages "
                                       "for 'Long Paths' in the chain\n  or remove retiming restrictions";
const char *const k_short_path_advice =
    "\n   or increase the delay (or add pipeline stages) to 'Short Paths' in the chain";
const char *const k_dependency_advice =
    "The critical chain has some retiming dependencies that restrict retiming.\n   Reduce the delay of 'Long Paths' "
    "in the chain\n  or insert more pipeline stages for 'Long Paths' in the chain.\n  See the 'Critical Chain Details' "
    "table for more information";
const char *const k_partition_advice =
    "The source or destination register is involved in a cross-partition transfer\n   and so Vexel-Registers on the "
    "routing path cannot be used and are not displayed\n   on the critical chain. Consider duplicating the register to "
    "isolate the critical\n   path from the cross-partition transfer.";
const char *const k_optimizations_advice =
    "Make RTL design changes as described in the 'Optimizations Analyzed (Cumulative)' table";
const char *const k_preserve_advice =
    "   User preserve assignments in your design may restrict retiming optimization.\n   Consider using synthesis "
    "attribute 'syn_only_preserve' which will preserve nodes in synthesis, but allow Fitter optimizations such as "
    "register retiming";
const char *const k_global_routing_advice = "Path is limited by Global Routing Restriction";
const char *const k_domain_boundary_advice = "The critical chain has Domain Boundary Entry/Exit Constraint";

std::string handbook(const char *topic)
{
    return std::string("   Refer to ") + topic +
           " in the <i>Varno Ormweave Architecture High-Performance Design Handbook</i> for more information.";
}

void add_text_row(RDB_TABLE_OBJECT *table, const std::string &text)
{
    auto *row = new RDB_TABLE_ROW(1);
    row->push_back(new RDB_TABLE_STRING_ELEMENT(text));
    table->add_row(row);
}

} // namespace

// The texts of the advice that other report tables repeat.
const char *rtm_report_rtl_loop_advice()
{
    return "The critical chain has a RTL loop that restricts retiming.\n   Reduce the delay of 'Long Paths' in the "
           "loop\n  or insert more pipeline stages in 'Long Paths' in the loop\n  or see the Pelorin 7 High "
           "Performance Design Handbook for information about restructuring RTL loops";
}
const char *rtm_report_path_limit_advice()
{
    return "None. Retiming has used all available register locations in the critical chain path.\n   Performance "
           "cannot be increased through retiming/Fast Forward analysis alone.\n   Increased clock speed may be "
           "possible through other optimization techniques.";
}

void RTM_REPORT::get_nc_type_name(int nc_type, std::string &name) { name = rtm_chain_type_name(nc_type); }

RDB_TABLE_TCL_CMD_ELEMENT *RTM_REPORT::make_report_section_link(const std::string &text, const std::string &section)
{
    std::string quoted = section;
    atcl_transform_string(quoted);
    return new RDB_TABLE_TCL_CMD_ELEMENT(text, "rpwq_open_report_section \"" + quoted + "\"");
}

void RTM_REPORT::report_critical_chain(const RTM_NEGATIVE_CYCLE &chain, bool skip_details,
                                       RDB_TABLE_OBJECT *&details_table, RDB_TABLE_OBJECT *&recommendation_table,
                                       std::string &type_name, std::string &locate_text,
                                       std::vector<std::string> &report_timing_names, bool show_preserve_advice,
                                       bool build_details)
{
    RTM_CHECK_TEXT(m_flow_state != nullptr && m_flow_state->m_nc_analyzer != nullptr, "nc_analyzer");
    RTM_NC_ENTRY_PATH_LIST paths;
    const int nc_type = m_flow_state->m_nc_analyzer->analyze_cycle(chain, paths);
    static const bool s_skip_empty_nc_check = cfg_is_on("rtm_skip_empty_nc_check", true);
    if (!s_skip_empty_nc_check && nc_type == RTM_CHAIN::NONE_TYPE &&
        !(RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS || RTM_CFG::RTM_GREEDY_FORWARD_RESOLUTION ||
          RTM_CFG::RTM_GREEDY_BACKWARD_RESOLUTION || RTM_CFG::RTM_STOP_AFTER_ITERATION >= 0 ||
          RTM_CFG::RTM_STOP_AFTER_ITERATION_REBUILD >= 0))
        RTM_INTERNAL_ERROR("(nc_type != RTM_CHAIN::NONE_TYPE) || RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS || "
                           "RTM_CFG::RTM_GREEDY_FORWARD_RESOLUTION || RTM_CFG::RTM_GREEDY_BACKWARD_RESOLUTION || "
                           "(RTM_CFG::RTM_STOP_AFTER_ITERATION >= 0 || RTM_CFG::RTM_STOP_AFTER_ITERATION_REBUILD >= 0)");
    get_nc_type_name(nc_type, type_name);
    if (!build_details || skip_details)
        return;
    RTM_CRITICAL_CHAIN_INFO info;
    build_critical_chain_details(details_table, nc_type, paths, info, report_timing_names);
    build_locate_text(paths, locate_text);
    if (rtm_snapshot_is_fastforward() || RTM_CFG::RTM_REPORT_SHOW_RECOMMENDATIONS_IN_BASE_RETIMING_REPORT)
        build_chain_recommendation_table(recommendation_table, info, show_preserve_advice);
}

void RTM_REPORT::build_chain_recommendation_table(RDB_TABLE_OBJECT *&table, const RTM_CRITICAL_CHAIN_INFO &info,
                                                  bool show_preserve_advice)
{
    table = rdb_create_rdb_tcl_table(RDB_RTM_RECOMMENDATIONS_TBL);
    table->set_flag(16, false);
    add_text_row(table, "Recommendation");
    table->set_flag(32, false);
    const int nc_type = info.nc_type;
    if (nc_type == RTM_CHAIN::NONE_TYPE)
        return;
    std::string name;
    get_nc_type_name(nc_type, name);
    add_text_row(table, "The critical chain is limited by: " + name);
    add_text_row(table, "");
    int counter = 1;
    auto prefix = [&] { return std::to_string(counter) + ") "; };
    if (m_flow_state != nullptr && m_flow_state->m_zsf != nullptr && m_flow_state->m_zsf->is_fast_forward_flow()) {
        add_text_row(table, prefix() + k_optimizations_advice);
        counter = 2;
        if (show_preserve_advice) {
            add_text_row(table, k_preserve_advice);
            add_text_row(table, handbook("Synthesis Attributes"));
        }
    }
    if (!info.m_global_routing_atoms.empty()) {
        add_text_row(table, prefix() + k_global_routing_advice);
        ++counter;
    }
    const std::string advice_prefix = counter >= 2 ? prefix() : std::string();
    switch (nc_type) {
    case RTM_CHAIN::INSUFFICIENT_REGISTERS:
        add_text_row(table, advice_prefix + k_long_path_advice);
        add_text_row(table, handbook("Insufficient Registers"));
        break;
    case RTM_CHAIN::SHORT_LONG_TYPE:
        add_text_row(table, advice_prefix + k_long_path_advice + k_short_path_advice);
        add_text_row(table, handbook("Short Path / Long Path"));
        break;
    case RTM_CHAIN::DEPENDENCY_LOOP_TYPE:
        add_text_row(table, advice_prefix + k_dependency_advice);
        add_text_row(table, handbook("Loops"));
        break;
    case RTM_CHAIN::RTL_LOOP_TYPE:
        add_text_row(table, advice_prefix + rtm_report_rtl_loop_advice());
        add_text_row(table, handbook("Loops"));
        break;
    case RTM_CHAIN::PATH_LIMIT_TYPE:
        add_text_row(table, advice_prefix + (info.m_partition_crossing_nodes.empty() ? rtm_report_path_limit_advice()
                                                                                       : k_partition_advice));
        break;
    default:
        RTM_INTERNAL_ERROR("I don't know NC type %d", nc_type);
    }
    const RTM_RNL_NETLIST *view = m_flow_state ? m_flow_state->rnl_netlist() : nullptr;
    if (nc_type != RTM_CHAIN::PATH_LIMIT_TYPE && view != nullptr)
        add_join_point_restrictions(table, info, *view);
    auto atom_path = [&](RNL_NODE n) {
        const CDB_ATOM_NODE *a = view ? atom_of_rnl_node(n, *view) : nullptr;
        return a ? a->get_string_hpath() : std::string();
    };
    if (!info.m_no_clock_nodes.empty()) {
        add_text_row(table, "");
        add_text_row(table, "Vexel-registers labeled with \"No Clock\" are outside of the clock region");
        add_text_row(table, " Compare its path with respect to clock regions on the Sitewright");
        add_text_row(table, " Increase size of clock region to include sectors along the path");
    }
    if (!info.m_boundary_port_nodes.empty()) {
        add_text_row(table, "");
        add_text_row(table, "Retiming Restriction: Boundary Port Restriction");
        add_text_row(table, " Unable to retime across boundary ports:");
        std::set<std::string> seen;
        for (RNL_NODE n : info.m_boundary_port_nodes)
            if (const std::string p = atom_path(n); seen.insert(p).second)
                add_text_row(table, "   " + p);
    }
    if (nc_type != RTM_CHAIN::PATH_LIMIT_TYPE && !info.m_required_registers.empty() && view != nullptr) {
        add_text_row(table, "");
        add_text_row(table, "Retiming Restriction: Required Register");
        add_text_row(table, " A register must be at this location because it is the source/destination of an "
                            "asynchronous transfer\n (from an input PIN to a register, or from a register to an output "
                            "PIN, or a transfer between asynchronous clock domains)");
        add_text_row(table, handbook("Vexel-Pipelining"));
    }
    if (info.m_has_domain_boundary) {
        add_text_row(table, "");
        add_text_row(table, k_domain_boundary_advice);
        add_text_row(table, handbook("Domain Boundary Entry/Exit"));
    }
}

void RTM_REPORT::add_join_point_restrictions(RDB_TABLE_OBJECT *table, const RTM_CRITICAL_CHAIN_INFO &info,
                                             const RTM_RNL_NETLIST &view)
{
    // Under each register of the chain held by a restriction, what holds it.
    for (const RTM_NC_PATH_ENTRY &joint_point : info.m_join_points) {
        const RBF_EDGE *edge = joint_point.m_node_edge;
        if (edge == nullptr)
            continue;
        RTM_CHECK_TEXT(info.m_path_entry_to_join_point_hash.find(RTM_JOIN_POINT_KEY::of(joint_point)) !=
                           info.m_path_entry_to_join_point_hash.end(),
                       "critical_chain_info.m_path_entry_to_join_point_hash.exists(joint_point)");
        const std::string short_name =
            " " + rtm_get_rnl_node_short_name(joint_point.m_rnl_node, m_flow_state->hipi_slot_mgr(), true);
        const auto found = m_register_numbers.find(rnl_node_name(joint_point.m_rnl_node, view));
        const int32_t *number = found == m_register_numbers.end() ? nullptr : &found->second;
        const char *title;
        switch (edge->get_type()) {
        case RBF_EDGE::DONT_TOUCH:
        case RBF_EDGE::SYNCHRONIZER_FW_ONLY:
            title = number ? "Retiming Restrictions at Register #%d:" : "Retiming Restrictions at:";
            break;
        case RBF_EDGE::VLAT_LIMIT:
            title = number ? "Add additional pipeline stages at Register #%d:" : "Add additional pipeline stages at:";
            break;
        default:
            continue;
        }
        char buf[128];
        std::snprintf(buf, sizeof buf, title, number ? *number : 0);
        add_text_row(table, "");
        add_text_row(table, buf);
        add_text_row(table, short_name);
        for (const std::string &row : rtm_restriction_rows(*m_flow_state, edge, joint_point.m_rnl_node))
            add_text_row(table, row);
    }
}

void RTM_REPORT::get_critical_chain_text_lines(int nc_type, const RTM_NC_ENTRY_PATH_LIST &paths,
                                               std::vector<std::string> &lines)
{
    RTM_CRITICAL_CHAIN_INFO info;
    std::vector<std::string> names;
    RDB_TABLE_OBJECT *table = nullptr;
    build_critical_chain_details(table, nc_type, paths, info, names);
    std::ostringstream text;
    table->write_text(text);
    delete table;
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
}

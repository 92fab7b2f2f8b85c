// The critical-chain report of one chain: the analyzer turns the cycle into netlist paths and
// names its kind; the Critical Chain Details table (rtm_report_chain_details.cpp) and the
// one-column Recommendation table (the limiting reason, numbered advice for it, a section per kind
// of restriction found on the chain with the registers or blocks it holds: DSP and RAM blocks,
// join points, IP, power-up, unclocked routing registers, boundary ports, global routing, partition
// crossings, synchronizers, required registers with their asynchronous partners, domain
// boundaries) are handed to the caller. Also the details table as text lines.
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/support/atcl/atcl_text.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_hold.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_netlist_paths.h"
#include "netlist/rtm_rnl_netlist.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_rbf_edge.h"
#include "reports/rtm_report.h"
#include "reports/rtm_report_recommendations.h"
#include "solver/rtm_nc_analyzer.h"

namespace {

// Advice texts of the Recommendation table.
const char *const k_long_path_advice = "Reduce the delay of 'Long Paths' in the chain\n  or insert more pipeline stages "
                                       "for 'Long Paths' in the chain\n  or remove retiming restrictions";
// This text starts with a line break because it is appended directly to k_long_path_advice for
// short path / long path chains; it is not meant to stand as a row of its own.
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

// Puts one text into a row of its own with a single cell. Line breaks inside the text stay in that
// cell, so a long advice text still counts as one table row.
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
    // The transform changes its argument in place, so it works on a copy of the section name. The
    // result is placed between double quotes inside a Tcl command, while the visible link text is
    // passed on untouched.
    std::string quoted = section;
    atcl_transform_string(quoted);
    return new RDB_TABLE_TCL_CMD_ELEMENT(text, "rpwq_open_report_section \"" + quoted + "\"");
}

// Classifies the chain first and sets type_name whether or not details are wanted. The tables, the
// locate text and the timing names are touched only when build_details is set and skip_details is
// not, so a caller that asks for the type alone gets its other arguments back as it passed them.
// The recommendation table has a further condition of its own, so the caller can receive a details
// table without one.
void RTM_REPORT::report_critical_chain(const RTM_NEGATIVE_CYCLE &chain, bool skip_details,
                                       RDB_TABLE_OBJECT *&details_table, RDB_TABLE_OBJECT *&recommendation_table,
                                       std::string &type_name, std::string &locate_text,
                                       std::vector<std::string> &report_timing_names, bool show_preserve_advice,
                                       bool build_details)
{
    RTM_CHECK_TEXT(m_flow_state != nullptr && m_flow_state->m_nc_analyzer != nullptr, "nc_analyzer");
    RTM_NC_ENTRY_PATH_LIST paths;
    const int nc_type = m_flow_state->m_nc_analyzer->analyze_cycle(chain, paths);
    // The setting is read once, on the first call, and kept for the life of the process. It
    // defaults to on, which leaves the check below inactive.
    static const bool s_skip_empty_nc_check = cfg_is_on("rtm_skip_empty_nc_check", true);
    // With the check active, a chain without a type is an internal error unless one of these
    // options is in use. The two stop options count as set from 0 upwards, so 0 is a real setting
    // and a negative value means unset.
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
    // This call must come before the recommendations, because it fills info, from which the
    // recommendation table takes the chain type and all its node lists.
    build_critical_chain_details(details_table, nc_type, paths, info, report_timing_names);
    build_locate_text(paths, locate_text);
    if (rtm_snapshot_is_fastforward() || RTM_CFG::RTM_REPORT_SHOW_RECOMMENDATIONS_IN_BASE_RETIMING_REPORT)
        build_chain_recommendation_table(recommendation_table, info, show_preserve_advice);
}

// Creates the table and fills it from top to bottom: heading, limiting reason, numbered advice,
// then one section for each kind of restriction recorded in info. Sections whose list is empty are
// left out. The caller's pointer is overwritten with the new table, so it should not still hold
// one that the caller needs.
void RTM_REPORT::build_chain_recommendation_table(RDB_TABLE_OBJECT *&table, const RTM_CRITICAL_CHAIN_INFO &info,
                                                  bool show_preserve_advice)
{
    table = rdb_create_rdb_tcl_table(RDB_RTM_RECOMMENDATIONS_TBL);
    table->set_flag(16, false);
    add_text_row(table, "Recommendation");
    table->set_flag(32, false);
    const int nc_type = info.nc_type;
    // A chain without a type still yields a table, holding only the heading row, so callers get a
    // non-null pointer in this case too.
    if (nc_type == RTM_CHAIN::NONE_TYPE)
        return;
    std::string name;
    get_nc_type_name(nc_type, name);
    add_text_row(table, "The critical chain is limited by: " + name);
    add_text_row(table, "");
    int counter = 1;
    // The lambda reads counter by reference at each call, so it gives the number that is current
    // at that moment. It does not advance the counter; the code that adds a numbered item must do
    // so.
    auto prefix = [&] { return std::to_string(counter) + ") "; };
    if (m_flow_state != nullptr && m_flow_state->m_zsf != nullptr && m_flow_state->m_zsf->is_fast_forward_flow()) {
        add_text_row(table, prefix() + k_optimizations_advice);
        counter = 2;
        // The preserve advice belongs to item 1 and so carries no number. It is given only in the
        // fast forward flow, whatever the caller passes.
        if (show_preserve_advice) {
            add_text_row(table, k_preserve_advice);
            add_text_row(table, handbook("Synthesis Attributes"));
        }
    }
    if (!info.m_global_routing_atoms.empty()) {
        add_text_row(table, prefix() + k_global_routing_advice);
        ++counter;
    }
    // The advice for the chain type gets a number only if another item came before it. In the fast
    // forward flow with global routing atoms the counter goes 1, 2, 3 and this advice starts with
    // "3) "; with neither, the counter stays at 1 and the single advice is left unnumbered.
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
        // A path limit has two possible texts: if the chain holds partition crossing nodes, the
        // crossing explains the limit better than the general statement that all register
        // locations are used. Neither text is followed by a handbook reference.
        add_text_row(table, advice_prefix + (info.m_partition_crossing_nodes.empty() ? rtm_report_path_limit_advice()
                                                                                       : k_partition_advice));
        break;
    default:
        // A chain type newly returned by the analyzer needs its own case above, or it ends in this
        // error.
        RTM_INTERNAL_ERROR("I don't know NC type %d", nc_type);
    }
    // Both pointers may be null. Without a netlist view, atom_path gives an empty string and
    // atoms_of an empty list, so later code must test view itself before dereferencing it.
    const RTM_RNL_NETLIST *view = m_flow_state ? m_flow_state->rnl_netlist() : nullptr;
    const RTM_HIPI_SLOT_MGR *mgr = m_flow_state ? m_flow_state->hipi_slot_mgr() : nullptr;
    auto atom_path = [&](RNL_NODE n) { return view ? rtm_get_atom_hpath_of_rnl_node(n, *view) : std::string(); };
    // The atoms of a node list, each once, in ascending order of atom identity.
    auto atoms_of = [&](const std::vector<RNL_NODE> &nodes) {
        std::vector<const CDB_ATOM_NODE *> atoms;
        for (RNL_NODE n : nodes)
            if (const CDB_ATOM_NODE *a = view ? atom_of_rnl_node(n, *view) : nullptr)
                atoms.push_back(a);
        // std::unique drops only neighbouring duplicates, so equal atoms must be sorted next to
        // each other first. Sorting by id instead of by pointer also keeps the report order
        // independent of memory addresses.
        std::sort(atoms.begin(), atoms.end(),
                  [](const CDB_ATOM_NODE *a, const CDB_ATOM_NODE *b) { return a->get_id() < b->get_id(); });
        atoms.erase(std::unique(atoms.begin(), atoms.end()), atoms.end());
        return atoms;
    };
    auto add_link_row = [&](const std::string &text, const std::string &section) {
        auto *row = new RDB_TABLE_ROW(1);
        RDB_TABLE_TCL_CMD_ELEMENT *link = make_report_section_link(text, section);
        RTM_CHECK_TEXT(link != nullptr, "tcl_link != nullptr");
        row->push_back(link);
        table->add_row(row);
    };
    // Texts of a list, each distinct text once where it first occurs.
    auto add_distinct_rows = [&](const std::vector<std::string> &texts, const std::string &indent) {
        std::set<std::string> seen;
        // The set only remembers what has been printed. Rows follow the order of the input list,
        // not the sorted order of the set.
        for (const std::string &t : texts)
            if (seen.insert(t).second)
                add_text_row(table, indent + t);
    };
    // Nodes each once, sorted by short name.
    auto by_short_name = [&](const std::vector<RNL_NODE> &nodes) {
        std::vector<std::pair<std::string, RNL_NODE>> named;
        for (RNL_NODE n : nodes) {
            // Duplicates are recognized by node, not by name, so two different nodes with the same
            // short name both stay. The stable sort then leaves those two in the order of the
            // input list. The search is linear, which makes the whole step quadratic in the number
            // of nodes.
            bool seen = false;
            for (const auto &entry : named)
                seen = seen || entry.second == n;
            if (!seen)
                named.emplace_back(rtm_get_rnl_node_short_name(n, mgr, true), n);
        }
        std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        return named;
    };

    if (!info.m_underregistered_dsp_nodes.empty()) {
        add_text_row(table, "");
        for (const CDB_ATOM_NODE *atom : atoms_of(info.m_underregistered_dsp_nodes)) {
            add_text_row(table, "Retiming Restriction: Not fully registered DSP");
            add_text_row(table, "  " + atom->get_string_hpath());
            add_text_row(table, "    Insert more pipeline stages at the inputs and outputs of the DSP block(s) to allow "
                                "better register packing.");
            // The fixed point link needs a MAC that is not floating point; a floating point one
            // falls through to the next branch. An atom of neither kind gets an empty row in place
            // of the link, so each block always takes four rows.
            if (atom->is_mac() && !atom->is_fp_mac())
                add_link_row("    Review Fitter Report: Fixed Point DSP Register Packing Details",
                             "Fixed Point DSP Register Packing Details");
            else if (atom->is_fp_mac())
                add_link_row("    Review Fitter Report: Floating Point DSP Block Details", "Floating Point DSP Block Details");
            else
                table->add_row(new RDB_TABLE_ROW(1));
        }
        add_text_row(table, handbook("Vexel-Pipelining"));
    }
    if (!info.m_unregistered_ram_nodes.empty()) {
        add_text_row(table, "");
        // The blocks are split first so that those with unpipelined ECC are listed together ahead
        // of the rest, each group still in id order. The ECC group is told about the IP parameter
        // and gets no report link; the handbook reference at the end appears only if there are
        // other blocks.
        std::vector<const CDB_ATOM_NODE *> ecc, others;
        for (const CDB_ATOM_NODE *atom : atoms_of(info.m_unregistered_ram_nodes))
            (CUT_HIPI_UTIL::is_ram_with_unpipelined_ecc(atom) ? ecc : others).push_back(atom);
        for (const CDB_ATOM_NODE *atom : ecc) {
            add_text_row(table, "Retiming Restriction: Not fully registered RAM");
            add_text_row(table, "  " + atom->get_string_hpath());
            add_text_row(table, "  ECC mode has been enabled by ECC pipelining was not enabled. Enable the ECC pipeline "
                                "parameter in your RAM block to improve performance");
        }
        for (const CDB_ATOM_NODE *atom : others) {
            add_text_row(table, "Retiming Restriction: Not fully registered RAM");
            add_text_row(table, "  " + atom->get_string_hpath());
            add_text_row(table, "    Insert more pipeline stages after the RAM block to allow better register packing.");
            add_link_row("    Review Fitter Report: RAM Summary", "Fitter RAM Summary");
        }
        if (!others.empty())
            add_text_row(table, handbook("Vexel-Pipelining"));
    }
    // Chains at their path limit skip the join points, as they also skip the synchronizer and
    // required register sections further down. The test of view is needed because the helper takes
    // it by reference.
    if (nc_type != RTM_CHAIN::PATH_LIMIT_TYPE && view != nullptr)
        add_join_point_restrictions(table, info, *view);
    if (!info.m_shift_register_ip_nodes.empty()) {
        add_text_row(table, "");
        add_text_row(table, "Retiming Restriction: The following registers were packed into inferred tnxshift_taps "
                            "Megafunction:");
        add_text_row(table, " Disabling shift register recognition may improve performance");
        add_link_row("  See 'Registers Packed Info Inferred Megafunctions' (Synthesis Report)",
                     "Registers Packed Into Inferred Megafunctions");
        for (RNL_NODE n : info.m_shift_register_ip_nodes)
            add_text_row(table, "  " + rtm_get_shift_register_ip_text(n, mgr));
    }
    // The same setting governs this section and the FIFO section after it, so switching it off
    // hides both, even when such nodes were found.
    if (!info.m_slow_ip_nodes.empty() && RTM_CFG::RTM_REPORT_CRITICAL_CHAIN_SLOW_TORNIX_IPS) {
        add_text_row(table, "");
        add_text_row(table, "Deprecated Varno KRB IP:");
        add_text_row(table, " An old IP module may be limiting performance.\n  See the Synthesis report messages for "
                            "inferred megafunction information.\n  Consider using the new tornix_fxp_functions IP that "
                            "has been optimized for Ormweave architectures");
        for (RNL_NODE n : info.m_slow_ip_nodes)
            add_text_row(table, "  " + rtm_get_slow_ip_text(n, mgr));
    }
    if (!info.m_fifo_ip_nodes.empty() && RTM_CFG::RTM_REPORT_CRITICAL_CHAIN_SLOW_TORNIX_IPS) {
        add_text_row(table, "Deprecated Varno KRB IP");
        add_text_row(table, " An old IP module may be limiting performance.\n  Consider using the new FIFO IP modules "
                            "that have been optimized for Ormweave architectures");
        for (RNL_NODE n : info.m_fifo_ip_nodes)
            add_text_row(table, "  " + rtm_get_instance_hpath_of_rnl_node(n, mgr));
    }
    if (!info.m_power_up_restrictions.empty()) {
        // Earlier steps tolerate a missing m_zsf, but the advice below is chosen by asking it, so
        // from here on it must exist.
        RTM_CHECK_TEXT(m_flow_state != nullptr && m_flow_state->m_zsf != nullptr, "m_flow_state->m_zsf");
        add_text_row(table, "");
        add_text_row(table, "Retiming Restriction: Power-Up Restriction");
        // The advice depends on what the design already allows. If power-up don't care is
        // permitted, the remaining obstacle is the register's own initial condition; otherwise the
        // first thing to suggest is turning that setting on.
        add_text_row(table, m_flow_state->m_zsf->get_allow_power_up_dont_care()
                                ? " Remove power-up initial conditions from the register\n or apply Velmora setting "
                                  "IGNORE_REGISTER_POWER_UP_INITIALIZATION ON to the register"
                                : " Use Velmora setting ALLOW_POWER_UP_DONT_CARE ON to allow retiming optimizations to "
                                  "improve performance");
        for (const RTM_POWER_UP_RESTRICTION_INFO &r : info.m_power_up_restrictions) {
            const char *direction = r.m_is_forward ? "forward" : "backward";
            add_text_row(table, std::string("  Unable to retime registers ") + direction +
                                    " while preserving register power-up state:");
            // With a support set, its registers are listed by their atom paths. Without one there
            // is nothing to list, so the row names the node that could not be crossed, or leaves
            // the name empty if there is no view.
            if (r.m_support_set.empty())
                add_text_row(table, std::string("  Unable to retime ") + direction + " across " +
                                        (view ? rnl_node_name(r.m_node, *view) : std::string()) +
                                        " while preserving register power-up states");
            else
                for (RNL_NODE s : r.m_support_set)
                    add_text_row(table, "   " + atom_path(s));
        }
        add_text_row(table, handbook("Initial Power-Up Conditions"));
    }
    if (!info.m_no_clock_nodes.empty()) {
        add_text_row(table, "");
        add_text_row(table, "Vexel-registers labeled with \"No Clock\" are outside of the clock region");
        add_text_row(table, " Compare its path with respect to clock regions on the Sitewright");
        add_text_row(table, " Increase size of clock region to include sectors along the path");
    }
    // A section that lists the atoms of its nodes, each path once.
    auto add_atom_section = [&](const std::vector<std::string> &paths, const char *title, const std::string &advice) {
        if (paths.empty())
            return;
        add_text_row(table, "");
        add_text_row(table, title);
        add_text_row(table, advice);
        add_distinct_rows(paths, "   ");
    };
    auto atom_paths = [&](const std::vector<RNL_NODE> &nodes) {
        std::vector<std::string> paths;
        for (RNL_NODE n : nodes)
            paths.push_back(atom_path(n));
        return paths;
    };
    add_atom_section(atom_paths(info.m_boundary_port_nodes), "Retiming Restriction: Boundary Port Restriction",
                     " Unable to retime across boundary ports:");
    // This list already holds atoms, not netlist nodes, so the paths are taken from them directly.
    // A null atom contributes an empty path. It is the same list that triggers the numbered global
    // routing advice near the top of the table.
    std::vector<std::string> global_paths;
    for (const CDB_ATOM_NODE *a : info.m_global_routing_atoms)
        global_paths.push_back(a ? a->get_string_hpath() : std::string());
    add_atom_section(global_paths, "Retiming Restriction: Global Routing Restriction",
                     std::string(" Node belongs to a net using global routing resources, and cannot be retimed.") +
                         "\n If the associated node is on a data path, consider applying the Velmora setting "
                         "GLOBAL_SIGNAL OFF to demote it to local routing");
    add_atom_section(atom_paths(info.m_partition_crossing_nodes),
                     "Retiming Restriction: Cross Partition Transfer Restriction",
                     " Unable to retime across nodes involved in cross-partition transfers:");
    if (nc_type != RTM_CHAIN::PATH_LIMIT_TYPE && view != nullptr) {
        if (!info.m_synchronizer_registers.empty()) {
            add_text_row(table, "");
            add_text_row(table, "Retiming Restriction: Metastability Synchronizer");
            add_text_row(table, " Add additional pipeline stages to isolate the register(s), to allow retiming "
                                "optimizations to improve performance\n or set Synchronization Register Chain Length "
                                "to 1 if evaluating IP module performance");
            for (const auto &[name, n] : by_short_name(info.m_synchronizer_registers))
                add_text_row(table, "  " + name);
            add_text_row(table, handbook("Vexel-Pipelining"));
        }
        if (!info.m_required_registers.empty()) {
            add_text_row(table, "");
            add_text_row(table, "Retiming Restriction: Required Register");
            add_text_row(table, " A register must be at this location because it is the source/destination of an "
                                "asynchronous transfer\n (from an input PIN to a register, or from a register to an "
                                "output PIN, or a transfer between asynchronous clock domains)");
            for (const auto &[name, n] : by_short_name(info.m_required_registers)) {
                // The search fills the two lists with the partners on either side of the register.
                // For a register r with b in fan_out and a in fan_in, the rows read "from r to b"
                // and then "from a to r". A register with no partner on either side is skipped,
                // while the section's title and handbook reference remain.
                std::vector<RNL_NODE> fan_out, fan_in;
                find_asynchronous_transfer_registers(n, fan_out, fan_in);
                if (fan_out.empty() && fan_in.empty())
                    continue;
                add_text_row(table, "  " + name);
                add_text_row(table, "  Add additional pipeline stages on these paths:");
                // "    from %s to %s": the required register, then its partner (or the reverse).
                for (RNL_NODE o : fan_out)
                    add_text_row(table, "    from " + name + " to " + rtm_get_rnl_node_short_name(o, mgr, true));
                for (RNL_NODE i : fan_in)
                    add_text_row(table, "    from " + rtm_get_rnl_node_short_name(i, mgr, true) + " to " + name);
            }
            add_text_row(table, handbook("Vexel-Pipelining"));
        }
    }
    // Only a flag is recorded for this restriction, so the section gives the general statement and
    // names no registers.
    if (info.m_has_domain_boundary) {
        add_text_row(table, "");
        add_text_row(table, k_domain_boundary_advice);
        add_text_row(table, handbook("Domain Boundary Entry/Exit"));
    }
}

// Updates the statistic at most once per chain: the loop returns at the first heuristic setup edge
// with a negative stored weight. A chain with three such edges therefore counts the same as a
// chain with one. Edge ids that the constraint graph does not resolve are passed over, and without
// a graph nothing is counted.
void RTM_REPORT::count_failing_heuristic_constraints(const RTM_NEGATIVE_CYCLE &chain) const
{
    const RTM_CONSTRAINT_GRAPH *cg = m_flow_state ? m_flow_state->constraint_graph() : nullptr;
    if (cg == nullptr)
        return;
    for (uint64_t id : chain) {
        const RBF_EDGE *edge = cg->get_edge(static_cast<int64_t>(id));
        if (edge != nullptr && edge->get_type() == RBF_EDGE::HEURISTIC_SETUP && edge->get_stored_weight() < 0) {
            rtm_stat_add(rtm_stat_failing_heuristic_on_final_chains);
            return;
        }
    }
}

// Expects a flow state: it dereferences m_flow_state without a test. The caller's check of the
// netlist view covers this, because that view can only come from an existing flow state. Join
// points without an edge, or with an edge type not named in the switch, add no rows.
void RTM_REPORT::add_join_point_restrictions(RDB_TABLE_OBJECT *table, const RTM_CRITICAL_CHAIN_INFO &info,
                                             const RTM_RNL_NETLIST &view)
{
    // Under each register of the chain held by a restriction, what holds it.
    for (const RTM_NC_PATH_ENTRY &joint_point : info.m_join_points) {
        const RBF_EDGE *edge = joint_point.m_node_edge;
        if (edge == nullptr)
            continue;
        // Each join point that has an edge must also be present in the hash under its key. Only
        // its presence is checked here; the stored value is not used.
        RTM_CHECK_TEXT(info.m_path_entry_to_join_point_hash.find(RTM_JOIN_POINT_KEY::of(joint_point)) !=
                           info.m_path_entry_to_join_point_hash.end(),
                       "critical_chain_info.m_path_entry_to_join_point_hash.exists(joint_point)");
        const std::string short_name =
            " " + rtm_get_rnl_node_short_name(joint_point.m_rnl_node, m_flow_state->hipi_slot_mgr(), true);
        // The number is looked up under the full node name, not under the short name that is
        // printed. A node without an entry gets the title that has no number.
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
            // Inside the switch, this continue moves on to the next join point. It has to happen
            // before the first row is added, otherwise an edge type without a title would leave a
            // blank row behind.
            continue;
        }
        char buf[128];
        // The titles without a number contain no conversion, and snprintf ignores the surplus
        // argument. The longest title takes 56 characters even with an 11-character number, so the
        // buffer is large enough.
        std::snprintf(buf, sizeof buf, title, number ? *number : 0);
        add_text_row(table, "");
        add_text_row(table, buf);
        add_text_row(table, short_name);
        for (const std::string &row : rtm_restriction_rows(*m_flow_state, edge, joint_point.m_rnl_node))
            add_text_row(table, row);
    }
}

// Builds the same details table as the report does, renders it as text and splits that text into
// lines. The new lines are appended, so whatever the caller already has in the list stays. The
// chain information and timing names gathered on the way are discarded.
void RTM_REPORT::get_critical_chain_text_lines(int nc_type, const RTM_NC_ENTRY_PATH_LIST &paths,
                                               std::vector<std::string> &lines)
{
    RTM_CRITICAL_CHAIN_INFO info;
    std::vector<std::string> names;
    RDB_TABLE_OBJECT *table = nullptr;
    build_critical_chain_details(table, nc_type, paths, info, names);
    std::ostringstream text;
    // The pointer starts out null and is dereferenced here without a test, so
    // build_critical_chain_details has to create the table for any chain type passed in.
    table->write_text(text);
    // This function owns the table, since it hands it to no folder or caller. The rendered text
    // already lives in the stream, so the table can go before the lines are split.
    delete table;
    std::istringstream in(text.str());
    // getline drops the line breaks, and a final line break does not produce an extra empty line.
    // Empty lines within the text are kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
}

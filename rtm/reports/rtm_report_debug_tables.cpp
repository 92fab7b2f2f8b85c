// The "Internal Negative Cycle Information" table of a critical chain, for engineers who tune the
// retimer: one row per constraint edge of the cycle, the edge as the solver sees it, the timing
// nodes at its two register sites and what the constraint stands for. An id that names no live
// constraint edge (the graph changed since the cycle was found) is reported and passed over.
// The variable-latency summary: per variable-latency node its retiming value and the register
// slots around it, then the slots grouped by that value, in the debug log.
// The variable-latency tables: per pair of clock domains the largest number of registers the
// retiming put at variable-latency inputs and outputs, with the same figures (min and max) and
// the keepers without a clock domain in the debug log. A transfer whose domain lies outside the
// design's clocks is reported and kept out of the tables.
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "host/design/hdb/hdb_instance_name.h"
#include "host/store/rdb/rdb_object.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_vlat_info.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_report.h"
#include "solver/rtm_nc_analyzer.h"
#include "solver/rtm_retiming_solution.h"

namespace {

// The first row goes in without a column check, and later rows have to match the table's column
// count. The header must therefore be added first.
void debug_tables_add_row(RDB_TABLE_OBJECT *table, const std::vector<std::string> &cells)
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

// Creates the table, hands it out through the reference and adds the header plus a row for each
// edge that still exists. The flow state needs its constraint graph, dual graph, slot manager and
// netlist; without one of them the checks fail before a table is made.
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
    debug_tables_add_row(table, {"Negative Cycle Info", "TDB Node1", "DebugID", "TDB Node2", "DebugID", "Extra Constraint Info"});
    for (uint64_t element : cycle) {
        // Only the low half of a cycle element is the constraint edge id: 0x0000000500000007
        // refers to edge 7. The high half is not used here.
        const uint32_t id = static_cast<uint32_t>(element & 0xffffffffu);
        // Ids past the end are caught before the lookup, and an id within the range can still give
        // null, so both cases end in the warning below.
        RBF_EDGE *e = id < cg.get_num_edge_ids() ? cg.get_edge(id) : nullptr;
        if (e == nullptr) {
            RTM_INTERNAL_WARNING("constraint edge %u of the cycle no longer exists", id);
            continue;
        }
        std::ostringstream text;
        e->print(text, false, cg.get_edge_info());
        std::vector<std::string> cells{text.str()};
        int which = 1;
        // Each of the two sites adds a name and an id. With the edge text in front and the extra
        // text at the end that makes 1 + 2*2 + 1 = 6 cells, the width of the header.
        for (int32_t rdg_edge : {e->get_edge1(), e->get_edge2()}) {
            // -1 means that the constraint has no register site on this side. Both cells are still
            // filled, or the row would be too short.
            if (rdg_edge == -1) {
                cells.emplace_back("-1");
                cells.emplace_back("-1");
            } else {
                RTM_CHECK_TEXT(dg.is_valid_edge_id(static_cast<RDG_EDGE_ID>(rdg_edge)), "is_valid_edge_id(edge_id)");
                const RTM_HIPI_SLOT slot =
                    mgr.get_slot_from_slot_id(static_cast<int>(dg.get_edge(static_cast<RDG_EDGE_ID>(rdg_edge)).get_hipi_slot_id()));
                // An invalid slot has no site to ask for, so it becomes a null node and fails the
                // check on the next line, whose text tells which of the two sites was at fault.
                const RNL_NODE n = slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID ? RNL_NODE() : slot.get_keeper_site(mgr);
                RTM_CHECK_TEXT(!n.is_null(), which == 1 ? "rnl_node1" : "rnl_node2");
                cells.push_back(rnl_node_name(n, view));
                cells.push_back(std::to_string(n.get_id()));
            }
            ++which;
        }
        // Only the two edge types below have more to say; the others keep this text.
        std::string extra = "N/A";
        if (e->get_type() == RBF_EDGE::DONT_TOUCH) {
            // The description works on path entries, so a temporary entry is built around this one
            // edge.
            RTM_NC_PATH_ENTRY entry;
            RTM_NC_PATH_ENTRY::add_edge(entry, dg, mgr, e);
            extra = RTM_NC_ANALYZER::describe_path_node(entry, dg, fs.m_dont_touch_mgr.get(), mgr);
        } else if (e->get_type() == RBF_EDGE::VLAT_LIMIT) {
            extra = report->is_domain_boundary_entry(e) ? "VLAT Domain Boundary Entry" : "VLAT Domain Boundary Exit";
        }
        cells.push_back(extra);
        debug_tables_add_row(table, cells);
    }
}

// ---------------------------------------------------------------- variable-latency summary

void RTM_REPORT::print_vlat_summary()
{
    RTM_CHECK_TEXT(m_flow_state != nullptr, "flow_state");
    const bool extra = RTM_CFG::RTM_VARIABLE_LATENCY_EXTRA_VERBOSE;
    // Printed before the null checks, so the log shows this heading even if there is no dual graph
    // or slot manager to summarize.
    rtm_dbg_print("Summary of Variable Latency Nodes:");
    const RTM_DUAL_GRAPH *dg = m_flow_state->dual_graph();
    const RTM_HIPI_SLOT_MGR *mgr = m_flow_state->hipi_slot_mgr();
    if (dg == nullptr || mgr == nullptr)
        return;
    const RTM_RETIMING_SOLUTION *solution = m_flow_state->cumulative_solution();
    const RTM_CONSTRAINT_GRAPH *cg = m_flow_state->constraint_graph();
    // Retiming value -> names of the register slots at that value, inputs and outputs apart.
    ZTL_HASH_LITE<int32_t, std::vector<std::string>> slots[2];
    for (const RDG_NODE &node : dg->get_nodes()) {
        const uint32_t id = node.get_id();
        // A node without a value, because there is no solution or it is shorter than the graph,
        // counts as not retimed.
        const int32_t r = solution != nullptr && id < solution->get_size() ? (*solution)[id] : 0;
        // Nodes with value 0 matter only in the extra verbose mode. Skipping them here also keeps
        // them out of the groups printed at the end.
        if (r == 0 && !extra)
            continue;
        const std::string cts =
            cg != nullptr ? cg->get_relevant_cts(id).to_string() : std::string();
        // The two sides are tested separately, so a node that is variable-latency both ways is
        // printed for each side and its slots are grouped under both.
        for (int side = 0; side < 2; ++side) {
            const bool in = side == 0;
            if (!node.is_variable_latency_type(in ? IN_VLAT : OUT_VLAT))
                continue;
            rtm_dbg_print(in ? "  RDG node %d is IN_VLAT, and had retiming solution %d and relevant cts %s"
                             : "  RDG node %d is OUT_VLAT, and had retiming solution %d and relevant ct %s",
                          static_cast<int>(id), r, cts.c_str());
            // For an input-side node the slots lie on its outgoing edges, for an output-side node
            // on its incoming ones. The begin and end iterators have to come from the same side.
            const RDG_EDGE_ID_ITERATOR end = in ? node.end_out_edges(*dg) : node.end_in_edges(*dg);
            for (RDG_EDGE_ID_ITERATOR it = in ? node.begin_out_edges(*dg) : node.begin_in_edges(*dg); it != end; ++it) {
                const RDG_EDGE_ID edge_id = *it;
                RTM_CHECK_TEXT(dg->is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
                const RTM_HIPI_SLOT slot =
                    mgr->get_slot_from_slot_id(static_cast<int>(dg->get_edge(edge_id).get_hipi_slot_id()));
                if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
                    continue;
                // Keeps flip-flop and buried register slots as well as placeholders; other slot
                // types would only swell the list.
                if (slot.get_type() != RTM_NODE_TYPE_FF && slot.get_type() != RTM_NODE_TYPE_BURIED &&
                    !slot.is_hipi_placeholder())
                    continue;
                const std::string name = slot.get_string(*mgr);
                // Grouped by the value of the node, not by anything on the edge, so all slots of
                // one node and side land in the same group.
                slots[side][r].push_back(name);
                rtm_dbg_print(in ? "    variable latency IN latency=%3d edge_id=%9d name=%s"
                                 : "    variable latency OUT latency=%3d edge_id=%9d name=%s",
                              r, static_cast<int>(edge_id), name.c_str());
            }
        }
    }
    // The counts of both sides are printed first and the name lists follow in a second pass. The
    // names are sorted here, so the lists below come out in a stable order.
    for (int side = 0; side < 2; ++side)
        for (auto &[value, names] : slots[side]) {
            rtm_dbg_print(side == 0 ? "Number of in_vlat slots with latency %d = %d"
                                    : "Number of out_vlat slots with latency %d = %d",
                          value, static_cast<int>(names.size()));
            std::sort(names.begin(), names.end());
        }
    for (int side = 0; side < 2; ++side)
        for (const auto &[value, names] : slots[side]) {
            if (value == 0 && !extra)
                continue;
            rtm_dbg_print(side == 0 ? "List of slots with in_vlat latency of %d: " : "List of slots with out_vlat latency of %d: ",
                          value);
            // The name is passed as an argument and not as the format, because a percent sign in
            // it would otherwise be read as a conversion.
            for (const std::string &name : names)
                rtm_dbg_print("%s", name.c_str());
        }
}

// ---------------------------------------------------------------- variable-latency tables

namespace {

// Pads or cuts a text to exactly ten characters, so that the log columns line up. "input" gets
// five blanks, while an eleven-character label such as "domain 1234" loses its last digit.
std::string fit10(std::string text)
{
    text.resize(10, ' ');
    return text;
}

// Formats a (min, max) pair. With debug both numbers appear, without it only the maximum: (2,5)
// gives " [2,5]" in the log and " 5" in the table.
std::string vlat_cell_text(const std::pair<int32_t, int32_t> &c, bool debug)
{
    // A minimum above the maximum marks a cell that no transfer has reached. The first update ends
    // that state: from (100,-100), a count of 3 gives (3,3).
    if (c.first == 100 && c.second == -100)
        return " no-cross ";
    // A transfer that exists but got no registers reads as 0, which sets it apart from a cell
    // without a transfer.
    if (c.first == 0 && c.second == 0)
        return "   0";
    char b[64];
    if (debug)
        std::snprintf(b, sizeof b, " [%d,%d]", c.first, c.second);
    else
        std::snprintf(b, sizeof b, " %d", c.second);
    return b;
}

// Matrix indexes are the domain number plus 2. Index 0 is domain -2, the input ports, index 1 is
// domain -1, the outputs, and index 2 is clock domain 0.
std::string vlat_label(size_t u) { return u == 0 ? "input" : u == 1 ? "output" : "domain " + std::to_string(u - 2); }

// The keepers of a node's entries of every kind that reach no clock domain.
bool has_domainless_keepers(const RTM_VLAT_INFO &info, uint32_t rdg_node_id)
{
    // The lookup below needs an existing node record, so nodes without one are answered first.
    if (!info.has_vlat_info_node(rdg_node_id))
        return false;
    const RTM_VLAT_INFO_NODE &n = info.get_vlat_info_node(rdg_node_id);
    // Goes through all kinds up to MAX_VLAT, not only the input and output kinds that fill the
    // matrices.
    for (int t = 0; t < static_cast<int>(MAX_VLAT); ++t)
        if (!n.get_entry(t).m_keepers_without_domains.empty())
            return true;
    return false;
}

} // namespace

// Prefers the short path of the instance. Without an instance name it uses the name of the node at
// the keeper's site, and an id with no valid slot gives an empty text.
std::string get_keeper_short_hpath(int keeper_id, const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr,
                                   const RTM_HIPI_SLOT_MGR &slot_mgr)
{
    if (const HDB_INSTANCE_NAME *iname = get_keeper_iname(keeper_id, tdb_netlist_mgr, slot_mgr))
        return iname->get_short_hpath(0);
    const RTM_HIPI_SLOT slot = slot_mgr.get_slot_from_slot_id(keeper_id);
    const RNL_NODE keeper = slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID ? RNL_NODE() : slot.get_keeper_site(slot_mgr);
    return keeper.is_null() ? std::string() : rnl_node_name(keeper, *slot_mgr.get_rnl_netlist());
}

// Enters the register count of one node into the matrices and returns it for the grand total. Both
// matrices are updated in place, so repeated calls build up the minimum and maximum over the
// nodes.
int32_t RTM_REPORT::add_vlat_node_registers(const RDG_NODE &node, int32_t r, RTM_VLAT_MATRIX &in, RTM_VLAT_MATRIX &out)
{
    RTM_CHECK_TEXT(m_flow_state != nullptr && m_flow_state->vlat_info_available(), "vlat_info");
    const RTM_VLAT_INFO &info = *m_flow_state->vlat_info();
    RTM_CHECK_TEXT(info.get_number_of_clocks() >= 0, "m_number_of_clocks >= 0");
    // A domain has to be known to the latency data and also have a cell in the matrix, so the
    // smaller count is the limit. Only the size of in is read; out has to be at least as large.
    const int n = std::min(info.get_number_of_clocks(), in.m_clocks);
    const uint32_t id = node.get_id();
    int32_t total = 0;
    for (int type : {static_cast<int>(IN_VLAT), static_cast<int>(OUT_VLAT)}) {
        if (!node.is_variable_latency_type(static_cast<RDG_VLAT_TYPE>(type)) || !info.has_vlat_info_node(id))
            continue;
        // The sign of the retiming value tells the side. r=3 means 3 registers at an input-side
        // node and 0 at an output-side one; r=-2 means 0 and 2.
        const int32_t k = type == IN_VLAT ? std::max(r, 0) : std::max(-r, 0);
        // Counted once per node and type, before the domain pairs are looked at, so neither
        // several pairs nor a rejected pair changes the total.
        total += k;
        const RTM_VLAT_INFO_ENTRY &entry = info.get_vlat_info_node(id).get_entry(type);
        if (RTM_CFG::RTM_VARIABLE_LATENCY_REPORT_VERBOSE && k != 0 && !entry.m_src_keepers.empty() &&
            !entry.m_dst_keepers.empty()) {
            const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
            rtm_dbg_print("Need %d registers", k);
            for (int side = 0; side < 2; ++side) {
                const bool source = side == 0;
                // On the input side sources are "from" and destinations "to"; on the output side
                // the two words swap.
                rtm_dbg_print("    %s", (type == IN_VLAT) == source ? "from" : "to");
                for (uint32_t keeper : source ? entry.m_src_keepers : entry.m_dst_keepers)
                    rtm_dbg_print("        domains: %s  reg/pin name: %s", info.keeper_domains_text(keeper, source).c_str(),
                                  get_keeper_short_hpath(static_cast<int>(keeper), m_flow_state->tdb_netlist_mgr(), mgr)
                                      .c_str());
            }
            rtm_dbg_print(" ");
        }
        RTM_VLAT_MATRIX &m = type == IN_VLAT ? in : out;
        // Every accepted pair gets the same count, also when it is 0: that lowers the minimum and
        // shows that the transfer exists.
        for (const std::pair<int, int> &pair : entry.m_domain_pairs) {
            // Domains run from -2 (input ports) to the last clock; anything else has no cell.
            if (pair.first < -2 || pair.second < -2 || pair.first >= n || pair.second >= n) {
                rtm_dbg_print("Problem clock transfer %d->%d for rdg_node %d", pair.first, pair.second, static_cast<int>(id));
                continue;
            }
            // The shift by 2 turns the lowest domain into index 0: the pair (-2,0) goes to row 0,
            // column 2.
            std::pair<int32_t, int32_t> &c = m.at(pair.first + 2, pair.second + 2);
            c.first = std::min(c.first, k);
            c.second = std::max(c.second, k);
        }
    }
    return total;
}

// Fills tables[0] for inputs and tables[1] for outputs, so the caller must supply room for two
// pointers. A null suffix adds nothing to the titles. The result is the number of registers summed
// over the nodes, 0 without a dual graph or latency data.
int32_t RTM_REPORT::report_vlat_tables(RDB_TABLE_OBJECT **tables, const char *suffix)
{
    RTM_CHECK_TEXT(tables != nullptr, "rdb_table");
    RTM_CHECK_TEXT(m_flow_state != nullptr, "flow_state");
    const std::string tail = suffix ? suffix : "";
    tables[0] = rdb_create_rdb_tcl_table("Maximum Number of Registers Inserted at Input" + tail);
    tables[1] = rdb_create_rdb_tcl_table("Maximum Number of Registers Inserted at Output" + tail);
    rtm_dbg_print("VLAT report");
    const TDC_CLOCK_UTIL *clocks = tdc_get_clock_util();
    // Without a clock utility the count is 0, and the tables shrink to the two port rows and
    // columns.
    const int n = clocks ? clocks->get_num_clocks() : 0;
    RTM_VLAT_MATRIX in(n), out(n);
    int32_t total = 0;
    std::vector<uint32_t> domainless_nodes;
    const RTM_DUAL_GRAPH *dg = m_flow_state->dual_graph();
    const RTM_RETIMING_SOLUTION *solution = m_flow_state->cumulative_solution();
    if (dg != nullptr && m_flow_state->vlat_info_available())
        for (const RDG_NODE &node : dg->get_nodes()) {
            const int32_t r = solution ? (*solution)[node.get_id()] : 0;
            total += add_vlat_node_registers(node, r, in, out);
            // Missing domains matter only where registers were really moved, so nodes with value 0
            // raise no warning.
            if (r != 0 && has_domainless_keepers(*m_flow_state->vlat_info(), node.get_id()))
                domainless_nodes.push_back(node.get_id());
        }
    for (int t = 0; t < 2; ++t) {
        const RTM_VLAT_MATRIX &m = t == 0 ? in : out;
        rtm_dbg_print(" ");
        rtm_dbg_print(t == 0 ? "Input variable latency table:" : "Output variable latency table:");
        rtm_dbg_print(t == 0 ? "Row and column correspond to emitting and accepting domains respectively."
                             : "Row and column correspond to accepting and emitting domains respectively.");
        rtm_dbg_print("Each pair shows the min and max number of registers");
        std::vector<std::string> header{"", "input", "output"};
        // Laid out to match the lines below: ten characters for the row label, the bar, then ten
        // per column. " domain 0 " is exactly ten, so the columns align for one-digit domains.
        std::string debug_header = "          | input     output   ";
        for (int d = 0; d < n; ++d) {
            header.push_back("domain " + std::to_string(d));
            debug_header += " domain " + std::to_string(d) + " ";
        }
        debug_tables_add_row(tables[t], header);
        rtm_dbg_print("%s", debug_header.c_str());
        rtm_dbg_print("%s", std::string(debug_header.size(), '-').c_str());
        // Two more rows and columns than clocks, for the input and output ports at indexes 0 and
        // 1.
        for (size_t u = 0; u < static_cast<size_t>(n) + 2; ++u) {
            std::vector<std::string> row{vlat_label(u)};
            std::string line = fit10(vlat_label(u)) + "|";
            for (size_t v = 0; v < static_cast<size_t>(n) + 2; ++v) {
                // The same cell is written twice, as the bare maximum for the report table and as
                // the full pair in a ten-character field for the log.
                row.push_back(vlat_cell_text(m.at(u, v), false));
                line += fit10(vlat_cell_text(m.at(u, v), true));
            }
            debug_tables_add_row(tables[t], row);
            rtm_dbg_print("%s", line.c_str());
        }
    }
    rtm_dbg_print(" ");
    if (!domainless_nodes.empty()) {
        // One keeper can hang on several nodes or kinds; the set counts and lists it once.
        std::set<uint32_t> keepers;
        // These ids passed has_domainless_keepers, which requires a node record, so the lookup
        // needs no further test.
        for (uint32_t id : domainless_nodes)
            for (int t = 0; t < static_cast<int>(MAX_VLAT); ++t)
                for (uint32_t k : m_flow_state->vlat_info()->get_vlat_info_node(id).get_entry(t).m_keepers_without_domains)
                    keepers.insert(k);
        // The verbose mode names each keeper; otherwise a single line with the two counts stands
        // for the whole list.
        if (RTM_CFG::RTM_VARIABLE_LATENCY_REPORT_VERBOSE) {
            rtm_dbg_print("WARNING: no domain found for the following keepers");
            for (uint32_t k : keepers)
                rtm_dbg_print("    %s", get_keeper_short_hpath(static_cast<int>(k), m_flow_state->tdb_netlist_mgr(),
                                                               *m_flow_state->hipi_slot_mgr())
                                            .c_str());
        } else {
            rtm_dbg_print("WARNING: no domain found for %lu rdg nodes and for %u keepers",
                          static_cast<unsigned long>(domainless_nodes.size()), static_cast<unsigned>(keepers.size()));
        }
    }
    return total;
}

// Panels of the stage folder: the settings panel (the engine options changed from their
// defaults), the INI-usage table (the INI keys set in this process), the order of the folder's
// objects, the Fast Forward "Timing Models" line of the Summary panel, and the early/strict retime
// report files written from the stage folder.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/fio_path.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_corner_mgr.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "flow/rtm_generic_database.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "solver/rtm_retiming_solution.h"
#include "reports/rtm_report.h"

namespace {

// Builds two-column tables for a stage folder, sets the order of its panels and keeps a running
// count of extra reset cycles per clock. The settings and INI tables are made first, then the
// reset table when it is wanted, and the folder is reordered last. The reset figures join two
// sources: the retiming solution of the current stage, and the generic database's map, which holds
// earlier counts under the clock's name. Both methods that combine them write the map back, so
// counts pass from one stage to the next. The remaining methods edit the Summary panel and write
// the folder to a report file.
RDB_TABLE_ROW *two_cell_row(const std::string &a, const std::string &b)
{
    auto *row = new RDB_TABLE_ROW(2);
    row->push_back(new RDB_TABLE_STRING_ELEMENT(a));
    row->push_back(new RDB_TABLE_STRING_ELEMENT(b));
    return row;
}

// The engine options whose values differ from their defaults, by name.
RDB_TABLE_OBJECT *create_settings_panel(const std::string &name)
{
    RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table(name);
    table->add_row(two_cell_row("Option", "Setting"));
    std::vector<std::string> names;
    // The callback captures nothing and reaches the name list through the context pointer, so the
    // cast inside it must match the type of the object whose address is passed here.
    rtm_cfg_for_each(
        [](RTM_CFG_INI *opt, void *ctx) {
            if (!opt->is_value_default())
                static_cast<std::vector<std::string> *>(ctx)->push_back(opt->get_name());
        },
        &names);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        char buf[256];
        // The lookup result is used without a null test; this relies on each name having just come
        // from rtm_cfg_for_each.
        rtm_cfg_find(n.c_str())->format_value(buf, sizeof buf);
        table->add_row(two_cell_row(n, buf));
    }
    return table;
}

// The INI keys set in this process with their values, in the order of the known-key list.
RDB_TABLE_OBJECT *create_ini_usage_table(const std::string &name)
{
    RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table(name);
    table->add_row(two_cell_row("INI Key", "Value"));
    for (const CFG_KEY_INFO &key : cfg_known_keys())
        if (cfg_is_set(key.name))
            table->add_row(two_cell_row(key.name, cfg_get_value(key.name)));
    return table;
}

// The additional reset cycles are counted when registers may move across resets (the
// clock-cycle retimings) or the design has a partial-reconfiguration partition.
bool rtm_reset_cycle_bookkeeping_on()
{
    // Table creation and latency collection both ask this one question, so they agree: when it is
    // false, the collected latencies stay 0 and the table prints 0 without touching the stored
    // counts.
    return RTM_CFG::RTM_ENABLE_CCYCLE_RETIMING || RTM_CFG::RTM_ENABLE_CCYCLE_HYBRID_RETIMING ||
           rtm_design_has_pr_partition();
}

bool rtm_reset_sequence_report_on(bool fast_forward_compile)
{
    return RTM_CFG::RTM_ENABLE_CCYCLE_REPORT && !fast_forward_compile && !RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS;
}

} // namespace

void RTM_REPORT::add_settings_panels(RDB_FOLDER_OBJECT *folder)
{
    RTM_ASSERT(folder != nullptr);
    const bool ffc = is_fast_forward_compile();
    // The panel name chosen here must be the one put in the order list below, since the reordering
    // finds panels by name.
    RDB_TABLE_OBJECT *panel = create_settings_panel(ffc ? RDB_SETTINGS : RDB_RTM_SETTINGS_TBL_STR);
    if (ffc)
        panel->set_footer("To turn on Fast Forward analysis during Velmora compilation, edit the setting in the "
                          "Ormweave settings menu in the Velmora GUI or set_global_assignment -name "
                          "FLOW_ENABLE_VEXEL_RETIMER_FAST_FORWARD ON in your ZSF");
    folder->add_object_to_list(panel);
    std::string ini_name = RDB_RTM;
    ini_name.append(" ").append(RDB_INI_USAGE_TABLE_NAME);
    folder->add_object_to_list(create_ini_usage_table(ini_name));
    const bool reset_report = rtm_reset_sequence_report_on(ffc);
    // A null flow state counts as not early, so the table is still built; its figures then come
    // from the stored counts alone, because no latency can be collected.
    if (reset_report && !(m_flow_state != nullptr && m_flow_state->is_in_early_rtm())) {
        // Building the table changes the stored counts, so the verbose dumps on both sides show
        // the map before and after that change.
        if (RTM_CFG::RTM_REPORT_VERBOSE) {
            rtm_dbg_print("Dumping generic_rtm db before writing");
            rtm_dump_generic_rtm_db();
        }
        if (RDB_TABLE_OBJECT *reset = create_reset_sequence_table())
            folder->add_object_to_list(reset);
        if (RTM_CFG::RTM_REPORT_VERBOSE) {
            rtm_dbg_print("Dumping generic_rtm db after writing");
            rtm_dump_generic_rtm_db();
        }
    }
    // The position in this list is the position wanted in the folder. It is filled with the same
    // conditions that chose the panels above.
    std::vector<std::string> order{RDB_LEGAL_STR};
    if (ffc) {
        order.emplace_back("Summary");
        order.emplace_back(RDB_SETTINGS);
    } else {
        order.emplace_back(RDB_RTM_SETTINGS_TBL_STR);
    }
    if (reset_report)
        order.emplace_back(RDB_FINAL_RESET_SEQUENCE);
    order.emplace_back(RDB_RTM_CLOCK_FMAX_SUMMARY_TBL);
    order.emplace_back(RDB_RTM_CLOCK_WORST_CASE_SLACK_SUMMARY_TBL);
    rdb_reorder_objects(folder, order, {});
}

void rtm_dump_generic_rtm_db()
{
    RTM_GENERIC_DATABASE *db = rtm_get_generic_rtm_db();
    if (db == nullptr)
        return;
    for (const auto &entry : db->get_c_cycle_map())
        rtm_dbg_print("%s --> %d", entry.first.c_str(), entry.second);
}

// Gives each first clock of a clock transfer the largest positive retiming value among the nodes
// relevant to it. If nodes with values 2 and 3 both belong to transfers that start at clock 5,
// latency[5] becomes 3. Without a timing analysis the map is left as it was passed in.
void RTM_REPORT::collect_clock_max_latency(std::map<int, int32_t> &latency) const
{
    if (m_flow_state == nullptr || m_flow_state->timing_analysis() == nullptr)
        return;
    const RTM_DOMAIN_MGR &dm = rtm_link_domain_mgr(*m_flow_state->timing_analysis());
    // Several transfers can share a first clock; emplace keeps the existing entry, so repeats do
    // no harm. Seeding every clock with 0 is what lets the lookup further down treat a miss as an
    // error.
    for (int ct = 0; ct < dm.get_num_ct(); ++ct)
        latency.emplace(dm.get_domain_pair(ct).first, 0);
    latency[-1] = 0;
    if (!rtm_reset_cycle_bookkeeping_on())
        return;
    const RTM_DUAL_GRAPH *dg = m_flow_state->dual_graph();
    const RTM_RETIMING_SOLUTION *solution = m_flow_state->cumulative_solution();
    const RTM_CONSTRAINT_GRAPH *cg = m_flow_state->constraint_graph();
    if (dg == nullptr || solution == nullptr || cg == nullptr)
        return;
    // Both sizes bound the loop, so a solution shorter than the graph is not read past its end.
    for (uint32_t n = 0; n < dg->get_num_nodes() && n < solution->get_size(); ++n) {
        const int32_t r = (*solution)[n];
        if (r <= 0)
            continue;
        const ZTL_BOOL_VECTOR &cts = cg->get_relevant_cts(n);
        for (uint32_t ct = 0; ct < cts.size(); ++ct) {
            if (!cts[ct])
                continue;
            // The index in the vector is a clock transfer, not a clock, so it is turned into the
            // transfer's first clock before the lookup.
            const auto found = latency.find(dm.get_domain_pair(static_cast<int>(ct)).first);
            RTM_CHECK_TEXT(found != latency.end(), "clock_to_max_latency.exists(clk_pair.first)");
            found->second = std::max(found->second, r);
        }
    }
}

namespace {

// The clocks of the reset-sequence table: the clock utility's, and the top-level ports when their
// latency is above 1.
std::vector<int> reset_sequence_clocks(const std::map<int, int32_t> &latency)
{
    const TDC_CLOCK_UTIL *clock_util = tdc_get_clock_util();
    RTM_CHECK_TEXT(clock_util != nullptr, "clock_util");
    std::vector<int> ids = clock_util->get_clock_list();
    const auto ports = latency.find(-1);
    // A ports value of 0 or 1 gives no row and 2 gives one. The search keeps -1 from being listed
    // twice.
    if (ports != latency.end() && ports->second > 1 && std::find(ids.begin(), ids.end(), -1) == ids.end())
        ids.push_back(-1);
    return ids;
}

} // namespace

// Each row combines this stage's latency with the count stored under the same name, and the result
// replaces the stored count. A second call in the same stage would therefore count that stage
// again, so call it once per stage.
RDB_TABLE_OBJECT *RTM_REPORT::create_reset_sequence_table()
{
    const bool bookkeeping = rtm_reset_cycle_bookkeeping_on();
    RTM_GENERIC_DATABASE own;
    // With bookkeeping on and a database present, the edits below go straight into the shared map.
    // Otherwise the local, empty database takes its place, so the lookups need no null tests.
    RTM_GENERIC_DATABASE *db = bookkeeping ? rtm_get_generic_rtm_db() : nullptr;
    if (db == nullptr)
        db = &own;
    RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table(RDB_FINAL_RESET_SEQUENCE);
    table->add_row(two_cell_row(RDB_RTM_CLOCK_NAME, "Number of additional cycles"));
    std::map<int, int32_t> latency;
    collect_clock_max_latency(latency);
    for (int clock : reset_sequence_clocks(latency)) {
        // The name is the map key as well as the row text, so it must be formed exactly as in
        // store_reset_sequence_cycles, or the earlier count is not found.
        const std::string name = get_clock_or_port_name(clock, true);
        if (!bookkeeping) {
            table->add_row(two_cell_row(name, "0"));
            continue;
        }
        const auto found = latency.find(clock);
        const int32_t e = found == latency.end() ? 0 : found->second;
        const auto stored = db->get_c_cycle_map().find(name);
        const int32_t f = stored == db->get_c_cycle_map().end() ? 0 : stored->second;
        // One more cycle is added once the sum is positive: 2 from this stage and 1 stored give 4,
        // while 0 and 0 stay 0.
        const int32_t n = e + f + (e + f > 0 ? 1 : 0);
        table->add_row(two_cell_row(name, std::to_string(n)));
        if (n > 0)
            db->get_c_cycle_map()[name] = n;
    }
    // The stored values are this compile's: the host starts every compile of a project from an
    // empty map (what an earlier compile stored is replaced, never added to), so f holds only what
    // the earlier stages of this compile (the early retimer) stored.
    table->set_footer("Note: Due to retiming optimizations, a clock domain may require a longer reset sequence to "
                      "ensure correct functionality.  The table above indicates the minimum number of additional "
                      "reset sequence cycles needed for each clock domain.");
    if (bookkeeping)
        rtm_write_to_generic_rtm_db(*db);
    return table;
}

// Stores the plain sum, without the extra cycle that the table adds. If 2 is stored here and a
// later table finds 1 of its own, that table shows 1 + 2 + 1 = 4.
void RTM_REPORT::store_reset_sequence_cycles()
{
    RTM_GENERIC_DATABASE own;
    RTM_GENERIC_DATABASE *db = rtm_get_generic_rtm_db();
    if (db == nullptr)
        db = &own;
    std::map<int, int32_t> latency;
    collect_clock_max_latency(latency);
    for (int clock : reset_sequence_clocks(latency)) {
        const auto found = latency.find(clock);
        // A clock with no collected latency is passed over, which leaves its earlier count as it
        // is.
        if (found == latency.end())
            continue;
        const std::string name = get_clock_or_port_name(clock, true);
        const auto stored = db->get_c_cycle_map().find(name);
        const int32_t total = found->second + (stored == db->get_c_cycle_map().end() ? 0 : stored->second);
        if (total >= 1)
            db->get_c_cycle_map()[name] = total;
    }
    rtm_write_to_generic_rtm_db(*db);
}

void RTM_REPORT::update_summary_timing_models(RDB_FOLDER_OBJECT *folder)
{
    RTM_ASSERT(folder != nullptr);
    std::string path = RDB_RTM_FAST_FORWARD_FOLDER_NAME;
    path.append(RDB_PATH_SEPARATOR).append("Summary");
    RDB_OBJECT *object = folder->find_object_by_path(path);
    // The cast gives null for a missing panel as well as for an object that is not a table, so one
    // test covers both.
    auto *table = dynamic_cast<RDB_TABLE_OBJECT *>(object);
    if (table == nullptr)
        return;
    rtm_dbg_print("Found the %s panel. I am modifying it.", path.c_str());
    for (const auto &row : *table) {
        if (row->empty())
            continue;
        if (row->get_cell(0)->get_text() != RDB_TIMING_MODELS || row->size() < 2)
            continue;
        // Checked only once a matching row is found, so a folder without that row needs no corner
        // manager.
        RTM_CHECK_TEXT(m_flow_state != nullptr && m_flow_state->m_corner_mgr != nullptr, "rtm_corner_mgr != NULL");
        // The model names are appended to the present text: "X" with models A and B becomes "X (A,
        // B)". A second call would append them again.
        std::string text = row->get_cell(1)->get_text() + " (";
        const std::vector<TDB_TIMING_MODEL> &models = m_flow_state->m_corner_mgr->get_models(1);
        for (size_t i = 0; i < models.size(); ++i)
            text += (i ? ", " : "") + models[i].get_debug_string();
        text += ")";
        rtm_dbg_print("Found label %s, updating to %s", RDB_TIMING_MODELS, text.c_str());
        if (auto *cell = dynamic_cast<RDB_TABLE_STRING_ELEMENT *>(row->get_cell(1)))
            cell->set_string(text);
    }
}

// Returns true only when the files were written. False means either that this stage has no such
// report or that writing failed; only the failure is reported. The early test comes first, so it
// wins over a final snapshot.
bool RTM_REPORT::write_retime_report_file(RDB_FOLDER_OBJECT *folder)
{
    RTM_ASSERT(folder != nullptr);
    const bool early = m_flow_state != nullptr && m_flow_state->is_in_early_rtm();
    std::string title;
    std::string extension;
    if (early) {
        title = "Early Retime Report for " + get_report_name();
        extension = ".early_rtm.rpt";
    } else if (rtm_snapshot_is_final()) {
        title = "Strict Retime Report for " + get_report_name();
        extension = ".strict_retime.rpt";
    } else {
        return false;
    }
    // The file keeps only the last part of the report name: the name never leaves the directory.
    FIO_PATH path(get_report_name());
    path.extension(extension, "");
    if (const std::string dir = gen_get_project_output_directory(); !dir.empty())
        path.cd(dir);
    std::string error;
    if (!RDB_REPORT_GEN(folder, title).write_report_files(path.fullpath(), true, &error)) {
        rtm_report_post_write_failure(error);
        return false;
    }
    return true;
}

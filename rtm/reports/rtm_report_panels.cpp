// Panels of the stage folder: the settings panel (the engine options changed from their
// defaults), the INI-usage table (the INI keys set in this process), the order of the folder's
// objects, the Fast Forward "Timing Models" line of the Summary panel, and the early/strict retime
// report files written from the stage folder.
#include <algorithm>
#include <string>
#include <vector>

#include "host/cfg/cfg.h"
#include "host/gen/fio_path.h"
#include "host/rdb/rdb_constants.h"
#include "host/rdb/rdb_object.h"
#include "host/rdb/rdb_report.h"
#include "host/tdb/tdb_corner.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_corner_mgr.h"
#include "flow/rtm_flow_state.h"
#include "reports/rtm_report.h"

namespace {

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
    rtm_cfg_for_each(
        [](RTM_CFG_INI *opt, void *ctx) {
            if (!opt->is_value_default())
                static_cast<std::vector<std::string> *>(ctx)->push_back(opt->get_name());
        },
        &names);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        char buf[256];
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

} // namespace

void RTM_REPORT::add_settings_panels(RDB_FOLDER_OBJECT *folder)
{
    RTM_ASSERT(folder != nullptr);
    const bool ffc = is_fast_forward_compile();
    RDB_TABLE_OBJECT *panel = create_settings_panel(ffc ? RDB_SETTINGS : RDB_RTM_SETTINGS_TBL_STR);
    if (ffc)
        panel->set_footer("Fast Forward compile settings");
    folder->add_object_to_list(panel);
    std::string ini_name = RDB_RTM;
    ini_name.append(" ").append(RDB_INI_USAGE_TABLE_NAME);
    folder->add_object_to_list(create_ini_usage_table(ini_name));
    std::vector<std::string> order{RDB_LEGAL_STR};
    if (ffc) {
        order.emplace_back("Summary");
        order.emplace_back(RDB_SETTINGS);
    } else {
        order.emplace_back(RDB_RTM_SETTINGS_TBL_STR);
    }
    order.emplace_back(RDB_RTM_CLOCK_FMAX_SUMMARY_TBL);
    order.emplace_back(RDB_RTM_CLOCK_WORST_CASE_SLACK_SUMMARY_TBL);
    rdb_reorder_objects(folder, order, {});
}

void RTM_REPORT::update_summary_timing_models(RDB_FOLDER_OBJECT *folder)
{
    RTM_ASSERT(folder != nullptr);
    std::string path = RDB_RTM_FAST_FORWARD_FOLDER_NAME;
    path.append(RDB_PATH_SEPARATOR).append("Summary");
    RDB_OBJECT *object = folder->find_object_by_path(path);
    auto *table = dynamic_cast<RDB_TABLE_OBJECT *>(object);
    if (table == nullptr)
        return;
    rtm_dbg_print("Found the %s panel. I am modifying it.", path.c_str());
    for (const auto &row : *table) {
        if (row->empty())
            continue;
        if (row->get_cell(0)->get_text() != RDB_TIMING_MODELS || row->size() < 2)
            continue;
        RTM_CHECK_TEXT(m_flow_state != nullptr && m_flow_state->m_corner_mgr != nullptr, "rtm_corner_mgr != NULL");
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

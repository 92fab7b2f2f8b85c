// Report folders and keeper names.
#include "reports/rtm_report.h"

#include "host/rdb/rdb_object.h"
#include "core/rtm_assert.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist_paths.h"

RTM_REPORT::RTM_REPORT() = default;

RTM_REPORT::RTM_REPORT(RTM_FLOW_STATE *, bool not_in_retime_stage, int)
    : m_stage_name(not_in_retime_stage ? "Early Retimer" : "Retimer"), m_not_in_retime_stage(not_in_retime_stage)
{
}

RTM_REPORT::~RTM_REPORT() = default;

void RTM_REPORT::initialize()
{
    if (m_not_in_retime_stage)
        return;
    clean_all_reports();
}

void RTM_REPORT::clean_all_reports()
{
    m_panels.clear();
    m_finalized = false;
}

void RTM_REPORT::add_panel(std::unique_ptr<RDB_FOLDER_OBJECT> folder) { m_panels.push_back(std::move(folder)); }

RTM_REPORT_SECTION::RTM_REPORT_SECTION(RTM_REPORT *report, bool fast_forward)
    : m_report(report),
      m_folder(std::make_unique<RDB_FOLDER_OBJECT>((fast_forward ? "Fast Forward " : "") +
                                                   (report ? report->get_stage_name() : std::string("Retimer"))))
{
}

RTM_REPORT_SECTION::~RTM_REPORT_SECTION() = default;

void RTM_REPORT_SECTION::write_and_close()
{
    if (m_report && m_folder)
        m_report->add_panel(std::move(m_folder));
    m_folder.reset();
}

void RTM_REPORT::add_object_to_folder(RDB_FOLDER_OBJECT *folder, RDB_OBJECT *object)
{
    RTM_ASSERT(folder != nullptr);
    folder->add_object_to_list(object);
}

HDB_INSTANCE_NAME *get_keeper_iname(int keeper_id, const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr,
                                    const RTM_HIPI_SLOT_MGR &slot_mgr)
{
    (void)tdb_netlist_mgr; // keeps no replaced-register records yet
    const RTM_HIPI_SLOT slot = slot_mgr.get_slot_from_slot_id(keeper_id);
    if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return nullptr;
    const RNL_NODE keeper = slot.get_keeper_site(slot_mgr);
    if (keeper.is_null())
        return nullptr;
    return rtm_get_rnl_node_iname(keeper, &slot_mgr, true);
}

// Report folders and keeper names.
#include "reports/rtm_report.h"

#include "host/rdb/rdb_object.h"
#include "core/rtm_assert.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist_paths.h"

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

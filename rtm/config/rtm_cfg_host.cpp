// The configuration's questions about the current compile, answered through the compiler facade.
#include "config/rtm_cfg_host.h"

#include <string>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/zhd/zhd.h"
#include "core/rtm_assert.h"

// The snapshot tests below all go through here, so they need a current design; the assertion stops
// before a null design's path is read.
int rtm_get_current_snapshot()
{
    ZHD_DESIGN *design = ZHD_ROOT::get()->get_design("");
    RTM_ASSERT(design != nullptr);
    return ZHD_ENUM_IMPL::parse_snapshot_name(design->get_path().get_snapshot());
}

bool rtm_snapshot_is_routed() { return rtm_get_current_snapshot() == ZHD_SNAPSHOT_ROUTED; }

bool rtm_snapshot_is_post_route()
{
    // Read once, so the name is parsed a single time and the three comparisons see the same
    // snapshot.
    const int s = rtm_get_current_snapshot();
    return s == ZHD_SNAPSHOT_RETIMED || s == ZHD_SNAPSHOT_FASTFORWARD || s == ZHD_SNAPSHOT_FINAL;
}

bool rtm_snapshot_is_fastforward() { return rtm_get_current_snapshot() == ZHD_SNAPSHOT_FASTFORWARD; }

bool rtm_snapshot_is_final() { return rtm_get_current_snapshot() == ZHD_SNAPSHOT_FINAL; }

// Differs from rtm_snapshot_is_post_route in leaving out the fastforward snapshot.
bool rtm_snapshot_is_retimed_or_final()
{
    const int s = rtm_get_current_snapshot();
    return s == ZHD_SNAPSHOT_RETIMED || s == ZHD_SNAPSHOT_FINAL;
}

bool rtm_is_fastforward_snapshot() { return rtm_snapshot_is_fastforward(); }
bool rtm_is_retimed_or_final_snapshot() { return rtm_snapshot_is_retimed_or_final(); }
bool rtm_is_final_snapshot() { return rtm_snapshot_is_final(); }

// Follows the chain from facade to chip entry, asserting each link before it is used. The netlist
// itself is returned unchecked, so callers must allow for null.
CDB_ATOM_NETLIST *rtm_cfg_compile_point_atom_netlist(CMP_FACADE *facade)
{
    RTM_ASSERT(facade != nullptr);
    CMP_ACTION_POINT_INSTANCE *cmp_action_point_instance = facade->get_cmp_action_point_instance();
    RTM_ASSERT(cmp_action_point_instance != NULL);
    CDB_DB_ENTRIES *db_entries = CDB_CMP_ENTRY::get_db_entries(cmp_action_point_instance);
    RTM_ASSERT(db_entries != NULL);
    CDB_CHIP_DB_ENTRY *chip_db_entry = db_entries->get_chip_db_entry();
    RTM_ASSERT(chip_db_entry != NULL);
    return chip_db_entry->get_atom_netlist();
}

// Counts by a full traversal on each call, so the cost grows with the design.
uint64_t rtm_cfg_atom_netlist_size(const CDB_ATOM_NETLIST *netlist)
{
    // A null netlist counts as empty, which keeps it below a positive unload threshold.
    if (netlist == nullptr)
        return 0;
    uint64_t n = 0;
    for (auto it = netlist->begin_node_list(CDB_TRAVERSE_HIER); it != netlist->end_node_list(); ++it)
        ++n;
    return n;
}

bool rtm_design_has_pr_partition()
{
    return ZHD_DESIGN_UTILS::has_pr_partition(ZHD_ROOT::get()->get_design(""));
}

// The configuration's questions about the current compile, answered through the compiler facade.
#include "rtm/rtm_cfg_host.h"

#include <string>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/cmp/cmp_facade.h"
#include "host/cmp/cmp_snapshot.h"
#include "rtm/rtm_assert.h"

namespace {

int current_snapshot()
{
    CMP_FACADE *facade = CMP_FACADE::get_current();
    RTM_ASSERT(facade != nullptr);
    return ZHD_ENUM_IMPL::parse_snapshot_name(facade->get_current_snapshot_name());
}

} // namespace

bool rtm_is_fastforward_snapshot()
{
    return current_snapshot() == ZHD_SNAPSHOT_FASTFORWARD;
}

bool rtm_is_retimed_or_final_snapshot()
{
    int s = current_snapshot();
    return s == ZHD_SNAPSHOT_RETIMED || s == ZHD_SNAPSHOT_FINAL;
}

bool rtm_is_final_snapshot()
{
    return current_snapshot() == ZHD_SNAPSHOT_FINAL;
}

// The facade does not yet carry the compile point's database entries: no netlist, no partitions.
CDB_ATOM_NETLIST *rtm_cfg_compile_point_atom_netlist(CMP_FACADE *facade)
{
    RTM_ASSERT(facade != nullptr);
    return nullptr;
}

uint64_t rtm_cfg_atom_netlist_size(const CDB_ATOM_NETLIST *netlist)
{
    if (netlist == nullptr)
        return 0;
    uint64_t n = 0;
    for (auto it = netlist->begin_node_list(CDB_TRAVERSE_HIER); it != netlist->end_node_list(); ++it)
        ++n;
    return n;
}

bool rtm_design_has_pr_partition()
{
    return false;
}

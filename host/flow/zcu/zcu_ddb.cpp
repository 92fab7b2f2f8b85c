// Device-database loading of the compiler framework.
#include "host/flow/zcu/zcu_ddb.h"

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"

bool zcu_require_ddb(bool load_all)
{
    DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    if (device == nullptr || device->get_die_info() == nullptr)
        return false;
    DYGR_DIE_INFO *die = device->get_die_info();
    if (!load_all)
        return true;
    // The result is and-ed in after the call, so one kind that fails to load makes the answer
    // false without stopping the loads of the kinds after it.
    bool ok = true;
    for (int kind = DEV_DIE_INFO_TYPE_GID_DATABASE; kind < DEV_DIE_INFO_TYPE_ALL; ++kind)
        if (!die->is_data_loaded(kind))
            ok = die->load_data(kind, "zcu_require_ddb") && ok;
    return ok;
}

// Design snapshots of the compile.
#include "host/flow/compile/snapshot.h"

#include "host/design/zhd/zhd.h"

// Stores and reads the stage name on the current design's database path; a rejected name or an
// absent design leaves the earlier snapshot as it was.
bool flow_set_snapshot(const std::string &name)
{
    if (name.empty())
        return false;
    bool found = true;
    ZHD_ENUM_IMPL::parse_snapshot_name(name, &found);
    ZHD_DESIGN *design = ZHD_ROOT::get()->get_design();
    if (!found || !design)
        return false;
    design->get_path().set_snapshot(name);
    return true;
}

std::string flow_get_snapshot()
{
    ZHD_DESIGN *design = ZHD_ROOT::get()->get_design();
    return design ? design->get_path().get_snapshot() : "none";
}

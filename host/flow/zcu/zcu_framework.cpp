// The host's compiler framework: the running compile.
#include "host/flow/zcu/zcu_framework.h"

#include "host/support/gen/fio_path.h"
#include "host/design/zhd/zhd.h"

namespace {
CMP_FACADE *s_facade = nullptr;
} // namespace

CMP_FACADE *ZCU_FRAMEWORK::get_facade() { return s_facade; }

void ZCU_FRAMEWORK::set_facade(CMP_FACADE *facade) { s_facade = facade; }

std::string gen_get_db_dir_path_string()
{
    // A design whose path has an empty database directory is treated like no design at all, so the
    // caller gets the project's "db" folder and not an empty string.
    if (ZHD_DESIGN *design = ZHD_ROOT::get()->get_design())
        if (!design->get_path().get_db_dir().empty())
            return design->get_path().get_db_dir();
    return gen_get_project_dir_path() + "/db";
}

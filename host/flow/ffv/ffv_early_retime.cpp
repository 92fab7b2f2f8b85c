// The fitter's early-retime stage singletons.
#include "host/flow/ffv/ffv_early_retime.h"

namespace FITTER::FFV {

PLAN_EARLY_RETIME_STAGE *PLAN_EARLY_RETIME_STAGE::get_instance()
{
    static PLAN_EARLY_RETIME_STAGE s;
    return &s;
}

EARLY_RTM_FV_HINT_MANAGER *EARLY_RTM_FV_HINT_MANAGER::get_instance()
{
    static EARLY_RTM_FV_HINT_MANAGER s;
    return &s;
}

} // namespace FITTER::FFV

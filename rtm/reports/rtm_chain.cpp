// Report names of the critical-chain kinds.
#include "reports/rtm_chain.h"

#include "core/rtm_assert.h"

std::string rtm_chain_type_name(int nc_type)
{
    switch (nc_type) {
    case RTM_CHAIN::NONE_TYPE:
        return "None";
    case RTM_CHAIN::INSUFFICIENT_REGISTERS:
        return "Insufficient Registers";
    case RTM_CHAIN::SHORT_LONG_TYPE:
        return "Short Path/Long Path";
    case RTM_CHAIN::DEPENDENCY_LOOP_TYPE:
        return "Retiming Dependency Loop";
    case RTM_CHAIN::RTL_LOOP_TYPE:
        return "RTL Loop";
    case RTM_CHAIN::PATH_LIMIT_TYPE:
        return "Path Limit";
    // NOT_ANALYZED (6) also ends here, so a chain may be named only after its kind has been
    // decided.
    default:
        RTM_INTERNAL_ERROR("I don't know NC type %d", nc_type);
    }
    // Gives the function a value on the path after the internal error; no valid kind gets here.
    return std::string();
}

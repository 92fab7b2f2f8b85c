// The router's retime (see vexel_router_retime.h).
#include "tools/vexel/vexel_router_retime.h"

#include <memory>
#include <vector>

#include "host/flow/cmp/rtm_env.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_utility.h"

COMPILE_ENGINE_RESULT vexel_run_engine_router_retime(RTM_ENV &env)
{
    std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(&env));
    std::vector<RTM_ROUTING_ANALYSIS_RECORD> records;
    // False only when the write-back failed (a file it must write could not be written): a retime
    // that fails otherwise stops the engine, as its K-aware loop requires success.
    const bool written = engine->retime_for_router(&records);
    engine.reset();
    COMPILE_ENGINE_RESULT r;
    r.router_retime = true;
    for (const RTM_ROUTING_ANALYSIS_RECORD &record : records)
        r.router_limits.push_back(record.m_type);
    r.status = written ? COMPILE_ENGINE_STATUS::RETIMED : COMPILE_ENGINE_STATUS::FAILED;
    return r;
}

const char *vexel_router_limit_name(int kind)
{
    switch (kind) {
    case 0:
        return "None";
    case 1:
        return "Retiming Dependency Loop";
    case 2:
        return "Insufficient Registers or Path Limit";
    case 3:
        return "Short Path/Long Path";
    default:
        return "Unknown";
    }
}

nlohmann::ordered_json vexel_router_retime_json(const COMPILE_ENGINE_RESULT &r)
{
    nlohmann::ordered_json limits = nlohmann::ordered_json::array();
    for (int kind : r.router_limits)
        limits.push_back(vexel_router_limit_name(kind));
    return {{"super_clock_transfers", r.router_limits.size()}, {"limits", limits}};
}

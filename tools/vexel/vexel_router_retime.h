// The router's retime: with -ini vexel_k_aware_routing=on the retime stage of vexel retime is the
// one a k-aware router asks for, the engine's retiming for the router. The engine retimes the
// design (its K-aware outer loop) and tells the router, per super clock transfer, which kind of
// chain limits it; the JSON summary reports them under "router_retime".
#pragma once

#include <nlohmann/json.hpp>

#include "host/flow/compile/compile_flow.h"

class RTM_ENV;

// The engine step: creates the engine for env, runs its retiming for the router, destroys it.
COMPILE_ENGINE_RESULT vexel_run_engine_router_retime(RTM_ENV &env);
// The name of a limit kind: "None", "Retiming Dependency Loop", "Insufficient Registers or Path
// Limit", "Short Path/Long Path".
const char *vexel_router_limit_name(int kind);
// The "router_retime" object of the JSON summary.
nlohmann::ordered_json vexel_router_retime_json(const COMPILE_ENGINE_RESULT &r);

// Early retiming of `vexel fit --early-retime` and `vexel retime --early-retime`: the engine step
// the fit runs after placement and before routing (host/flow/compile/fit_flow.h), and its summary.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/flow/compile/fit_flow.h"

// The hook, with the constraints file the early retimer's timing reads.
FIT_EARLY_RETIME_HOOK vexel_early_retime_hook(const std::string &sdc);
// The "early_retime" object of the JSON summaries.
nlohmann::ordered_json vexel_early_json(const FIT_EARLY_RESULT &e);
// One line of the text summaries.
std::string vexel_early_text(const FIT_EARLY_RESULT &e);

// The engine steps of the fit with depopulation (host/flow/place/place_depop.h) for vexel fit --depop
// and vexel retime --depop: the project setting that lets depopulation run, and the engine
// created for each step (depopulation and fanout reduction after placement, the stage
// repopulations and the repopulation after routing) and destroyed after it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/flow/place/place_depop.h"

class CMP_FACADE;

// Turns on the project setting HIPI_DEPOPULATION (unless the settings file set it).
void vexel_enable_depopulation(CMP_FACADE &facade);
// The hooks, with the constraints file the depopulation's timing reads and the file the
// depopulation report is written to (empty: kept in the result only).
FIT_DEPOP_HOOKS vexel_depop_hooks(const std::string &sdc, const std::string &report_file = std::string());
// The "depopulation" object of the JSON summaries.
nlohmann::ordered_json vexel_depop_json(const FIT_DEPOP_RESULT &d);

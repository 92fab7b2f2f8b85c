// Resolution: turns a retiming solution into real register moves within the slot capacities.
// The flow state owns one for the run.
//
// Only the class exists so far; its state and the resolution passes join it with the resolution
// subsystem.
#pragma once

#include "resolution/rtm_resolution_records.h"

class RTM_RESOLUTION
{
public:
    RTM_RESOLUTION() = default;
    RTM_RESOLUTION(const RTM_RESOLUTION &) = delete;
    RTM_RESOLUTION &operator=(const RTM_RESOLUTION &) = delete;
};

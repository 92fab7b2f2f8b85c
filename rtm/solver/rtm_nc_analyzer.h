// Negative-cycle analyzer: maps an infeasible constraint cycle back to netlist paths and critical
// chains. The flow state owns one for the run.
//
// Only the class exists so far; the path searches and chain building join it with the
// negative-cycle work of the solver subsystem.
#pragma once

class RTM_NC_ANALYZER
{
public:
    RTM_NC_ANALYZER() = default;
    RTM_NC_ANALYZER(const RTM_NC_ANALYZER &) = delete;
    RTM_NC_ANALYZER &operator=(const RTM_NC_ANALYZER &) = delete;
};

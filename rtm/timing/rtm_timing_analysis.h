// Timing-analysis object of a retiming run: turns the host's timing analysis into setup and hold
// constraints per super clock transfer. The flow state owns exactly one (the iterator-driven
// variant) for a run and destroys it through this base.
//
// Only the polymorphic base exists so far; its members, the iterator variant and the constraint
// searches join it with the timing-analysis subsystem.
#pragma once

class RTM_TIMING_ANALYSIS
{
public:
    RTM_TIMING_ANALYSIS() = default;
    virtual ~RTM_TIMING_ANALYSIS() = default;
    RTM_TIMING_ANALYSIS(const RTM_TIMING_ANALYSIS &) = delete;
    RTM_TIMING_ANALYSIS &operator=(const RTM_TIMING_ANALYSIS &) = delete;
};

// Clock-legality check of slot clocking: after a retiming, whether the registers that moved into
// routing-register slots can all be clocked by the clock networks that reach those slots. The
// flow state owns one checker of the supported chip generation for the retime stage (none in
// early runs) and destroys it through this base.
//
// Only the polymorphic base exists so far; the checks and the chip-generation variant join it
// with the restriction subsystem's clock-legality work.
#pragma once

class RTM_CLOCK_LEGALITY_CHECK
{
public:
    RTM_CLOCK_LEGALITY_CHECK() = default;
    virtual ~RTM_CLOCK_LEGALITY_CHECK() = default;
    RTM_CLOCK_LEGALITY_CHECK(const RTM_CLOCK_LEGALITY_CHECK &) = delete;
    RTM_CLOCK_LEGALITY_CHECK &operator=(const RTM_CLOCK_LEGALITY_CHECK &) = delete;
};

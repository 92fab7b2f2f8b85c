// Hold margins of an engine run under unit delays. There nothing but LUTs takes time, so every
// hold check ends with a slack of exactly 0 ps, which meets hold. The engine's default margins (a
// dynamic hold slack under 10 ps fails; a static hold path fails unless its delay exceeds the hold
// time) would forbid two registers in a row on any connection. While an object of this class
// lives, a slack of 0 meets hold in both checks: the INI keys "RTM_HOLD_SLACK_THRESHOLD" (0) and
// "RTM_STATIC_HOLD_TH_MARGIN" (-1) are set, each only when the user has not set it; the destructor
// forgets the values it set. Used by the compile flow around its engine step.
#pragma once

#include <string>
#include <vector>

class UNIT_DELAY_HOLD_MARGINS
{
public:
    explicit UNIT_DELAY_HOLD_MARGINS(bool unit_delays);
    ~UNIT_DELAY_HOLD_MARGINS();
    UNIT_DELAY_HOLD_MARGINS(const UNIT_DELAY_HOLD_MARGINS &) = delete;
    UNIT_DELAY_HOLD_MARGINS &operator=(const UNIT_DELAY_HOLD_MARGINS &) = delete;

private:
    std::vector<std::string> m_set; // the keys this object set
};

// Engine settings of a run under unit delays. There nothing but LUTs takes time: a LUT is one
// unit of 1000 ps against the 1 ns clock of the unit-delay designs, and every other delay is 0.
// - Hold: every hold check ends with a slack of exactly 0 ps, which meets hold. The engine's
//   default margins (a dynamic hold slack under 10 ps fails; a static hold path fails unless its
//   delay exceeds the hold time) would forbid two registers in a row on any connection, so
//   "RTM_HOLD_SLACK_THRESHOLD" is 0 and "RTM_STATIC_HOLD_TH_MARGIN" -1.
// - Deep logic: a clock transfer whose slack starts at -40 ns or below is left where it is
//   ("RTM_SKIP_BAD_SCT_THRESHOLD"), which under unit delays is every design deeper than 40 LUTs
//   per register stage, however much retiming would gain; "RTM_SKIP_BAD_SCT" is off.
// While an object of this class lives those keys hold these values, each only when the user has
// not set it; the destructor forgets the values it set. Used by the compile flow around its
// engine step.
#pragma once

#include <string>
#include <vector>

class UNIT_DELAY_ENGINE_SETTINGS
{
public:
    explicit UNIT_DELAY_ENGINE_SETTINGS(bool unit_delays);
    ~UNIT_DELAY_ENGINE_SETTINGS();
    UNIT_DELAY_ENGINE_SETTINGS(const UNIT_DELAY_ENGINE_SETTINGS &) = delete;
    UNIT_DELAY_ENGINE_SETTINGS &operator=(const UNIT_DELAY_ENGINE_SETTINGS &) = delete;

private:
    std::vector<std::string> m_set; // the keys this object set
};

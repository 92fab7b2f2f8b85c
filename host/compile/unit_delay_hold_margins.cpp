// Hold margins of an engine run under unit delays.
#include "host/compile/unit_delay_hold_margins.h"

#include <map>
#include <utility>

#include "host/cfg/cfg.h"

namespace {

constexpr std::pair<const char *, const char *> k_margins[] = {{"RTM_HOLD_SLACK_THRESHOLD", "0"},
                                                               {"RTM_STATIC_HOLD_TH_MARGIN", "-1"}};

} // namespace

UNIT_DELAY_HOLD_MARGINS::UNIT_DELAY_HOLD_MARGINS(bool unit_delays)
{
    // With nothing recorded in m_set, the destructor leaves the settings alone.
    if (!unit_delays)
        return;
    for (const auto &[key, value] : k_margins)
        if (!cfg_is_set(key)) {
            cfg_set_value(key, value);
            m_set.emplace_back(key);
        }
}

UNIT_DELAY_HOLD_MARGINS::~UNIT_DELAY_HOLD_MARGINS()
{
    if (m_set.empty())
        return;
    // Starts from the values as they are now, not as they were at construction, so keys set by
    // others in the meantime survive; only the recorded keys are dropped before the map is written
    // back.
    std::map<std::string, std::string> values = cfg_get_all_values();
    for (const std::string &key : m_set)
        values.erase(key);
    cfg_restore_all_values(values);
}

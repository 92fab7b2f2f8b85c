// Engine settings of a run under unit delays.
#include "host/flow/compile/unit_delay_engine_settings.h"

#include <map>
#include <utility>

#include "host/support/cfg/cfg.h"

namespace {

constexpr std::pair<const char *, const char *> k_settings[] = {
    {"RTM_HOLD_SLACK_THRESHOLD", "0"}, {"RTM_STATIC_HOLD_TH_MARGIN", "-1"}, {"RTM_SKIP_BAD_SCT", "off"}};

} // namespace

UNIT_DELAY_ENGINE_SETTINGS::UNIT_DELAY_ENGINE_SETTINGS(bool unit_delays)
{
    if (!unit_delays)
        return;
    for (const auto &[key, value] : k_settings)
        if (!cfg_is_set(key)) {
            cfg_set_value(key, value);
            m_set.emplace_back(key);
        }
}

UNIT_DELAY_ENGINE_SETTINGS::~UNIT_DELAY_ENGINE_SETTINGS()
{
    // Nothing was recorded, either without unit delays or because the user had set every key, so
    // the configuration is not rewritten.
    if (m_set.empty())
        return;
    // Starts from the values as they are now, not from a copy taken at construction, so other
    // settings changed during the object's life survive.
    std::map<std::string, std::string> values = cfg_get_all_values();
    for (const std::string &key : m_set)
        values.erase(key);
    cfg_restore_all_values(values);
}

// What a test case changes of the process for itself, put back at the end of its scope: the
// engine options, the INI values, the corner count of the engine's delay records, and the current
// device when there was none before. Declared first in a case, so that it goes last.
#pragma once

#include "host/device/device/dev_device.h"
#include "device/rtm_corner_mgr.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace vexel_test {

class CASE_GUARD
{
public:
    CASE_GUARD() = default;
    ~CASE_GUARD()
    {
        if (!m_had_device && DMGR_UTILITY::get_current_device() != nullptr)
            DMGR_UTILITY::clear_current_device();
        MC_MICRO_DELAYS::s_num_corners = m_num_corners;
    }
    CASE_GUARD(const CASE_GUARD &) = delete;
    CASE_GUARD &operator=(const CASE_GUARD &) = delete;

private:
    RTM_OPTION_SNAPSHOT m_options;
    SCOPED_INI_VALUES m_ini;
    bool m_had_device = DMGR_UTILITY::get_current_device() != nullptr;
    uint64_t m_num_corners = MC_MICRO_DELAYS::s_num_corners;
};

} // namespace vexel_test

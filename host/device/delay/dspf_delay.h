// Routing-delay corner data of the clock tree (DSPF_DELAY_CORNER_MANAGER, DSPF_DELAY_CORNER).
//
// A corner exists for each timing model of the devices (fdi_get_all_models) and is
// found by its operating conditions, grade revision and speed grade. Its query gives the clock
// insertion delay from the device clock line to the element a row-clock tap-off drives (or to the
// tap-off itself), per corner, from the same figures as FDI_TIMING_MODEL (0 in the unit profile):
// what the delay annotator gives the same clock route (element by element, early = late).
// Used by the engine's clock map for the clock delays of slots and registers.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/device/delay/fdi_timing_model.h"

class DSPF_DELAY_CORNER
{
public:
    explicit DSPF_DELAY_CORNER(const FDI_MODEL_ID &model) : m_model(model) {}
    const FDI_MODEL_ID &get_model() const { return m_model; }
    // Seconds {min rise, min fall, max rise, max fall} (min = max) of the clock path from the device clock line
    // through the tap-off `from` to `to` (`to` == `from`: up to the tap-off's output). Each value is
    // -3e38 when `from` is no tap-off of the current device or `to` is neither `from` nor one of its
    // fan-outs. The flag and the data mode are accepted as the engine passes them.
    std::array<float, 4> get_routing_delay_by_gid(DEV_GLOBAL_ID from, DEV_GLOBAL_ID to, bool use_dspf,
                                                  int data_mode) const;

private:
    FDI_MODEL_ID m_model;
};

class DSPF_DELAY_CORNER_MANAGER
{
public:
    static bool check_corner(int voltage_mv, int temperature_c, int grade_revision, int speed_grade);
    // The corner of those figures; null when check_corner fails.
    static const DSPF_DELAY_CORNER *get_corner(int voltage_mv, int temperature_c, int grade_revision, int speed_grade);
    // Debug text listing the corners handed out so far.
    static std::string describe_loaded_corners();
};

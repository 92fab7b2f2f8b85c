// The delay data's model identity of a timing netlist model: the corner of a TDB_TIMING_MODEL in
// FDI_TIMING_MODEL and DSPF_DELAY_CORNER_MANAGER queries. Kept apart so that the delay header
// does not pull in the timing netlist.
#pragma once

#include "host/device/delay/fdi_timing_model.h"
#include "host/timing/tdb/tdb_corner.h"

inline FDI_MODEL_ID fdi_model_of(const TDB_TIMING_MODEL &model)
{
    FDI_MODEL_ID id;
    id.speed_grade = model.get_speed_grade();
    id.kind = model.get_type() == TDB_TIMING_MODEL::FAST ? FDI_MODEL_FAST : FDI_MODEL_SLOW;
    id.conditions.voltage_mv = model.get_voltage();
    id.conditions.temperature_c = model.get_temperature();
    return id;
}

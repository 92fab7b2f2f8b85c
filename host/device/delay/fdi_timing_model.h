// Delay data of the synthetic devices, per timing corner: cell delays (FDI_TIMING_MODEL,
// FDI_CELL_DELAY) and routing delays of the clock tree (DSPF_DELAY_CORNER_MANAGER, in
// host/device/delay/dspf_delay.h).
//
// How to read delays (the timing netlist and the engine's delay model use this):
//  - A timing corner is an FDI_MODEL_ID: speed grade, model kind (0 slow, 1 fast) and operating
//    conditions, field for field the identity of a TDB_TIMING_MODEL (speed grade, kind,
//    temperature, voltage). fdi_get_standard_models() lists the three corners of the devices, in
//    this order: slow (grade 6, 900 mV, 100 C), fast (900 mV, 0 C) and slow cold (slow kind at the
//    fast corner's 0 C); fdi_get_all_models() adds each one's VID variant at 800 mV. The debug
//    string is "<grade>_<slow|fast>_<mV>mv_<C>c", e.g. "6_slow_900mv_100c".
//  - FDI_TIMING_MODEL::get_timing_model(device enum, model) gives the model of a corner. Every
//    figure is a FDI_CELL_DELAY of four single-precision seconds addressed by edge (0 rise, 3 fall)
//    and point (0 minimum, 1 maximum); -3e38 means no value.
//      get_cell_delay(kind): cells and register timing by the FDI_CELL_* kinds below (LUT, I/O, RAM,
//        DSP (the multiplier's two parts about its pipeline register 13, 14), the carry chain's arcs and links 8 .. 12, flip-flop tco 64, flip-flop setup 66 / 67 / 70, slot-register tco / setup of each
//        routing class 133 .. 204, LAB-slot registers 187 .. 192, their extras 216 / 217, the
//        flip-flop tdq correction 205). A setup kind holds the setup time as its maximum and the
//        negated hold time as its minimum. A slot class's wire kind (its tco kind + 2) holds the
//        wire's delay when the slot register drives it.
//      get_wire_delay(element kind): the delay of one routing element of that kind (a hop), without
//        a register.
//      element_delay_ps / cell_delay_ps: the same figures as picoseconds (rounded half away from 0).
//  - The delay profile is process-wide: FDI_PROFILE_DEFAULT (plausible figures, slow corner fully
//    sampled, fast and slow cold derived from it by scaling factors) or FDI_PROFILE_UNIT (every LUT
//    1000 ps in every corner and at both points, a carry cell's data inputs to its carry out as
//    well; routing, carry links, registers, clocks and I/O 0 ps).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"

enum FDI_MODEL_KIND : int {
    FDI_MODEL_SLOW = 0,
    FDI_MODEL_FAST = 1,
};

enum FDI_DELAY_PROFILE : int {
    FDI_PROFILE_DEFAULT = 0,
    FDI_PROFILE_UNIT = 1,
};

// The delay of every LUT under FDI_PROFILE_UNIT.
constexpr int FDI_UNIT_LUT_DELAY_PS = 1000;

// Cell-delay kinds.
enum FDI_CELL_KIND : int {
    FDI_CELL_LUT = 1, // LUT, any input to output
    FDI_CELL_IO_INPUT = 2, // input pad to the core
    FDI_CELL_IO_OUTPUT = 3, // core to output pad
    FDI_CELL_RAM_TCO = 4,
    FDI_CELL_RAM_TSU = 5,
    FDI_CELL_DSP_COMB = 6,
    FDI_CELL_CLOCK_PAD = 7, // clock pad to the device clock line
    // Carry chains: a carry cell's arcs other than its data inputs to its sum (a LUT's), and the
    // chain's dedicated links from a carry out to the next cell's carry in.
    FDI_CELL_CARRY_DATA_TO_COUT = 8, // data input to carry out
    FDI_CELL_CARRY_CIN_TO_COUT = 9,
    FDI_CELL_CARRY_CIN_TO_SUM = 10,
    FDI_CELL_CARRY_LINK = 11, // carry out to carry in inside a LAB
    FDI_CELL_CARRY_LAB_LINK = 12, // carry out of a LAB's last cell to the first of the LAB below
    // A DSP block's multiplier cut by its pipeline register: its partial products, then its final
    // sum (together FDI_CELL_DSP_COMB).
    FDI_CELL_DSP_PARTIAL_PRODUCTS = 13,
    FDI_CELL_DSP_FINAL_SUM = 14,
    FDI_CELL_QFBK_LINK = 15, // a LAB register's Q fed back to a register of its LAB (no routing)
    FDI_CELL_FF_TCO = 64,
    FDI_CELL_FF_TSU_DATAIN = 66,
    FDI_CELL_FF_TSU_SCLEAR = 67,
    FDI_CELL_FF_TSU_CE = 70,
    FDI_CELL_SCLR_HIPI_TCO = 187,
    FDI_CELL_SCLR_HIPI_TSU = 188,
    FDI_CELL_CEN_HIPI_TCO = 189,
    FDI_CELL_CEN_HIPI_TSU = 190,
    FDI_CELL_CARRY_HIPI_TCO = 191,
    FDI_CELL_CARRY_HIPI_TSU = 192,
    FDI_CELL_FF_TDQ_DELTA = 205,
    FDI_CELL_SCLR_HIPI_EXTRA = 216,
    FDI_CELL_CEN_HIPI_EXTRA = 217,
};

constexpr int FDI_SPEED_GRADE = 6;
constexpr int FDI_NOMINAL_MV = 900;
constexpr int FDI_VID_MV = 800;
constexpr int FDI_SLOW_TEMPERATURE_C = 100;
constexpr int FDI_FAST_TEMPERATURE_C = 0;

struct FDI_MODEL_ID {
    int speed_grade = FDI_SPEED_GRADE;
    int kind = FDI_MODEL_SLOW;
    DEV_OPERATING_CONDITIONS conditions;
    bool operator==(const FDI_MODEL_ID &) const = default;
    std::string get_debug_string() const;
};

// slow, fast, slow cold.
std::vector<FDI_MODEL_ID> fdi_get_standard_models();
// Every model: each standard model followed by its VID variant.
std::vector<FDI_MODEL_ID> fdi_get_all_models();
// The default model of a kind (0 slow, 1 fast).
FDI_MODEL_ID fdi_default_model(int kind);

class FDI_CELL_DELAY
{
public:
    static constexpr float NO_VALUE = -3e38f;
    FDI_CELL_DELAY() { m_v.fill(NO_VALUE); }
    FDI_CELL_DELAY(float min_rise, float min_fall, float max_rise, float max_fall)
        : m_v{min_rise, min_fall, max_rise, max_fall}
    {
    }
    // edge 0 rise, 3 fall; point 0 minimum, 1 maximum.
    float get_value(int edge, int point, int power_tile = 0) const;

private:
    std::array<float, 4> m_v; // min rise, min fall, max rise, max fall
};

class FDI_TIMING_MODEL
{
public:
    // The model of a corner for a device enum; null for an unknown device. The flags are accepted
    // as the engine passes them; is_real / is_fully_sampled are set when given.
    static std::shared_ptr<FDI_TIMING_MODEL> get_timing_model(int device_enum, const FDI_MODEL_ID &model, bool flag1,
                                                              bool flag2, bool flag3, bool *is_real = nullptr,
                                                              bool *is_fully_sampled = nullptr);
    static void set_delay_profile(FDI_DELAY_PROFILE profile);
    static FDI_DELAY_PROFILE get_delay_profile();
    // The host's delay estimator is never used for the synthetic devices.
    static bool is_delay_estimator_enabled() { return false; }

    const FDI_MODEL_ID &get_model() const { return m_model; }
    bool is_fake_model() const { return false; }
    bool is_fully_sampled() const;
    FDI_CELL_DELAY get_cell_delay(int cell_kind) const;
    FDI_CELL_DELAY get_wire_delay(DEV_ELEMENT_ENUM element_kind) const;
    // Scaling factor of another corner relative to this one: {max rise, max fall, min rise, min fall}.
    std::array<float, 4> get_scaling_factor(const FDI_MODEL_ID &other, int factor_kind) const;

    // Picoseconds (max or min point, rise edge unless fall).
    int element_delay_ps(DEV_ELEMENT_ENUM element_kind, bool max, bool fall = false) const;
    int cell_delay_ps(int cell_kind, bool max, bool fall = false) const;

    explicit FDI_TIMING_MODEL(const FDI_MODEL_ID &model) : m_model(model) {}

private:
    FDI_MODEL_ID m_model;
};

// The clock-to-output kind of the registers in a routing element of that kind (their setup kind
// is that plus 1, the kind of the wire they drive plus 2); 0 when the element holds none.
int fdi_slot_register_tco_kind(DEV_ELEMENT_ENUM element_kind);

// Base figures of the default profile, slow corner, maximum point, picoseconds (0 when the kind has
// none). Exposed for tests and dumps.
int fdi_base_element_delay_ps(DEV_ELEMENT_ENUM kind);
int fdi_base_cell_delay_ps(int cell_kind, bool max);
// Corner factor of the default profile: {max, min} multipliers of a model.
std::array<double, 2> fdi_corner_factor(const FDI_MODEL_ID &model);
// Seconds to picoseconds, rounding half away from zero; -3e38 gives 0x80000001.
int fdi_seconds_to_ps(float seconds);

void fdi_allow_timing_model_unload(bool allow, bool now);

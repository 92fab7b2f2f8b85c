// Cell and wire delays of the synthetic devices per timing corner.
#include "host/device/delay/fdi_timing_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

// Computes cell and wire delays from fixed base figures in picoseconds, scaled by a factor for the
// timing corner. A query takes the base figure of a cell or element kind, multiplies it by
// fdi_corner_factor and returns minimum and maximum values for rising and falling edges in
// seconds; the _ps methods round these to whole picoseconds. The process-wide profile held here is
// read at each delay query, and the unit profile bypasses the base figures. Register slots in
// routing wires get their cell kinds from one table, which serves both the kind lookup and the
// delay lookup.
std::atomic<int> s_profile{FDI_PROFILE_DEFAULT};

constexpr int SLOT_TCO_PS = 110; // register in a routing slot: clock to out
constexpr int SLOT_TSU_PS = 60;
// Reported negated, as the minimum of the slot's setup kind.
constexpr int SLOT_TH_PS = 25;
constexpr int SLOT_WIRE_EXTRA_PS = 15; // wire driven by a slot register, over the plain wire

// Routing classes: {tco kind, element kind}; tsu kind = tco + 1, wire kind = tco + 2.
struct SLOT_CLASS {
    // First of three consecutive kind numbers. Entries must lie at least 3 apart, otherwise the
    // ranges overlap and the earlier entry wins.
    int tco;
    DEV_ELEMENT_ENUM element;
};
// For H4, 151 is clock-to-out, 152 setup and hold, and 153 the wire behind the register.
constexpr SLOT_CLASS s_slot_classes[] = {
    {133, DEV_ELEMENT_LAB_RE}, {136, DEV_ELEMENT_EAB_RE}, {139, DEV_ELEMENT_MAC_RE}, {148, DEV_ELEMENT_H2},
    {151, DEV_ELEMENT_H4},     {154, DEV_ELEMENT_H6},     {157, DEV_ELEMENT_H10},    {160, DEV_ELEMENT_H12},
    {163, DEV_ELEMENT_H24},    {169, DEV_ELEMENT_V2},     {172, DEV_ELEMENT_V3},     {175, DEV_ELEMENT_V4},
    {178, DEV_ELEMENT_V8},     {181, DEV_ELEMENT_V16},    {184, DEV_ELEMENT_LIM},    {193, DEV_ELEMENT_LEIM},
    {199, DEV_ELEMENT_LSM_RE}, {202, DEV_ELEMENT_GAPH},
};

double to_seconds(double ps)
{
    return ps * 1e-12;
}

} // namespace

int fdi_slot_register_tco_kind(DEV_ELEMENT_ENUM element_kind)
{
    for (const auto &c : s_slot_classes)
        if (c.element == element_kind)
            return c.tco;
    // Zero means the element has no slot register; it can't be mistaken for a table entry, as
    // those start at 133.
    return 0;
}

std::string FDI_MODEL_ID::get_debug_string() const
{
    char buf[64];
    // A negative temperature is written with an "n" in place of the minus sign, so -40 becomes
    // "n40c".
    if (conditions.temperature_c < 0)
        std::snprintf(buf, sizeof buf, "%d_%s_%dmv_n%dc", speed_grade, kind == FDI_MODEL_FAST ? "fast" : "slow",
                      conditions.voltage_mv, -conditions.temperature_c);
    else
        std::snprintf(buf, sizeof buf, "%d_%s_%dmv_%dc", speed_grade, kind == FDI_MODEL_FAST ? "fast" : "slow",
                      conditions.voltage_mv, conditions.temperature_c);
    return buf;
}

FDI_MODEL_ID fdi_default_model(int kind)
{
    FDI_MODEL_ID m;
    m.speed_grade = FDI_SPEED_GRADE;
    // Any kind other than fast is treated as slow, so the result always names one of the two.
    m.kind = kind == FDI_MODEL_FAST ? FDI_MODEL_FAST : FDI_MODEL_SLOW;
    m.conditions.voltage_mv = FDI_NOMINAL_MV;
    m.conditions.temperature_c = kind == FDI_MODEL_FAST ? FDI_FAST_TEMPERATURE_C : FDI_SLOW_TEMPERATURE_C;
    return m;
}

std::vector<FDI_MODEL_ID> fdi_get_standard_models()
{
    FDI_MODEL_ID slow = fdi_default_model(FDI_MODEL_SLOW);
    FDI_MODEL_ID fast = fdi_default_model(FDI_MODEL_FAST);
    FDI_MODEL_ID slow_cold = slow;
    // Takes the fast corner's temperature, so changing that constant moves this corner too.
    slow_cold.conditions.temperature_c = fast.conditions.temperature_c;
    return {slow, fast, slow_cold};
}

// Puts each standard model directly before its VID-voltage twin, giving six models: even positions
// are nominal voltage, odd ones VID.
std::vector<FDI_MODEL_ID> fdi_get_all_models()
{
    std::vector<FDI_MODEL_ID> all;
    for (const auto &m : fdi_get_standard_models()) {
        all.push_back(m);
        FDI_MODEL_ID vid = m;
        vid.conditions.voltage_mv = FDI_VID_MV;
        all.push_back(vid);
    }
    return all;
}

float FDI_CELL_DELAY::get_value(int edge, int point, int) const
{
    // Point 0 selects the minimum pair and any other point the maximum pair; edge 3 is falling and
    // any other edge rising. Falling maximum is therefore m_v[3].
    int base = point == 0 ? 0 : 2;
    return m_v[base + (edge == 3 ? 1 : 0)];
}

std::array<double, 2> fdi_corner_factor(const FDI_MODEL_ID &model)
{
    // {max, min}: slow hot is the reference; cold is a little faster, the fast corner much faster,
    // a lowered (VID) voltage slower.
    double f = 1.0;
    // The fast test comes first, so a cold fast corner gets 0.68 alone and not the cold factor on
    // top.
    if (model.kind == FDI_MODEL_FAST)
        f = 0.68;
    else if (model.conditions.temperature_c < FDI_SLOW_TEMPERATURE_C)
        f = 0.94;
    // The floor of 500 mV keeps a zero or tiny voltage from dividing by zero or inflating the
    // factor without limit.
    f *= static_cast<double>(FDI_NOMINAL_MV) / std::max(500, model.conditions.voltage_mv);
    // The minimum is 85% of the maximum: a fast model at nominal voltage yields {0.68, 0.578}.
    return {f, f * 0.85};
}

// Gives one figure per element for both minimum and maximum; the spread between them comes later,
// in scaled(). Kinds not listed cost nothing.
int fdi_base_element_delay_ps(DEV_ELEMENT_ENUM kind)
{
    switch (kind) {
    case DEV_ELEMENT_H2:
    case DEV_ELEMENT_V2:
        return 70;
    case DEV_ELEMENT_H3:
    case DEV_ELEMENT_V3:
        return 80;
    case DEV_ELEMENT_H4:
    case DEV_ELEMENT_V4:
        return 100;
    case DEV_ELEMENT_V5:
        return 110;
    case DEV_ELEMENT_H6:
    case DEV_ELEMENT_V6:
        return 120;
    case DEV_ELEMENT_H8:
    case DEV_ELEMENT_V8:
        return 140;
    case DEV_ELEMENT_H10:
    case DEV_ELEMENT_V10:
        return 160;
    case DEV_ELEMENT_H12:
    case DEV_ELEMENT_V12:
        return 170;
    case DEV_ELEMENT_H16:
        return 180;
    case DEV_ELEMENT_V16:
        return 190;
    case DEV_ELEMENT_H24:
        return 200;
    case DEV_ELEMENT_GAPH:
        return 60;
    case DEV_ELEMENT_DIM_1112:
    case DEV_ELEMENT_DIM_1637:
    case DEV_ELEMENT_DIM_1638:
        return 100;
    case DEV_ELEMENT_LIM:
        return 50;
    case DEV_ELEMENT_LEIM:
    case DEV_ELEMENT_LEIM_WB:
        return 40;
    case DEV_ELEMENT_LAB_RE:
        return 25;
    case DEV_ELEMENT_MAC_RE:
    case DEV_ELEMENT_EAB_RE:
        return 30;
    case DEV_ELEMENT_LSM_RE:
        return 40;
    case DEV_ELEMENT_WIRE_MUX:
        return 60;
    // From the clock line to the tap-off the base figures add up to 500 + 150 + 120 + 60 + 30 =
    // 860 ps, and the clock mux adds 40.
    case DEV_ELEMENT_GCLK:
        return 500;
    case DEV_ELEMENT_SPINE_TAP:
        return 150;
    case DEV_ELEMENT_SCLK_TO_ROWCLK_BUF:
        return 120;
    case DEV_ELEMENT_ROWCLK:
        return 60;
    case DEV_ELEMENT_ROWCLK_DELAY:
        return 50;
    case DEV_ELEMENT_ROWCLK_TAPOFF:
        return 30;
    case DEV_ELEMENT_SCLKMUX_RE:
        return 40;
    case DEV_ELEMENT_CLOCK_INVERT:
        return 20;
    default:
        return 0;
    }
}

// Only setup kinds look at max: they return the setup time for the maximum and the negated hold
// time for the minimum. get_cell_delay recognises them by that negative sign, so a new setup kind
// needs a negative minimum.
int fdi_base_cell_delay_ps(int kind, bool max)
{
    switch (kind) {
    case FDI_CELL_LUT:
        return 300;
    case FDI_CELL_IO_INPUT:
        return 400;
    case FDI_CELL_IO_OUTPUT:
        return 500;
    case FDI_CELL_RAM_TCO:
        return 600;
    case FDI_CELL_RAM_TSU:
        return max ? 150 : -40;
    case FDI_CELL_DSP_COMB:
        return 900;
    case FDI_CELL_DSP_PARTIAL_PRODUCTS:
        return 550;
    case FDI_CELL_DSP_FINAL_SUM:
        return 350;
    case FDI_CELL_CLOCK_PAD:
        return 300;
    case FDI_CELL_CARRY_DATA_TO_COUT:
        return 250;
    case FDI_CELL_CARRY_CIN_TO_COUT:
        return 20;
    case FDI_CELL_CARRY_CIN_TO_SUM:
        return 120;
    case FDI_CELL_CARRY_LINK:
        return 5;
    case FDI_CELL_CARRY_LAB_LINK:
        return 45;
    case FDI_CELL_QFBK_LINK:
        return 40;
    case FDI_CELL_FF_TCO:
        return 150;
    case FDI_CELL_FF_TSU_DATAIN:
        return max ? 80 : -30;
    case FDI_CELL_FF_TSU_SCLEAR:
        return max ? 90 : -30;
    case FDI_CELL_FF_TSU_CE:
        return max ? 100 : -30;
    case FDI_CELL_SCLR_HIPI_TCO:
    case FDI_CELL_CEN_HIPI_TCO:
        return 120;
    case FDI_CELL_SCLR_HIPI_TSU:
    case FDI_CELL_CEN_HIPI_TSU:
        return max ? 70 : -25;
    // The carry slot's register sits on the dedicated carry link, next to the adder bit it
    // follows: a shorter clock-to-output and setup, a smaller hold, than the slots on a LAB's
    // control lines.
    case FDI_CELL_CARRY_HIPI_TCO:
        return 105;
    case FDI_CELL_CARRY_HIPI_TSU:
        return max ? 55 : -20;
    case FDI_CELL_SCLR_HIPI_EXTRA:
    case FDI_CELL_CEN_HIPI_EXTRA:
        return 20;
    case FDI_CELL_FF_TDQ_DELTA:
        return 10;
    default:
        break;
    }
    // Reached only by kinds the switch doesn't handle, so a named kind takes precedence over a
    // slot number.
    for (const auto &c : s_slot_classes) {
        if (kind == c.tco)
            return SLOT_TCO_PS;
        if (kind == c.tco + 1)
            return max ? SLOT_TSU_PS : -SLOT_TH_PS;
        // The wire costs a little more than the plain element: kind 153, behind an H4 slot, gives
        // 100 + 15 = 115 ps.
        if (kind == c.tco + 2)
            return fdi_base_element_delay_ps(c.element) + SLOT_WIRE_EXTRA_PS;
    }
    return 0;
}

std::shared_ptr<FDI_TIMING_MODEL> FDI_TIMING_MODEL::get_timing_model(int device_enum, const FDI_MODEL_ID &model, bool,
                                                                     bool, bool, bool *is_real, bool *is_fully_sampled)
{
    // Accepts the base device itself and parts derived from it. For others the result is null and
    // the two output flags are not written.
    if (DEV_PART_MANAGER::get_base_device_of(device_enum) != DEV_DEVICE_ENUM_BASE && device_enum != DEV_DEVICE_ENUM_BASE)
        return nullptr;
    auto m = std::make_shared<FDI_TIMING_MODEL>(model);
    if (is_real)
        *is_real = !m->is_fake_model();
    if (is_fully_sampled)
        *is_fully_sampled = m->is_fully_sampled();
    return m;
}

// Affects existing models too, because they read the profile at query time and don't store it.
void FDI_TIMING_MODEL::set_delay_profile(FDI_DELAY_PROFILE profile)
{
    s_profile = profile;
}

FDI_DELAY_PROFILE FDI_TIMING_MODEL::get_delay_profile()
{
    return static_cast<FDI_DELAY_PROFILE>(s_profile.load());
}

bool FDI_TIMING_MODEL::is_fully_sampled() const
{
    // The slow hot corner is characterised; the other corners are derived by scaling.
    return m_model.kind == FDI_MODEL_SLOW && m_model.conditions.temperature_c >= FDI_SLOW_TEMPERATURE_C &&
           m_model.conditions.voltage_mv == FDI_NOMINAL_MV;
}

// Only for delays with a non-negative minimum. At a factor of 1.0, a 100 ps wire gets 100 ps
// rising and 105 falling as maximum, 85 and 89.25 as minimum.
static FDI_CELL_DELAY scaled(const FDI_MODEL_ID &model, int max_ps, int min_ps)
{
    auto f = fdi_corner_factor(model);
    float mx = static_cast<float>(to_seconds(max_ps * f[0]));
    float mn = static_cast<float>(to_seconds(min_ps * f[1]));
    // Falling edges are a little slower than rising ones.
    return FDI_CELL_DELAY(mn, mn * 1.05f, mx, mx * 1.05f);
}

FDI_CELL_DELAY FDI_TIMING_MODEL::get_cell_delay(int cell_kind) const
{
    if (get_delay_profile() == FDI_PROFILE_UNIT) {
        // In the unit profile only these two kinds cost a LUT delay; all other cells, setup and
        // hold included, are zero.
        const bool lut = cell_kind == FDI_CELL_LUT || cell_kind == FDI_CELL_CARRY_DATA_TO_COUT;
        float v = lut ? static_cast<float>(to_seconds(FDI_UNIT_LUT_DELAY_PS)) : 0.0f;
        return FDI_CELL_DELAY(v, v, v, v);
    }
    int mx = fdi_base_cell_delay_ps(cell_kind, true);
    int mn = fdi_base_cell_delay_ps(cell_kind, false);
    if (mn < 0) { // a setup kind: hold time as the negated minimum, not scaled down
        auto f = fdi_corner_factor(m_model);
        // Hold uses the maximum factor, because the smaller minimum factor would understate the
        // requirement. For FDI_CELL_FF_TSU_DATAIN in a fast corner at nominal voltage, hold is -30
        // * 0.68 = -20.4 ps and rising setup 80 * 0.68 = 54.4 ps.
        float hold = static_cast<float>(to_seconds(mn * f[0]));
        float setup = static_cast<float>(to_seconds(mx * f[0]));
        return FDI_CELL_DELAY(hold, hold, setup, setup * 1.05f);
    }
    return scaled(m_model, mx, mn);
}

FDI_CELL_DELAY FDI_TIMING_MODEL::get_wire_delay(DEV_ELEMENT_ENUM element_kind) const
{
    if (get_delay_profile() == FDI_PROFILE_UNIT)
        return FDI_CELL_DELAY(0, 0, 0, 0);
    int ps = fdi_base_element_delay_ps(element_kind);
    return scaled(m_model, ps, ps);
}

// Returns the factors that convert this model's delays into the other's. The maximum pair comes
// first here, whereas FDI_CELL_DELAY holds the minimum pair first. As the 0.85 cancels out, both
// pairs agree apart from rounding.
std::array<float, 4> FDI_TIMING_MODEL::get_scaling_factor(const FDI_MODEL_ID &other, int) const
{
    auto mine = fdi_corner_factor(m_model);
    auto theirs = fdi_corner_factor(other);
    float mx = static_cast<float>(theirs[0] / mine[0]);
    float mn = static_cast<float>(theirs[1] / mine[1]);
    return {mx, mx, mn, mn};
}

int fdi_seconds_to_ps(float seconds)
{
    // Tested before the conversion, since the marker is far outside the range of int. It maps to
    // -2147483647, which callers can tell from a real delay.
    if (seconds == FDI_CELL_DELAY::NO_VALUE)
        return static_cast<int>(0x80000001u);
    double x = static_cast<double>(seconds) * 1e12;
    // The cast truncates toward zero, so half is added away from zero: -20.4 becomes -20.9 and
    // then -20.
    return static_cast<int>(x >= 0 ? x + 0.5 : x - 0.5);
}

// Rounds each element separately, so a path summed from these values can differ slightly from one
// summed in seconds and rounded once.
int FDI_TIMING_MODEL::element_delay_ps(DEV_ELEMENT_ENUM element_kind, bool max, bool fall) const
{
    return fdi_seconds_to_ps(get_wire_delay(element_kind).get_value(fall ? 3 : 0, max ? 1 : 0));
}

// For a setup kind with max false the result is the negated hold time, so it can be below zero.
int FDI_TIMING_MODEL::cell_delay_ps(int cell_kind, bool max, bool fall) const
{
    return fdi_seconds_to_ps(get_cell_delay(cell_kind).get_value(fall ? 3 : 0, max ? 1 : 0));
}

// Has no effect: get_timing_model builds a new model per call and keeps none, so there is nothing
// to unload.
void fdi_allow_timing_model_unload(bool, bool) {}

// Clock-tree routing delays per corner.
#include "host/device/delay/dspf_delay.h"

#include <deque>
#include <mutex>

#include "host/device/dygr/dygr_die_info.h"

namespace {

std::mutex s_mutex;
std::deque<DSPF_DELAY_CORNER> s_corners; // stable addresses

} // namespace

std::array<float, 4> DSPF_DELAY_CORNER::get_routing_delay_by_gid(DEV_GLOBAL_ID from, DEV_GLOBAL_ID to, bool, int) const
{
    const float none = FDI_CELL_DELAY::NO_VALUE;
    std::array<float, 4> invalid{none, none, none, none};
    DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const DYGR_ROUTE_INFO *route = device ? device->get_die_info()->get_route_info() : nullptr;
    const DYGR_ROUTE_ELEMENT *tap = route ? route->get_route_element(from) : nullptr;
    if (!tap || tap->get_element_enum() != DEV_ELEMENT_ROWCLK_TAPOFF)
        return invalid;
    const DYGR_ROUTE_ELEMENT *end = nullptr;
    if (to != from) {
        for (uint32_t f : route->fanout_ids(tap->get_id()))
            if ((f | DEV_ROUTING_GID_BIT) == to)
                end = &route->get_element_by_id(f);
        if (!end)
            return invalid;
    }
    // The same delays the timing netlist gives the routed clock network (the delay annotator):
    // each element's latest rise and fall in whole picoseconds, one delay for early and late, so
    // that a leaf's delay here equals its routed hop's and a difference between two places is a
    // difference the timing analysis sees. Walk up the first fan-ins: tap-off -> row clock ->
    // sector buffer -> spine tap -> clock line.
    FDI_TIMING_MODEL model(m_model);
    int rise = 0, fall = 0;
    auto add = [&](DEV_ELEMENT_ENUM k) {
        rise += model.element_delay_ps(k, true, false);
        fall += model.element_delay_ps(k, true, true);
    };
    add(DEV_ELEMENT_GCLK);
    uint32_t id = tap->get_id();
    while (true) {
        const DYGR_ROUTE_ELEMENT &e = route->get_element_by_id(id);
        if (e.get_element_enum() == DEV_ELEMENT_GCLK)
            break;
        add(e.get_element_enum());
        auto fanins = route->fanin_ids(id);
        if (fanins.empty())
            break;
        id = fanins[0];
    }
    if (end)
        add(end->get_element_enum());
    const float r = static_cast<float>(rise * 1e-12), f = static_cast<float>(fall * 1e-12);
    return {r, f, r, f};
}

namespace {

// The standard model of the figures: the grade revision tells the model kind (see
// DMGR_UTILITY::get_grade_revision_enum_for_model).
bool find_model(int voltage_mv, int temperature_c, int grade_revision, int speed_grade, FDI_MODEL_ID &out)
{
    for (const auto &m : fdi_get_all_models())
        if (m.conditions.voltage_mv == voltage_mv && m.conditions.temperature_c == temperature_c &&
            m.speed_grade == speed_grade && DMGR_UTILITY::get_grade_revision_enum_for_model(m.kind) == grade_revision) {
            out = m;
            return true;
        }
    return false;
}

} // namespace

bool DSPF_DELAY_CORNER_MANAGER::check_corner(int voltage_mv, int temperature_c, int grade_revision, int speed_grade)
{
    FDI_MODEL_ID m;
    return find_model(voltage_mv, temperature_c, grade_revision, speed_grade, m);
}

const DSPF_DELAY_CORNER *DSPF_DELAY_CORNER_MANAGER::get_corner(int voltage_mv, int temperature_c, int grade_revision,
                                                               int speed_grade)
{
    FDI_MODEL_ID model;
    if (!find_model(voltage_mv, temperature_c, grade_revision, speed_grade, model))
        return nullptr;
    std::lock_guard<std::mutex> lock(s_mutex);
    for (const auto &c : s_corners)
        if (c.get_model() == model)
            return &c;
    s_corners.emplace_back(model);
    return &s_corners.back();
}

std::string DSPF_DELAY_CORNER_MANAGER::describe_loaded_corners()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    std::string out;
    for (const auto &c : s_corners)
        out += "DSPF corner " + c.get_model().get_debug_string() + "\n";
    return out;
}

// Timing models of the synthetic device and the corner manager of a timing netlist.
#include "host/timing/tdb/tdb_corner.h"

#include <algorithm>
#include <tuple>

#include "host/timing/tdb/tdb_netlist.h"

namespace {
// The synthetic devices have one speed grade with a slow model at 100 C, the same at 0 C (the
// slow cold model) and a fast model at 0 C, as their delay data (host/device/delay) characterises them;
// the grade has a VID variant at 800 mV.
constexpr int DEFAULT_SPEED_GRADE = 6;
constexpr int SLOW_TEMPERATURE = 100;
constexpr int FAST_TEMPERATURE = 0;
// The default models and the full model list all use this voltage; the VID voltage appears only in
// the two VID queries below.
constexpr int NOMINAL_MV = 900;
constexpr int VID_MV = 800;
} // namespace

// A kind other than FAST gives the slow model at 100 C.
TDB_TIMING_MODEL TDB_TIMING_MODEL::create_default_timing_model(int kind)
{
    return kind == FAST ? TDB_TIMING_MODEL(DEFAULT_SPEED_GRADE, FAST, FAST_TEMPERATURE, NOMINAL_MV)
                        : TDB_TIMING_MODEL(DEFAULT_SPEED_GRADE, SLOW, SLOW_TEMPERATURE, NOMINAL_MV);
}

std::vector<TDB_TIMING_MODEL> TDB_TIMING_MODEL::get_list_of_all_timing_models(int)
{
    // The order of the device's delay data: slow, fast, slow cold.
    return {TDB_TIMING_MODEL(DEFAULT_SPEED_GRADE, SLOW, SLOW_TEMPERATURE, NOMINAL_MV),
            TDB_TIMING_MODEL(DEFAULT_SPEED_GRADE, FAST, FAST_TEMPERATURE, NOMINAL_MV),
            TDB_TIMING_MODEL(DEFAULT_SPEED_GRADE, SLOW, FAST_TEMPERATURE, NOMINAL_MV)};
}

// Returns 0 for a speed grade without a VID variant.
int TDB_TIMING_MODEL::get_vid_voltage(int speed_grade) { return speed_grade == DEFAULT_SPEED_GRADE ? VID_MV : 0; }

bool TDB_TIMING_MODEL::is_vid_voltage(int voltage_mv) { return voltage_mv == VID_MV; }

// The slow default model gives "6_slow_900mv_100c"; a negative temperature is written with an n,
// so -40 ends in "n40c".
std::string TDB_TIMING_MODEL::get_debug_string() const
{
    return std::to_string(m_speed_grade) + (m_kind == FAST ? "_fast_" : "_slow_") + std::to_string(m_voltage) +
           "mv_" + (m_temperature < 0 ? "n" + std::to_string(-m_temperature) : std::to_string(m_temperature)) + "c";
}

// Temperature and voltage are negated so that the higher value sorts first: with equal grade and
// kind, 100 C comes before 0 C.
bool TDB_TIMING_MODEL::operator<(const TDB_TIMING_MODEL &o) const
{
    return std::make_tuple(m_speed_grade, static_cast<int>(m_kind), -m_temperature, -m_voltage) <
           std::make_tuple(o.m_speed_grade, static_cast<int>(o.m_kind), -o.m_temperature, -o.m_voltage);
}

TDB_CORNER_MANAGER::TDB_CORNER_MANAGER(TDB_NETLIST *netlist) : m_netlist(netlist) {}
TDB_CORNER_MANAGER::~TDB_CORNER_MANAGER() = default;

// Loading a model twice returns the existing corner, so a model has at most one. A new corner's
// index is its position in the list. The first one loaded becomes current without a corner change
// being fired.
TDB_CORNER *TDB_CORNER_MANAGER::load_timing_model(const TDB_TIMING_MODEL &model)
{
    if (TDB_CORNER *c = get_internal_corner(model))
        return c;
    m_corners.push_back(std::make_unique<TDB_CORNER>(static_cast<int>(m_corners.size()), model));
    if (!m_current)
        m_current = m_corners.back().get();
    return m_corners.back().get();
}

std::vector<TDB_TIMING_MODEL> TDB_CORNER_MANAGER::get_loaded_timing_models() const
{
    std::vector<TDB_TIMING_MODEL> out;
    for (auto &c : m_corners)
        out.push_back(c->get_timing_model());
    return out;
}

std::vector<std::pair<TDB_TIMING_MODEL, TDB_CORNER *>> TDB_CORNER_MANAGER::models_and_corners() const
{
    std::vector<std::pair<TDB_TIMING_MODEL, TDB_CORNER *>> out;
    for (auto &c : m_corners)
        out.emplace_back(c->get_timing_model(), c.get());
    return out;
}

TDB_CORNER *TDB_CORNER_MANAGER::get_internal_corner(const TDB_TIMING_MODEL &model) const
{
    for (auto &c : m_corners)
        if (c->get_timing_model() == model)
            return c.get();
    return nullptr;
}

// An index out of range gives null, including the -1 that erased corners carry.
TDB_CORNER *TDB_CORNER_MANAGER::get_corner_by_index(int index) const
{
    return index >= 0 && index < get_num_corners() ? m_corners[index].get() : nullptr;
}

// Corners are matched by address, so an erased or foreign corner returns false. Choosing the
// current corner again succeeds without firing a change.
bool TDB_CORNER_MANAGER::change_corner(const TDB_CORNER *corner)
{
    for (auto &c : m_corners)
        if (c.get() == corner) {
            if (m_current != c.get()) {
                // The current corner is set before the event fires, so a listener that asks the
                // manager already sees the new one.
                m_current = c.get();
                if (m_netlist)
                    m_netlist->fire_corner_change(m_current);
            }
            return true;
        }
    return false;
}

bool TDB_CORNER_MANAGER::change_corner(const TDB_TIMING_MODEL &model)
{
    TDB_CORNER *c = get_internal_corner(model);
    return c && change_corner(c);
}

// Removes the corner and closes the gap in the numbering, so an index taken earlier may name a
// different corner afterwards.
bool TDB_CORNER_MANAGER::erase_corner(const TDB_TIMING_MODEL &model)
{
    for (size_t i = 0; i < m_corners.size(); ++i) {
        if (m_corners[i]->get_timing_model() != model)
            continue;
        // The netlist's data is addressed by the old index, so it has to go before the corners are
        // renumbered.
        if (m_netlist)
            m_netlist->erase_corner_data(static_cast<int>(i));
        std::unique_ptr<TDB_CORNER> gone = std::move(m_corners[i]);
        m_corners.erase(m_corners.begin() + static_cast<std::ptrdiff_t>(i));
        // Restores the rule that index equals position: after erasing corner 1 of three, corner 2
        // becomes corner 1.
        for (size_t k = i; k < m_corners.size(); ++k)
            m_corners[k]->m_index = static_cast<int>(k);
        gone->m_index = -1;
        if (m_current == gone.get()) {
            // The first remaining corner takes over. When none is left, the current corner is null
            // and no change is fired.
            m_current = m_corners.empty() ? nullptr : m_corners.front().get();
            if (m_netlist && m_current)
                m_netlist->fire_corner_change(m_current);
        }
        // The object is kept until clear(), so pointers to the erased corner still point to a live
        // object, recognisable by its index of -1.
        m_erased.push_back(std::move(gone));
        return true;
    }
    return false;
}

// Destroys erased corners as well as loaded ones, so no corner pointer may be used afterwards. No
// corner change is fired.
void TDB_CORNER_MANAGER::clear()
{
    m_corners.clear();
    m_erased.clear();
    m_current = nullptr;
}

// Takes the first slow corner in load order, whatever its temperature. Without a slow corner it
// falls back to the current one, which is null when nothing is loaded.
TDB_CORNER *TDB_CORNER_MANAGER::get_max_corner() const
{
    for (const auto &[model, corner] : models_and_corners())
        if (model.get_type() == TDB_TIMING_MODEL::SLOW)
            return corner;
    return m_current;
}

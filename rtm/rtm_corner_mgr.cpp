// Corner list of a retiming run and per-corner delay records.
#include "rtm/rtm_corner_mgr.h"

#include "host/tdb/tdb_netlist.h"
#include "rtm/rtm_assert.h"
#include "rtm/rtm_netlist.h"

// Lists the timing corners of the host netlist and stores four delays for each. Making a corner
// manager sets this count, which sizes every MC_MICRO_DELAYS made afterwards, so a manager must
// exist before the first delay record. Corners and models are filled in step, so one index serves
// both lists.
int s_num_corners = 0;

RTM_CORNER_MGR::RTM_CORNER_MGR(TDB_NETLIST *netlist) : m_netlist(netlist)
{
    RTM_ASSERT(netlist != nullptr);
    for (auto &[model, corner] : netlist->get_corner_manager().models_and_corners()) {
        m_corners.push_back(corner);
        m_models.push_back(model);
    }
    s_num_corners = static_cast<int>(m_corners.size());
}

const TDB_CORNER *RTM_CORNER_MGR::get_corner(int i) const
{
    RTM_CHECK_TEXT(i >= 0 && i < static_cast<int>(m_corners.size()), "i < m_corners.size()");
    return m_corners[i];
}

const TDB_TIMING_MODEL &RTM_CORNER_MGR::get_model(int i) const
{
    RTM_CHECK_TEXT(i >= 0 && i < static_cast<int>(m_models.size()), "i < m_models.size()");
    return m_models[i];
}

std::vector<TDB_TIMING_MODEL> RTM_CORNER_MGR::get_models(int flag) const
{
    if (flag != 1)
        return m_models;
    std::vector<TDB_TIMING_MODEL> slow;
    for (const auto &m : m_models)
        if (m.get_type() == TDB_TIMING_MODEL::SLOW)
            slow.push_back(m);
    return slow.empty() ? m_models : slow;
}

void RTM_CORNER_MGR::push_corner() { m_saved.push_back(m_netlist->get_corner_manager().get_current_corner()); }

void RTM_CORNER_MGR::pop_corner()
{
    RTM_ASSERT(!m_saved.empty());
    // A null saved corner is dropped without changing the host's current one.
    if (m_saved.back())
        m_netlist->get_corner_manager().change_corner(m_saved.back());
    m_saved.pop_back();
}

MC_MICRO_DELAYS::MC_MICRO_DELAYS()
{
    RTM_ASSERT(s_num_corners > 0);
    m_records.assign(s_num_corners, {0, 0, 0, 0});
}

void MC_MICRO_DELAYS::get(int index, int32_t &d1, int32_t &d2, int32_t &d3, int32_t &d4) const
{
    // The record keeps the size it was made with while s_num_corners can change later, so the
    // index is checked against both.
    RTM_CHECK_TEXT(index >= 0 && index < s_num_corners && index < size(), "index < s_num_corners");
    const auto &r = m_records[index];
    d2 = r[0];
    d4 = r[1];
    d1 = r[2];
    d3 = r[3];
}

void MC_MICRO_DELAYS::set(int index, int32_t d1, int32_t d2, int32_t d3, int32_t d4)
{
    RTM_CHECK_TEXT(index >= 0 && index < s_num_corners && index < size(), "index < s_num_corners");
    // For example, delays 10, 20, 30, 40 are stored as 20, 40, 10, 30, and get undoes the same
    // permutation.
    m_records[index] = {d2, d4, d1, d3};
}

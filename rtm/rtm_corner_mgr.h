// Timing corners of a retiming run and the per-corner delay records of engine edges.
//
// RTM_CORNER_MGR lists the corners loaded in the host timing netlist (in load order) with their
// timing models; the engine's per-corner vectors are sized by s_num_corners, set when a corner
// manager is made. MC_MICRO_DELAYS holds four signed 32-bit delays per corner, stored in the order
// D2, D4, D1, D3 of the host's (max rise, min rise, max fall, min fall). Used by the retiming
// netlist, the timing analysis and the host-netlist manager.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/tdb/tdb_corner.h"

class TDB_NETLIST;

// Number of corners every per-corner record vector is sized for; 0 until corners are loaded.
extern int s_num_corners;

class RTM_CORNER_MGR
{
public:
    // Takes every corner loaded in the netlist; sets s_num_corners to their count.
    explicit RTM_CORNER_MGR(TDB_NETLIST *netlist);

    int get_num_corners() const { return static_cast<int>(m_corners.size()); }
    // Corner i of the list; i beyond the list is a fatal internal error.
    const TDB_CORNER *get_corner(int i) const;
    const TDB_TIMING_MODEL &get_model(int i) const;
    // The models of the corners; flag 1 asks for the setup models (the slow ones, or every model
    // when none is slow).
    std::vector<TDB_TIMING_MODEL> get_models(int flag) const;
    // Saves the host's current corner / restores it.
    void push_corner();
    void pop_corner();

    std::vector<const TDB_CORNER *> m_corners;
    std::vector<TDB_TIMING_MODEL> m_models;

private:
    TDB_NETLIST *m_netlist;
    std::vector<const TDB_CORNER *> m_saved;
};

// Four delays per corner (index < s_num_corners), stored D2, D4, D1, D3.
class MC_MICRO_DELAYS
{
public:
    // Made with s_num_corners records of four zeros; s_num_corners 0 is a fatal internal error.
    MC_MICRO_DELAYS();
    void get(int index, int32_t &d1, int32_t &d2, int32_t &d3, int32_t &d4) const;
    void set(int index, int32_t d1, int32_t d2, int32_t d3, int32_t d4);
    int size() const { return static_cast<int>(m_records.size()); }

private:
    std::vector<std::array<int32_t, 4>> m_records;
};

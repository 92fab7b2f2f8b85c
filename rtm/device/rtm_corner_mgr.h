// Timing corners of a retiming run: which timing models the engine analyses (setup models for
// long paths, hold models for short paths, their union as the selected models), loading exactly
// those corners into the host timing netlist, and the dense corner index 0 .. n-1 under which all
// per-corner data is stored. Also MC_MICRO_DELAYS, the per-corner record of four delays.
// Built once per run by the flow state; used by the retiming netlist, the delay model, the clock
// map, the timing analysis and the host-netlist manager.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "h/ztl_tiny_vector_sys.h"
#include "host/timing/tdb/tdb_corner.h"

class CMP_FACADE;
class RTM_ZSF;
class TDB_NETLIST;

class RTM_CORNER_MGR
{
public:
    // Chooses the models (or takes the INI overrides), loads their corners into the host's
    // timing netlist (TDB_MANAGER) and makes the default corner current. An INI override that
    // names no timing model of the part posts an error and leaves the manager failed (no corner
    // loaded or changed): the caller checks failed() and ends the operation.
    RTM_CORNER_MGR(CMP_FACADE *facade, bool is_in_early_rtm, const RTM_ZSF *zsf);
    // Adopts the corners already loaded in a timing netlist, in load order, as the selected
    // models (netlists built outside the compile flow): the slow ones (every one when none is
    // slow) are the setup models, the fast ones (else every one) the hold models. Sets
    // MC_MICRO_DELAYS::s_num_corners.
    explicit RTM_CORNER_MGR(TDB_NETLIST *netlist);
    RTM_CORNER_MGR(const RTM_CORNER_MGR &) = delete;
    RTM_CORNER_MGR &operator=(const RTM_CORNER_MGR &) = delete;

    // (Re)resolves and loads the corners; after a rebuild of the host's netlist the lists stay.
    // False when the models could not be chosen (see the constructor).
    bool init();
    bool failed() const { return m_failed; }

    int get_num_corners() const { return static_cast<int>(m_corners.size()); }
    const TDB_CORNER *get_corner(int i) const;
    const TDB_TIMING_MODEL &get_model(int i) const;
    size_t get_model_index(const TDB_TIMING_MODEL &model) const;
    // flags 1 setup models, 2 hold models, 3 the analysis list; 0 is an internal error.
    const std::vector<TDB_TIMING_MODEL> &get_models(int flags) const;
    const ZTL_SMALL_VECTOR<int> &get_analysis_types() const { return m_analysis_types; }

    const TDB_TIMING_MODEL &get_setup_model() const { return m_setup_model; }
    const TDB_TIMING_MODEL &get_hold_model() const { return m_hold_model; }
    const TDB_TIMING_MODEL &get_default_model() const { return m_default_model; }
    const TDB_CORNER *get_setup_corner() const { return m_setup_corner; }
    const TDB_CORNER *get_hold_corner() const { return m_hold_corner; }
    const TDB_CORNER *get_default_corner() const { return m_default_corner; }
    uint64_t get_setup_index() const { return m_setup_index; }
    uint64_t get_hold_index() const { return m_hold_index; }
    uint64_t get_default_index() const { return m_default_index; }

    void set_current_model(const TDB_TIMING_MODEL &model);
    void set_current_corner(const TDB_CORNER *corner);
    // Saves the host's current corner and switches to the default one; pop_corner goes back.
    void push_corner();
    void pop_corner();

    // The setup and hold models of a facade (INI overrides, slow cold, VID variants). False, with
    // an error posted and both lists empty, when an INI override names no model of the part.
    static bool choose_setup_hold_models(std::vector<TDB_TIMING_MODEL> &setup, std::vector<TDB_TIMING_MODEL> &hold,
                                         CMP_FACADE *facade, const RTM_ZSF *zsf);
    // Whether every comma-separated name of an INI model override ("rtm_setup_models",
    // "rtm_hold_models") is a model of the part; false with why, which names the models there are.
    static bool check_ini_model_list(const std::string &value, std::string &why);
    // Every model of the part, each followed by its VID variant when it has one.
    static std::vector<TDB_TIMING_MODEL> get_all_models_with_vid(CMP_FACADE *facade);
    // The default slow model at the default fast model's temperature.
    static TDB_TIMING_MODEL get_slow_cold_model();
    static bool is_vid_part();

    void write_corner_list() const;
    void print_corner_info() const;

private:
    bool choose_models();
    void build_model_list(int load_num_corners);
    bool build_setup_hold_model_list();
    void build_analysis_list();
    void load_selected_corners();
    void resolve_indices();
    void compare_corner_delays() const;

    bool m_is_in_early_rtm = false;
    bool m_failed = false;
    std::vector<TDB_CORNER *> m_corners;
    std::vector<TDB_TIMING_MODEL> m_models;
    std::vector<TDB_TIMING_MODEL> m_setup_models;
    std::vector<TDB_TIMING_MODEL> m_hold_models;
    TDB_TIMING_MODEL m_setup_model, m_hold_model, m_default_model;
    const TDB_CORNER *m_setup_corner = nullptr;
    const TDB_CORNER *m_hold_corner = nullptr;
    const TDB_CORNER *m_default_corner = nullptr;
    uint64_t m_setup_index = 0, m_hold_index = 0, m_default_index = 0;
    CMP_FACADE *m_facade = nullptr;
    const RTM_ZSF *m_zsf = nullptr;
    TDB_NETLIST *m_tdb_netlist = nullptr;
    TDB_CORNER_MANAGER *m_corner_mgr = nullptr;
    std::vector<TDB_TIMING_MODEL> m_analysis_models;
    ZTL_SMALL_VECTOR<int> m_analysis_types;
    std::vector<TDB_CORNER *> m_corner_stack;
};

// Four delays in picoseconds of one corner. In setup/hold tables the places hold hold rise,
// hold fall, setup rise and setup fall.
struct MICRO_DELAY {
    int32_t min_rise;
    int32_t min_fall;
    int32_t max_rise;
    int32_t max_fall;
    MICRO_DELAY() : MICRO_DELAY(0x80000001) {}
    // Every place holds v.
    MICRO_DELAY(int32_t v) : min_rise(v), min_fall(v), max_rise(v), max_fall(v) {}
    MICRO_DELAY(int32_t a, int32_t b, int32_t c, int32_t d) : min_rise(a), min_fall(b), max_rise(c), max_fall(d) {}
    bool operator==(const MICRO_DELAY &) const = default;
};

// The engine's "no delay" value.
constexpr int32_t MC_NO_DELAY = static_cast<int32_t>(0x80000001);

// One MICRO_DELAY per timing corner (index < s_num_corners).
class MC_MICRO_DELAYS
{
public:
    // Number of corners every table is sized for: 0 until the flow state sets it to the corner
    // manager's count; fixed for the run.
    static uint64_t s_num_corners;
    static uint64_t get_num_corners() { return s_num_corners; }

    // Every corner's record reads "no delay" in all four places.
    MC_MICRO_DELAYS();
    // Every corner gets a copy of the record.
    explicit MC_MICRO_DELAYS(const MICRO_DELAY &record);

    const MICRO_DELAY &operator[](uint64_t index) const;
    MICRO_DELAY &operator[](uint64_t index);
    int size() const { return static_cast<int>(m_records.size()); }

    // The host's four delays (max rise, min rise, max fall, min fall) of corner index.
    void get(int index, int32_t &d1, int32_t &d2, int32_t &d3, int32_t &d4) const;
    void set(int index, int32_t d1, int32_t d2, int32_t d3, int32_t d4);

private:
    std::vector<MICRO_DELAY> m_records;
};

// Host delay in seconds to picoseconds, half away from zero; the host's -3e38 is "no delay".
int32_t mc_delay_from_seconds(float seconds);
// Picoseconds to host seconds; "no delay" gives -3e38.
float mc_delay_to_seconds(int32_t ps);

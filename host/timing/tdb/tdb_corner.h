// Timing models and corners of the host timing netlist. A timing model names one set of delay
// data of the device (speed grade, voltage, temperature, slow or fast); a corner is the delay
// data of one loaded model inside a netlist. The corner manager keeps the loaded corners, the
// current corner and the internal corner of each model. Used by host/timing/tdb, host/timing/sta and the
// engine's corner manager.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class TDB_NETLIST;

class TDB_TIMING_MODEL
{
public:
    enum KIND : int { SLOW = 0, FAST = 1 };

    TDB_TIMING_MODEL() = default;
    TDB_TIMING_MODEL(int speed_grade, KIND kind, int temperature_c, int voltage_mv)
        : m_speed_grade(speed_grade), m_kind(kind), m_temperature(temperature_c), m_voltage(voltage_mv)
    {
    }

    // The default slow (kind 0) or fast (kind 1) model of the device.
    static TDB_TIMING_MODEL create_default_timing_model(int kind);
    // Every model of the device, slow before fast; the part argument is accepted for callers
    // that name one and has no effect on the synthetic device.
    static std::vector<TDB_TIMING_MODEL> get_list_of_all_timing_models(int part = -1);
    // VID voltage of the model's speed grade in mV, 0 when the grade has none.
    static int get_vid_voltage(int speed_grade);
    // True when the voltage is one of the VID voltages of the device family.
    static bool is_vid_voltage(int voltage_mv);

    int get_speed_grade() const { return m_speed_grade; }
    KIND get_type() const { return m_kind; }
    int get_temperature() const { return m_temperature; }
    int get_voltage() const { return m_voltage; }
    void set_voltage(int mv) { m_voltage = mv; }
    void set_temperature(int c) { m_temperature = c; }
    // Printable model name, e.g. "6_slow_900mv_100c".
    std::string get_debug_string() const;

    bool operator==(const TDB_TIMING_MODEL &o) const
    {
        return m_speed_grade == o.m_speed_grade && m_kind == o.m_kind && m_temperature == o.m_temperature &&
               m_voltage == o.m_voltage;
    }
    bool operator!=(const TDB_TIMING_MODEL &o) const { return !(*this == o); }
    bool operator<(const TDB_TIMING_MODEL &o) const;

private:
    int m_speed_grade = 6;
    KIND m_kind = SLOW;
    int m_temperature = 100;
    int m_voltage = 900;
};

class TDB_CORNER
{
public:
    TDB_CORNER(int index, const TDB_TIMING_MODEL &model) : m_index(index), m_model(model) {}
    // Dense position of the corner inside its netlist (the delay slot of every edge); -1 once
    // the corner was erased.
    int get_index() const { return m_index; }
    const TDB_TIMING_MODEL &get_timing_model() const { return m_model; }
    std::string get_debug_string() const { return m_model.get_debug_string(); }

private:
    friend class TDB_CORNER_MANAGER;
    int m_index;
    TDB_TIMING_MODEL m_model;
};

class TDB_CORNER_MANAGER
{
public:
    explicit TDB_CORNER_MANAGER(TDB_NETLIST *netlist);
    ~TDB_CORNER_MANAGER();
    TDB_CORNER_MANAGER(const TDB_CORNER_MANAGER &) = delete;
    TDB_CORNER_MANAGER &operator=(const TDB_CORNER_MANAGER &) = delete;

    // Loads the model (no-op when loaded); the first loaded model becomes the current corner.
    TDB_CORNER *load_timing_model(const TDB_TIMING_MODEL &model);
    bool is_loaded(const TDB_TIMING_MODEL &model) const { return get_internal_corner(model) != nullptr; }
    std::vector<TDB_TIMING_MODEL> get_loaded_timing_models() const;
    // (model, corner) of every loaded corner, in load order.
    std::vector<std::pair<TDB_TIMING_MODEL, TDB_CORNER *>> models_and_corners() const;
    TDB_CORNER *get_internal_corner(const TDB_TIMING_MODEL &model) const;
    TDB_CORNER *get_corner_by_index(int index) const;
    int get_num_corners() const { return static_cast<int>(m_corners.size()); }

    TDB_CORNER *get_current_corner() const { return m_current; }
    // The maximum-delay corner: the first loaded slow model's corner, else the current corner.
    TDB_CORNER *get_max_corner() const;
    TDB_CORNER *get_current_internal_corner() const { return m_current; }
    // Makes the corner (or the corner of a loaded model) current; false when it is not loaded.
    bool change_corner(const TDB_CORNER *corner);
    bool change_corner(const TDB_TIMING_MODEL &model);

    // Unloads the corner of a loaded model: its delay data leaves the netlist and the corners
    // after it move one position down. A current corner that goes makes the first corner left
    // current. The corner object stays valid (index -1, found by no query) until clear(), so
    // that holders of it can tell it is gone. False when the model is not loaded.
    bool erase_corner(const TDB_TIMING_MODEL &model);

    void clear();

private:
    TDB_NETLIST *m_netlist;
    std::vector<std::unique_ptr<TDB_CORNER>> m_corners;
    std::vector<std::unique_ptr<TDB_CORNER>> m_erased;
    TDB_CORNER *m_current = nullptr;
};

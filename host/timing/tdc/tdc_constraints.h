// Timing constraints of the design as the SDC commands state them: clocks, input and output
// delays, clock uncertainty, false paths and multicycle paths. Objects are kept by name (ports,
// pins and cells of the timing netlist, clocks) so the constraints survive a rebuild of the
// timing netlist; the timing analysis resolves them against the netlist it analyses. Every
// command is also kept in its order of entry for write_sdc -history. Used by host/timing/sta (analysis
// and the Tcl commands) and the timing-constraint services.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// One object of a constraint: a clock, or a netlist object by its node name.
struct TDC_OBJECT
{
    // ALL_INPUTS / ALL_OUTPUTS stand for every input / output port of the netlist analysed.
    enum KIND : int { CLOCK = 0, PORT = 1, PIN = 2, CELL = 3, ALL_INPUTS = 4, ALL_OUTPUTS = 5 };
    KIND kind = PORT;
    std::string name;
    bool operator==(const TDC_OBJECT &o) const { return kind == o.kind && name == o.name; }
    bool operator<(const TDC_OBJECT &o) const { return kind != o.kind ? kind < o.kind : name < o.name; }
};

struct TDC_CLOCK
{
    int id = -1;
    std::string name;
    int32_t period_ps = 0;
    int32_t rise_ps = 0; // first rising edge within the period
    int32_t fall_ps = 0; // first falling edge
    std::vector<TDC_OBJECT> sources; // empty: a virtual clock
    // A generated clock (create_generated_clock): its master clock, the master's source it is
    // derived at, and the ratio of its period to the master's. Its sources are its targets; the
    // master's insertion delay at a target is the generated clock's source latency there.
    int master_id = -1;
    TDC_OBJECT master_source;
    int divide_by = 1, multiply_by = 1;
    // A PLL's output clock derived from the PLL's parameters (host/timing/sta/sta_pll_clocks.h),
    // with the PLL's phase shift; not written as SDC (reading SDC derives it again).
    bool derived_from_pll = false;
    int32_t pll_phase_shift_ps = 0;
};

struct TDC_IO_DELAY
{
    bool is_input = true;
    TDC_OBJECT port;
    int clock_id = -1;
    bool clock_fall = false;
    bool has_max = true, has_min = true;
    int32_t max_ps = 0, min_ps = 0;
};

struct TDC_UNCERTAINTY
{
    int from_clock = -1; // -1: any
    int to_clock = -1;   // -1: any
    bool setup = true, hold = true;
    int32_t value_ps = 0;
};

struct TDC_EXCEPTION
{
    enum KIND : int { FALSE_PATH = 0, MULTICYCLE = 1 };
    KIND kind = FALSE_PATH;
    std::vector<TDC_OBJECT> from, to; // empty: any
    bool setup = true, hold = true;
    bool start = false; // multicycle counted in launch-clock periods
    int multiplier = 1;
    // A false path whose latency does not matter either: registers may be added along it
    // freely (set_false_path -latency_insensitive).
    bool latency_insensitive = false;
};

class TDC_CONSTRAINTS
{
public:
    // Clocks. create_clock with an existing name replaces that clock's definition (its id stays).
    int add_clock(const TDC_CLOCK &clock);
    const std::vector<TDC_CLOCK> &clocks() const { return m_clocks; }
    const TDC_CLOCK *find_clock(const std::string &name) const;
    const TDC_CLOCK *get_clock(int id) const;
    // Ids of the clocks defined on a source, in definition order.
    std::vector<int> clocks_on(const TDC_OBJECT &source) const;

    void add_io_delay(const TDC_IO_DELAY &d);
    const std::vector<TDC_IO_DELAY> &io_delays() const { return m_io_delays; }
    void add_uncertainty(const TDC_UNCERTAINTY &u) { m_uncertainties.push_back(u); ++m_version; }
    const std::vector<TDC_UNCERTAINTY> &uncertainties() const { return m_uncertainties; }
    // Setup (or hold) uncertainty of a clock pair: the last matching command wins, a pair-specific
    // one over a one-sided one over a global one.
    int32_t uncertainty(int from_clock, int to_clock, bool setup) const;
    void add_exception(const TDC_EXCEPTION &e) { m_exceptions.push_back(e); ++m_version; }
    const std::vector<TDC_EXCEPTION> &exceptions() const { return m_exceptions; }

    // The command texts in entry order (write_sdc -history).
    void record_history(const std::string &command) { m_history.push_back(command); }
    const std::vector<std::string> &history() const { return m_history; }
    // The constraints as SDC commands, every collection written out by name (write_sdc -expand).
    std::string to_sdc() const;

    void clear();
    // Bumped by every change; the analysis compares it.
    uint64_t version() const { return m_version; }

private:
    std::vector<TDC_CLOCK> m_clocks;
    std::unordered_map<std::string, int> m_clock_ids; // name -> id
    std::map<TDC_OBJECT, std::vector<int>> m_clocks_by_source;
    std::vector<TDC_IO_DELAY> m_io_delays;
    std::unordered_map<std::string, size_t> m_io_delay_ids; // kind, edge, clock and port -> position
    std::vector<TDC_UNCERTAINTY> m_uncertainties;
    std::vector<TDC_EXCEPTION> m_exceptions;
    std::vector<std::string> m_history;
    uint64_t m_version = 0;
};

// The constraints of the process's design.
TDC_CONSTRAINTS &tdc_get_constraints();

// Text of a time in ns as SDC writes it ("1.000").
std::string tdc_format_ns(int32_t ps);

// The compile interface's per-atom constraint attributes (CGA_INTERFACE, reached through
// cga_current_interface()): numbered boolean and integer attributes that assignments put on
// atoms: 240 power-up don't care, 5 register bypass, 72 pulse width. It also counts its lazy
// data initialisations, so that a caller can prove none happened inside a parallel loop.
// Used by depopulation, constrained repopulation, the atom write-back and the don't-touch rules.
#pragma once

#include <atomic>
#include <cstdint>

class CDB_ATOM_NODE;

constexpr int CGA_ATTR_REGISTER_BYPASS = 5;
constexpr int CGA_ATTR_PULSE_WIDTH = 72;
constexpr int CGA_ATTR_POWER_UP_DONT_CARE = 240;

class CGA_INTERFACE
{
public:
    bool get_bool_attribute(const CDB_ATOM_NODE *atom, int attr) const;
    int64_t get_int_attribute(const CDB_ATOM_NODE *atom, int attr) const;
    bool has_attribute(const CDB_ATOM_NODE *atom, int attr) const;
    void set_attribute(CDB_ATOM_NODE *atom, int attr, int64_t value);
    void set_bool_attribute(CDB_ATOM_NODE *atom, int attr, bool value) { set_attribute(atom, attr, value ? 1 : 0); }

    // Number of lazy data initialisations so far (this interface needs none: it stays 0
    // unless a caller records one).
    uint64_t get_lazy_init_count() const { return m_lazy_inits.load(); }
    void record_lazy_init() { ++m_lazy_inits; }
    // The lazy-initialisation count of the current interface.
    static uint64_t cga_family_interface_drl_data_init_counter();

private:
    std::atomic<uint64_t> m_lazy_inits{0};
};

// The current interface (one per process, always present).
CGA_INTERFACE *cga_current_interface();

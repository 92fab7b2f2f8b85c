// Register conversion records: what one routing-register slot becomes after a resolution (a
// register with its clock, clock delays, inversion, power-up value and name source, or no
// register). The slot converters apply them to the host timing netlist every iteration and the
// atom manager writes them into the atom netlist at the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/rtm_hipi_slot.h"

class CDB_ATOM_ITERM;
class RTM_HIPI_SLOT_MGR;
class RTM_NODE;
class TDB_CORNER;
class TDB_EDGE;
class TDB_NODE;

// Clock delays from a clock source to a register.
struct RTM_EDGE_DELAY_INFO {
    static constexpr int32_t ILLEGAL_DELAY = static_cast<int32_t>(0x80000001u);

    int32_t d0 = ILLEGAL_DELAY;
    int32_t d1 = ILLEGAL_DELAY;
    int32_t d2 = ILLEGAL_DELAY;
    int32_t d3 = ILLEGAL_DELAY;
    int32_t d4 = ILLEGAL_DELAY;
    int32_t d5 = ILLEGAL_DELAY;
    int32_t d6 = ILLEGAL_DELAY;
    int32_t d7 = ILLEGAL_DELAY;
    // Non-zero: the clock reaches the register negative-unate.
    uint8_t unateness = 0;

    // Takes the eight delays of a host edge at the corner (reordered) and its unateness bits.
    void from_tdb_edge(const TDB_EDGE *edge, const TDB_CORNER *corner);
    // Equal unateness and, by the record's unateness, the four delays of record slots 0, 2, 4, 6
    // (positive) or 1, 3, 5, 7 (negative); a null edge reads eight no-values, positive.
    bool matches_tdb_edge(const TDB_EDGE *edge, const TDB_CORNER *corner) const;
    // Writes the eight delays onto the edge at the corner and gives it the record's unateness.
    void apply_to_tdb_edge(TDB_EDGE *edge, const TDB_CORNER *corner) const;
    // "<POS: d0 .. d7>" / "<NEG: ...>".
    std::string to_string() const;
};

// One register conversion of one slot.
struct HIPI_CONVERT_ENTRY {
    enum : uint8_t {
        FLAG_WAS_REG = 1u << 0,
        FLAG_IS_REG = 1u << 1,
        FLAG_IS_FF = 1u << 2,
        FLAG_INVERT = 1u << 3,
        FLAG_POWER_UP_HIGH = 1u << 4,
        FLAG_DONT_CARE = 1u << 5,
    };

    int32_t slot_id = RTM_HIPI_SLOT::INVALID_SLOT_ID;
    uint8_t slot_type = RTM_NODE_TYPE_UNKNOWN;
    bool placeholder = false;
    bool pre_placed = false;
    int32_t clk_re_hop_id = -1;
    TDB_NODE *clock_source = nullptr;
    RTM_EDGE_DELAY_INFO clock_delays;
    TDB_NODE *new_tdb_node = nullptr;
    RTM_NODE *new_rtm_node = nullptr;
    CDB_ATOM_ITERM *clock_iterm = nullptr;
    uint8_t flags = FLAG_DONT_CARE;
    int32_t name_from_id = -1;

    HIPI_CONVERT_ENTRY() = default;
    // The fresh entry of a slot before the passes fill it: slot fields from the slot, was_reg
    // from the keeper node's register flag, no register, power-up don't care.
    HIPI_CONVERT_ENTRY(const RTM_HIPI_SLOT &slot, bool keeper_was_reg);

    int32_t get_slot_id() const { return slot_id; }
    uint8_t get_slot_node_type() const { return slot_type; }
    int32_t get_clk_re_hop_id() const { return clk_re_hop_id; }
    TDB_NODE *get_clock_source() const { return clock_source; }
    const RTM_EDGE_DELAY_INFO &get_clock_delays() const { return clock_delays; }
    // Written by the slot converters: the node that stands for the slot after the conversion.
    TDB_NODE *get_new_tdb_node() const { return new_tdb_node; }
    void set_new_tdb_node(TDB_NODE *node) { new_tdb_node = node; }
    RTM_NODE *get_new_rtm_node() const { return new_rtm_node; }
    void set_new_rtm_node(RTM_NODE *node) { new_rtm_node = node; }
    bool get_was_reg() const { return (flags & FLAG_WAS_REG) != 0; }
    bool get_is_reg() const { return (flags & FLAG_IS_REG) != 0; }
    bool get_is_ff() const { return (flags & FLAG_IS_FF) != 0; }
    bool get_invert() const { return (flags & FLAG_INVERT) != 0; }
    bool get_power_up_high() const { return (flags & FLAG_POWER_UP_HIGH) != 0; }
    bool get_dont_care() const { return (flags & FLAG_DONT_CARE) != 0; }
    void set_flag(uint8_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
    void set_was_reg(bool on) { set_flag(FLAG_WAS_REG, on); }
    void set_is_reg(bool on) { set_flag(FLAG_IS_REG, on); }
    void set_is_ff(bool on) { set_flag(FLAG_IS_FF, on); }
    void set_invert(bool on) { set_flag(FLAG_INVERT, on); }
    void set_power_up_high(bool on) { set_flag(FLAG_POWER_UP_HIGH, on); }
    void set_dont_care(bool on) { set_flag(FLAG_DONT_CARE, on); }

    // "<slot>: reg=Y->N clk_re_hop_id=.. invert=N delay=<..>[ => <new node>]".
    std::string to_string(const RTM_HIPI_SLOT_MGR &mgr) const;
};

// The conversion entries of one resolution, in the order appended.
class HIPI_CONVERT_INFO
{
public:
    void push_back(const HIPI_CONVERT_ENTRY &e) { m_entries.push_back(e); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    HIPI_CONVERT_ENTRY &operator[](std::size_t i) { return m_entries[i]; }
    const HIPI_CONVERT_ENTRY &operator[](std::size_t i) const { return m_entries[i]; }
    std::vector<HIPI_CONVERT_ENTRY>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<HIPI_CONVERT_ENTRY>::const_iterator end() const { return m_entries.end(); }

    // The header line, one line per entry and the end line.
    std::string dump(const RTM_HIPI_SLOT_MGR &mgr) const;

private:
    std::vector<HIPI_CONVERT_ENTRY> m_entries;
};

// One routing-register slot: a place where a register sits or can sit (a flip-flop, an input term
// with a register site, a routing element, a buried register, a latch, a free flip-flop behind a
// LUT, a top-level terminal). A slot is a small value copied freely; it keeps only what survives
// register moves (atom ids, port types, literal indices, gids, timing nodes) and resolves the
// rest through its slot manager. Used by the dual graph, don't-touch entries, the clock map, the
// delay model, conversion and the reports.
#pragma once

#include <algorithm>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "host/design/cdb/cdb_constants.h"
#include "host/device/device/dev_constants.h"
#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RTM_HIPI_SLOT_MGR;
class RTM_DONT_TOUCH_MGR;
class RTM_DUAL_GRAPH;
class RTM_TDB_NETLIST_MGR;

enum RTM_NODE_TYPE : uint8_t {
    RTM_NODE_TYPE_UNKNOWN = 0,
    RTM_NODE_TYPE_FF = 1,
    RTM_NODE_TYPE_ITERM = 2,
    RTM_NODE_TYPE_RE = 3,
    RTM_NODE_TYPE_BURIED = 4,
    RTM_NODE_TYPE_LATCH = 5,
    RTM_NODE_TYPE_FREE_FF = 6,
    RTM_NODE_TYPE_I_TERMINAL = 8,
    RTM_NODE_TYPE_O_TERMINAL = 9,
    RTM_NODE_TYPE_B_TERMINAL = 10,
};
// "FF", "ITERM", ...; 7 and every value above 10 give "INVALID".
const char *RTM_NODE_TYPE_name(int type);

// The two places for a register on a flip-flop besides its register output, numbered above
// every real output port type.
constexpr uint32_t RTM_HIPI_SLOT_CE_LOOP_PORT_TYPE = dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>() + 1;
constexpr uint32_t RTM_HIPI_SLOT_QFBK_PORT_TYPE = dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>() + 2;

// A vector of i32 by index whose unset entries hold the none value 0x7FFFFFFF.
class RTM_GENERIC_VECTOR_MAP
{
public:
    static constexpr int32_t NONE = 0x7FFFFFFF;

    size_t size() const { return m_values.size(); }
    // Grows to at least n entries; never shrinks.
    void grow(size_t n)
    {
        if (n > m_values.size())
            m_values.resize(n, NONE);
    }
    // Throws std::runtime_error for the none value and std::out_of_range past the end.
    void set(size_t index, int32_t value)
    {
        if (value == NONE)
            throw std::runtime_error("RTM_GENERIC_VECTOR_MAP: Value out of range!");
        if (index >= m_values.size())
            throw std::out_of_range("invalid vector<T> subscript");
        m_values[index] = value;
    }
    // The value at index, NONE past the end or when unset.
    int32_t get(size_t index) const { return index < m_values.size() ? m_values[index] : NONE; }
    bool has(size_t index) const { return get(index) != NONE; }
    // Back to NONE (nothing past the end); every entry back to NONE.
    void erase(size_t index)
    {
        if (index < m_values.size())
            m_values[index] = NONE;
    }
    void clear() { std::fill(m_values.begin(), m_values.end(), NONE); }

private:
    std::vector<int32_t> m_values;
};

struct RTM_INVARIANT_ITERM {
    const CDB_ATOM_ITERM *iterm = nullptr;
    bool operator==(const RTM_INVARIANT_ITERM &) const = default;
};

// The output of a register-site atom by atom id, port type (real or pseudo) and literal index.
struct RTM_INVARIANT_OTERM {
    uint32_t atom_id = 0;
    uint32_t port_type = 0;
    uint16_t literal_index = 0;
    bool operator==(const RTM_INVARIANT_OTERM &) const = default;
    bool is_ce_loop() const { return port_type == RTM_HIPI_SLOT_CE_LOOP_PORT_TYPE; }
    bool is_qfbk() const { return port_type == RTM_HIPI_SLOT_QFBK_PORT_TYPE; }
};
struct RTM_INVARIANT_OTERM_HASH {
    size_t operator()(const RTM_INVARIANT_OTERM &o) const { return o.atom_id ^ o.port_type ^ o.literal_index; }
};

struct RTM_INVARIANT_BURIED {
    TDB_NODE *tdb_node = nullptr;
    bool operator==(const RTM_INVARIANT_BURIED &) const = default;
};

class RTM_HIPI_SLOT
{
public:
    static constexpr int INVALID_SLOT_ID = -1;

    // The invalid slot.
    RTM_HIPI_SLOT() = default;
    // trait 0: node is a keeper site and the slot is built at its anchor; trait 1: node is the
    // anchor itself.
    RTM_HIPI_SLOT(int trait, RNL_NODE node, const RTM_HIPI_SLOT_MGR &mgr);
    static RTM_HIPI_SLOT make_keeper_slot(RNL_NODE keeper, const RTM_HIPI_SLOT_MGR &mgr)
    {
        return RTM_HIPI_SLOT(0, keeper, mgr);
    }
    // Fills the slot from an anchor node; null hints (gid hint DEV_ILLEGAL_GLOBAL_ID) are derived.
    void init_from_node(RNL_NODE anchor, const RTM_HIPI_SLOT_MGR &mgr, const CDB_ATOM_ITERM *iterm_hint = nullptr,
                        const CDB_ATOM_OTERM *oterm_hint = nullptr, const CDB_ATOM_NODE *atom_hint = nullptr,
                        DEV_GLOBAL_ID gid_hint = DEV_ILLEGAL_GLOBAL_ID);

    int get_id() const { return m_anchor_id; }
    RTM_NODE_TYPE get_type() const { return static_cast<RTM_NODE_TYPE>(m_type); }
    bool is_hipi_placeholder() const { return m_type == RTM_NODE_TYPE_FF && m_placeholder; }
    bool is_hipi_pre_placed() const { return m_pre_placed != 0; }
    bool is_original_ff_register() const { return m_type == RTM_NODE_TYPE_FF || m_pre_placed; }

    bool is_dev_global_id() const { return m_target.index() == 0; }
    bool is_rtm_invariant_iterm() const { return m_target.index() == 1; }
    bool is_rtm_invariant_oterm() const { return m_target.index() == 2; }
    bool is_rtm_invariant_buried() const { return m_target.index() == 3; }
    bool is_tdb_node() const { return m_target.index() == 4; }

    DEV_GLOBAL_ID get_gid() const;
    const RTM_INVARIANT_ITERM &get_rtm_invariant_iterm() const;
    const RTM_INVARIANT_OTERM &get_rtm_invariant_oterm() const;
    const RTM_INVARIANT_BURIED &get_rtm_invariant_buried() const;
    TDB_NODE *get_buried_tdb_node() const { return get_rtm_invariant_buried().tdb_node; }
    TDB_NODE *get_latch_tdb_node() const;

    RNL_NODE get_keeper_site(const RTM_HIPI_SLOT_MGR &mgr) const;
    int num_registers(const RTM_HIPI_SLOT_MGR &mgr) const;
    CDB_ATOM_NODE *get_atom_node(const RTM_HIPI_SLOT_MGR &mgr) const;
    CDB_ATOM_OTERM *get_oterm(const RTM_HIPI_SLOT_MGR &mgr) const;
    CDB_ATOM_ITERM *get_iterm(const RTM_HIPI_SLOT_MGR &mgr) const;
    // The atom output that drives the slot: FF, FREE_FF and terminal slots their own output; an
    // ITERM slot the source of its input (null without one); an RE slot the register output of
    // its pre-placed atom, on a carry chain the source of the input it feeds, else the output
    // found upstream of its keeper site. Other kinds are an internal error.
    CDB_ATOM_OTERM *get_driver_oterm(const RTM_HIPI_SLOT_MGR &mgr) const;
    // RE: the gid; FREE_FF: the free flip-flop site of its output term (DEV_ILLEGAL_GLOBAL_ID
    // without a free flip-flop map); other types: the location index of the slot's atom.
    DEV_GLOBAL_ID get_location_id(const RTM_HIPI_SLOT_MGR &mgr) const;
    DEV_GLOBAL_ID get_re_gid_safe() const { return m_type == RTM_NODE_TYPE_RE ? get_gid() : DEV_ILLEGAL_GLOBAL_ID; }
    // The node the slot stands on (its output term's, input term's, gid's or timing node's node).
    RNL_NODE get_slot_node(const RTM_HIPI_SLOT_MGR &mgr) const;

    bool is_plain_ff() const;
    bool is_ce_loop_or_qfbk_ff() const { return is_ff_ce_loop() || is_ff_qfbk(); }
    bool is_ff_ce_loop() const;
    bool is_ff_qfbk() const;
    // The slot of the register's clock-enable loop-back or Q feedback; invalid when it has none.
    RTM_HIPI_SLOT get_ce_loop_slot(const RTM_HIPI_SLOT_MGR &mgr) const { return get_pseudo_slot(mgr, RTM_HIPI_SLOT_CE_LOOP_PORT_TYPE); }
    RTM_HIPI_SLOT get_qfbk_slot(const RTM_HIPI_SLOT_MGR &mgr) const { return get_pseudo_slot(mgr, RTM_HIPI_SLOT_QFBK_PORT_TYPE); }

    std::string get_string(const RTM_HIPI_SLOT_MGR &mgr) const;
    // The register kind whose clock map serves the slot (RTM_LAB_TYPE of rtm_clock_map.h; 6 for
    // kinds without one). Defined with the clock map.
    int get_lab_type(const RTM_HIPI_SLOT_MGR &mgr) const;
    // Where the clock map looks the slot up (rtm_clock_map_lookup.cpp): its own place, or with
    // use_tapoff the row-clock tap-off of its clock; false when the slot has no location yet.
    bool get_clock_map_coords(const RTM_HIPI_SLOT_MGR &mgr, bool use_tapoff, const RTM_TDB_NETLIST_MGR *tdb_mgr,
                              int &x, int &y) const;
    // Short kind text used where converted slots are named ("ce_loop", "qfbk", "I_<gid>", the
    // element name, the free flip-flop's port name; empty for the other kinds).
    std::string get_kind_text(const RTM_HIPI_SLOT_MGR &mgr, bool short_text) const;
    std::string get_detailed_string(const RTM_HIPI_SLOT_MGR &mgr) const;
    // An ITERM or RE slot that is not don't-touch and has no dual-graph edge or one whose minimum
    // register count is below 1; false for the other kinds. Defined with the don't-touch manager.
    bool is_unconstrained_wire_slot(const RTM_DONT_TOUCH_MGR &dont_touch_mgr, const RTM_DUAL_GRAPH &graph) const;

private:
    RTM_HIPI_SLOT get_pseudo_slot(const RTM_HIPI_SLOT_MGR &mgr, uint32_t port_type) const;
    std::string body_text(const RTM_HIPI_SLOT_MGR &mgr, bool detailed) const;
    bool common_text(const RTM_HIPI_SLOT_MGR &mgr, const char *which, std::string &out) const;

    std::variant<DEV_GLOBAL_ID, RTM_INVARIANT_ITERM, RTM_INVARIANT_OTERM, RTM_INVARIANT_BURIED, TDB_NODE *> m_target{
        DEV_ILLEGAL_GLOBAL_ID};
    int32_t m_anchor_id = INVALID_SLOT_ID;
    uint8_t m_type = RTM_NODE_TYPE_UNKNOWN;
    uint8_t m_placeholder = 0;
    uint8_t m_pre_placed = 0;
};

// Text of an output record: "short hpath:port:literal"; a missing atom is an internal error.
std::string rtm_invariant_oterm_text(const RTM_INVARIANT_OTERM &o, const RTM_HIPI_SLOT_MGR &mgr);

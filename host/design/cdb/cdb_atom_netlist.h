// The host's atom netlist: the design's cells (atoms) with their input terms (iterms) and output
// terms (oterms), in netlists that black boxes nest to any depth.
//
// Connectivity: an output term keeps its fanout as an ordered, intrusive list of input terms
// (insertion order); every input term knows its direct source. Queries take a CDB_TRAVERSE: 0
// stays in one netlist, 1 follows a net through black-box boundaries (a black box's input term
// continues as the output term of the matching input port node of its child netlist, and an
// output port node's input term continues as the black box's output term).
//
// Walking: CDB_ATOM_NETLIST::nodes(mode) hands out RTM_HIER_ATOM_ITERATOR ranges (modes 0, 1, 2);
// CDB_ATOM_OTERM::fanout(mode) hands out CDB_ATOM_FANOUT_ITERATOR ranges.
//
// Editing goes through the netlist (create/delete atoms) and the terms (connect, disconnect);
// registered observers (the timing netlist's taint manager) hear of every change.
// Used by the whole engine, the BLIF import/export, the placer and router, the timing netlist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_zsym.h"

class HDB_INSTANCE_NAME;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_BLACKBOX;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

// A port of an atom as the device sees it: port type and literal (bus) index.
struct CDB_ATOM_LOGICAL_PORT
{
    int port_type = 0;
    int literal_index = 0;
    bool is_output = false;
    friend bool operator==(const CDB_ATOM_LOGICAL_PORT &a, const CDB_ATOM_LOGICAL_PORT &b)
    {
        return a.port_type == b.port_type && a.literal_index == b.literal_index && a.is_output == b.is_output;
    }
};

// Iterator over the raw fanout list of an output term (one netlist, insertion order).
class CDB_ATOM_RAW_ITERM_ITERATOR
{
public:
    CDB_ATOM_RAW_ITERM_ITERATOR(CDB_ATOM_ITERM *t = nullptr) : m_term(t) {}
    CDB_ATOM_ITERM *operator*() const { return m_term; }
    CDB_ATOM_RAW_ITERM_ITERATOR &operator++();
    friend bool operator==(CDB_ATOM_RAW_ITERM_ITERATOR a, CDB_ATOM_RAW_ITERM_ITERATOR b) { return a.m_term == b.m_term; }
    friend bool operator!=(CDB_ATOM_RAW_ITERM_ITERATOR a, CDB_ATOM_RAW_ITERM_ITERATOR b) { return a.m_term != b.m_term; }

private:
    CDB_ATOM_ITERM *m_term;
};

// Iterator over the input terms an output term feeds, optionally through the hierarchy.
// Mode 0 walks the raw list; mode 1 replaces an input term that continues across a black-box
// boundary by the input terms it reaches there; mode 2 also delivers that input term after
// the ones reached through it.
class CDB_ATOM_FANOUT_ITERATOR
{
public:
    struct POSITION
    {
        CDB_ATOM_RAW_ITERM_ITERATOR it;
        const CDB_ATOM_OTERM *oterm = nullptr;
    };
    CDB_ATOM_FANOUT_ITERATOR() = default;
    // The begin iterator of oterm's fanout in the given mode.
    CDB_ATOM_FANOUT_ITERATOR(const CDB_ATOM_OTERM *oterm, CDB_TRAVERSE mode);
    // The end iterator.
    static CDB_ATOM_FANOUT_ITERATOR make_end(const CDB_ATOM_OTERM *oterm, CDB_TRAVERSE mode);

    CDB_ATOM_ITERM *operator*() const { return *m_current.it; }
    CDB_ATOM_FANOUT_ITERATOR &operator++();
    CDB_ATOM_FANOUT_ITERATOR operator++(int)
    {
        CDB_ATOM_FANOUT_ITERATOR c = *this;
        ++*this;
        return c;
    }
    // Only the current position is compared.
    friend bool operator==(const CDB_ATOM_FANOUT_ITERATOR &a, const CDB_ATOM_FANOUT_ITERATOR &b)
    {
        return a.m_current.it == b.m_current.it;
    }
    friend bool operator!=(const CDB_ATOM_FANOUT_ITERATOR &a, const CDB_ATOM_FANOUT_ITERATOR &b) { return !(a == b); }
    bool at_end() const;

private:
    bool enter(CDB_ATOM_ITERM *t);
    void leave();
    void skip_to_valid();
    bool is_visitable() const;

    POSITION m_current;
    std::vector<POSITION> m_stack;
    CDB_TRAVERSE m_traverse = 0;
};

struct CDB_ATOM_FANOUT_RANGE
{
    CDB_ATOM_FANOUT_ITERATOR b, e;
    CDB_ATOM_FANOUT_ITERATOR begin() const { return b; }
    CDB_ATOM_FANOUT_ITERATOR end() const { return e; }
};

// The mappings of a term, made on first use (most terms have none).
inline std::vector<ZSYM> &cdb_mappings(std::unique_ptr<std::vector<ZSYM>> &m)
{
    if (!m)
        m = std::make_unique<std::vector<ZSYM>>();
    return *m;
}
inline const std::vector<ZSYM> &cdb_mappings(const std::unique_ptr<std::vector<ZSYM>> &m)
{
    static const std::vector<ZSYM> none;
    return m ? *m : none;
}

class CDB_ATOM_ITERM
{
public:
    // A new, unconnected input term of atom for (port type, literal index). The atom takes it
    // over with CDB_ATOM_NODE::set_input_term_by_type.
    CDB_ATOM_ITERM(CDB_ATOM_NODE *atom, int port_type, int literal_index = 0);
    ~CDB_ATOM_ITERM();
    CDB_ATOM_ITERM(const CDB_ATOM_ITERM &) = delete;
    CDB_ATOM_ITERM &operator=(const CDB_ATOM_ITERM &) = delete;

    CDB_ATOM_NODE *get_atom() const { return m_atom; }
    CDB_ATOM_NODE *get_node() const { return m_atom; }
    DB_INPUT_PORT_TYPE get_port_type() const { return static_cast<DB_INPUT_PORT_TYPE>(m_port_type); }
    int get_literal_index() const { return m_literal_index; }
    bool is_used_as(int port_type) const { return m_port_type == port_type; }
    int get_any_usage_as() const { return m_port_type; }
    CDB_ATOM_LOGICAL_PORT get_logical_port() const { return {m_port_type, m_literal_index, false}; }

    // The driving output term: with mode 0 the direct one, with mode 1 the one found by
    // following the net back through black-box boundaries (null when the net ends at a port
    // that nothing drives).
    CDB_ATOM_OTERM *get_source(CDB_TRAVERSE mode = CDB_TRAVERSE_FLAT) const;
    // Driven by an output term or tied to a constant.
    bool is_connected() const { return m_source != nullptr || m_tie != CDB_TIE_NONE; }
    bool is_inverted() const { return m_inverted; }
    bool is_vcc() const { return m_tie == CDB_TIE_VCC; }
    bool is_gnd() const { return m_tie == CDB_TIE_GND; }
    bool is_vcc_or_gnd() const { return m_tie != CDB_TIE_NONE; }
    // The value the atom sees is a constant 0 (ground, or VCC inverted).
    bool is_logical_gnd() const { return (is_gnd() && !m_inverted) || (is_vcc() && m_inverted); }
    bool is_logical_vcc() const { return (is_vcc() && !m_inverted) || (is_gnd() && m_inverted); }
    bool is_global() const { return m_global; }

    // The next input term in the source's fanout list (mode 0; other modes read the same list).
    CDB_ATOM_ITERM *get_next_fanout(CDB_TRAVERSE mode = CDB_TRAVERSE_FLAT) const;

    void set_invert() { m_inverted = true; }
    void clear_invert() { m_inverted = false; }
    void set_inverted(bool on) { m_inverted = on; }
    void set_global(bool on) { m_global = on; }
    // Ties the term to a constant (CDB_TIE_*); disconnects it from any source first. net_name
    // names the constant net the term reads in the design's source (kept for export; may be empty).
    void tie(int constant, ZSYM net_name = ZSYM());
    // The name of the constant net a tied term reads, as the design named it (empty when none).
    ZSYM get_tie_net_name() const { return m_tie == CDB_TIE_NONE ? ZSYM() : m_tie_net; }

    // Name of the pin: the formal pin name of a block or black box, else the port type's name
    // with the literal index.
    std::string get_pin_name() const;
    void set_pin_name(const std::string &name) { m_pin_name = ZSYM(name); }
    std::string get_string_hpath() const;
    // The primitive's name of the port ("DATAA", "CLK", ...).
    std::string get_wysiwyg_port_name() const;
    // Disconnects the term from its source, leaving it open; the connect state
    // (CDB_CONNECT_STATE_*) says whether a new source follows.
    void disconnect_from_source(int connect_state = CDB_CONNECT_STATE_OPEN);
    // Atom-to-source mappings of the term (see A2C_INTERFACE).
    std::vector<ZSYM> &mappings() { return cdb_mappings(m_mappings); }
    const std::vector<ZSYM> &mappings() const { return cdb_mappings(m_mappings); }

private:
    friend class CDB_ATOM_OTERM;
    friend class CDB_ATOM_NODE;
    friend class CDB_ATOM_NETLIST;
    CDB_ATOM_NODE *m_atom;
    int m_port_type;
    int m_literal_index;
    CDB_ATOM_OTERM *m_source = nullptr;
    CDB_ATOM_ITERM *m_next = nullptr; // in the source's fanout list
    CDB_ATOM_ITERM *m_prev = nullptr;
    int m_tie = CDB_TIE_NONE;
    bool m_inverted = false;
    bool m_global = false;
    ZSYM m_tie_net;
    ZSYM m_pin_name; // interned: few distinct pin names
    std::unique_ptr<std::vector<ZSYM>> m_mappings; // made on first use
};

class CDB_ATOM_OTERM
{
public:
    CDB_ATOM_OTERM(CDB_ATOM_NODE *atom, int port_type, int literal_index = 0);
    ~CDB_ATOM_OTERM();
    CDB_ATOM_OTERM(const CDB_ATOM_OTERM &) = delete;
    CDB_ATOM_OTERM &operator=(const CDB_ATOM_OTERM &) = delete;

    CDB_ATOM_NODE *get_atom() const { return m_atom; }
    CDB_ATOM_NODE *get_node() const { return m_atom; }
    DB_OUTPUT_PORT_TYPE get_port_type() const { return static_cast<DB_OUTPUT_PORT_TYPE>(m_port_type); }
    int get_literal_index() const { return m_literal_index; }
    bool is_used_as(int port_type) const { return m_port_type == port_type; }
    int get_any_usage_as() const { return m_port_type; }
    CDB_ATOM_LOGICAL_PORT get_logical_port() const { return {m_port_type, m_literal_index, true}; }

    // The name of the net this output drives (the BLIF signal name).
    HDB_INSTANCE_NAME *get_instance_name() const { return m_name; }
    void set_instance_name(HDB_INSTANCE_NAME *name) { m_name = name; }
    std::string get_string_hpath() const;
    std::string get_net_name() const;
    std::string get_wysiwyg_port_name() const;
    std::string get_pin_name() const;
    void set_pin_name(const std::string &name) { m_pin_name = ZSYM(name); }

    // Fanout counts (mode 1 counts the input terms reached through the hierarchy).
    size_t get_num_fanouts(CDB_TRAVERSE mode = CDB_TRAVERSE_FLAT) const;
    size_t get_num_raw_fanouts() const { return m_num_fanouts; }
    bool has_fanout(CDB_TRAVERSE mode = CDB_TRAVERSE_HIER) const;
    bool has_fanout_exactly(size_t n, CDB_TRAVERSE mode = CDB_TRAVERSE_HIER) const;
    bool has_fanout_greater_than(size_t n, CDB_TRAVERSE mode = CDB_TRAVERSE_HIER) const;
    bool has_fanout_less_than(size_t n, CDB_TRAVERSE mode = CDB_TRAVERSE_HIER) const;
    CDB_ATOM_ITERM *get_first_fanout(CDB_TRAVERSE mode = CDB_TRAVERSE_FLAT) const;

    CDB_ATOM_FANOUT_RANGE fanout(CDB_TRAVERSE mode = CDB_TRAVERSE_HIER) const;
    CDB_ATOM_FANOUT_ITERATOR begin_iterm_fanout(CDB_TRAVERSE mode = CDB_TRAVERSE_HIER) const;
    CDB_ATOM_FANOUT_ITERATOR end_iterm_fanout(CDB_TRAVERSE mode = CDB_TRAVERSE_HIER) const;
    CDB_ATOM_RAW_ITERM_ITERATOR begin_raw_iterm_fanout() const { return {m_first}; }
    CDB_ATOM_RAW_ITERM_ITERATOR end_raw_iterm_fanout() const { return {nullptr}; }
    // The raw fanout as a vector (a copy; safe to edit the netlist while walking it).
    std::vector<CDB_ATOM_ITERM *> get_raw_fanouts() const;

    // Appends iterm to this output's fanout; the term must be in the same netlist and
    // unconnected (a term driven elsewhere is moved). False when iterm is null or already here.
    bool insert_fanout(CDB_ATOM_ITERM *iterm);
    // Removes iterm from this output's fanout; false when it is not here. The connect state
    // (CDB_CONNECT_STATE_*) says whether a new source follows; the term is left open either way.
    bool delete_fanout(CDB_ATOM_ITERM *iterm);
    bool delete_fanout(CDB_ATOM_ITERM *iterm, int connect_state)
    {
        (void)connect_state;
        return delete_fanout(iterm);
    }
    // Atom-to-source mappings of the term (see A2C_INTERFACE).
    std::vector<ZSYM> &mappings() { return cdb_mappings(m_mappings); }
    const std::vector<ZSYM> &mappings() const { return cdb_mappings(m_mappings); }

private:
    friend class CDB_ATOM_ITERM;
    friend class CDB_ATOM_NODE;
    friend class CDB_ATOM_NETLIST;
    void unlink(CDB_ATOM_ITERM *t);
    CDB_ATOM_NODE *m_atom;
    int m_port_type;
    int m_literal_index;
    HDB_INSTANCE_NAME *m_name = nullptr;
    CDB_ATOM_ITERM *m_first = nullptr;
    CDB_ATOM_ITERM *m_last = nullptr;
    size_t m_num_fanouts = 0;
    ZSYM m_pin_name; // interned: few distinct pin names
    std::unique_ptr<std::vector<ZSYM>> m_mappings; // made on first use
};

// What a RAM or LUTRAM atom carries beyond its terms: RAM flags per side, the clock of each
// physical port, data widths and contents.
struct CDB_RAM_INFO
{
    int ram_mode = 0;            // CDB_RAM_FLAG_ENUM value of the block (3 simple dual port, 30 true dual port)
    std::set<int> port_flags[2]; // further RAM flags of sides A (0) and B (1) (82: ECC)
    int data_width[2] = {0, 0};
    bool dual_clock = false;
    bool intrinsic_rom = false;
    int enable_coherent_read = 1;
    std::string mif_filename;
    // Clock input port type (35, 36) of an input or output port type; absent: none.
    std::map<int, int> input_port_clock;
    std::map<int, int> output_port_clock;
};

class CDB_ATOM_NODE
{
public:
    virtual ~CDB_ATOM_NODE();
    CDB_ATOM_NODE(const CDB_ATOM_NODE &) = delete;
    CDB_ATOM_NODE &operator=(const CDB_ATOM_NODE &) = delete;

    unsigned get_id() const { return m_id; }
    HDB_INSTANCE_NAME *get_instance_name() const { return m_name; }
    // Renames the atom; its netlist finds it under the new name from now on.
    void set_instance_name(HDB_INSTANCE_NAME *name);
    std::string get_string_hpath() const;
    CDB_ATOM_NETLIST *get_parent_netlist() const { return m_netlist; }

    // Codes: the kind (16-bit, ATOM_KIND_*), the atom type (CDB_ATOM_TYPE), the primitive
    // (WYSIWYG) type (CDB_PRIMITIVE) and the primitive kind of registers (392 LAB, 401 routing).
    virtual uint16_t get_kind() const;
    uint16_t get_atom_type() const { return m_atom_type; }
    uint16_t get_primitive_type() const;
    uint16_t get_wysiwyg_type() const { return get_primitive_type(); }
    uint32_t get_primitive_kind() const { return m_prim_kind; }
    void set_kind(uint32_t prim_kind)
    {
        m_prim_kind = prim_kind;
        changed();
    }
    // The model of a block or black box (the BLIF .subckt model name).
    const std::string &get_model_name() const { return m_model.str(); }
    void set_model_name(const std::string &m) { m_model = ZSYM(m); }

    // Kind queries.
    virtual bool is_ff() const { return m_atom_type == CDB_ATOM_TYPE::FF; }
    virtual bool is_lcell_comb() const { return m_atom_type == CDB_ATOM_TYPE::LCELL_COMB; }
    virtual bool is_lutram() const { return m_atom_type == CDB_ATOM_TYPE::LUTRAM; }
    virtual bool is_ram() const { return m_atom_type == CDB_ATOM_TYPE::RAM; }
    bool is_dual_clock_ram() const { return (is_ram() || is_lutram()) && m_ram && m_ram->dual_clock; }
    virtual bool is_logic_module() const { return m_atom_type == CDB_ATOM_TYPE::KELMAR_LOGIC_MODULE; }
    virtual bool is_mac() const { return m_atom_type == CDB_ATOM_TYPE::MAC || m_atom_type == CDB_ATOM_TYPE::FP_MAC; }
    virtual bool is_fp_mac() const { return m_atom_type == CDB_ATOM_TYPE::FP_MAC; }
    virtual bool is_io() const { return m_atom_type == CDB_ATOM_TYPE::IO_IN || m_atom_type == CDB_ATOM_TYPE::IO_OUT; }
    virtual bool is_pll() const { return m_atom_type == CDB_ATOM_TYPE::PLL || m_atom_type == CDB_ATOM_TYPE::PLL_ALT; }
    virtual bool is_ddio() const { return m_atom_type == CDB_ATOM_TYPE::DDIO_IN || m_atom_type == CDB_ATOM_TYPE::DDIO_OUT; }
    virtual bool is_generic() const { return m_atom_type == CDB_ATOM_TYPE::GENERIC; }
    virtual bool is_wysiwyg() const { return !is_generic() && !is_box() && !is_hier_port(); }
    virtual bool is_pass_through() const { return m_pass_through; }
    virtual bool is_periphery() const { return is_io() || is_pll() || is_ddio(); }
    virtual bool is_box() const { return false; }
    bool is_blackbox() const { return get_kind() == ATOM_KIND_BLACKBOX; }
    bool is_hier_port() const { return m_atom_type == CDB_ATOM_TYPE::HIER_PORT; }
    // A primary input pin, or an input port node of a child netlist.
    bool is_input() const { return m_atom_type == CDB_ATOM_TYPE::IO_IN || (is_hier_port() && m_port_is_input); }
    // A primary output pin, or an output port node of a child netlist.
    bool is_output() const { return m_atom_type == CDB_ATOM_TYPE::IO_OUT || (is_hier_port() && !m_port_is_input); }
    virtual CDB_ATOM_BLACKBOX *as_blackbox() { return nullptr; }
    virtual const CDB_ATOM_BLACKBOX *as_blackbox() const { return nullptr; }
    void set_pass_through(bool on) { m_pass_through = on; }

    // Terms, in port order (port type, then literal index).
    const std::vector<CDB_ATOM_ITERM *> &iterms() const { return m_iterms; }
    const std::vector<CDB_ATOM_OTERM *> &oterms() const { return m_oterms; }
    std::vector<CDB_ATOM_ITERM *>::const_iterator begin_iterm() const { return m_iterms.begin(); }
    std::vector<CDB_ATOM_ITERM *>::const_iterator end_iterm() const { return m_iterms.end(); }
    std::vector<CDB_ATOM_OTERM *>::const_iterator begin_oterm() const { return m_oterms.begin(); }
    std::vector<CDB_ATOM_OTERM *>::const_iterator end_oterm() const { return m_oterms.end(); }
    CDB_ATOM_ITERM *get_input_term_by_type(int port_type, int literal_index = 0) const;
    CDB_ATOM_OTERM *get_output_term_by_type(int port_type, int literal_index = 0) const;
    // The input terms of one port type, in literal order.
    std::vector<CDB_ATOM_ITERM *> get_input_terms_of_type(int port_type) const;
    // Makes a new unconnected term; an existing term of that port is returned unchanged.
    CDB_ATOM_ITERM *create_iterm(int port_type, int literal_index = 0);
    CDB_ATOM_OTERM *create_oterm(int port_type, int literal_index = 0);
    // Room for this many terms (saves regrowing the lists of a new atom).
    void reserve_terms(size_t iterms, size_t oterms)
    {
        m_iterms.reserve(iterms);
        m_oterms.reserve(oterms);
    }
    // Takes over a term made with the CDB_ATOM_ITERM constructor; a term already on that port
    // is disconnected and destroyed. False when the term belongs to another atom.
    bool set_input_term_by_type(int port_type, CDB_ATOM_ITERM *iterm);
    // Disconnects and destroys a term.
    void delete_iterm(CDB_ATOM_ITERM *iterm);
    // Whether the atom's type has the port at all.
    bool type_has_input_port(int port_type) const;
    bool type_has_output_port(int port_type) const;
    // The output a designer means by "the atom's output": Q of a register, the LUT output,
    // else the first output.
    CDB_ATOM_OTERM *get_preferred_oterm() const;
    // The atom's only output term, or null when it has none or several.
    CDB_ATOM_OTERM *get_single_oterm() const { return m_oterms.size() == 1 ? m_oterms.front() : nullptr; }
    // A LUT cell of the user's design (not one the compiler made).
    bool is_user_lcell() const { return is_lcell_comb() && !test_bit(CDB_ATOM_BIT_CMP_GENERATED); }
    bool has_fanin() const;
    bool has_non_constant_fanin() const;

    // Placement: a gid (-1 none; bit 31 set for a routing gid), the device element kind and
    // coordinates.
    int32_t get_location_index() const { return m_location; }
    int get_element_kind() const { return m_element_kind; }
    void set_location(int element_kind, int32_t gid)
    {
        m_element_kind = element_kind;
        m_location = gid;
        changed();
    }
    void clear_location() { set_location(0, CDB_NO_LOCATION); }
    bool is_placed() const { return m_location != CDB_NO_LOCATION; }
    bool is_at_routing_gid() const { return m_location != CDB_NO_LOCATION && (uint32_t(m_location) & CDB_ROUTING_GID_BIT); }
    int get_x() const { return m_x; }
    int get_y() const { return m_y; }
    int get_z() const { return m_z; }
    void set_coordinates(int x, int y, int z)
    {
        m_x = x;
        m_y = y;
        m_z = z;
        changed();
    }

    // Early (pre-placement) location: a gid (-1 none) and real-valued coordinates (-1 none).
    int32_t get_eplace_location() const { return m_eplace_location; }
    float get_eplace_real_location_x() const { return m_eplace_x; }
    float get_eplace_real_location_y() const { return m_eplace_y; }
    void set_eplace_location(int32_t gid, float x, float y)
    {
        m_eplace_location = gid;
        m_eplace_x = x;
        m_eplace_y = y;
        changed();
    }

    bool is_modifiable() const { return m_modifiable; }
    void set_modifiable(bool on) { m_modifiable = on; }
    // Stops with an internal error when the atom (or its netlist) may not be changed.
    void check_is_modifiable_or_die() const;

    // Numbered atom bits.
    bool bit_is_legal(int bit) const { return bit >= 0 && bit < CDB_ATOM_BIT_COUNT && ((m_legal_bits >> bit) & 1u); }
    bool test_bit(int bit) const { return bit_is_legal(bit) && ((m_bits >> bit) & 1u); }
    // Sets a bit; false (and no change) when the bit is not legal on this atom.
    bool set_bit(int bit, bool value = true);
    bool clear_bit(int bit) { return set_bit(bit, false); }
    void make_bit_legal(int bit) { if (bit >= 0 && bit < CDB_ATOM_BIT_COUNT) m_legal_bits |= uint64_t(1) << bit; }

    // LUT mask: 64 bits. A LUT cell reads it from the most significant bit: with inputs
    // a0..a5 on DATAA..DATAF the output for n = a0 + 2a1 + ... + 32a5 is bit (63 - n).
    uint64_t get_lut_mask() const { return m_lut_mask; }
    void set_lut_mask(uint64_t m)
    {
        m_lut_mask = m;
        changed();
    }

    // Power-up value of a register (CDB_POWER_UP_*).
    int get_power_up() const { return m_power_up; }
    void set_power_up(int v)
    {
        m_power_up = v;
        changed();
    }
    bool is_power_up_high() const { return m_power_up == CDB_POWER_UP_HIGH; }
    void set_power_up_high(bool high) { set_power_up(high ? CDB_POWER_UP_HIGH : CDB_POWER_UP_LOW); }
    bool is_power_up_dont_care() const { return m_power_up == CDB_POWER_UP_DONT_CARE; }

    // Register bypass: a disabled register passes D through (kept in the netlist).
    bool is_ff_enabled() const { return m_ff_enabled; }
    void set_ff_enabled(bool on)
    {
        m_ff_enabled = on;
        changed();
    }

    // RAM data (RAM and LUTRAM atoms); created on first use.
    CDB_RAM_INFO &ram_info();
    const CDB_RAM_INFO *get_ram_info() const { return m_ram.get(); }

    // Free-form parameters of an atom (BLIF .param lines), in order of first setting.
    const std::vector<std::pair<std::string, std::string>> &params() const { return ext().params; }
    void set_param(const std::string &key, const std::string &value);
    const std::string *get_param(const std::string &key) const;
    // Free-form attributes the design's source gave the atom (BLIF .attr lines: source location,
    // keep marks, ...), in order of first setting.
    const std::vector<std::pair<std::string, std::string>> &source_attributes() const { return ext().source_attributes; }
    void set_source_attribute(const std::string &key, const std::string &value);

    // Metadata of the atom-to-source interface (key -> value symbols).
    ZSYM get_metadata(ZSYM key) const;
    void set_metadata(ZSYM key, ZSYM value);
    void delete_metadata(ZSYM key);
    // Numbered attributes of the compile interface (CGA_INTERFACE).
    bool has_attribute(int attr) const;
    int64_t get_attribute(int attr) const; // 0 when unset
    void set_attribute(int attr, int64_t value);
    // Set once a design trait has a value on the atom.
    bool is_trait_enabled() const { return m_trait_enabled; }
    void set_trait_enabled(bool on) { m_trait_enabled = on; }

protected:
    friend class CDB_ATOM_NETLIST;
    CDB_ATOM_NODE(CDB_ATOM_NETLIST *netlist, unsigned id, uint16_t atom_type, HDB_INSTANCE_NAME *name);
    // Tells the netlist's observers that this atom changed.
    void changed();

    CDB_ATOM_NETLIST *m_netlist;
    unsigned m_id;
    uint16_t m_atom_type;
    uint32_t m_prim_kind = CDB_PRIM_KIND_NONE;
    HDB_INSTANCE_NAME *m_name;
    ZSYM m_model; // interned
    std::vector<CDB_ATOM_ITERM *> m_iterms; // owned, sorted
    std::vector<CDB_ATOM_OTERM *> m_oterms; // owned, sorted
    int32_t m_location = CDB_NO_LOCATION;
    int m_element_kind = 0;
    int m_x = -1, m_y = -1, m_z = -1;
    int32_t m_eplace_location = CDB_NO_LOCATION;
    float m_eplace_x = -1.0f, m_eplace_y = -1.0f;
    bool m_modifiable = true;
    bool m_pass_through = false;
    bool m_port_is_input = false; // hierarchy port nodes
    bool m_ff_enabled = true;
    int m_power_up = CDB_POWER_UP_DONT_CARE;
    uint64_t m_legal_bits = 0;
    uint64_t m_bits = 0;
    uint64_t m_lut_mask = 0;
    std::unique_ptr<CDB_RAM_INFO> m_ram;
    // What few atoms have: parameters, source attributes, metadata, numbered attributes.
    struct EXTRA
    {
        std::vector<std::pair<std::string, std::string>> params;
        std::vector<std::pair<std::string, std::string>> source_attributes;
        std::vector<std::pair<ZSYM, ZSYM>> metadata;
        std::vector<std::pair<int, int64_t>> attributes;
    };
    const EXTRA &ext() const;
    EXTRA &extra()
    {
        if (!m_extra)
            m_extra = std::make_unique<EXTRA>();
        return *m_extra;
    }
    std::unique_ptr<EXTRA> m_extra; // made on first use
    bool m_trait_enabled = false;
};

// A black box: an atom that may own a child netlist. Its input and output terms use the ports
// DB_IPORT_BLACKBOX_IN / DB_OPORT_BLACKBOX_OUT with the literal index of the child's port.
class CDB_ATOM_BLACKBOX : public CDB_ATOM_NODE
{
public:
    ~CDB_ATOM_BLACKBOX() override;
    uint16_t get_kind() const override { return ATOM_KIND_BLACKBOX; }
    bool is_box() const override { return true; }
    CDB_ATOM_BLACKBOX *as_blackbox() override { return this; }
    const CDB_ATOM_BLACKBOX *as_blackbox() const override { return this; }
    // The child netlist, or null.
    CDB_ATOM_NETLIST *get_child_netlist() const { return m_child.get(); }
    // Makes the (empty) child netlist when there is none.
    CDB_ATOM_NETLIST *create_child_netlist();

private:
    friend class CDB_ATOM_NETLIST;
    CDB_ATOM_BLACKBOX(CDB_ATOM_NETLIST *netlist, unsigned id, HDB_INSTANCE_NAME *name);
    std::unique_ptr<CDB_ATOM_NETLIST> m_child;
};

// Told of every change of a netlist or its children (registered on the top netlist).
class CDB_ATOM_NETLIST_OBSERVER
{
public:
    virtual ~CDB_ATOM_NETLIST_OBSERVER() = default;
    virtual void atom_created(CDB_ATOM_NODE *) {}
    // Before the atom goes away (its terms are still connected).
    virtual void atom_deleting(CDB_ATOM_NODE *) {}
    // An input term's source changed (either may be null).
    virtual void iterm_source_changed(CDB_ATOM_ITERM *, CDB_ATOM_OTERM * /*old*/, CDB_ATOM_OTERM * /*now*/) {}
    // Anything else about the atom changed (settings, placement, terms added).
    virtual void atom_changed(CDB_ATOM_NODE *) {}
};

class RTM_HIER_ATOM_ITERATOR;

struct RTM_HIER_ATOM_RANGE;

class CDB_ATOM_NETLIST
{
public:
    using NODE_LIST = std::vector<CDB_ATOM_NODE *>;
    using NODE_LIST_ITERATOR = NODE_LIST::const_iterator;

    // A new, empty top netlist of a design; its atom names are made under a new name root.
    explicit CDB_ATOM_NETLIST(const std::string &design_name);
    ~CDB_ATOM_NETLIST();
    CDB_ATOM_NETLIST(const CDB_ATOM_NETLIST &) = delete;
    CDB_ATOM_NETLIST &operator=(const CDB_ATOM_NETLIST &) = delete;

    const std::string &get_design_name() const { return m_design_name; }
    // The name under which this netlist's atoms are named (the design root, or a black box's
    // instance name).
    HDB_INSTANCE_NAME *get_name_root() const { return m_name_root; }
    CDB_ATOM_BLACKBOX *get_parent_blackbox() const { return m_parent_box; }
    CDB_ATOM_NETLIST *get_top_netlist();
    bool is_top() const { return m_parent_box == nullptr; }

    // Atoms. create_atom names the atom by a unit name under this netlist's name root (or by
    // the name given) and gives it the next id of the design.
    CDB_ATOM_NODE *create_atom(uint16_t atom_type, HDB_INSTANCE_NAME *name);
    CDB_ATOM_NODE *create_atom(uint16_t atom_type, const std::string &unit_name);
    CDB_ATOM_BLACKBOX *create_blackbox(HDB_INSTANCE_NAME *name, const std::string &model);
    // A port node of this (child) netlist: an input port (one output term DB_OPORT_HIER_IN) or
    // an output port (one input term DB_IPORT_HIER_OUT), for the parent's pin index.
    CDB_ATOM_NODE *create_port_node(bool is_input, int pin_index, const std::string &unit_name);
    // Disconnects every term of the atom and destroys it (children included). The id is not
    // used again.
    void delete_atom(CDB_ATOM_NODE *atom);

    // Lists used by the hierarchical walk: all atoms in creation order, the black boxes.
    NODE_LIST_ITERATOR begin_raw_node_list() const { return m_nodes.begin(); }
    NODE_LIST_ITERATOR end_raw_node_list() const { return m_nodes.end(); }
    NODE_LIST_ITERATOR begin_blackboxes() const { return m_blackboxes.begin(); }
    NODE_LIST_ITERATOR end_blackboxes() const { return m_blackboxes.end(); }
    const NODE_LIST &raw_nodes() const { return m_nodes; }
    // Room for n more atoms (their records, names and look-ups), for a reader that knows its count.
    void reserve_atoms(size_t n);
    size_t size() const { return m_nodes.size(); }
    bool empty() const { return m_nodes.empty(); }
    bool is_modifiable() const { return m_modifiable; }
    void set_modifiable(bool on) { m_modifiable = on; }
    // Stops with an internal error when the atom (or its netlist) may not be changed.
    void check_is_modifiable_or_die() const;
    // Whether the walks this netlist hands out use the black-box list of netlists that are not
    // modifiable.
    bool uses_blackbox_list() const { return m_use_blackbox_list; }
    void set_use_blackbox_list(bool on) { m_use_blackbox_list = on; }

    // Hierarchical walks (modes 0, 1, 2).
    RTM_HIER_ATOM_RANGE nodes(CDB_TRAVERSE mode) const;
    RTM_HIER_ATOM_RANGE cnodes(CDB_TRAVERSE mode) const;
    RTM_HIER_ATOM_ITERATOR begin_node_list(CDB_TRAVERSE mode) const;
    RTM_HIER_ATOM_ITERATOR end_node_list() const;

    // Port nodes of a child netlist, by pin index (null when absent).
    CDB_ATOM_NODE *get_input_port_node(int pin) const;
    CDB_ATOM_NODE *get_output_port_node(int pin) const;
    // Primary I/O atoms of the top netlist, in creation order.
    std::vector<CDB_ATOM_NODE *> get_primary_inputs() const;
    std::vector<CDB_ATOM_NODE *> get_primary_outputs() const;

    // The design-wide id table (shared by all netlists of one design).
    CDB_ATOM_NODE *get_atom_by_id(unsigned id) const;
    unsigned get_id_bound() const;
    // An atom of this netlist by its instance name, or null.
    CDB_ATOM_NODE *find_atom(const HDB_INSTANCE_NAME *name) const;
    CDB_ATOM_NODE *find_atom(const std::string &unit_name) const;

    // Observers (kept by the top netlist).
    void add_observer(CDB_ATOM_NETLIST_OBSERVER *o);
    void remove_observer(CDB_ATOM_NETLIST_OBSERVER *o);
    void notify_iterm_source_changed(CDB_ATOM_ITERM *t, CDB_ATOM_OTERM *old_src, CDB_ATOM_OTERM *new_src);
    void notify_atom_changed(CDB_ATOM_NODE *a);

    // Checks the connection lists of this netlist and its children: every input term's source
    // lists it exactly once, every listed fanout names its source, terms belong to their atom,
    // connections stay inside one netlist. Empty when consistent, else the first problem.
    std::string check_consistency() const;

private:
    friend class CDB_ATOM_BLACKBOX;
    friend class CDB_ATOM_NODE;
    struct DESIGN;
    CDB_ATOM_NETLIST(CDB_ATOM_BLACKBOX *parent, std::shared_ptr<DESIGN> design);
    void register_atom(CDB_ATOM_NODE *a);
    DESIGN &design() const { return *m_design; }

    std::string m_design_name;
    std::shared_ptr<DESIGN> m_design;
    CDB_ATOM_BLACKBOX *m_parent_box = nullptr;
    HDB_INSTANCE_NAME *m_name_root = nullptr;
    NODE_LIST m_nodes;
    NODE_LIST m_blackboxes;
    std::unordered_map<const HDB_INSTANCE_NAME *, CDB_ATOM_NODE *> m_by_name;
    std::map<int, CDB_ATOM_NODE *> m_input_ports, m_output_ports;
    bool m_modifiable = true;
    bool m_use_blackbox_list = false;
};

// The hierarchical walk over the atoms of a netlist and its children (see the header comment).
class RTM_HIER_ATOM_ITERATOR
{
public:
    struct POSITION
    {
        CDB_ATOM_NETLIST::NODE_LIST_ITERATOR it;
        const CDB_ATOM_NETLIST *netlist = nullptr;
    };
    RTM_HIER_ATOM_ITERATOR() = default;
    // The begin iterator of a top netlist.
    RTM_HIER_ATOM_ITERATOR(const CDB_ATOM_NETLIST *top, CDB_TRAVERSE mode, bool use_blackbox_list);
    // The end iterator.
    static RTM_HIER_ATOM_ITERATOR make_end(const CDB_ATOM_NETLIST *top, CDB_TRAVERSE mode, bool use_blackbox_list);

    CDB_ATOM_NODE *operator*() const { return *m_current.it; }
    CDB_ATOM_NODE *operator->() const { return *m_current.it; }
    RTM_HIER_ATOM_ITERATOR &operator++();
    RTM_HIER_ATOM_ITERATOR operator++(int)
    {
        RTM_HIER_ATOM_ITERATOR c = *this;
        ++*this;
        return c;
    }
    friend bool operator==(const RTM_HIER_ATOM_ITERATOR &a, const RTM_HIER_ATOM_ITERATOR &b)
    {
        return a.m_current.it == b.m_current.it;
    }
    friend bool operator!=(const RTM_HIER_ATOM_ITERATOR &a, const RTM_HIER_ATOM_ITERATOR &b) { return !(a == b); }
    bool at_end() const;
    size_t depth() const { return m_stack.size(); }

private:
    CDB_ATOM_NETLIST::NODE_LIST_ITERATOR list_begin(const CDB_ATOM_NETLIST *n) const;
    CDB_ATOM_NETLIST::NODE_LIST_ITERATOR get_atom_iterator_end(const CDB_ATOM_NETLIST *n) const;
    bool enter_blackbox(const CDB_ATOM_NODE *atom);
    void leave_netlist();
    void skip_to_valid();
    bool is_visitable() const;

    POSITION m_current;
    std::vector<POSITION> m_stack;
    CDB_TRAVERSE m_traverse = 0;
    bool m_use_blackbox_list = false;
};

// A pair {begin, end} of walks over one top netlist.
struct RTM_HIER_ATOM_RANGE
{
    RTM_HIER_ATOM_ITERATOR b, e;
    RTM_HIER_ATOM_ITERATOR begin() const { return b; }
    RTM_HIER_ATOM_ITERATOR end() const { return e; }
};

// The same net seen across a black-box boundary: the output term that continues an input term
// (the child's input port node for a black box's input; the black box's output for an output
// port node's input), and the input term that continues an output term. Null when none.
CDB_ATOM_OTERM *cdb_hier_get_equivalent_oterm(const CDB_ATOM_ITERM *iterm);
CDB_ATOM_ITERM *cdb_hier_get_equivalent_iterm(const CDB_ATOM_OTERM *oterm);
// Whether the output drives anything (mode 1: any input term reached through the hierarchy).
bool cdb_is_connected(const CDB_ATOM_OTERM *oterm, CDB_TRAVERSE mode);

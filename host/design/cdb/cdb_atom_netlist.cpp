// The host's atom netlist: atoms, terms, connections, hierarchy and the hierarchical walks.
#include "host/design/cdb/cdb_atom_netlist.h"

#include <algorithm>
#include <cstdio>

#include "host/support/gen/gen_reserve.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_internal_error.h"

// Stores a design as nested netlists of atoms, joined by fanout lists threaded through their input
// terms, and walks it flat or across the hierarchy. A net stays inside one netlist; a box pin
// meets the port node inside the box by equal pin index, not by a link. Netlists of one design
// share an id table and an observer list, and edits of connections, terms and atoms are reported
// to those observers. Two stack-based iterators, one over fanouts and one over atoms, step into
// boxes and back out.
#define CDB_CHECK(cond)                                                                                  \
    do {                                                                                                 \
        if (!(cond))                                                                                     \
            MSG_INTERNAL_ERROR::report(#cond, "CDB", __FILE__, __LINE__);                                \
    } while (0)
// Like CDB_CHECK, but the caller supplies the text and the report goes under "RTM"; the two
// iterators use it.
#define CDB_CHECK_TEXT(cond, text)                                                                       \
    do {                                                                                                 \
        if (!(cond))                                                                                     \
            MSG_INTERNAL_ERROR::report(text, "RTM", __FILE__, __LINE__);                                 \
    } while (0)

// ---------------------------------------------------------------------------------------------
// Port names

const char *dsym_enum_to_string(DB_INPUT_PORT_TYPE t)
{
    // Port types without a name here come out as IPORT. Pin names and paths are built from these
    // texts, so two unlisted ports of one atom print alike.
    switch (static_cast<int>(t)) {
    case DB_IPORT_CARRY_IN: return "CIN";
    case DB_IPORT_SHARE_IN: return "SHAREIN";
    case DB_IPORT_CLR: return "CLR";
    case DB_IPORT_CLK: return "CLK";
    case DB_IPORT_ENA: return "ENA";
    case DB_IPORT_DATAA: return "DATAA";
    case DB_IPORT_DATAB: return "DATAB";
    case DB_IPORT_DATAC: return "DATAC";
    case DB_IPORT_DATAD: return "DATAD";
    case DB_IPORT_DATAE: return "DATAE";
    case DB_IPORT_DATAF: return "DATAF";
    case DB_IPORT_DATAG: return "DATAG";
    case DB_IPORT_DATAH: return "DATAH";
    case DB_IPORT_D: return "D";
    case DB_IPORT_SCLR: return "SCLR";
    case DB_IPORT_SLOAD: return "SLOAD";
    case DB_IPORT_ASDATA: return "ASDATA";
    case DB_IPORT_LOAD: return "LOAD";
    case DB_IPORT_CLK0: return "CLK0";
    case DB_IPORT_CLK1: return "CLK1";
    case DB_IPORT_APRE: return "APRE";
    case DB_IPORT_ACLR: return "ACLR";
    case DB_IPORT_LUTRAM_WE: return "LUTRAM_WE";
    case DB_IPORT_LUTRAM_DATAIN: return "LUTRAM_DATAIN";
    case DB_IPORT_LUTRAM_WADDR: return "LUTRAM_WADDR";
    case DB_IPORT_RAM_PORTA_WE: return "PORTAWE";
    case DB_IPORT_RAM_PORTB_WE: return "PORTBWE";
    case DB_IPORT_RAM_WRITE_SIDE: return "WRITE_SIDE";
    case DB_IPORT_RAM_READ_SIDE: return "READ_SIDE";
    case DB_IPORT_DSP_CASCADE_IN: return "CHAININ";
    case DB_IPORT_CARRY_IN_ALT: return "CIN_ALT";
    case DB_IPORT_IO_DATAIN: return "I";
    case DB_IPORT_BLACKBOX_IN: return "BBIN";
    case DB_IPORT_HIER_OUT: return "PORT_IN";
    case DB_IPORT_MAC_DATA: return "AX";
    case DB_IPORT_DSP_CASCADE_IN2: return "SCANIN";
    case DB_INPUT_PORT_TYPE_MAX: return "NONE";
    default: return "IPORT";
    }
}

const char *dsym_enum_to_string(DB_OUTPUT_PORT_TYPE t)
{
    switch (static_cast<int>(t)) {
    case DB_OPORT_CARRY_OUT: return "COUT";
    case DB_OPORT_SUM_OUT: return "SUMOUT";
    case DB_OPORT_COMB_OUT: return "COMBOUT";
    case DB_OPORT_REG_OUT: return "Q";
    case DB_OPORT_RAM_PORTA_OUT: return "PORTADATAOUT";
    case DB_OPORT_RAM_PORTB_OUT: return "PORTBDATAOUT";
    case DB_OPORT_DSP_CASCADE_OUT: return "CHAINOUT";
    case DB_OPORT_SHARE_OUT: return "SHAREOUT";
    case DB_OPORT_IO_DATAOUT: return "O";
    case DB_OPORT_BLACKBOX_OUT: return "BBOUT";
    case DB_OPORT_HIER_IN: return "PORT_OUT";
    case DB_OPORT_MAC_OUT: return "RESULTA";
    case DB_OPORT_DSP_CASCADE_OUT2: return "SCANOUT";
    case DB_OUTPUT_PORT_TYPE_MAX: return "NONE";
    case DB_OPORT_PSEUDO_CE_LOOP: return "CE_LOOP";
    case DB_OPORT_PSEUDO_QFBK: return "QFBK";
    default: return "OPORT";
    }
}

// ---------------------------------------------------------------------------------------------
// Terms

CDB_ATOM_RAW_ITERM_ITERATOR &CDB_ATOM_RAW_ITERM_ITERATOR::operator++()
{
    m_term = m_term ? m_term->get_next_fanout(CDB_TRAVERSE_FLAT) : nullptr;
    return *this;
}

CDB_ATOM_ITERM::CDB_ATOM_ITERM(CDB_ATOM_NODE *atom, int port_type, int literal_index)
    : m_atom(atom), m_port_type(port_type), m_literal_index(literal_index)
{
}

// Unlinks directly, so observers hear nothing from the destructor; delete_iterm and delete_atom
// disconnect through delete_fanout first, which does report the change.
CDB_ATOM_ITERM::~CDB_ATOM_ITERM()
{
    if (m_source)
        m_source->unlink(this);
}

// In hierarchical mode, a LUT input fed by port node P inside box B is traced from P's output to
// B's input pin and on to the term driving that pin outside. Null means the path ends at an
// unconnected pin. A box output with no equivalent inside is itself the answer.
CDB_ATOM_OTERM *CDB_ATOM_ITERM::get_source(CDB_TRAVERSE mode) const
{
    CDB_ATOM_OTERM *src = m_source;
    if (mode == CDB_TRAVERSE_FLAT)
        return src;
    // Follow the net back through port nodes and black boxes; a bounded walk guards against a
    // broken hierarchy looping forever.
    for (int guard = 0; src && guard < 4096; ++guard) {
        CDB_ATOM_ITERM *eq = cdb_hier_get_equivalent_iterm(src);
        if (!eq)
            return src;
        src = eq->m_source;
    }
    return src;
}

// The mode is ignored: the link threads one net's raw list. Hierarchical walks need
// CDB_ATOM_FANOUT_ITERATOR.
CDB_ATOM_ITERM *CDB_ATOM_ITERM::get_next_fanout(CDB_TRAVERSE) const { return m_next; }

void CDB_ATOM_ITERM::tie(int constant, ZSYM net_name)
{
    // A term has a source or a tie, not both, so the net is dropped before the constant is set;
    // insert_fanout clears the tie in the other direction. Observers of a driven term get the
    // source change first, then the atom change.
    if (m_source)
        m_source->delete_fanout(this);
    m_tie = constant;
    m_tie_net = net_name;
    if (m_atom && m_atom->get_parent_netlist())
        m_atom->get_parent_netlist()->notify_atom_changed(m_atom);
}

void CDB_ATOM_ITERM::disconnect_from_source(int)
{
    if (m_source)
        m_source->delete_fanout(this);
    m_tie = CDB_TIE_NONE;
}

std::string CDB_ATOM_ITERM::get_pin_name() const
{
    // An explicit pin name wins. Otherwise index 0 prints without a suffix: DATAA stays DATAA,
    // while a port node's input at index 3 gives PORT_IN[3].
    if (!m_pin_name.empty())
        return m_pin_name.str();
    std::string s = dsym_enum_to_string(get_port_type());
    if (m_literal_index != 0)
        s += "[" + std::to_string(m_literal_index) + "]";
    return s;
}

std::string CDB_ATOM_ITERM::get_wysiwyg_port_name() const { return dsym_enum_to_string(get_port_type()); }

std::string CDB_ATOM_ITERM::get_string_hpath() const
{
    return (m_atom ? m_atom->get_string_hpath() : std::string()) + "|" + get_pin_name();
}

CDB_ATOM_OTERM::CDB_ATOM_OTERM(CDB_ATOM_NODE *atom, int port_type, int literal_index)
    : m_atom(atom), m_port_type(port_type), m_literal_index(literal_index)
{
}

// Unlinking the head until the list is empty clears m_source in each load, so no input term keeps
// a pointer to a destroyed source. Observers are not told.
CDB_ATOM_OTERM::~CDB_ATOM_OTERM()
{
    while (m_first)
        unlink(m_first);
}

// Takes t out of the list without a search and without notifying. The term must be on this net: a
// foreign one would corrupt m_first, m_last and the count.
void CDB_ATOM_OTERM::unlink(CDB_ATOM_ITERM *t)
{
    if (t->m_prev)
        t->m_prev->m_next = t->m_next;
    else
        m_first = t->m_next;
    if (t->m_next)
        t->m_next->m_prev = t->m_prev;
    else
        m_last = t->m_prev;
    t->m_next = t->m_prev = nullptr;
    t->m_source = nullptr;
    --m_num_fanouts;
}

bool CDB_ATOM_OTERM::insert_fanout(CDB_ATOM_ITERM *iterm)
{
    // Connecting a term to its present source is refused, so no term is listed twice and observers
    // see no empty change.
    if (!iterm || iterm->m_source == this)
        return false;
    CDB_ATOM_OTERM *old = iterm->m_source;
    // Leaving the old net uses unlink, not delete_fanout, so that observers get one event with
    // both the old and the new source instead of a disconnect followed by a connect.
    if (old)
        old->unlink(iterm);
    iterm->m_tie = CDB_TIE_NONE;
    iterm->m_source = this;
    iterm->m_prev = m_last;
    iterm->m_next = nullptr;
    if (m_last)
        m_last->m_next = iterm;
    else
        m_first = iterm;
    m_last = iterm;
    ++m_num_fanouts;
    // Links and count are complete by now, so an observer can read the new net from its callback.
    if (m_atom && m_atom->get_parent_netlist())
        m_atom->get_parent_netlist()->notify_iterm_source_changed(iterm, old, this);
    return true;
}

bool CDB_ATOM_OTERM::delete_fanout(CDB_ATOM_ITERM *iterm)
{
    // The term must be on this very net; otherwise nothing changes and no event is sent. Null as
    // the new source tells observers of a disconnect.
    if (!iterm || iterm->m_source != this)
        return false;
    unlink(iterm);
    if (m_atom && m_atom->get_parent_netlist())
        m_atom->get_parent_netlist()->notify_iterm_source_changed(iterm, this, nullptr);
    return true;
}

std::string CDB_ATOM_OTERM::get_net_name() const
{
    if (m_name)
        return m_name->get_string_hpath();
    return get_string_hpath();
}

std::string CDB_ATOM_OTERM::get_string_hpath() const
{
    return (m_atom ? m_atom->get_string_hpath() : std::string()) + "|" + get_pin_name();
}

std::string CDB_ATOM_OTERM::get_pin_name() const
{
    if (!m_pin_name.empty())
        return m_pin_name.str();
    std::string s = dsym_enum_to_string(get_port_type());
    if (m_literal_index != 0)
        s += "[" + std::to_string(m_literal_index) + "]";
    return s;
}

std::string CDB_ATOM_OTERM::get_wysiwyg_port_name() const { return dsym_enum_to_string(get_port_type()); }

size_t CDB_ATOM_OTERM::get_num_fanouts(CDB_TRAVERSE mode) const
{
    if (mode == CDB_TRAVERSE_FLAT)
        return m_num_fanouts;
    // The stored count takes a box pin as one fanout, so the hierarchical count has to walk. With
    // two LUT loads and a box pin whose port drives three loads inside, flat gives 3 and
    // hierarchical 5.
    size_t n = 0;
    for (auto it = begin_iterm_fanout(CDB_TRAVERSE_HIER), e = end_iterm_fanout(CDB_TRAVERSE_HIER); it != e; ++it)
        ++n;
    return n;
}

bool CDB_ATOM_OTERM::has_fanout(CDB_TRAVERSE mode) const
{
    if (mode == CDB_TRAVERSE_FLAT)
        return m_num_fanouts != 0;
    // The iterator's constructor already moves to the first real load, so this stops there instead
    // of counting. A net ending in ports that drive nothing has flat fanout but no hierarchical
    // one.
    return begin_iterm_fanout(CDB_TRAVERSE_HIER) != end_iterm_fanout(CDB_TRAVERSE_HIER);
}

bool CDB_ATOM_OTERM::has_fanout_exactly(size_t n, CDB_TRAVERSE mode) const { return get_num_fanouts(mode) == n; }
bool CDB_ATOM_OTERM::has_fanout_greater_than(size_t n, CDB_TRAVERSE mode) const { return get_num_fanouts(mode) > n; }
bool CDB_ATOM_OTERM::has_fanout_less_than(size_t n, CDB_TRAVERSE mode) const { return get_num_fanouts(mode) < n; }

CDB_ATOM_ITERM *CDB_ATOM_OTERM::get_first_fanout(CDB_TRAVERSE mode) const
{
    if (mode == CDB_TRAVERSE_FLAT)
        return m_first;
    auto it = begin_iterm_fanout(mode);
    return it == end_iterm_fanout(mode) ? nullptr : *it;
}

CDB_ATOM_FANOUT_RANGE CDB_ATOM_OTERM::fanout(CDB_TRAVERSE mode) const
{
    return {begin_iterm_fanout(mode), end_iterm_fanout(mode)};
}

CDB_ATOM_FANOUT_ITERATOR CDB_ATOM_OTERM::begin_iterm_fanout(CDB_TRAVERSE mode) const
{
    return CDB_ATOM_FANOUT_ITERATOR(this, mode);
}

CDB_ATOM_FANOUT_ITERATOR CDB_ATOM_OTERM::end_iterm_fanout(CDB_TRAVERSE mode) const
{
    return CDB_ATOM_FANOUT_ITERATOR::make_end(this, mode);
}

// The copy lets a caller disconnect terms while going through them, as delete_atom does; on the
// live list, m_next is lost once a term is unlinked.
std::vector<CDB_ATOM_ITERM *> CDB_ATOM_OTERM::get_raw_fanouts() const
{
    std::vector<CDB_ATOM_ITERM *> out;
    out.reserve(m_num_fanouts);
    for (CDB_ATOM_ITERM *t = m_first; t; t = t->m_next)
        out.push_back(t);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Hierarchy equivalence

CDB_ATOM_OTERM *cdb_hier_get_equivalent_oterm(const CDB_ATOM_ITERM *iterm)
{
    // Maps a load at a hierarchy boundary to the output term that continues the net: a box input
    // goes to the port node inside, an output port node's input to the box output outside. Null
    // marks an ordinary load or a boundary without a partner.
    if (!iterm || !iterm->get_atom())
        return nullptr;
    const CDB_ATOM_NODE *a = iterm->get_atom();
    if (const CDB_ATOM_BLACKBOX *bb = a->as_blackbox()) {
        const CDB_ATOM_NETLIST *child = bb->get_child_netlist();
        // Other pins of a box, such as a clock term, have no port inside and count as plain loads;
        // so do the pins of a box without a child netlist.
        if (!child || !iterm->is_used_as(DB_IPORT_BLACKBOX_IN))
            return nullptr;
        // Pin indexes tie the two sides together: box input 3 pairs with the port node stored
        // under 3, whose output term also has index 3, as create_port_node makes it.
        const CDB_ATOM_NODE *port = child->get_input_port_node(iterm->get_literal_index());
        return port ? port->get_output_term_by_type(DB_OPORT_HIER_IN, iterm->get_literal_index()) : nullptr;
    }
    if (a->is_hier_port() && a->is_output()) {
        const CDB_ATOM_BLACKBOX *bb = a->get_parent_netlist()->get_parent_blackbox();
        // Ports of the top netlist have no box above them, so the net ends there.
        if (!bb)
            return nullptr;
        const CDB_ATOM_ITERM *in = a->iterms().empty() ? nullptr : a->iterms().front();
        if (!in)
            return nullptr;
        return bb->get_output_term_by_type(DB_OPORT_BLACKBOX_OUT, in->get_literal_index());
    }
    return nullptr;
}

CDB_ATOM_ITERM *cdb_hier_get_equivalent_iterm(const CDB_ATOM_OTERM *oterm)
{
    // The reverse mapping, by which get_source moves towards the driver: a box output goes to the
    // output port node inside, an input port node's output to the box input outside.
    if (!oterm || !oterm->get_atom())
        return nullptr;
    const CDB_ATOM_NODE *a = oterm->get_atom();
    if (const CDB_ATOM_BLACKBOX *bb = a->as_blackbox()) {
        const CDB_ATOM_NETLIST *child = bb->get_child_netlist();
        if (!child || !oterm->is_used_as(DB_OPORT_BLACKBOX_OUT))
            return nullptr;
        const CDB_ATOM_NODE *port = child->get_output_port_node(oterm->get_literal_index());
        return port ? port->get_input_term_by_type(DB_IPORT_HIER_OUT, oterm->get_literal_index()) : nullptr;
    }
    if (a->is_hier_port() && a->is_input()) {
        const CDB_ATOM_BLACKBOX *bb = a->get_parent_netlist()->get_parent_blackbox();
        if (!bb)
            return nullptr;
        return bb->get_input_term_by_type(DB_IPORT_BLACKBOX_IN, oterm->get_literal_index());
    }
    return nullptr;
}

bool cdb_is_connected(const CDB_ATOM_OTERM *oterm, CDB_TRAVERSE mode)
{
    return oterm && oterm->has_fanout(mode);
}

// ---------------------------------------------------------------------------------------------
// Fanout iterator

CDB_ATOM_FANOUT_ITERATOR::CDB_ATOM_FANOUT_ITERATOR(const CDB_ATOM_OTERM *oterm, CDB_TRAVERSE mode)
    : m_traverse(mode)
{
    // The first raw fanout may be a box pin, so the start is adjusted by the same loop as in
    // operator++. The term must not be null.
    m_current.oterm = oterm;
    m_current.it = oterm->begin_raw_iterm_fanout();
    skip_to_valid();
    while (!is_visitable()) {
        ++m_current.it;
        skip_to_valid();
    }
}

CDB_ATOM_FANOUT_ITERATOR CDB_ATOM_FANOUT_ITERATOR::make_end(const CDB_ATOM_OTERM *oterm, CDB_TRAVERSE mode)
{
    CDB_ATOM_FANOUT_ITERATOR e;
    e.m_traverse = mode;
    e.m_current.oterm = oterm;
    e.m_current.it = oterm->end_raw_iterm_fanout();
    return e;
}

// Saves the position on the boundary term itself, not the one after it, so that leave can return
// to it. An equivalent term without fanout is not entered, since the new position would be an end
// that cannot be dereferenced.
bool CDB_ATOM_FANOUT_ITERATOR::enter(CDB_ATOM_ITERM *t)
{
    CDB_ATOM_OTERM *eq = cdb_hier_get_equivalent_oterm(t);
    if (!eq || eq->begin_raw_iterm_fanout() == eq->end_raw_iterm_fanout())
        return false;
    m_stack.push_back(m_current);
    m_current.oterm = eq;
    m_current.it = eq->begin_raw_iterm_fanout();
    return true;
}

void CDB_ATOM_FANOUT_ITERATOR::leave()
{
    // A level is left at its end. The restored position is the boundary term that was entered, a
    // real element, so it cannot be the end of its own list.
    CDB_CHECK_TEXT(m_current.it == m_current.oterm->end_raw_iterm_fanout(),
                   "m_current.it == m_current.oterm->end_raw_iterm_fanout()");
    CDB_CHECK_TEXT(!m_stack.empty(), "!m_stack.empty()");
    m_current = m_stack.back();
    m_stack.pop_back();
    CDB_CHECK_TEXT(m_current.it != m_current.oterm->end_raw_iterm_fanout(),
                   "m_current.it != m_current.oterm->end_raw_iterm_fanout()");
}

// At an element, descends as deep as nested boxes allow; at the end of an inner level, climbs one
// level. That puts the position back on the boundary term, which is_visitable rejects in
// hierarchical mode, so the caller's loop steps past it.
void CDB_ATOM_FANOUT_ITERATOR::skip_to_valid()
{
    if (m_traverse == CDB_TRAVERSE_FLAT)
        return;
    if (m_current.it != m_current.oterm->end_raw_iterm_fanout()) {
        while (enter(*m_current.it)) {
        }
    } else if (!m_stack.empty()) {
        leave();
    }
}

// The end of an inner level is not the end of the walk; the stack must be empty as well.
bool CDB_ATOM_FANOUT_ITERATOR::at_end() const
{
    return m_current.it == m_current.oterm->end_raw_iterm_fanout() && m_stack.empty();
}

bool CDB_ATOM_FANOUT_ITERATOR::is_visitable() const
{
    // Calling the end visitable stops the callers' loops and keeps the end from being dereferenced
    // below. A boundary term that could not be entered, such as a box input whose port drives
    // nothing, is passed over.
    if (at_end() || m_traverse != CDB_TRAVERSE_HIER)
        return true;
    return cdb_hier_get_equivalent_oterm(*m_current.it) == nullptr;
}

CDB_ATOM_FANOUT_ITERATOR &CDB_ATOM_FANOUT_ITERATOR::operator++()
{
    // For loads L1, box pin P (inside: L2) and L3: from L1 the step lands on P and enters to L2;
    // the next step hits the inner end, climbs back to P, finds P not visitable and goes on to L3.
    ++m_current.it;
    skip_to_valid();
    while (!is_visitable()) {
        ++m_current.it;
        skip_to_valid();
    }
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Atoms

namespace {

// Ports each atom type has (beyond the terms an atom happens to carry).
bool atom_type_has_input(uint16_t type, int port)
{
    // The data inputs are tested as a range, so a port value placed between DATAA and DATAH counts
    // as a LUT data input. Types not listed take the default.
    switch (type) {
    case CDB_ATOM_TYPE::LCELL_COMB:
        return (port >= DB_IPORT_DATAA && port <= DB_IPORT_DATAH) || port == DB_IPORT_CARRY_IN ||
               port == DB_IPORT_SHARE_IN || port == DB_IPORT_CARRY_IN_ALT;
    case CDB_ATOM_TYPE::FF:
        return port == DB_IPORT_CLK || port == DB_IPORT_D || port == DB_IPORT_ENA || port == DB_IPORT_CLR ||
               port == DB_IPORT_SCLR || port == DB_IPORT_SLOAD || port == DB_IPORT_ASDATA || port == DB_IPORT_LOAD ||
               port == DB_IPORT_APRE || port == DB_IPORT_ACLR;
    case CDB_ATOM_TYPE::RAM:
        return port == DB_IPORT_CLK0 || port == DB_IPORT_CLK1 || port == DB_IPORT_RAM_PORTA_WE ||
               port == DB_IPORT_RAM_PORTB_WE || port == DB_IPORT_RAM_WRITE_SIDE || port == DB_IPORT_RAM_READ_SIDE ||
               port == DB_IPORT_ENA || port == DB_IPORT_ACLR || port == DB_IPORT_BLACKBOX_IN;
    case CDB_ATOM_TYPE::LUTRAM:
        return port == DB_IPORT_CLK0 || port == DB_IPORT_CLK1 || port == DB_IPORT_LUTRAM_WE ||
               port == DB_IPORT_LUTRAM_DATAIN || port == DB_IPORT_LUTRAM_WADDR || port == DB_IPORT_RAM_WRITE_SIDE ||
               port == DB_IPORT_RAM_READ_SIDE || port == DB_IPORT_BLACKBOX_IN;
    case CDB_ATOM_TYPE::MAC:
    case CDB_ATOM_TYPE::FP_MAC:
        return port == DB_IPORT_MAC_DATA || port == DB_IPORT_CLK || port == DB_IPORT_ENA || port == DB_IPORT_CLR ||
               port == DB_IPORT_DSP_CASCADE_IN || port == DB_IPORT_DSP_CASCADE_IN2 || port == DB_IPORT_BLACKBOX_IN;
    case CDB_ATOM_TYPE::IO_OUT:
        return port == DB_IPORT_IO_DATAIN;
    case CDB_ATOM_TYPE::HIER_PORT:
        return port == DB_IPORT_HIER_OUT;
    case CDB_ATOM_TYPE::IO_IN:
        return false;
    default:
        return port == DB_IPORT_BLACKBOX_IN || port == DB_IPORT_CLK;
    }
}

bool atom_type_has_output(uint16_t type, int port)
{
    switch (type) {
    case CDB_ATOM_TYPE::LCELL_COMB:
        return port == DB_OPORT_COMB_OUT || port == DB_OPORT_SUM_OUT || port == DB_OPORT_CARRY_OUT ||
               port == DB_OPORT_SHARE_OUT;
    case CDB_ATOM_TYPE::FF:
        return port == DB_OPORT_REG_OUT;
    case CDB_ATOM_TYPE::RAM:
    case CDB_ATOM_TYPE::LUTRAM:
        return port == DB_OPORT_RAM_PORTA_OUT || port == DB_OPORT_RAM_PORTB_OUT || port == DB_OPORT_BLACKBOX_OUT;
    case CDB_ATOM_TYPE::MAC:
    case CDB_ATOM_TYPE::FP_MAC:
        return port == DB_OPORT_MAC_OUT || port == DB_OPORT_DSP_CASCADE_OUT || port == DB_OPORT_DSP_CASCADE_OUT2 ||
               port == DB_OPORT_BLACKBOX_OUT;
    case CDB_ATOM_TYPE::IO_IN:
        return port == DB_OPORT_IO_DATAOUT;
    case CDB_ATOM_TYPE::HIER_PORT:
        return port == DB_OPORT_HIER_IN;
    case CDB_ATOM_TYPE::IO_OUT:
        return false;
    default:
        return port == DB_OPORT_BLACKBOX_OUT;
    }
}

// Orders terms by port type, then by literal index. find_term searches with the same order, so the
// two must change together.
template <typename T> bool term_less(const T *a, const T *b)
{
    int pa = static_cast<int>(a->get_port_type()), pb = static_cast<int>(b->get_port_type());
    return pa != pb ? pa < pb : a->get_literal_index() < b->get_literal_index();
}

template <typename T> T *find_term(const std::vector<T *> &v, int port, int index)
{
    // lower_bound gives the first term not below the key, which may be another one: looking for
    // port 5 index 1 among (5,0) and (5,2) lands on (5,2), hence the equality test that follows.
    auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(port, index), [](const T *t, std::pair<int, int> k) {
        int p = static_cast<int>(t->get_port_type());
        return p != k.first ? p < k.first : t->get_literal_index() < k.second;
    });
    if (it != v.end() && static_cast<int>((*it)->get_port_type()) == port && (*it)->get_literal_index() == index)
        return *it;
    return nullptr;
}

} // namespace

CDB_ATOM_NODE::CDB_ATOM_NODE(CDB_ATOM_NETLIST *netlist, unsigned id, uint16_t atom_type, HDB_INSTANCE_NAME *name)
    : m_netlist(netlist), m_id(id), m_atom_type(atom_type), m_name(name)
{
    // set_bit refuses bits that were not made legal, so this is where a type gets the bits it may
    // carry. A register gets CDB_ATOM_BIT_CLEAR_IS_SYNC here, a LUT cell does not.
    if (atom_type == CDB_ATOM_TYPE::LCELL_COMB) {
        make_bit_legal(CDB_ATOM_BIT_EXTENDED_MODE);
        make_bit_legal(CDB_ATOM_BIT_55);
    }
    if (atom_type == CDB_ATOM_TYPE::FF) {
        m_prim_kind = CDB_PRIM_KIND_LAB_REG;
        make_bit_legal(CDB_ATOM_BIT_CLEAR_IS_SYNC);
        make_bit_legal(CDB_ATOM_BIT_PERIPHERY_FF);
        make_bit_legal(CDB_ATOM_BIT_42);
    }
    make_bit_legal(CDB_ATOM_BIT_CMP_GENERATED);
}

CDB_ATOM_NODE::~CDB_ATOM_NODE()
{
    for (auto *t : m_iterms)
        delete t;
    for (auto *t : m_oterms)
        delete t;
}

uint16_t CDB_ATOM_NODE::get_kind() const
{
    if (m_atom_type == CDB_ATOM_TYPE::HIER_PORT)
        return ATOM_KIND_HIER_PORT;
    if (m_atom_type == CDB_ATOM_TYPE::PARTITION_STUB)
        return ATOM_KIND_PARTITION_STUB;
    return ATOM_KIND_ATOM;
}

uint16_t CDB_ATOM_NODE::get_primitive_type() const
{
    switch (m_atom_type) {
    case CDB_ATOM_TYPE::LCELL_COMB: return CDB_PRIMITIVE::LCELL;
    case CDB_ATOM_TYPE::FF: return CDB_PRIMITIVE::FF;
    case CDB_ATOM_TYPE::KELMAR_LOGIC_MODULE: return CDB_PRIMITIVE::LOGIC_MODULE;
    case CDB_ATOM_TYPE::PLL:
    case CDB_ATOM_TYPE::PLL_ALT: return CDB_PRIMITIVE::PLL;
    case CDB_ATOM_TYPE::RAM: return CDB_PRIMITIVE::RAM;
    case CDB_ATOM_TYPE::LUTRAM: return CDB_PRIMITIVE::LUTRAM;
    case CDB_ATOM_TYPE::MAC:
    case CDB_ATOM_TYPE::FP_MAC: return CDB_PRIMITIVE::MAC;
    case CDB_ATOM_TYPE::IO_IN:
    case CDB_ATOM_TYPE::IO_OUT:
    case CDB_ATOM_TYPE::DDIO_IN:
    case CDB_ATOM_TYPE::DDIO_OUT: return CDB_PRIMITIVE::IO;
    case CDB_ATOM_TYPE::GENERIC:
    case CDB_ATOM_TYPE::BLACKBOX:
    case CDB_ATOM_TYPE::HIER_PORT: return CDB_PRIMITIVE::UNKNOWN;
    default: return CDB_PRIMITIVE::OTHER;
    }
}

std::string CDB_ATOM_NODE::get_string_hpath() const { return m_name ? m_name->get_string_hpath() : std::string(); }

CDB_ATOM_ITERM *CDB_ATOM_NODE::get_input_term_by_type(int port_type, int literal_index) const
{
    return find_term(m_iterms, port_type, literal_index);
}

CDB_ATOM_OTERM *CDB_ATOM_NODE::get_output_term_by_type(int port_type, int literal_index) const
{
    return find_term(m_oterms, port_type, literal_index);
}

std::vector<CDB_ATOM_ITERM *> CDB_ATOM_NODE::get_input_terms_of_type(int port_type) const
{
    std::vector<CDB_ATOM_ITERM *> out;
    for (auto *t : m_iterms)
        if (t->get_port_type() == port_type)
            out.push_back(t);
    return out;
}

CDB_ATOM_ITERM *CDB_ATOM_NODE::create_iterm(int port_type, int literal_index)
{
    // Asking for a term that exists returns it unchanged and tells no observer, so this works as
    // get-or-create.
    if (auto *t = get_input_term_by_type(port_type, literal_index))
        return t;
    auto *t = new CDB_ATOM_ITERM(this, port_type, literal_index);
    // upper_bound keeps the list in term_less order, which the binary search in find_term depends
    // on.
    m_iterms.insert(std::upper_bound(m_iterms.begin(), m_iterms.end(), t, term_less<CDB_ATOM_ITERM>), t);
    if (m_netlist)
        m_netlist->notify_atom_changed(this);
    return t;
}

CDB_ATOM_OTERM *CDB_ATOM_NODE::create_oterm(int port_type, int literal_index)
{
    if (auto *t = get_output_term_by_type(port_type, literal_index))
        return t;
    auto *t = new CDB_ATOM_OTERM(this, port_type, literal_index);
    m_oterms.insert(std::upper_bound(m_oterms.begin(), m_oterms.end(), t, term_less<CDB_ATOM_OTERM>), t);
    if (m_netlist)
        m_netlist->notify_atom_changed(this);
    return t;
}

bool CDB_ATOM_NODE::set_input_term_by_type(int port_type, CDB_ATOM_ITERM *iterm)
{
    if (!iterm || iterm->m_atom != this)
        return false;
    iterm->m_port_type = port_type;
    if (std::find(m_iterms.begin(), m_iterms.end(), iterm) != m_iterms.end())
        return true;
    if (auto *old = get_input_term_by_type(port_type, iterm->get_literal_index()))
        delete_iterm(old);
    m_iterms.insert(std::upper_bound(m_iterms.begin(), m_iterms.end(), iterm, term_less<CDB_ATOM_ITERM>), iterm);
    if (m_netlist)
        m_netlist->notify_atom_changed(this);
    return true;
}

void CDB_ATOM_NODE::delete_iterm(CDB_ATOM_ITERM *iterm)
{
    // A term of another atom is ignored. The disconnect is reported while the term is still alive;
    // the atom change follows once it is freed, so observers must not keep the pointer.
    auto it = std::find(m_iterms.begin(), m_iterms.end(), iterm);
    if (it == m_iterms.end())
        return;
    if (iterm->m_source)
        iterm->m_source->delete_fanout(iterm);
    m_iterms.erase(it);
    delete iterm;
    if (m_netlist)
        m_netlist->notify_atom_changed(this);
}

bool CDB_ATOM_NODE::type_has_input_port(int port_type) const
{
    // The table answers for the atom type; a term the atom really carries counts too, even when
    // the table does not name its port.
    return atom_type_has_input(m_atom_type, port_type) || get_input_term_by_type(port_type) != nullptr;
}

bool CDB_ATOM_NODE::type_has_output_port(int port_type) const
{
    return atom_type_has_output(m_atom_type, port_type) || get_output_term_by_type(port_type) != nullptr;
}

CDB_ATOM_OTERM *CDB_ATOM_NODE::get_preferred_oterm() const
{
    // Q for a register, the combinational output before the sum for a LUT cell. Other atoms, and
    // cells lacking those, give the first output in the list, or null without outputs.
    if (is_ff())
        if (auto *q = get_output_term_by_type(DB_OPORT_REG_OUT))
            return q;
    if (is_lcell_comb()) {
        if (auto *o = get_output_term_by_type(DB_OPORT_COMB_OUT))
            return o;
        if (auto *o = get_output_term_by_type(DB_OPORT_SUM_OUT)) // a carry cell: its sum
            return o;
    }
    return m_oterms.empty() ? nullptr : m_oterms.front();
}

bool CDB_ATOM_NODE::has_fanin() const
{
    // A flat source is enough: a port node or box output counts, even if nothing drives it further
    // back. A tied input has no source and does not count.
    for (auto *t : m_iterms)
        if (t->get_source(CDB_TRAVERSE_FLAT))
            return true;
    return false;
}

bool CDB_ATOM_NODE::has_non_constant_fanin() const
{
    for (auto *t : m_iterms)
        if (t->get_source(CDB_TRAVERSE_FLAT) && !t->is_vcc_or_gnd())
            return true;
    return false;
}

bool CDB_ATOM_NODE::set_bit(int bit, bool value)
{
    // An illegal bit changes nothing and returns false. The shift below is done on a 64-bit one,
    // since shifting a 32-bit int by 32 or more is undefined. Setting bit 3 in an empty mask gives
    // 8.
    if (!bit_is_legal(bit))
        return false;
    if (value)
        m_bits |= uint64_t(1) << bit;
    else
        m_bits &= ~(uint64_t(1) << bit);
    return true;
}

CDB_RAM_INFO &CDB_ATOM_NODE::ram_info()
{
    if (!m_ram)
        m_ram = std::make_unique<CDB_RAM_INFO>();
    return *m_ram;
}

namespace {

// Sets key to value in a list kept in the order keys are first set.
void set_keyed(std::vector<std::pair<std::string, std::string>> &list, const std::string &key, const std::string &value)
{
    // An existing key keeps its place and takes the new value: A=1, B=2, A=3 leaves A=3, B=2.
    for (auto &kv : list)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    list.emplace_back(key, value);
}

} // namespace

const CDB_ATOM_NODE::EXTRA &CDB_ATOM_NODE::ext() const
{
    // A lookup on an atom without extra data reads this shared empty record, so it allocates
    // nothing and the search loops find no key.
    static const EXTRA none;
    return m_extra ? *m_extra : none;
}

void CDB_ATOM_NODE::set_param(const std::string &key, const std::string &value) { set_keyed(extra().params, key, value); }

const std::string *CDB_ATOM_NODE::get_param(const std::string &key) const
{
    // The pointer leads into the list: adding another key later may move the entries and leave it
    // dangling, so copy the string if it has to last.
    for (auto &kv : ext().params)
        if (kv.first == key)
            return &kv.second;
    return nullptr;
}

void CDB_ATOM_NODE::set_source_attribute(const std::string &key, const std::string &value)
{
    set_keyed(extra().source_attributes, key, value);
}

ZSYM CDB_ATOM_NODE::get_metadata(ZSYM key) const
{
    for (const auto &kv : ext().metadata)
        if (kv.first == key)
            return kv.second;
    return ZSYM();
}

void CDB_ATOM_NODE::set_metadata(ZSYM key, ZSYM value)
{
    for (auto &kv : extra().metadata)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    extra().metadata.emplace_back(key, value);
}

void CDB_ATOM_NODE::delete_metadata(ZSYM key)
{
    // Testing m_extra directly avoids making a record just to delete from it. set_metadata
    // overwrites an existing key, so one erase is enough.
    if (!m_extra)
        return;
    for (auto it = m_extra->metadata.begin(); it != m_extra->metadata.end(); ++it)
        if (it->first == key) {
            m_extra->metadata.erase(it);
            return;
        }
}

bool CDB_ATOM_NODE::has_attribute(int attr) const
{
    for (const auto &kv : ext().attributes)
        if (kv.first == attr)
            return true;
    return false;
}

int64_t CDB_ATOM_NODE::get_attribute(int attr) const
{
    // 0 is also the answer for a missing attribute; has_attribute tells the two apart.
    for (const auto &kv : ext().attributes)
        if (kv.first == attr)
            return kv.second;
    return 0;
}

void CDB_ATOM_NODE::set_attribute(int attr, int64_t value)
{
    for (auto &kv : extra().attributes)
        if (kv.first == attr) {
            kv.second = value;
            return;
        }
    extra().attributes.emplace_back(attr, value);
}

void CDB_ATOM_NODE::changed()
{
    if (m_netlist)
        m_netlist->notify_atom_changed(this);
}

void CDB_ATOM_NODE::check_is_modifiable_or_die() const
{
    // Either side can forbid the change: the atom's own flag or that of its netlist. An atom
    // outside a netlist is judged by its own flag alone.
    if (!m_modifiable || (m_netlist && !m_netlist->is_modifiable()))
        MSG_INTERNAL_ERROR::report_varg("CDB", __FILE__, __LINE__, "atom %s is not modifiable", get_string_hpath().c_str());
}

CDB_ATOM_BLACKBOX::CDB_ATOM_BLACKBOX(CDB_ATOM_NETLIST *netlist, unsigned id, HDB_INSTANCE_NAME *name)
    : CDB_ATOM_NODE(netlist, id, CDB_ATOM_TYPE::BLACKBOX, name)
{
}

CDB_ATOM_BLACKBOX::~CDB_ATOM_BLACKBOX()
{
    // Terms of the child point at this box through the equivalence queries only; the child
    // goes first so that no child term outlives the box.
    m_child.reset();
}

CDB_ATOM_NETLIST *CDB_ATOM_BLACKBOX::create_child_netlist()
{
    // One child per box, owned by the box; a second call returns the first child. The child gets
    // the parent's DESIGN, so its atoms draw ids from the same table.
    if (!m_child)
        m_child.reset(new CDB_ATOM_NETLIST(this, m_netlist->m_design));
    return m_child.get();
}

// ---------------------------------------------------------------------------------------------
// Netlist

struct CDB_ATOM_NETLIST::DESIGN
{
    // Shared by the top netlist and its children. An atom's id is its index here, and a deleted
    // atom leaves a null slot that is not given out again: after atoms 0, 1, 2 and a delete of 1,
    // the next id is 3.
    std::vector<CDB_ATOM_NODE *> by_id;
    std::vector<CDB_ATOM_NETLIST_OBSERVER *> observers;
};

CDB_ATOM_NETLIST::CDB_ATOM_NETLIST(const std::string &design_name)
    : m_design_name(design_name), m_design(std::make_shared<DESIGN>())
{
    m_name_root = HDB_INSTANCE_NAME::create_root(design_name);
}

CDB_ATOM_NETLIST::CDB_ATOM_NETLIST(CDB_ATOM_BLACKBOX *parent, std::shared_ptr<DESIGN> design)
    : m_design(std::move(design)), m_parent_box(parent)
{
    m_design_name = parent->get_parent_netlist()->get_design_name();
    m_name_root = parent->get_instance_name();
    // Names in the child hang below the box's own name. A box without one gets a child of the
    // parent's root instead, such as box17 for id 17.
    if (!m_name_root)
        m_name_root = parent->get_parent_netlist()->get_name_root()->get_or_create_child("box" +
                                                                                        std::to_string(parent->get_id()));
}

CDB_ATOM_NETLIST::~CDB_ATOM_NETLIST()
{
    // Connections first (terms unlink from their sources), then the atoms.
    for (auto *a : m_nodes)
        for (auto *t : a->m_iterms)
            if (t->m_source)
                t->m_source->unlink(t);
    for (auto *a : m_nodes) {
        // The cleared slot makes get_atom_by_id answer null for atoms of a destroyed child while
        // the rest of the design lives on. Observers are not told of this teardown.
        if (a->m_id < m_design->by_id.size())
            m_design->by_id[a->m_id] = nullptr;
        delete a;
    }
}

CDB_ATOM_NETLIST *CDB_ATOM_NETLIST::get_top_netlist()
{
    CDB_ATOM_NETLIST *n = this;
    while (n->m_parent_box)
        n = n->m_parent_box->get_parent_netlist();
    return n;
}

void CDB_ATOM_NODE::set_instance_name(HDB_INSTANCE_NAME *name)
{
    if (m_netlist) {
        // Another atom may have taken over the entry for the old name, so it is erased only if it
        // still points here. This must precede the change of m_name, the lookup key.
        auto it = m_netlist->m_by_name.find(m_name);
        if (it != m_netlist->m_by_name.end() && it->second == this)
            m_netlist->m_by_name.erase(it);
        // A later holder of a name replaces the earlier one in the lookup. A null name leaves the
        // atom out of it.
        if (name)
            m_netlist->m_by_name[name] = this;
    }
    m_name = name;
    changed();
}

void CDB_ATOM_NETLIST::reserve_atoms(size_t n)
{
    gen_reserve_more(m_nodes, n);
    gen_reserve_more(m_by_name, n);
    gen_reserve_more(m_design->by_id, n);
    if (m_name_root)
        m_name_root->reserve_children(n);
}

// Shared last step of the create methods. The push to by_id must land on the index that the caller
// took from by_id.size() as the id, so no other atom may be registered between the two.
void CDB_ATOM_NETLIST::register_atom(CDB_ATOM_NODE *a)
{
    m_nodes.push_back(a);
    if (a->get_kind() == ATOM_KIND_BLACKBOX)
        m_blackboxes.push_back(a);
    m_design->by_id.push_back(a);
    if (a->m_name)
        m_by_name[a->m_name] = a;
    // Observers are called last, when the atom can already be found by list, id and name.
    for (auto *o : m_design->observers)
        o->atom_created(a);
}

CDB_ATOM_NODE *CDB_ATOM_NETLIST::create_atom(uint16_t atom_type, HDB_INSTANCE_NAME *name)
{
    // A box needs the CDB_ATOM_BLACKBOX class: for a plain node of that type get_kind would report
    // an ordinary atom, and the walks would not enter it.
    CDB_CHECK(atom_type != CDB_ATOM_TYPE::BLACKBOX);
    auto *a = new CDB_ATOM_NODE(this, static_cast<unsigned>(m_design->by_id.size()), atom_type, name);
    register_atom(a);
    return a;
}

CDB_ATOM_NODE *CDB_ATOM_NETLIST::create_atom(uint16_t atom_type, const std::string &unit_name)
{
    // A unit name used before yields the same name object, so the newer atom takes over its lookup
    // entry.
    return create_atom(atom_type, m_name_root->get_or_create_child(unit_name));
}

CDB_ATOM_BLACKBOX *CDB_ATOM_NETLIST::create_blackbox(HDB_INSTANCE_NAME *name, const std::string &model)
{
    auto *a = new CDB_ATOM_BLACKBOX(this, static_cast<unsigned>(m_design->by_id.size()), name);
    a->set_model_name(model);
    register_atom(a);
    return a;
}

CDB_ATOM_NODE *CDB_ATOM_NETLIST::create_port_node(bool is_input, int pin_index, const std::string &unit_name)
{
    auto *a = new CDB_ATOM_NODE(this, static_cast<unsigned>(m_design->by_id.size()), CDB_ATOM_TYPE::HIER_PORT,
                                m_name_root->get_or_create_child(unit_name));
    a->m_port_is_input = is_input;
    // The term's index equals the pin index and the map key, and the equivalence functions pair
    // port and box pins by that number. An input port drives the inside, so it gets an output
    // term. A second port for a pin replaces the first in the map.
    if (is_input) {
        a->create_oterm(DB_OPORT_HIER_IN, pin_index)->set_instance_name(a->get_instance_name());
        m_input_ports[pin_index] = a;
    } else {
        a->create_iterm(DB_IPORT_HIER_OUT, pin_index);
        m_output_ports[pin_index] = a;
    }
    register_atom(a);
    return a;
}

void CDB_ATOM_NETLIST::delete_atom(CDB_ATOM_NODE *atom)
{
    CDB_CHECK(atom && atom->m_netlist == this);
    // Observers are warned first, while the atom is still connected, named and listed. Its
    // connections then go through delete_fanout and are reported one by one before the memory is
    // released.
    for (auto *o : m_design->observers)
        o->atom_deleting(atom);
    for (auto *t : atom->m_iterms)
        if (t->m_source)
            t->m_source->delete_fanout(t);
    for (auto *ot : atom->m_oterms)
        for (auto *t : ot->get_raw_fanouts())
            ot->delete_fanout(t);
    m_nodes.erase(std::find(m_nodes.begin(), m_nodes.end(), atom));
    if (atom->get_kind() == ATOM_KIND_BLACKBOX)
        m_blackboxes.erase(std::find(m_blackboxes.begin(), m_blackboxes.end(), atom));
    if (atom->m_name) {
        auto it = m_by_name.find(atom->m_name);
        // The entry may belong to a newer atom of the same name, which has to stay findable.
        if (it != m_by_name.end() && it->second == atom)
            m_by_name.erase(it);
    }
    // Ports are taken out by value, so the pin index need not be known; for an atom that is no
    // port nothing matches.
    for (auto *m : {&m_input_ports, &m_output_ports})
        for (auto it = m->begin(); it != m->end();)
            it = it->second == atom ? m->erase(it) : std::next(it);
    m_design->by_id[atom->m_id] = nullptr;
    delete atom;
}

CDB_ATOM_NODE *CDB_ATOM_NETLIST::get_input_port_node(int pin) const
{
    auto it = m_input_ports.find(pin);
    return it == m_input_ports.end() ? nullptr : it->second;
}

CDB_ATOM_NODE *CDB_ATOM_NETLIST::get_output_port_node(int pin) const
{
    auto it = m_output_ports.find(pin);
    return it == m_output_ports.end() ? nullptr : it->second;
}

std::vector<CDB_ATOM_NODE *> CDB_ATOM_NETLIST::get_primary_inputs() const
{
    // Looks at this netlist's own atoms of type IO_IN; children, port nodes and the DDIO types are
    // not included.
    std::vector<CDB_ATOM_NODE *> out;
    for (auto *a : m_nodes)
        if (a->get_atom_type() == CDB_ATOM_TYPE::IO_IN)
            out.push_back(a);
    return out;
}

std::vector<CDB_ATOM_NODE *> CDB_ATOM_NETLIST::get_primary_outputs() const
{
    std::vector<CDB_ATOM_NODE *> out;
    for (auto *a : m_nodes)
        if (a->get_atom_type() == CDB_ATOM_TYPE::IO_OUT)
            out.push_back(a);
    return out;
}

CDB_ATOM_NODE *CDB_ATOM_NETLIST::get_atom_by_id(unsigned id) const
{
    // The table is design-wide, so the atom returned may live in another netlist. Null means an
    // unknown id or a deleted atom.
    return id < m_design->by_id.size() ? m_design->by_id[id] : nullptr;
}

// Exclusive upper limit of the ids, counting the slots of deleted atoms: a size for arrays indexed
// by id, not the number of atoms.
unsigned CDB_ATOM_NETLIST::get_id_bound() const { return static_cast<unsigned>(m_design->by_id.size()); }

CDB_ATOM_NODE *CDB_ATOM_NETLIST::find_atom(const HDB_INSTANCE_NAME *name) const
{
    auto it = m_by_name.find(name);
    return it == m_by_name.end() ? nullptr : it->second;
}

CDB_ATOM_NODE *CDB_ATOM_NETLIST::find_atom(const std::string &unit_name) const
{
    // Uses find_child rather than get_or_create_child, so that a failed search does not add a
    // name.
    auto *n = m_name_root->find_child(unit_name);
    return n ? find_atom(n) : nullptr;
}

void CDB_ATOM_NETLIST::add_observer(CDB_ATOM_NETLIST_OBSERVER *o)
{
    if (std::find(m_design->observers.begin(), m_design->observers.end(), o) == m_design->observers.end())
        m_design->observers.push_back(o);
}

void CDB_ATOM_NETLIST::remove_observer(CDB_ATOM_NETLIST_OBSERVER *o)
{
    auto &v = m_design->observers;
    v.erase(std::remove(v.begin(), v.end(), o), v.end());
}

void CDB_ATOM_NETLIST::notify_iterm_source_changed(CDB_ATOM_ITERM *t, CDB_ATOM_OTERM *old_src, CDB_ATOM_OTERM *new_src)
{
    // The list is walked live, so a callback must not add or remove observers: that could
    // invalidate the loop.
    for (auto *o : m_design->observers)
        o->iterm_source_changed(t, old_src, new_src);
}

void CDB_ATOM_NETLIST::notify_atom_changed(CDB_ATOM_NODE *a)
{
    for (auto *o : m_design->observers)
        o->atom_changed(a);
}

// Returns the first broken rule as text, or an empty string. Inputs are checked against their
// driver's list, outputs for links, back links, tail and count; child netlists are then checked
// the same way.
std::string CDB_ATOM_NETLIST::check_consistency() const
{
    for (auto *a : m_nodes) {
        if (a->m_netlist != this)
            return "atom " + a->get_string_hpath() + " names another netlist";
        if (get_atom_by_id(a->get_id()) != a)
            return "atom " + a->get_string_hpath() + " is not under its id";
        for (auto *t : a->m_iterms) {
            if (t->m_atom != a)
                return "input term of " + a->get_string_hpath() + " names another atom";
            if (t->m_source) {
                // Source pointers do not cross a box boundary; port nodes carry a net from one
                // netlist to the next.
                if (!t->m_source->m_atom || t->m_source->m_atom->m_netlist != this)
                    return "input " + t->get_string_hpath() + " is driven from another netlist";
                int seen = 0;
                // Each input walks its driver's full list, so the cost grows with the square of
                // the fanout: a net with 1,000 loads takes about 1,000,000 steps.
                for (auto *f = t->m_source->m_first; f; f = f->m_next)
                    seen += f == t;
                if (seen != 1)
                    return "input " + t->get_string_hpath() + " is listed " + std::to_string(seen) +
                           " times in its source's fanout";
            }
        }
        for (auto *o : a->m_oterms) {
            if (o->m_atom != a)
                return "output term of " + a->get_string_hpath() + " names another atom";
            size_t n = 0;
            const CDB_ATOM_ITERM *prev = nullptr;
            for (auto *f = o->m_first; f; f = f->m_next) {
                ++n;
                if (f->m_source != o)
                    return "fanout " + f->get_string_hpath() + " of " + o->get_string_hpath() + " names another source";
                if (f->m_prev != prev)
                    return "fanout list of " + o->get_string_hpath() + " is broken";
                if (!f->m_atom || std::find(f->m_atom->m_iterms.begin(), f->m_atom->m_iterms.end(), f) ==
                                      f->m_atom->m_iterms.end())
                    return "fanout of " + o->get_string_hpath() + " is not a term of its atom";
                prev = f;
            }
            // prev is the last term reached, or null for an empty list, and m_last must match it
            // in both cases.
            if (n != o->m_num_fanouts || o->m_last != prev)
                return "fanout count of " + o->get_string_hpath() + " is wrong";
        }
        if (auto *bb = a->as_blackbox())
            if (auto *c = bb->get_child_netlist()) {
                std::string e = c->check_consistency();
                if (!e.empty())
                    return e;
            }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Hierarchical walk

RTM_HIER_ATOM_RANGE CDB_ATOM_NETLIST::nodes(CDB_TRAVERSE mode) const
{
    return {begin_node_list(mode), end_node_list()};
}

RTM_HIER_ATOM_RANGE CDB_ATOM_NETLIST::cnodes(CDB_TRAVERSE mode) const { return nodes(mode); }

RTM_HIER_ATOM_ITERATOR CDB_ATOM_NETLIST::begin_node_list(CDB_TRAVERSE mode) const
{
    return RTM_HIER_ATOM_ITERATOR(this, mode, m_use_blackbox_list);
}

RTM_HIER_ATOM_ITERATOR CDB_ATOM_NETLIST::end_node_list() const
{
    // The end does not depend on the mode of the walk: it is the end of the top list with nothing
    // on the stack.
    return RTM_HIER_ATOM_ITERATOR::make_end(this, 0, m_use_blackbox_list);
}

CDB_ATOM_NETLIST::NODE_LIST_ITERATOR RTM_HIER_ATOM_ITERATOR::list_begin(const CDB_ATOM_NETLIST *n) const
{
    // With the flag set, a non-modifiable netlist is walked through its box list, which still
    // leads to netlists nested deeper but skips its plain atoms. get_atom_iterator_end must choose
    // by the same test, or begin and end come from different lists, so modifiability must not
    // change during a walk.
    if (m_use_blackbox_list && !n->is_modifiable())
        return n->begin_blackboxes();
    return n->begin_raw_node_list();
}

CDB_ATOM_NETLIST::NODE_LIST_ITERATOR RTM_HIER_ATOM_ITERATOR::get_atom_iterator_end(const CDB_ATOM_NETLIST *n) const
{
    if (m_use_blackbox_list && !n->is_modifiable())
        return n->end_blackboxes();
    return n->end_raw_node_list();
}

RTM_HIER_ATOM_ITERATOR::RTM_HIER_ATOM_ITERATOR(const CDB_ATOM_NETLIST *top, CDB_TRAVERSE mode, bool use_blackbox_list)
    : m_traverse(mode), m_use_blackbox_list(use_blackbox_list)
{
    m_current.netlist = top;
    m_current.it = list_begin(top);
    skip_to_valid();
    while (!is_visitable()) {
        ++m_current.it;
        skip_to_valid();
    }
}

RTM_HIER_ATOM_ITERATOR RTM_HIER_ATOM_ITERATOR::make_end(const CDB_ATOM_NETLIST *top, CDB_TRAVERSE mode,
                                                        bool use_blackbox_list)
{
    RTM_HIER_ATOM_ITERATOR e;
    e.m_traverse = mode;
    e.m_use_blackbox_list = use_blackbox_list;
    e.m_current.netlist = top;
    e.m_current.it = e.get_atom_iterator_end(top);
    return e;
}

bool RTM_HIER_ATOM_ITERATOR::enter_blackbox(const CDB_ATOM_NODE *atom)
{
    if (atom->get_kind() != ATOM_KIND_BLACKBOX)
        return false;
    const CDB_ATOM_NETLIST *child = atom->as_blackbox() ? atom->as_blackbox()->get_child_netlist() : nullptr;
    if (!child || child->empty())
        return false;
    // A child can hold atoms and still offer nothing here: not modifiable, walked by its box list,
    // and without boxes. Entering it would put the walk on an end that cannot be dereferenced.
    if (list_begin(child) == get_atom_iterator_end(child))
        return false;
    // The position of the box itself is saved, so leave_netlist returns to the box and not past
    // it.
    m_stack.push_back(m_current);
    m_current.netlist = child;
    m_current.it = list_begin(child);
    return true;
}

void RTM_HIER_ATOM_ITERATOR::leave_netlist()
{
    CDB_CHECK_TEXT(m_current.it == get_atom_iterator_end(m_current.netlist),
                   "m_current.it == get_atom_iterator_end(m_current.netlist)");
    CDB_CHECK_TEXT(!m_stack.empty(), "!m_stack.empty()");
    m_current = m_stack.back();
    m_stack.pop_back();
    CDB_CHECK_TEXT(m_current.it != get_atom_iterator_end(m_current.netlist),
                   "m_current.it != get_atom_iterator_end(m_current.netlist)");
}

// Goes down through boxes that stand first in their netlist until the atom cannot be entered. At
// the end of a child it climbs one level, back to the box.
void RTM_HIER_ATOM_ITERATOR::skip_to_valid()
{
    if (m_traverse == CDB_TRAVERSE_FLAT)
        return;
    if (m_current.it != get_atom_iterator_end(m_current.netlist)) {
        for (;;) {
            const CDB_ATOM_NODE *atom = *m_current.it;
            CDB_CHECK_TEXT(atom != nullptr, "atom");
            if (!enter_blackbox(atom))
                break;
        }
    } else if (!m_stack.empty()) {
        leave_netlist();
    }
}

bool RTM_HIER_ATOM_ITERATOR::at_end() const
{
    return m_current.it == get_atom_iterator_end(m_current.netlist) && m_stack.empty();
}

bool RTM_HIER_ATOM_ITERATOR::is_visitable() const
{
    if (m_traverse != CDB_TRAVERSE_HIER || at_end())
        return true;
    const CDB_ATOM_NODE *atom = *m_current.it;
    if (atom->get_kind() == ATOM_KIND_BLACKBOX) {
        // A box with contents is represented by those contents and not shown itself; a box with no
        // child or an empty one is shown as a leaf.
        const CDB_ATOM_NETLIST *child = atom->as_blackbox() ? atom->as_blackbox()->get_child_netlist() : nullptr;
        return !child || child->empty();
    }
    // A stub is shown in the netlist where the walk started and hidden in netlists entered from
    // there.
    if (atom->get_kind() == ATOM_KIND_PARTITION_STUB)
        return m_stack.empty();
    return true;
}

RTM_HIER_ATOM_ITERATOR &RTM_HIER_ATOM_ITERATOR::operator++()
{
    // For atoms A, box B (inside: C) and D, the walk shows A, C, D: leaving the child lands on B,
    // which is refused, and the loop steps to D. If B is last in a nested netlist, that step
    // reaches its end and skip_to_valid climbs again.
    ++m_current.it;
    skip_to_valid();
    while (!is_visitable()) {
        ++m_current.it;
        skip_to_valid();
    }
    return *this;
}

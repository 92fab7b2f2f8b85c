// Routing-register slot values: building a slot from its anchor, resolving it to atoms, terms,
// nodes and locations through the slot manager, and its texts.
#include "device/rtm_hipi_slot.h"

#include <cstdio>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/device/hipi/hipi_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_dygr.h"
#include "device/rtm_free_ff_map.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_netlist_paths.h"

namespace {

// These three predicates tell which alternative of m_target a type holds: the output-term types
// hold number 2, the input-term types number 1 and the buried types number 3. RE holds number 0
// and LATCH number 4. A new slot type has to be placed in one of them, or the accessors' checks
// will not hold.
bool is_oterm_type(int t)
{
    return t == RTM_NODE_TYPE_FF || t == RTM_NODE_TYPE_FREE_FF || t == RTM_NODE_TYPE_O_TERMINAL;
}
bool is_iterm_type(int t) { return t == RTM_NODE_TYPE_ITERM || t == RTM_NODE_TYPE_I_TERMINAL; }
bool is_buried_type(int t) { return t == RTM_NODE_TYPE_BURIED || t == RTM_NODE_TYPE_B_TERMINAL; }

std::string format(const char *fmt, const std::string &a, const std::string &b = {}, const std::string &c = {},
                   const std::string &d = {})
{
    // Small printf over up to four texts; the formats are all our own.
    int n = std::snprintf(nullptr, 0, fmt, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    // The first snprintf only measures. A negative result, which signals an error, gives an empty
    // string.
    std::string out(n > 0 ? n : 0, '\0');
    // The size passed includes the terminating null, which lands just behind the last character of
    // the string.
    std::snprintf(out.data(), out.size() + 1, fmt, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return out;
}

std::string port_type_text(uint32_t port_type)
{
    // The two pseudo port types are matched by value before the host's enum is asked, as it has no
    // name for them.
    if (port_type == RTM_HIPI_SLOT_CE_LOOP_PORT_TYPE)
        return "CE_LOOP";
    if (port_type == RTM_HIPI_SLOT_QFBK_PORT_TYPE)
        return "QFBK";
    if (port_type < static_cast<uint32_t>(dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>()))
        return dsym_enum_to_string(static_cast<DB_OUTPUT_PORT_TYPE>(port_type));
    RTM_INTERNAL_ERROR("Unknown oterm port type %u", port_type);
    return {};
}

std::string tdb_node_text(const TDB_NODE *node, const RTM_HIPI_SLOT_MGR &mgr)
{
    std::string name;
    node->get_string_name(mgr.get_tdb_netlist(), name);
    return "[" + name + "]";
}

} // namespace

const char *RTM_NODE_TYPE_name(int type)
{
    switch (type) {
    case RTM_NODE_TYPE_UNKNOWN: return "UNKNOWN";
    case RTM_NODE_TYPE_FF: return "FF";
    case RTM_NODE_TYPE_ITERM: return "ITERM";
    case RTM_NODE_TYPE_RE: return "RE";
    case RTM_NODE_TYPE_BURIED: return "BURIED";
    case RTM_NODE_TYPE_LATCH: return "LATCH";
    case RTM_NODE_TYPE_FREE_FF: return "FREE_FF";
    case RTM_NODE_TYPE_I_TERMINAL: return "I_TERMINAL";
    case RTM_NODE_TYPE_O_TERMINAL: return "O_TERMINAL";
    case RTM_NODE_TYPE_B_TERMINAL: return "B_TERMINAL";
    // Values without a case get a text instead of an error, so error messages can use this
    // function for any type.
    default: return "INVALID";
    }
}

// Builds path, port type and literal index joined by colons, so literal 0 of a feedback output
// ends in ":QFBK:0". The atom is looked up by its id and must still exist.
std::string rtm_invariant_oterm_text(const RTM_INVARIANT_OTERM &o, const RTM_HIPI_SLOT_MGR &mgr)
{
    const CDB_ATOM_NODE *atom = mgr.find_atom_by_id(o.atom_id);
    RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
    std::string path = atom->get_instance_name() ? atom->get_instance_name()->get_short_hpath(0) : atom->get_string_hpath();
    return format("%s:%s:", path, port_type_text(o.port_type)) + std::to_string(o.literal_index);
}

// Trait 0 takes a keeper site and first steps to its anchor; trait 1 takes a node that already is
// the anchor. Both end in init_from_node, which only works from an anchor.
RTM_HIPI_SLOT::RTM_HIPI_SLOT(int trait, RNL_NODE node, const RTM_HIPI_SLOT_MGR &mgr)
{
    if (trait == 0) {
        RTM_CHECK_TEXT(mgr.is_node_keeper_site(node), "hipi_slot_mgr.is_node_keeper_site(node)");
        RNL_NODE anchor = mgr.get_anchor_node_of_keeper(node.get_id());
        RTM_CHECK_TEXT(!anchor.is_null(), "anchor_node != nullptr");
        init_from_node(anchor, mgr);
    } else if (trait == 1) {
        init_from_node(node, mgr);
    } else {
        RTM_INTERNAL_ERROR("Unknown HIPI trait %d", trait);
    }
}

// Fills the slot from its anchor: the manager supplies the id and the type, and the type decides
// which alternative of m_target is stored. A hint, when given, takes the place of the lookup
// through the timing node, so a caller that already holds the term, atom or gid can pass it in.
void RTM_HIPI_SLOT::init_from_node(RNL_NODE anchor, const RTM_HIPI_SLOT_MGR &mgr, const CDB_ATOM_ITERM *iterm_hint,
                                   const CDB_ATOM_OTERM *oterm_hint, const CDB_ATOM_NODE *atom_hint,
                                   DEV_GLOBAL_ID gid_hint)
{
    m_anchor_id = mgr.get_anchor_id(anchor);
    // The type is looked up by anchor id, so the id has to be set first.
    m_type = mgr.get_keeper_byte_of_anchor(m_anchor_id);
    m_placeholder = 0;
    m_pre_placed = 0;
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    TDB_NODE *tdb_node = view.get_tdb_node(anchor);
    switch (m_type) {
    case RTM_NODE_TYPE_UNKNOWN:
        RTM_INTERNAL_ERROR("Could not create SLOT for UNKNOWN RTM_NODE_TYPE, rnl id=%u!", anchor.get_id());
        return;
    case RTM_NODE_TYPE_FF:
    case RTM_NODE_TYPE_FREE_FF:
    case RTM_NODE_TYPE_O_TERMINAL: {
        // Only FF slots can be placeholders. The atom is taken from the atom hint, then the
        // output-term hint, then the timing node; if none gives one, the slot stays an ordinary
        // FF.
        if (m_type == RTM_NODE_TYPE_FF) {
            const CDB_ATOM_NODE *atom = atom_hint;
            if (!atom && oterm_hint)
                atom = oterm_hint->get_atom();
            if (!atom && tdb_node && tdb_node->get_oterm())
                atom = tdb_node->get_oterm()->get_atom();
            if (atom && CUT_ATOM_UTIL::is_hipi_marked_reg(atom)) {
                // A marked register is only expected while placeholder support is on.
                RTM_CHECK_TEXT(RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI, "RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI");
                m_placeholder = 1;
            }
        }
        bool ce_loop = mgr.is_ce_loop_node(anchor);
        // A pseudo node stands for a register without being its real output. The slot therefore
        // stores the register's atom id with a pseudo port type, which keeps it distinct from the
        // slot of the real output. If a node were both kinds, the CE loop would win.
        if (ce_loop || mgr.is_qfbk_node(anchor)) {
            const CDB_ATOM_OTERM *oterm = oterm_hint ? oterm_hint : mgr.get_lab_or_hipi_ff_oterm(anchor);
            m_target = RTM_INVARIANT_OTERM{oterm->get_atom()->get_id(),
                                           ce_loop ? RTM_HIPI_SLOT_CE_LOOP_PORT_TYPE : RTM_HIPI_SLOT_QFBK_PORT_TYPE,
                                           static_cast<uint16_t>(oterm->get_literal_index())};
        } else {
            // A real output is stored as atom id, port usage and literal index. get_oterm passes
            // the same values to the atom to find the term again.
            const CDB_ATOM_OTERM *oterm = oterm_hint ? oterm_hint : (tdb_node ? tdb_node->get_oterm() : nullptr);
            RTM_CHECK_TEXT(oterm != nullptr, "oterm != nullptr");
            m_target = RTM_INVARIANT_OTERM{oterm->get_atom()->get_id(), static_cast<uint32_t>(oterm->get_any_usage_as()),
                                           static_cast<uint16_t>(oterm->get_literal_index())};
        }
        return;
    }
    case RTM_NODE_TYPE_ITERM:
    case RTM_NODE_TYPE_I_TERMINAL:
        // The stored term may be null when there is neither a hint nor a timing node;
        // get_atom_node and get_iterm return null for such a slot.
        m_target = RTM_INVARIANT_ITERM{iterm_hint ? iterm_hint : (tdb_node ? tdb_node->get_iterm() : nullptr)};
        return;
    case RTM_NODE_TYPE_RE: {
        DEV_GLOBAL_ID gid = gid_hint != DEV_ILLEGAL_GLOBAL_ID ? gid_hint : mgr.get_node_gid(anchor);
        m_target = gid;
        // Recorded for the texts only as a flag; the atom itself is looked up again by gid
        // whenever it is needed.
        m_pre_placed = mgr.find_pre_placed_atom(gid) != nullptr;
        return;
    }
    case RTM_NODE_TYPE_BURIED:
    case RTM_NODE_TYPE_B_TERMINAL:
        RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
        // Buried nodes are wrapped in a type of their own, while a latch stores the bare pointer.
        // This lets the stored alternative tell the two apart although both are timing nodes.
        m_target = RTM_INVARIANT_BURIED{tdb_node};
        return;
    case RTM_NODE_TYPE_LATCH:
        RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
        m_target = tdb_node;
        return;
    default:
        RTM_INTERNAL_ERROR("Could not create SLOT for 'unknown'RTM_NODE_TYPE, tid=%u!", anchor.get_id());
    }
}

// Like the accessors after it, this checks which alternative is held before reading it; the index
// in std::get has to fit the check above it.
DEV_GLOBAL_ID RTM_HIPI_SLOT::get_gid() const
{
    RTM_CHECK_TEXT(is_dev_global_id(), "is_dev_global_id()");
    return std::get<0>(m_target);
}
const RTM_INVARIANT_ITERM &RTM_HIPI_SLOT::get_rtm_invariant_iterm() const
{
    RTM_CHECK_TEXT(is_rtm_invariant_iterm(), "is_rtm_invariant_iterm()");
    return std::get<1>(m_target);
}
const RTM_INVARIANT_OTERM &RTM_HIPI_SLOT::get_rtm_invariant_oterm() const
{
    RTM_CHECK_TEXT(is_rtm_invariant_oterm(), "is_rtm_invariant_oterm()");
    return std::get<2>(m_target);
}
const RTM_INVARIANT_BURIED &RTM_HIPI_SLOT::get_rtm_invariant_buried() const
{
    RTM_CHECK_TEXT(is_rtm_invariant_buried(), "is_rtm_invariant_buried()");
    return std::get<3>(m_target);
}
TDB_NODE *RTM_HIPI_SLOT::get_latch_tdb_node() const
{
    // Checks the type as well as the alternative, since a timing node is only meaningful here for
    // a latch.
    RTM_CHECK_TEXT(m_type == RTM_NODE_TYPE_LATCH, "m_type == RTM_NODE_TYPE_LATCH");
    RTM_CHECK_TEXT(is_tdb_node(), "is_tdb_node()");
    return std::get<4>(m_target);
}

// The slot keeps only the anchor's id, so the node and its keeper site are looked up on each call.
// The manager passed in must be the one whose view the id belongs to.
RNL_NODE RTM_HIPI_SLOT::get_keeper_site(const RTM_HIPI_SLOT_MGR &mgr) const
{
    RNL_NODE anchor = mgr.get_rnl_netlist()->get_node(m_anchor_id);
    RTM_CHECK_TEXT(!anchor.is_null(), "anchor_node != nullptr");
    return mgr.get_keeper_site_of_anchor(anchor);
}

int RTM_HIPI_SLOT::num_registers(const RTM_HIPI_SLOT_MGR &mgr) const
{
    RNL_NODE keeper = get_keeper_site(mgr);
    // A slot counts one register at most, and none when the anchor has no keeper site.
    return !keeper.is_null() && keeper.is_reg_or_latch() ? 1 : 0;
}

// Output and input terms lead to the atom through its id, and a buried slot through its timing
// node. A routing element prefers a pre-placed atom; without one, it takes the path of a latch and
// uses the atom at the keeper site, which may be null.
CDB_ATOM_NODE *RTM_HIPI_SLOT::get_atom_node(const RTM_HIPI_SLOT_MGR &mgr) const
{
    if (is_oterm_type(m_type))
        return mgr.find_atom_by_id(get_rtm_invariant_oterm().atom_id);
    if (is_iterm_type(m_type)) {
        const CDB_ATOM_ITERM *iterm = get_rtm_invariant_iterm().iterm;
        // Reads the id through the held term, so that term must still be alive; the atom returned
        // is the one the manager finds for this id.
        return iterm ? mgr.find_atom_by_id(iterm->get_atom()->get_id()) : nullptr;
    }
    if (m_type == RTM_NODE_TYPE_RE) {
        if (CDB_ATOM_NODE *pre = mgr.find_pre_placed_atom(get_gid()))
            return pre;
    } else if (is_buried_type(m_type)) {
        return get_buried_tdb_node()->get_atom();
    }
    TDB_NODE *keeper = mgr.get_rnl_netlist()->get_tdb_node(get_keeper_site(mgr));
    return keeper ? keeper->get_atom() : nullptr;
}

CDB_ATOM_OTERM *RTM_HIPI_SLOT::get_oterm(const RTM_HIPI_SLOT_MGR &mgr) const
{
    if (!is_oterm_type(m_type))
        return nullptr;
    const RTM_INVARIANT_OTERM &o = get_rtm_invariant_oterm();
    const CDB_ATOM_NODE *atom = mgr.find_atom_by_id(o.atom_id);
    // A port type above the host's enum names no real output term, so there is nothing to look up
    // on the atom.
    if (!atom || o.port_type > static_cast<uint32_t>(dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>()))
        return nullptr;
    return atom->get_output_term_by_type(o.port_type, o.literal_index);
}

// Does not hand back the stored pointer: it finds the atom by id and asks it for the term with the
// same usage and literal index.
CDB_ATOM_ITERM *RTM_HIPI_SLOT::get_iterm(const RTM_HIPI_SLOT_MGR &mgr) const
{
    if (!is_iterm_type(m_type))
        return nullptr;
    const CDB_ATOM_ITERM *held = get_rtm_invariant_iterm().iterm;
    const CDB_ATOM_NODE *atom = held ? mgr.find_atom_by_id(held->get_atom()->get_id()) : nullptr;
    return atom ? atom->get_input_term_by_type(held->get_any_usage_as(), held->get_literal_index()) : nullptr;
}

DEV_GLOBAL_ID RTM_HIPI_SLOT::get_location_id(const RTM_HIPI_SLOT_MGR &mgr) const
{
    if (m_type == RTM_NODE_TYPE_RE)
        return get_gid();
    // The atom behind this type is the LUT, whose own location would be the wrong answer. The site
    // comes from the free flip-flop map instead, and without a map there is none.
    if (m_type == RTM_NODE_TYPE_FREE_FF) {
        const CDB_ATOM_OTERM *oterm = get_oterm(mgr);
        RTM_CHECK_TEXT(oterm != nullptr, "oterm");
        return mgr.get_free_ff_map() ? mgr.get_free_ff_map()->get_free_ff_location(oterm) : DEV_ILLEGAL_GLOBAL_ID;
    }
    const CDB_ATOM_NODE *atom = get_atom_node(mgr);
    return atom ? static_cast<DEV_GLOBAL_ID>(atom->get_location_index()) : DEV_ILLEGAL_GLOBAL_ID;
}

// Goes the opposite way of init_from_node, from the stored target back to a node of the view. Real
// targets must have a node, and the checks insist on it. A pseudo output may come back null, and
// get_pseudo_slot relies on that to see that no such node exists.
RNL_NODE RTM_HIPI_SLOT::get_slot_node(const RTM_HIPI_SLOT_MGR &mgr) const
{
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    const TDB_NETLIST *tdb = mgr.get_tdb_netlist();
    TDB_NODE *tdb_node = nullptr;
    if (is_oterm_type(m_type)) {
        const RTM_INVARIANT_OTERM &o = get_rtm_invariant_oterm();
        // Has to come before get_oterm, because a pseudo port type is not a real output of the
        // atom.
        if (o.is_ce_loop() || o.is_qfbk())
            return mgr.find_pseudo_oterm_node(o);
        const CDB_ATOM_OTERM *oterm = get_oterm(mgr);
        RTM_CHECK_TEXT(oterm != nullptr, "oterm != nullptr");
        tdb_node = tdb->get_tdb_node_from_oterm(oterm);
    } else if (is_iterm_type(m_type)) {
        const CDB_ATOM_ITERM *iterm = get_iterm(mgr);
        RTM_CHECK_TEXT(iterm != nullptr, "iterm != nullptr");
        tdb_node = tdb->get_tdb_node_from_iterm(iterm);
    } else if (m_type == RTM_NODE_TYPE_RE) {
        RNL_NODE n = mgr.get_node_of_gid(get_gid());
        RTM_CHECK_TEXT(!n.is_null(), "rnl_node");
        return n;
    } else if (is_buried_type(m_type)) {
        tdb_node = get_buried_tdb_node();
    } else if (m_type == RTM_NODE_TYPE_LATCH) {
        tdb_node = get_latch_tdb_node();
    } else if (m_type == RTM_NODE_TYPE_UNKNOWN) {
        RTM_INTERNAL_ERROR("Could not get tdb node for UNKNOWNRTM_NODE_TYPE!");
        return {};
    } else {
        RTM_INTERNAL_ERROR("Could not get tdb node for 'unknown'RTM_NODE_TYPE!");
        return {};
    }
    RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
    RNL_NODE n = view.get_rnl_node_of_tdb_node(tdb_node);
    RTM_CHECK_TEXT(!n.is_null(), "rnl_node");
    return n;
}

// An FF slot is exactly one of plain, CE loop or feedback; the port type tells which. The type is
// tested first because reading the output term of a slot that holds something else would fail its
// check.
bool RTM_HIPI_SLOT::is_plain_ff() const
{
    if (m_type != RTM_NODE_TYPE_FF)
        return false;
    const RTM_INVARIANT_OTERM &o = get_rtm_invariant_oterm();
    return !o.is_ce_loop() && !o.is_qfbk();
}
bool RTM_HIPI_SLOT::is_ff_ce_loop() const { return m_type == RTM_NODE_TYPE_FF && get_rtm_invariant_oterm().is_ce_loop(); }
bool RTM_HIPI_SLOT::is_ff_qfbk() const { return m_type == RTM_NODE_TYPE_FF && get_rtm_invariant_oterm().is_qfbk(); }

// Derives the CE-loop or feedback slot of a register from the slot of its real output. It swaps
// the port type in a copy and searches for the matching node; if there is none, the result is a
// default slot. It must start from the register output, not from another pseudo slot.
RTM_HIPI_SLOT RTM_HIPI_SLOT::get_pseudo_slot(const RTM_HIPI_SLOT_MGR &mgr, uint32_t port_type) const
{
    RTM_CHECK_TEXT(m_type == RTM_NODE_TYPE_FF, "m_type == RTM_NODE_TYPE_FF");
    RTM_CHECK_TEXT(get_rtm_invariant_oterm().port_type == DB_OPORT_REG_OUT, "m_type == DB_OPORT_REG_OUT");
    RTM_HIPI_SLOT copy = *this;
    std::get<2>(copy.m_target).port_type = port_type;
    RNL_NODE node = copy.get_slot_node(mgr);
    if (node.is_null())
        return {};
    // The copy still carries the anchor of the real output, so it needs the id of the pseudo node,
    // or keeper lookups would end at the wrong site.
    copy.m_anchor_id = mgr.get_anchor_id(node);
    return copy;
}

// Writes the part shared by the short and the detailed text. Unknown and latch slots must have
// been handled by common_text before, since whatever is not an input term, routing element or
// buried node is treated as an output term here.
std::string RTM_HIPI_SLOT::body_text(const RTM_HIPI_SLOT_MGR &mgr, bool detailed) const
{
    const std::string type = RTM_NODE_TYPE_name(m_type);
    if (is_iterm_type(m_type)) {
        const CDB_ATOM_ITERM *iterm = get_rtm_invariant_iterm().iterm;
        const CDB_ATOM_NODE *atom = iterm ? mgr.find_atom_by_id(iterm->get_atom()->get_id()) : nullptr;
        RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
        return format("%s [%s]", atom->get_string_hpath(), type);
    }
    if (m_type == RTM_NODE_TYPE_RE) {
        // The short text names the element over the device; the detailed one prefers the
        // manager's routing-graph access.
        std::string name = detailed ? mgr.get_gid_name(get_gid()) : mgr.get_device_gid_name(get_gid());
        // A pre-placed element with gid 42 reads "42:name [RE-PRE_PLACED]".
        return format("%s:%s [%s%s]", std::to_string(get_gid()), name, type,
                      m_pre_placed ? "-PRE_PLACED" : "");
    }
    if (is_buried_type(m_type))
        return format("%s [%s]", tdb_node_text(get_buried_tdb_node(), mgr), type);
    return format("%s [%s%s]", rtm_invariant_oterm_text(get_rtm_invariant_oterm(), mgr), type,
                  m_placeholder ? "-PLACEHOLDER" : "");
}

// The texts both variants share: unknown and latch slots, and the error for invalid kinds.
bool RTM_HIPI_SLOT::common_text(const RTM_HIPI_SLOT_MGR &mgr, const char *which, std::string &out) const
{
    if (m_type == RTM_NODE_TYPE_UNKNOWN)
        out = format("??? [%s]", RTM_NODE_TYPE_name(m_type));
    else if (m_type == RTM_NODE_TYPE_LATCH)
        out = tdb_node_text(get_latch_tdb_node(), mgr);
    else if (m_type == 7 || m_type > RTM_NODE_TYPE_B_TERMINAL)
        RTM_INTERNAL_ERROR("Could not create %s for 'unknown'RTM_NODE_TYPE, %d!", which, m_type);
    else
        return false;
    // True tells the caller that out is the finished text; on false out is untouched and body_text
    // has to supply it.
    return true;
}

std::string RTM_HIPI_SLOT::get_string(const RTM_HIPI_SLOT_MGR &mgr) const
{
    std::string out;
    return common_text(mgr, "get_string", out) ? out : body_text(mgr, false);
}

// Gives a short label for what the slot is at its atom, and an empty text where the type needs
// none, as for a plain FF or a latch.
std::string RTM_HIPI_SLOT::get_kind_text(const RTM_HIPI_SLOT_MGR &mgr, bool short_text) const
{
    switch (m_type) {
    case RTM_NODE_TYPE_FF:
        if (is_ff_ce_loop())
            return "ce_loop";
        return is_ff_qfbk() ? "qfbk" : "";
    case RTM_NODE_TYPE_ITERM: {
        // The host's information on an input-term node is its input term: the pin's name.
        RNL_NODE anchor = mgr.get_rnl_netlist()->get_node(m_anchor_id);
        // Reads the term from the anchor's timing node and not from the stored target, so the
        // anchor must have such a node here.
        const TDB_NODE *tdb_node = mgr.get_rnl_netlist()->get_tdb_node(anchor);
        RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
        const CDB_ATOM_ITERM *info = tdb_node->get_iterm();
        RTM_CHECK_TEXT(info != nullptr, "node_info != nullptr");
        return info->get_pin_name();
    }
    case RTM_NODE_TYPE_RE:
        // The short form needs no name lookup: gid 42 gives "I_42".
        return short_text ? "I_" + std::to_string(get_gid()) : mgr.get_gid_name(get_gid());
    case RTM_NODE_TYPE_FREE_FF: {
        const CDB_ATOM_OTERM *oterm = get_oterm(mgr);
        RTM_CHECK_TEXT(oterm != nullptr, "oterm != nullptr");
        std::string text = oterm->get_atom()->is_wysiwyg()
                               ? oterm->get_wysiwyg_port_name()
                               : dsym_enum_to_string(static_cast<DB_OUTPUT_PORT_TYPE>(oterm->get_any_usage_as()));
        // The long form adds the name of the free site, because the port name alone says nothing
        // about where the register would go.
        if (!short_text)
            text += "_" + mgr.get_gid_name(get_location_id(mgr));
        return text;
    }
    case RTM_NODE_TYPE_BURIED:
    case RTM_NODE_TYPE_LATCH:
    case RTM_NODE_TYPE_I_TERMINAL:
    case RTM_NODE_TYPE_O_TERMINAL:
    case RTM_NODE_TYPE_B_TERMINAL: return {};
    default:
        // get_string is called only for UNKNOWN. For an invalid type it would raise an internal
        // error of its own instead of giving a text.
        RTM_INTERNAL_ERROR("Unexpected node type %u: %s", m_type,
                           m_type == RTM_NODE_TYPE_UNKNOWN ? get_string(mgr).c_str() : "");
    }
}

std::string RTM_HIPI_SLOT::get_detailed_string(const RTM_HIPI_SLOT_MGR &mgr) const
{
    std::string out;
    // The shared texts are returned as they are, without a keeper name; for an unknown slot there
    // may be no valid anchor to start from.
    if (common_text(mgr, "get_detailed_string", out))
        return out;
    std::string keeper = rnl_node_name(get_keeper_site(mgr), *mgr.get_rnl_netlist());
    return keeper + " <" + body_text(mgr, true) + ">";
}

// Finds the output term that drives the net at this slot. Slots on an output return that output,
// an input term looks back to its source, and a routing element has to be traced through the
// netlist. BURIED, LATCH and UNKNOWN slots have no case here and are an internal error.
CDB_ATOM_OTERM *RTM_HIPI_SLOT::get_driver_oterm(const RTM_HIPI_SLOT_MGR &mgr) const
{
    switch (get_type()) {
    case RTM_NODE_TYPE_FF:
    case RTM_NODE_TYPE_FREE_FF:
    case RTM_NODE_TYPE_O_TERMINAL:
    case RTM_NODE_TYPE_B_TERMINAL:
        // A B_TERMINAL slot gets null, because get_oterm only serves types that store an output
        // term.
        return get_oterm(mgr);
    case RTM_NODE_TYPE_ITERM: {
        // The driver through the design's hierarchy (boundary terms passed over).
        CDB_ATOM_ITERM *iterm = get_iterm(mgr);
        RTM_CHECK_TEXT(iterm != nullptr, "iterm != 0");
        return iterm->get_source(CDB_TRAVERSE_HIER);
    }
    case RTM_NODE_TYPE_RE: {
        // A pre-placed routing register drives with its own output; any other routing element
        // carries the net of the output found upstream of its keeper site (a carry-chain slot: the
        // source of the input it feeds). The routing element itself may have no host node.
        if (CDB_ATOM_NODE *atom = mgr.find_pre_placed_atom(get_gid()))
            return atom->get_output_term_by_type(DB_OPORT_REG_OUT);
        const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
        // Without device routing data the carry-chain test is skipped and the general upstream
        // search is used.
        const HIPI::UTIL *util = mgr.get_dygr() ? mgr.get_dygr()->get_hipi_util() : nullptr;
        if (util && util->get_lab_hipi_type(get_gid()) == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN) {
            // Looks downstream for the input this register feeds; the source of that input is the
            // driver wanted.
            const CDB_ATOM_ITERM *iterm = rtm_find_fanout_atom_iterm(view.get_node(get_id()), view);
            RTM_CHECK_TEXT(iterm != nullptr, "iterm != 0");
            return iterm->get_source(CDB_TRAVERSE_HIER);
        }
        // The search starts from the keeper site rather than from the routing element. It returns
        // a const term, so the cast only adapts it to this method's return type.
        return const_cast<CDB_ATOM_OTERM *>(rtm_find_driving_oterm(get_keeper_site(mgr), view));
    }
    default:
        RTM_INTERNAL_ERROR("Doesn't know oterm of slot type = %s", RTM_NODE_TYPE_name(get_type()));
    }
}

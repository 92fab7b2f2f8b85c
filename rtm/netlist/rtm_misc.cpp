// Atom and terminal predicates.
#include "netlist/rtm_misc.h"

#include <array>
#include <string_view>
#include <type_traits>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/design/dtrait/dtrait.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cut/cut_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"

// Answers yes-or-no questions about atoms, input terms and output terms, and wraps a few host
// singletons, names and metadata values. The predicates keep no state of their own: each takes a
// pointer and queries the host netlist, and some build on others, as the clock-or-async test
// builds on the async one. Metadata queries compare interned symbols and need an A2C interface
// that already exists, so rtm_get_or_create_a2c_interface must come first when nothing else has
// made it. The atom type name is derived once, hashed with CRC-32, and then keys the trait
// definition.
#define RTM_MISC_CHECK(cond, text) ((cond) ? (void)0 : MSG_INTERNAL_ERROR::report(text, "RTM", __FILE__, __LINE__))

namespace {

// Metadata keys and values of the atom-to-source mapping, interned when the library loads.
const ZSYM s_key_retimer_no_touch = ZSYM::use("RETIMER_NO_TOUCH");
const ZSYM s_key_p2c_hipi = ZSYM::use("P2C_HIPI");
// The one value rtm_set_atom_retimer_no_touch writes.
const ZSYM s_value_locked = ZSYM::use("LOCKED");
// Read as no-touch just like LOCKED, though the setter below does not write it.
const ZSYM s_value_ignore_exceptions = ZSYM::use("IGNORE_EXCEPTIONS");
// The one non-empty P2C_HIPI value that rtm_atom_is_p2c_hipi rejects.
const ZSYM s_value_uib_esram = ZSYM::use("UIB_ESRAM_C2P_ORIG");

bool term_is_connected_not_const(const CDB_ATOM_ITERM *t) { return t && t->is_connected() && !t->is_vcc_or_gnd(); }

} // namespace

// ---------------------------------------------------------------- registers and kinds

bool rtm_atom_is_lab_ff(const CDB_ATOM_NODE *atom)
{
    return atom && atom->is_ff() && atom->get_primitive_kind() == CDB_PRIM_KIND_LAB_REG;
}

bool rtm_atom_is_lab_or_hipi_ff(const CDB_ATOM_NODE *atom)
{
    // Wider than rtm_atom_is_lab_ff: a register of another primitive kind also passes when it
    // carries the HIPI mark.
    return atom && atom->is_ff() &&
           (atom->get_primitive_kind() == CDB_PRIM_KIND_LAB_REG || CUT_ATOM_UTIL::is_hipi_marked_reg(atom));
}

bool rtm_atom_is_reg_or_block(const CDB_ATOM_NODE *atom)
{
    RTM_ASSERT(atom != nullptr);
    return rtm_atom_is_lab_or_hipi_ff(atom) || atom->is_logic_module() || atom->is_lcell_comb() || atom->is_ram() ||
           atom->is_lutram() || CUT_HIPI_UTIL::is_a_mac(atom);
}

bool rtm_atom_type_is_248_or_95(const CDB_ATOM_NODE *atom)
{
    RTM_ASSERT(atom != nullptr);
    return atom->get_atom_type() == 248 || atom->get_atom_type() == 95;
}

bool rtm_lcell_has_bit_55(const CDB_ATOM_NODE *atom)
{
    // The legality test must stay ahead of test_bit, so that the bit is read only on atoms that
    // have it.
    return atom && atom->is_lcell_comb() && atom->bit_is_legal(CDB_ATOM_BIT_55) && atom->test_bit(CDB_ATOM_BIT_55);
}

bool rtm_oterm_is_connected(const CDB_ATOM_OTERM *oterm) { return oterm && cdb_is_connected(oterm, CDB_TRAVERSE_HIER); }

bool rtm_atom_has_connected_oterm(const CDB_ATOM_NODE *atom)
{
    if (!atom)
        return false;
    for (const CDB_ATOM_OTERM *t : atom->oterms())
        if (rtm_oterm_is_connected(t))
            return true;
    return false;
}

bool rtm_ff_feeds_only_lutrams(const CDB_ATOM_NODE *atom)
{
    RTM_MISC_CHECK(atom != nullptr, "atom != nullptr");
    if (!atom->is_ff())
        return false;
    // Past the is_ff test a missing register output is an internal error, not a "no".
    const CDB_ATOM_OTERM *regout = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
    RTM_MISC_CHECK(regout != nullptr, "regout != nullptr");
    // Without this test a register that feeds nothing would pass the loop below and count as
    // feeding only LUTRAMs.
    if (!regout->has_fanout(CDB_TRAVERSE_HIER))
        return false;
    for (const CDB_ATOM_ITERM *t : regout->fanout(CDB_TRAVERSE_HIER))
        if (!t->get_atom()->is_lutram())
            return false;
    return true;
}

namespace {

// Shared test behind the two single-fanout predicates: the port the register feeds must match as
// well as the kind of atom behind it.
bool hipi_reg_with_single_fanout(const CDB_ATOM_NODE *atom, int port_type, bool lutram)
{
    if (!CUT_ATOM_UTIL::is_hipi_marked_reg(atom))
        return false;
    const CDB_ATOM_OTERM *q = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
    // Exactly one fan-out is required before begin() is dereferenced below; zero or several give
    // false.
    if (!q || !q->has_fanout_exactly(1, CDB_TRAVERSE_HIER))
        return false;
    const CDB_ATOM_ITERM *t = *q->fanout(CDB_TRAVERSE_HIER).begin();
    if (t->get_port_type() != port_type)
        return false;
    return lutram ? t->get_atom()->is_lutram() : t->get_atom()->is_lcell_comb();
}

} // namespace

bool rtm_is_hipi_reg_with_single_lcell_fanout(const CDB_ATOM_NODE *atom)
{
    // The lcell has to be entered through its carry input; a register feeding another lcell port
    // gives false.
    return hipi_reg_with_single_fanout(atom, DB_IPORT_CARRY_IN, false);
}

bool rtm_is_hipi_reg_with_single_lutram_fanout(const CDB_ATOM_NODE *atom)
{
    // Only the write-address port of a LUTRAM counts, not its other inputs.
    return hipi_reg_with_single_fanout(atom, DB_IPORT_LUTRAM_WADDR, true);
}

// ---------------------------------------------------------------- register controls

bool rtm_ff_has_clock_enable(const CDB_ATOM_NODE *atom)
{
    RTM_MISC_CHECK(atom && atom->is_ff(), "atom->is_ff()");
    const CDB_ATOM_ITERM *ena = atom->get_input_term_by_type(DB_IPORT_ENA);
    // An enable tied to VCC never holds the register back, so it counts as no enable. One tied to
    // GND still counts as an enable.
    return ena && ena->is_connected() && !ena->is_vcc();
}

bool rtm_ff_has_sync_clear_or_load(const CDB_ATOM_NODE *atom)
{
    RTM_MISC_CHECK(atom && atom->is_ff(), "atom->is_ff()");
    for (int port : {DB_IPORT_SCLR, DB_IPORT_SLOAD}) {
        const CDB_ATOM_ITERM *t = atom->get_input_term_by_type(port);
        // A control tied to GND is never active and is skipped; one tied to VCC counts as present.
        if (t && t->is_connected() && !t->is_gnd())
            return true;
    }
    return false;
}

bool rtm_atom_has_async_control(const CDB_ATOM_NODE *atom)
{
    if (!atom)
        return false;
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        // Unconnected terms and those that are logically ground cannot trigger, so they are passed
        // over before the port is looked at.
        if (!t->is_connected() || t->is_logical_gnd())
            continue;
        const int port = t->get_port_type();
        // A DB_IPORT_CLR term may in fact be a synchronous clear, so the port type alone does not
        // decide; the other two ports need no such test.
        if (port == DB_IPORT_CLR && !CUT_ATOM_UTIL::is_clear_iterm_sclear_thread_safe(t))
            return true;
        if (port == DB_IPORT_APRE || port == DB_IPORT_ACLR)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- input terms

bool rtm_is_async_clear_iterm(const CDB_ATOM_ITERM *iterm)
{
    if (!iterm)
        return false;
    const int port = iterm->get_port_type();
    // Judges the port alone: a term that is unconnected or tied to ground still counts here,
    // unlike in rtm_atom_has_async_control.
    return (port == DB_IPORT_CLR && !CUT_ATOM_UTIL::is_clear_iterm_sclear(iterm)) || port == DB_IPORT_APRE;
}

bool rtm_is_clock_or_async_iterm(const CDB_ATOM_ITERM *iterm)
{
    return CUT_ATOM_UTIL::is_iterm_clock(iterm) || rtm_is_async_clear_iterm(iterm);
}

bool rtm_is_lcell_carry_iterm(const CDB_ATOM_ITERM *iterm)
{
    // Port numbers are compared only once the atom is known to be an lcell, so port 2 of a
    // register gives false.
    if (!iterm || !iterm->get_atom() || !iterm->get_atom()->is_lcell_comb())
        return false;
    const int port = iterm->get_port_type();
    return port == 2 || port == 3 || port == 273;
}

// Works by exclusion: a port missing from the table counts as data, so port 7 gives false and port
// 2 true. A new control port must be added to the table. The term must not be null.
bool rtm_is_plain_data_iterm(const CDB_ATOM_ITERM *iterm)
{
    // Keep the array size equal to the number of entries; spare elements would be filled with zero
    // and turn port 0 into a control port.
    static constexpr std::array<int, 18> s_control = {1, 6, 7, 8, 30, 31, 33, 35, 36, 39, 40, 41, 42, 43, 44, 183, 778, 786};
    const int port = iterm->get_port_type();
    for (int c : s_control)
        if (port == c)
            return false;
    return true;
}

// Looks one driver upstream: the term must be connected and not constant, and its source atom must
// itself have a fan-in that is not constant.
bool rtm_iterm_source_has_non_constant_fanin(const CDB_ATOM_ITERM *iterm)
{
    if (!term_is_connected_not_const(iterm))
        return false;
    const CDB_ATOM_OTERM *src = iterm->get_source(CDB_TRAVERSE_HIER);
    return src && src->get_atom() && src->get_atom()->has_non_constant_fanin();
}

// The port type must lie in the half-open range from 0 to the enum's maximum. A term tied to a
// constant is still asked only whether it is connected.
bool rtm_atom_input_is_connected(const CDB_ATOM_NODE *atom, int port_type)
{
    RTM_MISC_CHECK(atom && port_type >= 0 && port_type < dsym_get_max_enum<DB_INPUT_PORT_TYPE>(),
                   "node && port_type >= 0 && port_type < dsym_get_max_enum<DB_INPUT_PORT_TYPE>()");
    const CDB_ATOM_ITERM *t = atom->get_input_term_by_type(port_type);
    return t && t->is_connected();
}

bool rtm_atom_output_has_fanout(const CDB_ATOM_NODE *atom, int port_type)
{
    RTM_MISC_CHECK(atom && port_type >= 0 && port_type < dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>(),
                   "node && port_type >= 0 && port_type < dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>()");
    const CDB_ATOM_OTERM *t = atom->get_output_term_by_type(port_type);
    return t && t->has_fanout(CDB_TRAVERSE_HIER);
}

// ---------------------------------------------------------------- metadata and singletons

bool rtm_atom_is_retimer_no_touch(const CDB_ATOM_NODE *atom)
{
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_instance();
    RTM_MISC_CHECK(a2c, "a2c");
    const ZSYM v = a2c->get_atom_metadata(atom, s_key_retimer_no_touch);
    // Absent metadata matches neither value, so an atom without the key may be touched.
    return v == s_value_locked || v == s_value_ignore_exceptions;
}

bool rtm_atom_is_p2c_hipi(const CDB_ATOM_NODE *atom)
{
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_instance();
    RTM_MISC_CHECK(a2c, "a2c");
    const ZSYM v = a2c->get_atom_metadata(atom, s_key_p2c_hipi);
    // Apart from the one excluded value, any non-empty value means yes; the text itself is not
    // looked at further.
    return !v.empty() && v != s_value_uib_esram;
}

void rtm_set_atom_retimer_no_touch(CDB_ATOM_NODE *atom)
{
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_instance();
    RTM_MISC_CHECK(a2c, "a2c");
    a2c->set_atom_metadata(atom, s_key_retimer_no_touch, s_value_locked);
}

A2C_INTERFACE *rtm_get_or_create_a2c_interface()
{
    if (A2C_INTERFACE *a = A2C_INTERFACE::get_instance())
        return a;
    return A2C_INTERFACE::create_instance();
}

// Returns a manager that is started. The restart flag doubles as the mode: when false, a running
// manager is left as it is, and when true, it is stopped and started again only if it is not in
// that mode yet.
AMM_ATOM_MOD_MANAGER *rtm_get_or_create_atom_mod_manager(CDB_ATOM_NETLIST *netlist, bool restart)
{
    AMM_ATOM_MOD_MANAGER *amm = CUT_UTIL::get_atom_mod_manager();
    if (!amm) {
        AMM_ATOM_MOD_MANAGER::create(netlist);
        // Fetched again after creation, so the pointer returned is the one CUT_UTIL hands to
        // everyone else.
        amm = CUT_UTIL::get_atom_mod_manager();
        RTM_MISC_CHECK(amm, "amm");
    }
    if (!amm->is_started() || (restart && !amm->is_in_mode(restart))) {
        // A running manager has to be stopped before it is started in the other mode.
        if (amm->is_started())
            amm->stop();
        amm->start(restart);
    }
    return amm;
}

bool rtm_atom_cga_attribute_240(const CDB_ATOM_NODE *atom)
{
    // Without a current interface, or with a null atom, the attribute reads as false.
    CGA_INTERFACE *cga = cga_current_interface();
    return cga && atom && cga->get_bool_attribute(atom, 240);
}

const DTRAIT::TRAIT_DEF *rtm_get_auto_pipeline_trait()
{
    const RTM_TYPE_NAME &type = rtm_atom_node_type_name();
    // The definition is looked up by the type's hash as well as by name, so the text from
    // rtm_atom_node_type_name must stay the same for the trait to be found again.
    return DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get().find_or_create_definition(
        DCL_TRAIT_NAME("rtm", "auto_pipeline"), type.m_hash, std::string(type.m_name, type.m_length));
}

std::string rtm_atom_wysiwyg_type_name(const CDB_ATOM_NODE *atom)
{
    RTM_ASSERT(atom != nullptr);
    RTM_MISC_CHECK(!atom->is_generic(), "generic atoms are removed");
    const uint16_t t = atom->get_wysiwyg_type();
    // Tested first because UNKNOWN is a marker and is not passed to the name lookup.
    if (t == CDB_PRIMITIVE::UNKNOWN)
        return "UNKNOWN";
    return WYS_INFO::get_string_name(t, 1);
}

CDB_ATOM_OTERM *rtm_resolve_hier_oterm(CDB_ATOM_OTERM *oterm)
{
    RTM_MISC_CHECK(oterm, "oterm");
    const CDB_ATOM_NODE *node = oterm->get_atom();
    if (node->is_hier_port()) {
        const CDB_ATOM_ITERM *iterm = nullptr;
        if (node->is_input()) {
            // An input port's output lies inside the lower level, so the search goes on from the
            // matching input term on the outside.
            iterm = cdb_hier_get_equivalent_iterm(oterm);
        } else {
            RTM_MISC_CHECK(node->is_output(), "node->is_output()");
            // An output port is followed inwards through its first input; a port without inputs
            // leaves the term unresolved.
            iterm = node->iterms().empty() ? nullptr : node->iterms().front();
        }
        // With no input term to follow, the caller gets its own term back instead of null.
        return iterm ? iterm->get_source(CDB_TRAVERSE_HIER) : oterm;
    }
    RTM_MISC_CHECK(!node->is_box(), "!node->is_box()");
    return oterm;
}

HDB_INSTANCE_NAME *rtm_strip_auto_generated_iname(HDB_INSTANCE_NAME *name)
{
    if (!name)
        return nullptr;
    HDB_INSTANCE_NAME *root = name->get_root_iname();
    HDB_INSTANCE_NAME *found = nullptr;
    // Walks from the leaf towards the root and overwrites each hit, so the match nearest the root
    // wins. For top|a|auto_generated|b|auto_generated|c, found is first b, then a, and a is
    // returned. The root itself is not tested.
    for (HDB_INSTANCE_NAME *level = name; level && level != root; level = level->get_parent())
        if (level->get_unit_name() == "auto_generated")
            found = level->get_parent();
    return found ? found : name;
}

TDB_NODE *rtm_get_ff_keeper_tdb_node(const CDB_ATOM_NODE *atom, const TDB_NETLIST *netlist)
{
    RTM_MISC_CHECK(atom && atom->is_ff(), "atom->is_ff()");
    const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK);
    if (!clk)
        return nullptr;
    const TDB_NODE *n = netlist->get_tdb_node_from_iterm(clk);
    // More than one edge would leave the choice of register open, so anything but a single fan-out
    // gives null.
    if (!n || n->fanout_edges_size() != 1)
        return nullptr;
    TDB_NODE *keeper = (*n->begin_fanout())->get_dst_node();
    RTM_MISC_CHECK(keeper != nullptr && keeper->is_reg(), "keeper != nullptr && keeper->is_reg()");
    return keeper;
}

// ---------------------------------------------------------------- type names

uint32_t rtm_crc32(const char *text, size_t length)
{
    // The loop would give the same answer: the complement of all ones is 0.
    if (length == 0)
        return 0;
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint8_t>(text[i]);
        // Handles one bit per round, lowest first. If that bit is 1, the mask is all ones and the
        // polynomial is applied after the shift; if it is 0, the mask is 0 and only the shift
        // remains.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {

// The type's name as the compiler spells it in a function signature, with the class key of a
// class type in front ("class X"), whatever the compiler: the key words and the decoration around
// the name differ between compilers, the result does not.
template <class T> std::string portable_type_name()
{
#if defined(_MSC_VER) && !defined(__clang__)
    std::string_view sig = __FUNCSIG__;
    const std::string_view left = "portable_type_name<";
    const std::string_view right = ">(void)";
#else
    std::string_view sig = __PRETTY_FUNCTION__;
    const std::string_view left = "T = ";
    // GCC may list further aliases after the type, as in "[with T = X; std::string = ...]", while
    // Clang closes at once, as in "[T = X]". Cutting at the semicolon when there is one gives X in
    // both cases.
    const std::string_view right = sig.find(';', sig.find(left)) != std::string_view::npos ? ";" : "]";
#endif
    size_t begin = sig.find(left);
    RTM_ASSERT(begin != std::string_view::npos);
    begin += left.size();
    size_t end = sig.find(right, begin);
    RTM_ASSERT(end != std::string_view::npos);
    std::string name(sig.substr(begin, end - begin));
    // MSVC already writes the class key into the name; it is removed here so that the key added
    // below appears once.
    for (const char *key : {"class ", "struct ", "union ", "enum "})
        if (name.rfind(key, 0) == 0)
            name.erase(0, std::char_traits<char>::length(key));
    if constexpr (std::is_union_v<T>)
        return "union " + name;
    else if constexpr (std::is_class_v<T>)
        return "class " + name;
    else if constexpr (std::is_enum_v<T>)
        return "enum " + name;
    else
        return name;
}

} // namespace

const RTM_TYPE_NAME &rtm_atom_node_type_name()
{
    // s_name must be initialized before s_record, which keeps a pointer into its text. Both are
    // function statics, so the pointer and the hash stay valid after the call.
    static const std::string s_name = portable_type_name<CDB_ATOM_NODE>();
    static const RTM_TYPE_NAME s_record{s_name.c_str(), static_cast<uint32_t>(s_name.size()),
                                        rtm_crc32(s_name.data(), s_name.size())};
    return s_record;
}

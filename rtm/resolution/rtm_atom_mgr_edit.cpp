// Atom manager: the editing and naming functions the write-back steps share (bypass, reconnect,
// create with a derived name, a slot's atom and keeper) and the names the verification files use
// (Verilog identifiers, port suffixes, Tcl escapes).
#include <cctype>
#include <cstdio>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "resolution/rtm_atom_mgr_internal.h"

using namespace rtm_atom_mgr_detail;

bool RTM_ATOM_MGR::bypass_ff(CDB_ATOM_NODE *ff_node)
{
    RTM_ASSERT(ff_node);
    RTM_ASSERT(ff_node->is_ff());
    m_changed_ff_atoms.insert(ff_node);
    CUT_HIPI_UTIL::disable_ff(ff_node);
    ++m_num_deleted_atoms;
    return true;
}

bool RTM_ATOM_MGR::reconnect_iterms_to_oterm(const std::vector<CDB_ATOM_ITERM *> &iterms, CDB_ATOM_OTERM *new_oterm)
{
    if (iterms.empty())
        return true;
    CDB_ATOM_OTERM *old_oterm = iterms[0]->get_source(CDB_TRAVERSE_FLAT);
    RTM_ASSERT(old_oterm != nullptr);
    bool same_source = true;
    for (const CDB_ATOM_ITERM *t : iterms)
        same_source = same_source && t->get_source(CDB_TRAVERSE_FLAT) == old_oterm;
    AMM_ATOM_MOD_UTILITY *amu = m_flow_state->amu();
    if (same_source)
        return amu->move_iterms(iterms, old_oterm, new_oterm, 0);
    for (CDB_ATOM_ITERM *t : iterms)
        if (!amu->move_iterms({t}, t->get_source(CDB_TRAVERSE_FLAT), new_oterm, 0))
            return false;
    return true;
}

CDB_ATOM_NODE *RTM_ATOM_MGR::create_atom(CDB_ATOM_NODE *template_atom, HDB_INSTANCE_NAME *name, int atom_type,
                                         int port_type)
{
    const uint16_t type = static_cast<uint16_t>(atom_type);
    if (type == CDB_ATOM_TYPE::FF)
        ++m_num_created_ffs;
    else if (type == CDB_ATOM_TYPE::LCELL_COMB)
        ++m_num_created_luts;
    else
        ++m_num_created_unknown;
    CDB_ATOM_NODE *new_atom = m_flow_state->amu()->create_atom(
        type, dsym_enum_to_symbol(static_cast<DB_OUTPUT_PORT_TYPE>(port_type)), name, template_atom->get_parent_netlist());
    RTM_ASSERT(new_atom != nullptr);
    if (m_flow_state->m_env)
        m_flow_state->m_env->atom_created_from_template(template_atom, new_atom, nullptr, false);
    m_created_atoms.insert(new_atom);
    return new_atom;
}

CDB_ATOM_NODE *RTM_ATOM_MGR::create_atom_with_suffix(CDB_ATOM_NODE *template_atom, const std::string &ext,
                                                     int atom_type, int port_type)
{
    // A name beside the template's (not below it), made unique.
    HDB_INSTANCE_NAME *iname = template_atom->get_instance_name()->create_synthesized_name(ext, false, true);
    RTM_ASSERT(iname);
    return create_atom(template_atom, iname, atom_type, port_type);
}

HDB_INSTANCE_NAME *RTM_ATOM_MGR::make_synthesized_name(HDB_INSTANCE_NAME *iname, const char *ext)
{
    RTM_ASSERT(iname);
    RTM_ASSERT(ext);
    std::string text = ext;
    if (iname->get_underlying_name() != iname)
        text = "_" + text;
    // The host's names are always their own underlying name; the new name is a unique one beside it
    // (a name below a leaf instance, or one shared by two registers, could not name a new atom).
    return iname->create_synthesized_name(text, false, true);
}

std::pair<CDB_ATOM_NODE *, RNL_NODE> RTM_ATOM_MGR::get_slot_atom_and_keeper(const RTM_HIPI_SLOT &slot,
                                                                            CDB_ATOM_NODE *net_atom) const
{
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    RNL_NODE the_node = slot.get_keeper_site(mgr);
    RTM_CHECK_TEXT(!the_node.is_null(), "the_node");
    CDB_ATOM_NODE *atom_node = slot.get_atom_node(mgr);
    if (atom_node == nullptr && slot.get_type() == RTM_NODE_TYPE_RE)
        atom_node = net_atom;
    RTM_ASSERT(atom_node);
    return {atom_node, the_node};
}

// The Verilog identifier of a name. A name of letters, digits, "_" and "$" that starts with a
// letter or "_" is written as it is; any other becomes an escaped identifier: a backslash, the
// name and one blank. Inside it a backslash is doubled and a byte that an escaped identifier cannot
// hold (blank, control character, non-ASCII) is written as a backslash and three octal digits, so
// that two different names never give the same identifier.
std::string RTM_ATOM_MGR::verilog_name(const HDB_INSTANCE_NAME *iname)
{
    RTM_ASSERT(iname != nullptr);
    const std::string text = iname->get_short_hpath(1);
    if (text.empty())
        return text;
    auto ident_char = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '$'; };
    bool simple = std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_';
    for (unsigned char c : text)
        simple = simple && c < 0x80 && ident_char(c);
    if (simple)
        return text;
    std::string out = "\\";
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c > 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    out += ' ';
    return out;
}

std::string RTM_ATOM_MGR::verilog_name_of_atom(const CDB_ATOM_NODE *atom)
{
    RTM_ASSERT(atom != nullptr);
    return verilog_name(atom->get_instance_name());
}

std::string RTM_ATOM_MGR::verilog_name_of_oterm(const CDB_ATOM_OTERM *oterm, bool use_current_name) const
{
    RTM_ASSERT(oterm != nullptr);
    const CDB_ATOM_NODE *atom = oterm->get_atom();
    RTM_ASSERT(atom != nullptr);
    if (!use_current_name) {
        auto it = m_golden_oterm_names.find(const_cast<CDB_ATOM_OTERM *>(oterm));
        if (it != m_golden_oterm_names.end())
            return verilog_name(it->second);
    }
    return verilog_name_of_atom(atom);
}

std::string RTM_ATOM_MGR::fv_oterm_suffix(const CDB_ATOM_OTERM *oterm, bool short_q)
{
    RTM_ASSERT(oterm != nullptr);
    const CDB_ATOM_NODE *atom = oterm->get_atom();
    RTM_ASSERT(atom != nullptr);
    const uint16_t prim = atom->get_primitive_type();
    if (prim == CDB_PRIMITIVE::LCELL) {
        switch (oterm->get_any_usage_as()) {
        case DB_OPORT_CARRY_OUT:
            return "/cout";
        case DB_OPORT_SUM_OUT:
            return "/sumout";
        case DB_OPORT_COMB_OUT:
            return "/combout";
        case DB_OPORT_SHARE_OUT:
            return "/shareout";
        default:
            RTM_INTERNAL_ERROR("Unknown LUT oterm type!");
        }
    }
    if ((prim >= CDB_PRIMITIVE::FF && prim <= CDB_PRIMITIVE::FF_LAST) ||
        (prim >= CDB_PRIMITIVE::FF2_FIRST && prim <= CDB_PRIMITIVE::FF2_LAST)) {
        if (!CUT_HIPI_UTIL::is_ff_enabled(atom) && short_q)
            return "/q";
        return "/ff_inst/0_instance/q";
    }
    std::string port = oterm->get_wysiwyg_port_name();
    for (char &c : port)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "/" + port;
}

// A backslash goes in front of every character that is special inside a double-quoted Tcl word
// ($ [ \ ] and the closing quote) and of the braces; a control character becomes a backslash and
// three octal digits, so that a name stays on its line and reads back as it was.
std::string RTM_ATOM_MGR::tcl_escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '$':
        case '[':
        case '\\':
        case ']':
        case '{':
        case '}':
        case '"':
            out += '\\';
            out += static_cast<char>(c);
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03o", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string RTM_ATOM_MGR::tcl_escape_word(const std::string &text)
{
    std::string out;
    for (char c : tcl_escape(text)) {
        if (c == ' ' || c == ';')
            out += '\\';
        out += c;
    }
    return out;
}

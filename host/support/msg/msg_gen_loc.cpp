// Location objects and their Tcl form.
#include "host/support/msg/msg_gen_loc.h"

#include "host/support/atcl/atcl_text.h"

namespace {

// Transforms a copy, since atcl_transform_string works in place and the caller's text is const.
std::string quoted(const std::string &text)
{
    std::string t = text;
    atcl_transform_string(t);
    return "\"" + t + "\"";
}

} // namespace

// The instance name stays empty; the flag is what makes to_tcl_string and dump use the gid
// instead.
std::unique_ptr<MSG_GEN_LOC_NODE> MSG_GEN_LOC_NODE::make_routing_element(uint32_t gid)
{
    auto n = std::make_unique<MSG_GEN_LOC_NODE>(std::string());
    n->m_is_routing_element = true;
    n->m_gid = gid;
    return n;
}

// Fields that are UNSET or empty are left out. Register number, label and tooltip apply to both
// kinds of node: gid 7 with register 2 gives "node -gid 7 -reg 2".
std::string MSG_GEN_LOC_NODE::to_tcl_string() const
{
    std::string s = "node";
    if (m_is_routing_element) {
        s += " -gid " + std::to_string(m_gid);
    } else {
        s += " -name " + quoted(m_instance_name) + " -atom_type " + std::to_string(m_atom_type);
        if (has_input_port_type())
            s += " -in " + std::to_string(m_input_port_type);
        if (has_output_port_type())
            s += " -out " + std::to_string(m_output_port_type);
    }
    if (m_register_number != UNSET)
        s += " -reg " + std::to_string(m_register_number);
    if (!m_label.empty())
        s += " -label " + quoted(m_label);
    if (!m_tooltip.empty())
        s += " -tooltip " + quoted(m_tooltip);
    return s;
}

// A missing end is written as {}, so the source, destination and sub-connection list keep their
// positions. Sub-connections are written recursively, and with none the third list is {}.
std::string MSG_GEN_LOC_CONNECTION::to_tcl_string() const
{
    std::string s = "connection {" + (m_src ? m_src->to_tcl_string() : std::string()) + "} {" +
                    (m_dst ? m_dst->to_tcl_string() : std::string()) + "} {";
    for (size_t i = 0; i < m_subs.size(); ++i)
        s += (i ? " {" : "{") + m_subs[i]->to_tcl_string() + "}";
    return s + "}";
}

std::string MSG_GEN_LOC_CONNECTION::dump() const
{
    auto name = [](const MSG_GEN_LOC_NODE *n) {
        if (!n)
            return std::string("<none>");
        return n->is_routing_element() ? "gid " + std::to_string(n->get_gid()) : n->get_instance_name();
    };
    std::string s = "connection " + name(m_src.get()) + " -> " + name(m_dst.get());
    // Lists only the source of each sub-connection and does not descend further.
    for (const auto &sub : m_subs)
        s += "\n    via " + name(sub->get_src());
    return s;
}

// The type comes before the connections, so a new path without any gives "path -type 4".
std::string MSG_GEN_LOC_PATH::to_tcl_string() const
{
    std::string s = "path -type " + std::to_string(m_constraint_type);
    for (const auto &c : m_connections)
        s += " {" + c->to_tcl_string() + "}";
    return s;
}

// A chain without sections gives the bare word "critical_chain".
std::string MSG_GEN_LOC_CRITICAL_CHAIN::to_tcl_string() const
{
    std::string s = "critical_chain";
    for (const auto &p : m_sections)
        s += " {" + p->to_tcl_string() + "}";
    return s;
}

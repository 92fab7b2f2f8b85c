// IP instances of the current design, read from the source attributes of their sub-model cells.
#include "host/design/hdb/hdb_ip.h"

#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/zhd/zhd.h"

namespace {

// The cell (atom) of an instance name in the current design: the names from the top down are
// looked up one netlist level after the other.
const CDB_ATOM_NODE *cell_of(const HDB_INSTANCE_NAME *iname)
{
    const ZHD_DESIGN *design = ZHD_ROOT::get()->get_design("");
    const ZHD_PARTITION *top = design ? design->get_top_partition() : nullptr;
    const CDB_ATOM_NETLIST *netlist = top ? top->get_netlist() : nullptr;
    if (netlist == nullptr || iname == nullptr)
        return nullptr;
    std::vector<const HDB_INSTANCE_NAME *> chain;
    for (const HDB_INSTANCE_NAME *n = iname; n != nullptr && !n->is_root(); n = n->get_parent())
        chain.push_back(n);
    const CDB_ATOM_NODE *atom = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (netlist == nullptr)
            return nullptr;
        atom = netlist->find_atom(*it);
        if (atom == nullptr)
            return nullptr;
        const CDB_ATOM_BLACKBOX *box = atom->as_blackbox();
        netlist = box ? box->get_child_netlist() : nullptr;
    }
    return atom;
}

const std::string *attribute(const CDB_ATOM_NODE *atom, const char *key)
{
    for (const auto &[k, v] : atom->source_attributes())
        if (k == key)
            return &v;
    return nullptr;
}

// A BLIF attribute value without its quotes.
std::string unquoted(const std::string *v)
{
    if (v == nullptr)
        return std::string();
    if (v->size() >= 2 && v->front() == '"' && v->back() == '"')
        return v->substr(1, v->size() - 2);
    return *v;
}

} // namespace

bool HDB_IP::is_iname_ip_instance(const HDB_INSTANCE_NAME *iname)
{
    const CDB_ATOM_NODE *cell = cell_of(iname);
    return cell != nullptr && cell->is_blackbox() && attribute(cell, "ip_display_name") != nullptr;
}

bool HDB_IP::get_basic_ip_info(const HDB_INSTANCE_NAME *iname, HDB_IP_INFO &info)
{
    if (!is_iname_ip_instance(iname))
        return false;
    const CDB_ATOM_NODE *cell = cell_of(iname);
    info.m_component_name = unquoted(attribute(cell, "ip_component_name"));
    info.m_display_name = unquoted(attribute(cell, "ip_display_name"));
    info.m_description = unquoted(attribute(cell, "ip_description"));
    info.m_author = unquoted(attribute(cell, "ip_author"));
    info.m_group = unquoted(attribute(cell, "ip_group"));
    info.m_entity_name = unquoted(attribute(cell, "ip_entity_name"));
    return true;
}

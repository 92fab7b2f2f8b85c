// The compiler facade.
#include "host/flow/cmp/cmp_facade.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/design/zhd/zhd.h"

CMP_FACADE::CMP_FACADE() : m_cfg_settings(new HDB_OPTION_DB()) {}
// The design the facade made current goes with it: a compiler process runs many compiles, and
// the design's partition points at the facade's netlist.
CMP_FACADE::~CMP_FACADE()
{
    ZHD_ROOT::get()->remove_design(m_design);
    TDB_MANAGER::get()->forget_saved_netlist();
}

// ---- design database block ----
void CMP_FACADE::set_atom_netlist(CDB_ATOM_NETLIST *netlist, const std::string &design_name)
{
    m_cdb_action_point = std::make_unique<CMP_ACTION_POINT_INSTANCE>(design_name);
    m_cdb_action_point->get_db_entries()->get_chip_db_entry()->set_atom_netlist(netlist);
    ZHD_ROOT::get()->remove_design(m_design);
    TDB_MANAGER::get()->forget_saved_netlist();
    ZHD_DESIGN *d = ZHD_ROOT::get()->create_design(design_name);
    m_design = d;
    d->add_partition("root_partition", "|", netlist, false);
    d->get_path().set_db_dir(m_cdb_output_dir + "/db");
    if (m_cdb_output_base_name.empty())
        m_cdb_output_base_name = m_cdb_output_dir + "/" + design_name;
}

void CMP_FACADE::set_output_dir(const std::string &d)
{
    m_cdb_output_dir = d;
    if (m_cdb_action_point)
        if (ZHD_DESIGN *design = ZHD_ROOT::get()->get_design(m_cdb_action_point->get_name()))
            design->get_path().set_db_dir(m_cdb_output_dir + "/db");
}

CDB_ATOM_NETLIST *CMP_FACADE::get_atom_netlist() const
{
    return m_cdb_action_point ? m_cdb_action_point->get_db_entries()->get_chip_db_entry()->get_atom_netlist() : nullptr;
}
// ---- end of the design database block ----

// ---- configuration block ----
bool CMP_FACADE::load_settings_file(const std::string &path, std::string &error)
{
    return m_cfg_settings->load_settings_file(path, error);
}

const HDB_OPTION *CMP_FACADE::get_instance_option_interface(const HDB_INSTANCE_NAME *name)
{
    if (name == nullptr)
        return nullptr;
    return m_cfg_settings->get_instance_option(name->get_string_hpath());
}
// ---- end of the configuration block ----

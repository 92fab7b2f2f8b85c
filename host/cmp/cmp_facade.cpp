// The compiler facade: the current facade and the configuration block.
#include "host/cmp/cmp_facade.h"

#include "host/hdb/hdb_instance_name.h"

namespace {
CMP_FACADE *s_current_facade = nullptr;
} // namespace

// The first facade becomes the current one.
CMP_FACADE::CMP_FACADE() : m_settings(new HDB_OPTION_DB())
{
    if (s_current_facade == nullptr)
        s_current_facade = this;
}

CMP_FACADE::~CMP_FACADE()
{
    if (s_current_facade == this)
        s_current_facade = nullptr;
}

CMP_FACADE *CMP_FACADE::get_current()
{
    return s_current_facade;
}

void CMP_FACADE::set_current(CMP_FACADE *facade)
{
    s_current_facade = facade;
}

bool CMP_FACADE::load_settings_file(const std::string &path, std::string &error)
{
    return m_settings->load_settings_file(path, error);
}

const HDB_OPTION *CMP_FACADE::get_instance_option_interface(const HDB_INSTANCE_NAME *name)
{
    if (name == nullptr)
        return nullptr;
    return m_settings->get_instance_option(name->get_string_hpath());
}

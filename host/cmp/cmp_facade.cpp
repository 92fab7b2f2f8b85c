/*
 * Creates a settings store with each facade and tracks the current facade through a process-wide
 * pointer that does not own it.
 */
#include "host/cmp/cmp_facade.h"

namespace {
CMP_FACADE *s_current_facade = nullptr;
} // namespace

CMP_FACADE::CMP_FACADE() : m_settings(new HDB_OPTION_DB()) {}

CMP_FACADE::~CMP_FACADE()
{
    // Clears only its own registration, so destroying another facade leaves the current one in
    // place.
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

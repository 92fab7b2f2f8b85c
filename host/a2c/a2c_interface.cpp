// Atom metadata of the atom-to-source mapping interface.
#include "host/a2c/a2c_interface.h"

#include <memory>

namespace {
// Holds the one instance; null until create_instance runs and again after destroy_instance.
std::unique_ptr<A2C_INTERFACE> s_instance;
}

A2C_INTERFACE *A2C_INTERFACE::get_instance() { return s_instance.get(); }

A2C_INTERFACE *A2C_INTERFACE::create_instance()
{
    // Repeated calls hand back the existing instance with its metadata intact; an empty store
    // comes only after destroy_instance.
    if (!s_instance)
        s_instance = std::make_unique<A2C_INTERFACE>();
    return s_instance.get();
}

void A2C_INTERFACE::destroy_instance() { s_instance.reset(); }

std::string A2C_INTERFACE::get_metadata(const CDB_ATOM_NODE *atom, const std::string &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looking up with find instead of operator[] keeps a query for an unset key from adding an
    // entry. The text is copied out while the lock is held.
    auto it = m_values.find({atom, key});
    return it == m_values.end() ? std::string() : it->second;
}

void A2C_INTERFACE::set_metadata(const CDB_ATOM_NODE *atom, const std::string &key, const std::string &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[{atom, key}] = value;
}

void A2C_INTERFACE::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.clear();
}

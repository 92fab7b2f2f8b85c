// The atom-to-source mapping interface: metadata per atom, kept as interned symbols (ZSYM: a
// text with identity; the empty symbol means "not set"). One process-wide instance, made on
// request. Used by the engine's atom predicates (user locks against retiming).
#pragma once

#include <map>
#include <mutex>
#include <string>

class CDB_ATOM_NODE;

class A2C_INTERFACE
{
public:
    // The instance, or null before create_instance.
    static A2C_INTERFACE *get_instance();
    static A2C_INTERFACE *create_instance();
    static void destroy_instance();

    // The value of a key on an atom; "" when not set.
    std::string get_metadata(const CDB_ATOM_NODE *atom, const std::string &key) const;
    void set_metadata(const CDB_ATOM_NODE *atom, const std::string &key, const std::string &value);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<const CDB_ATOM_NODE *, std::string>, std::string> m_values;
};

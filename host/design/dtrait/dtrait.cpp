// Design traits.
#include "host/design/dtrait/dtrait.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/hdb/hdb_instance_name.h"

namespace DTRAIT {

// The category is not part of the match: two names that differ only in category find the same
// definition.
const TRAIT_DEF *TRAIT_TABLE::find_definition(const std::string &name_space, const std::string &name,
                                              uint32_t type_hash) const
{
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto &d : m_defs)
        if (d->name.get_namespace() == name_space && d->name.get_name() == name && d->type_hash == type_hash)
            return d.get();
    return nullptr;
}

const TRAIT_DEF *TRAIT_TABLE::find_or_create_definition(const DCL_TRAIT_NAME &name, uint32_t type_hash,
                                                        const std::string &type_name, TRAIT_VALUE default_value)
{
    // An existing definition is returned as it is, so the default value and category of the first
    // creation stay in force and later ones are ignored.
    if (const TRAIT_DEF *d = find_definition(name.get_namespace(), name.get_name(), type_hash))
        return d;
    std::lock_guard<std::mutex> g(m_lock);
    // The id is the table size before the insertion, so the first definition gets 0 and the next
    // 1. The unique_ptr keeps each returned pointer valid when the vector grows.
    m_defs.push_back(std::make_unique<TRAIT_DEF>(
        TRAIT_DEF{name, type_hash, type_name, default_value, static_cast<int>(m_defs.size())}));
    return m_defs.back().get();
}

TRAIT_VALUE TRAIT_TABLE::get_value_impl(const TRAIT_DEF *def, uint64_t object_id) const
{
    if (!def)
        return 0;
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_values_by_key.find({def->id, object_id});
    return it == m_values_by_key.end() ? def->default_value : it->second;
}

void TRAIT_TABLE::set_value_impl(const TRAIT_DEF *def, uint64_t object_id, TRAIT_VALUE value)
{
    if (!def)
        return;
    std::lock_guard<std::mutex> g(m_lock);
    // Storing a value equal to the default still counts as set: has_value_impl returns true until
    // reset_value_impl erases the entry.
    m_values_by_key[{def->id, object_id}] = value;
}

void TRAIT_TABLE::reset_value_impl(const TRAIT_DEF *def, uint64_t object_id)
{
    if (!def)
        return;
    std::lock_guard<std::mutex> g(m_lock);
    m_values_by_key.erase({def->id, object_id});
}

bool TRAIT_TABLE::has_value_impl(const TRAIT_DEF *def, uint64_t object_id) const
{
    if (!def)
        return false;
    std::lock_guard<std::mutex> g(m_lock);
    return m_values_by_key.count({def->id, object_id}) != 0;
}

uint32_t type_name_hash(const std::string &type_name)
{
    if (type_name.empty())
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : type_name) {
        crc ^= c;
        // Handles one bit per round, lowest first. The subtraction gives a mask of all ones when
        // the low bit is 1 and zero otherwise, so the polynomial is mixed in only for a 1 bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t atom_type_hash()
{
    // The "class " prefix is part of the hashed text; without it the hash would differ and
    // definitions made with this one would not be found.
    static const uint32_t h = type_name_hash("class CDB_ATOM_NODE");
    return h;
}

TRAIT_TABLE &GLOBAL_TRAIT_TABLE_ACCESSOR::get()
{
    static TRAIT_TABLE t;
    return t;
}

uint64_t BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(const CDB_ATOM_NODE *atom)
{
    if (!atom)
        return 0;
    // The guid comes first because it does not depend on the atom's address, unlike the fallback
    // below.
    if (atom->get_instance_name())
        return atom->get_instance_name()->get_guid().value;
    // Unnamed atoms: a value no guid takes (guids count up from 1).
    return (uint64_t(1) << 63) | reinterpret_cast<uintptr_t>(atom);
}

} // namespace DTRAIT

// Design traits: typed values attached to design objects (atoms) by named trait definitions,
// e.g. the integer trait "auto_pipeline" of namespace "rtm" (category 7) or the retimer's
// don't-touch reason set. One global trait table holds the definitions and the values.
// Used by the engine's add-pipelining write-back and don't-touch tagging.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CDB_ATOM_NODE;

// A trait's name: namespace, name and category.
class DCL_TRAIT_NAME
{
public:
    DCL_TRAIT_NAME(std::string name_space, std::string name, int category = 0)
        : m_namespace(std::move(name_space)), m_name(std::move(name)), m_category(category)
    {
    }
    const std::string &get_namespace() const { return m_namespace; }
    const std::string &get_name() const { return m_name; }
    int get_category() const { return m_category; }

private:
    std::string m_namespace, m_name;
    int m_category;
};

namespace DTRAIT {

// The category of traits that may be set on atoms that are not modifiable.
constexpr int CATEGORY_ANNOTATION = 7;

using TRAIT_VALUE = int64_t;

struct TRAIT_DEF
{
    DCL_TRAIT_NAME name;
    uint32_t type_hash;       // hash of the object type's name the trait applies to
    std::string type_name;
    TRAIT_VALUE default_value;
    int id;
    int get_category() const { return name.get_category(); }
};

class TRAIT_TABLE
{
public:
    // The definition of (namespace, name) for the object type, made when absent.
    const TRAIT_DEF *find_or_create_definition(const DCL_TRAIT_NAME &name, uint32_t type_hash,
                                               const std::string &type_name, TRAIT_VALUE default_value = 0);
    const TRAIT_DEF *find_definition(const std::string &name_space, const std::string &name, uint32_t type_hash) const;

    // Values by object trait id (BASIC_ENABLE<T>::dtrait_id); unset values read as the default.
    TRAIT_VALUE get_value_impl(const TRAIT_DEF *def, uint64_t object_id) const;
    TRAIT_VALUE default_value_impl(const TRAIT_DEF *def) const { return def ? def->default_value : 0; }
    void set_value_impl(const TRAIT_DEF *def, uint64_t object_id, TRAIT_VALUE value);
    void reset_value_impl(const TRAIT_DEF *def, uint64_t object_id);
    bool has_value_impl(const TRAIT_DEF *def, uint64_t object_id) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TRAIT_DEF>> m_defs;
    std::map<std::pair<int, uint64_t>, TRAIT_VALUE> m_values_by_key;
};

// The standard CRC-32 of a type name (the key of trait definitions by object type); the atom
// class is "class CDB_ATOM_NODE".
uint32_t type_name_hash(const std::string &type_name);
uint32_t atom_type_hash();

struct GLOBAL_TRAIT_TABLE_ACCESSOR
{
    static TRAIT_TABLE &get();
};

// The trait id of an object: for an atom, the guid of its instance name (stable for the life of
// the process and distinct for every atom that has a name).
template <typename T> struct BASIC_ENABLE;
template <> struct BASIC_ENABLE<CDB_ATOM_NODE>
{
    static uint64_t dtrait_id(const CDB_ATOM_NODE *atom);
};

} // namespace DTRAIT

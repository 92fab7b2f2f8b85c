// The netlist-viewer database of retiming decisions: why instances, routing elements and empty
// register slots were not retimed (don't-touch infos), which input-term slot a new register
// stands for, and the routing-element gid of registers placed in the routing fabric. The engine
// fills one per retime run and stores it as the design-database model "rtm"; the host's viewers
// read it back.
// Persisted through the archive (segment kind PDB_NVD_SEG_BASE) with NVD_RTM_DATABASE::s_thunk.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/store/pdb/pdb_archive.h"

// Why something may not be retimed. Of two infos for one key the greater is kept: a hard
// restriction (value set) over a soft one, then one on an empty port over one on the instance,
// then the text in byte order (a fixed choice so that the result never depends on call order).
class NVD_RTM_DONT_TOUCH_INFO
{
public:
    NVD_RTM_DONT_TOUCH_INFO() = default;
    NVD_RTM_DONT_TOUCH_INFO(std::string text, bool value, bool on_empty_port)
        : m_text(std::move(text)), m_value(value), m_on_empty_port(on_empty_port)
    {
    }
    const std::string &get_text() const { return m_text; }
    bool get_value() const { return m_value; }
    bool is_on_empty_port() const { return m_on_empty_port; }

    bool operator>(const NVD_RTM_DONT_TOUCH_INFO &other) const;
    bool operator==(const NVD_RTM_DONT_TOUCH_INFO &other) const
    {
        return m_text == other.m_text && m_value == other.m_value && m_on_empty_port == other.m_on_empty_port;
    }

private:
    std::string m_text;
    bool m_value = false;
    bool m_on_empty_port = false;
};

// The input-term slot a register stands for: the slot atom's name, the term's port type and its
// literal index.
struct NVD_RTM_ITERM_INFO
{
    HDB_NAME_GUID atom_guid;
    int32_t port_type = -1;
    int32_t literal_index = -1;
    bool operator==(const NVD_RTM_ITERM_INFO &o) const
    {
        return atom_guid == o.atom_guid && port_type == o.port_type && literal_index == o.literal_index;
    }
};

// Hash of an atom id: id * 16807 modulo 2^31 - 1.
struct NVD_ATOM_ID_HASH
{
    size_t operator()(uint32_t id) const { return static_cast<size_t>((static_cast<uint64_t>(id) * 16807u) % 2147483647u); }
};

class NVD_RTM_DATABASE
{
public:
    using GUID_INFO_MAP = ZTL_HASH_LITE<HDB_NAME_GUID, NVD_RTM_DONT_TOUCH_INFO, HDB_NAME_GUID_HASH_OPS>;
    using ID_INFO_MAP = std::unordered_map<uint32_t, NVD_RTM_DONT_TOUCH_INFO, NVD_ATOM_ID_HASH>;
    using ITERM_INFO_MAP = ZTL_HASH_LITE<HDB_NAME_GUID, NVD_RTM_ITERM_INFO, HDB_NAME_GUID_HASH_OPS>;
    using GUID_VALUE_MAP = ZTL_HASH_LITE<HDB_NAME_GUID, int32_t, HDB_NAME_GUID_HASH_OPS>;
    using GUID_SET = ZTL_HASH_SET_LITE<HDB_NAME_GUID, HDB_NAME_GUID_HASH_OPS>;

    // Keeps info for guid unless the stored one is at least as great.
    void add_dont_touch_info(HDB_NAME_GUID guid, const NVD_RTM_DONT_TOUCH_INFO &info);
    void add_dont_touch_info_by_id(uint32_t id, const NVD_RTM_DONT_TOUCH_INFO &info);
    void set_iterm_info(HDB_NAME_GUID guid, const NVD_RTM_ITERM_INFO &info);
    // Stores value for guid (replacing any) and returns the stored value.
    int32_t set_guid_value(HDB_NAME_GUID guid, int32_t value);
    // The guid's entry among the guid values, or end.
    GUID_VALUE_MAP::const_iterator find_guid_entry(HDB_NAME_GUID guid) const { return m_guid_values.find(guid); }
    GUID_VALUE_MAP::const_iterator end_guid_entry() const { return m_guid_values.end(); }

    const GUID_INFO_MAP &get_dont_touch_infos() const { return m_dont_touch_infos; }
    const ID_INFO_MAP &get_dont_touch_infos_by_id() const { return m_dont_touch_infos_by_id; }
    const ITERM_INFO_MAP &get_iterm_infos() const { return m_iterm_infos; }
    const GUID_VALUE_MAP &get_guid_values() const { return m_guid_values; }
    // Instances whose register sites must keep a register (the viewer marks them).
    void add_instance_name(HDB_NAME_GUID guid) { m_instance_names.insert(guid); }
    const GUID_SET &get_instance_names() const { return m_instance_names; }
    // Same entries in all four maps and the same instances.
    bool same_contents(const NVD_RTM_DATABASE &other) const;

    // Persistence: the class's thunk and its record in a segment. Reading builds the new contents
    // aside and takes them only when the whole record was read.
    static PDB_THUNK_INFO s_thunk;
    static const PDB_THUNK_INFO *pdb_thunk() { return &s_thunk; }
    const PDB_THUNK_INFO *pdb_thunk_info() const { return &s_thunk; }
    void *pdb_this_ptr() { return this; }
    void serialize(PDB_SEGMENT &segment);
    void operator<<(PDB_SEGMENT_TEMPLATE<PDB_NVD_SEG_BASE> &segment);

private:
    GUID_INFO_MAP m_dont_touch_infos;
    ID_INFO_MAP m_dont_touch_infos_by_id;
    ITERM_INFO_MAP m_iterm_infos;
    GUID_VALUE_MAP m_guid_values;
    GUID_SET m_instance_names;
};

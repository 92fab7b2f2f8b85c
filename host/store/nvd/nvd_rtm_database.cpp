// The netlist-viewer database of retiming decisions (see nvd_rtm_database.h).
#include "host/store/nvd/nvd_rtm_database.h"

#include <algorithm>
#include <vector>

namespace {

// Merges, compares and persists retiming results. Don't-touch infos are merged by their own
// ordering, while iterm infos and guid values take the latest entry. The archive enters through
// the thunk: nvd_serialize casts the pointer and calls serialize, which checks the segment kind
// and hands over to operator<<. That one function both writes and reads, since each io call
// follows the direction of the segment, so the order of the calls is the stored layout.
const PDB_THUNK_INFO *nvd_virtual_thunk(const void *) { return &NVD_RTM_DATABASE::s_thunk; }
void *nvd_this_ptr(void *object) { return object; }
// The cast is unchecked, so object must point to an NVD_RTM_DATABASE.
void nvd_serialize(void *object, PDB_SEGMENT &segment) { static_cast<NVD_RTM_DATABASE *>(object)->serialize(segment); }

// Fields of a record: texts as length and bytes, flags as 0 or 1, guids as 64-bit numbers.
void io_text(PDB_SEGMENT &seg, std::string &text, const char *label)
{
    // Writing sets n from the text, reading takes it from the segment. "abc" becomes the number 3
    // in four bytes, then three bytes.
    uint32_t n = 0;
    seg.io_string_size(n, text.size(), label);
    // read_bytes sizes the text itself, whereas io_bytes needs a buffer that already holds n
    // bytes, which is so only when writing.
    if (seg.is_reading())
        seg.read_bytes(text, n, label);
    else
        seg.io_bytes(text.data(), n, label);
}

void io_flag(PDB_SEGMENT &seg, bool &flag, const char *label)
{
    // A flag takes four bytes in the record, which is why two flags count as 8 in the minimum
    // element sizes passed below.
    uint32_t v = flag ? 1u : 0u;
    seg.io(v, label);
    if (seg.is_reading() && v > 1)
        seg.fail(VELMORA_ERRC::PDB_CORRUPT_ERRC, "a flag holds " + std::to_string(v), label);
    flag = v != 0;
}

void io_info(PDB_SEGMENT &seg, NVD_RTM_DONT_TOUCH_INFO &info)
{
    // The info has no setters, so its fields pass through local copies. Writing leaves info alone;
    // reading overwrites the copies and builds a new info once all three fields have arrived.
    std::string text = info.get_text();
    bool value = info.get_value(), on_empty_port = info.is_on_empty_port();
    io_text(seg, text, "info.text");
    io_flag(seg, value, "info.value");
    io_flag(seg, on_empty_port, "info.on_empty_port");
    if (seg.is_reading())
        info = NVD_RTM_DONT_TOUCH_INFO(std::move(text), value, on_empty_port);
}

void io_guid(PDB_SEGMENT &seg, HDB_NAME_GUID &guid, const char *label) { seg.io(guid.value, label); }

// A guid-keyed hash-lite map as a counted collection of (key, value) in increasing key order (the
// same contents always give the same bytes, whatever the map's bucket count); reading
// fills out, which must be empty, and rejects a key that comes twice.
template <class MAP, class IO_VALUE>
void io_guid_map(PDB_SEGMENT &seg, MAP &map, MAP &out, size_t min_element_bytes, const char *label, IO_VALUE io_value)
{
    uint32_t count = 0;
    // The count is stored ahead of the begin marker. This call also checks it against the data
    // left, so a damaged count is refused before it reaches the reserve below.
    seg.io_collection_size(count, map.size(), min_element_bytes, label);
    seg.begin_collection(label);
    if (seg.is_writing()) {
        std::vector<HDB_NAME_GUID> keys;
        keys.reserve(map.size());
        for (const auto &entry : map)
            keys.push_back(entry.first);
        std::sort(keys.begin(), keys.end());
        // The key is taken by value because io_guid needs a non-const reference.
        for (HDB_NAME_GUID key : keys) {
            io_guid(seg, key, label);
            io_value(seg, map.at(key));
        }
    } else {
        out.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            HDB_NAME_GUID key;
            io_guid(seg, key, label);
            typename MAP::mapped_type value{};
            io_value(seg, value);
            // Writing takes its keys from a map and cannot repeat one, so a repeat on reading
            // means damaged data.
            if (!out.insert(key, value).second)
                seg.fail(VELMORA_ERRC::PDB_CORRUPT_ERRC, "a key comes twice", label);
        }
    }
    seg.end_collection(label);
}

} // namespace

// The archive handles this class through void pointers and these functions. The type hash is
// stored at the start of each record and compared on reading, so changing it makes existing
// records unreadable.
PDB_THUNK_INFO NVD_RTM_DATABASE::s_thunk = {
    &NVD_RTM_DATABASE::s_thunk,
    0x4e564452u,
    &PDB_THUNK_FUNCTIONS<NVD_RTM_DATABASE>::alloc_raw,
    &PDB_THUNK_FUNCTIONS<NVD_RTM_DATABASE>::alloc_object,
    &PDB_THUNK_FUNCTIONS<NVD_RTM_DATABASE>::alloc_array,
    &PDB_THUNK_FUNCTIONS<NVD_RTM_DATABASE>::construct_in_place,
    &PDB_THUNK_FUNCTIONS<NVD_RTM_DATABASE>::destruct_in_place,
    &nvd_serialize,
    &nvd_virtual_thunk,
    &nvd_this_ptr,
    false,
    false,
    &typeid(NVD_RTM_DATABASE),
    sizeof(NVD_RTM_DATABASE),
    "NVD",
    __FILE__,
    __LINE__,
};

// The first field that differs decides: value true with text "a" is greater than value false with
// text "z". Equal infos give false, so adding the same info again changes nothing.
bool NVD_RTM_DONT_TOUCH_INFO::operator>(const NVD_RTM_DONT_TOUCH_INFO &other) const
{
    if (m_value != other.m_value)
        return m_value;
    if (m_on_empty_port != other.m_on_empty_port)
        return m_on_empty_port;
    return m_text > other.m_text;
}

void NVD_RTM_DATABASE::add_dont_touch_info(HDB_NAME_GUID guid, const NVD_RTM_DONT_TOUCH_INFO &info)
{
    // Only a strictly greater info replaces the stored one, so the entry ends up as the greatest
    // info added for the guid.
    auto it = m_dont_touch_infos.find(guid);
    if (it == m_dont_touch_infos.end())
        m_dont_touch_infos.insert(guid, info);
    else if (info > it->second)
        it->second = info;
}

void NVD_RTM_DATABASE::add_dont_touch_info_by_id(uint32_t id, const NVD_RTM_DONT_TOUCH_INFO &info)
{
    // emplace leaves an existing entry alone and returns its position, so one lookup serves both
    // cases. Ids and guids have separate maps and never compete with each other.
    auto r = m_dont_touch_infos_by_id.emplace(id, info);
    if (!r.second && info > r.first->second)
        r.first->second = info;
}

// Unlike the don't-touch infos, the last call wins here.
void NVD_RTM_DATABASE::set_iterm_info(HDB_NAME_GUID guid, const NVD_RTM_ITERM_INFO &info) { m_iterm_infos[guid] = info; }

int32_t NVD_RTM_DATABASE::set_guid_value(HDB_NAME_GUID guid, int32_t value) { return m_guid_values[guid] = value; }

bool NVD_RTM_DATABASE::same_contents(const NVD_RTM_DATABASE &other) const
{
    // Keys are unique, so equal sizes plus every entry of a found in b with an equal value prove
    // equal maps, whatever the iteration order. Maps {1: 5} and {2: 5} agree in size but fail at
    // the find.
    auto same = [](const auto &a, const auto &b) {
        if (a.size() != b.size())
            return false;
        for (const auto &entry : a) {
            auto it = b.find(entry.first);
            if (it == b.end() || !(it->second == entry.second))
                return false;
        }
        return true;
    };
    return same(m_dont_touch_infos, other.m_dont_touch_infos) &&
           same(m_dont_touch_infos_by_id, other.m_dont_touch_infos_by_id) && same(m_iterm_infos, other.m_iterm_infos) &&
           same(m_guid_values, other.m_guid_values) && m_instance_names.size() == other.m_instance_names.size() &&
           std::all_of(m_instance_names.begin(), m_instance_names.end(),
                       [&](HDB_NAME_GUID g) { return other.m_instance_names.find(g) != other.m_instance_names.end(); });
}

void NVD_RTM_DATABASE::serialize(PDB_SEGMENT &segment)
{
    // This must come before the cast below, which does not check the segment's real type; fail
    // throws, so a wrong kind never gets there.
    if (segment.kind() != PDB_NVD_SEG_BASE::extension())
        segment.fail(VELMORA_ERRC::PDB_TYPE_ERRC, "the netlist-viewer database belongs in an NVD segment", "ptr");
    *this << static_cast<PDB_SEGMENT_TEMPLATE<PDB_NVD_SEG_BASE> &>(segment);
}

void NVD_RTM_DATABASE::operator<<(PDB_SEGMENT_TEMPLATE<PDB_NVD_SEG_BASE> &seg)
{
    NVD_RTM_DATABASE read;
    // The collections carry no tags telling them apart, so their order is part of the format.
    // Moving or inserting one makes a reader misinterpret existing records.
    seg.begin_object(s_thunk, "NVD_RTM_DATABASE");
    // guid (8) + text length (4) + two flags (8)
    io_guid_map(seg, m_dont_touch_infos, read.m_dont_touch_infos, 20, "m_dont_touch_infos",
                [](PDB_SEGMENT &s, NVD_RTM_DONT_TOUCH_INFO &info) { io_info(s, info); });

    // Atom ids in increasing order, so that the same contents always give the same bytes.
    {
        const char *label = "m_dont_touch_infos_by_id";
        uint32_t count = 0;
        // The smallest element is 16 bytes: id (4), text length (4) and two flags (8).
        seg.io_collection_size(count, m_dont_touch_infos_by_id.size(), 16, label);
        seg.begin_collection(label);
        if (seg.is_writing()) {
            std::vector<uint32_t> ids;
            ids.reserve(m_dont_touch_infos_by_id.size());
            for (const auto &entry : m_dont_touch_infos_by_id)
                ids.push_back(entry.first);
            std::sort(ids.begin(), ids.end());
            for (uint32_t id : ids) {
                seg.io(id, label);
                io_info(seg, m_dont_touch_infos_by_id.at(id));
            }
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t id = 0;
                seg.io(id, label);
                NVD_RTM_DONT_TOUCH_INFO info;
                io_info(seg, info);
                if (!read.m_dont_touch_infos_by_id.emplace(id, std::move(info)).second)
                    seg.fail(VELMORA_ERRC::PDB_CORRUPT_ERRC, "a key comes twice", label);
            }
        }
        seg.end_collection(label);
    }

    io_guid_map(seg, m_iterm_infos, read.m_iterm_infos, 20, "m_iterm_infos",
                [](PDB_SEGMENT &s, NVD_RTM_ITERM_INFO &info) {
                    io_guid(s, info.atom_guid, "iterm.atom_guid");
                    s.io(info.port_type, "iterm.port_type");
                    s.io(info.literal_index, "iterm.literal_index");
                });
    // Each element takes 12 bytes: guid (8) and value (4).
    io_guid_map(seg, m_guid_values, read.m_guid_values, 12, "m_guid_values",
                [](PDB_SEGMENT &s, int32_t &value) { s.io(value, "value"); });
    // The marked instances in increasing guid order.
    {
        const char *label = "m_instance_names";
        uint32_t count = 0;
        // An element is a bare guid of 8 bytes, as a set has no values to store.
        seg.io_collection_size(count, m_instance_names.size(), 8, label);
        seg.begin_collection(label);
        if (seg.is_writing()) {
            std::vector<HDB_NAME_GUID> keys(m_instance_names.begin(), m_instance_names.end());
            std::sort(keys.begin(), keys.end());
            for (HDB_NAME_GUID key : keys)
                io_guid(seg, key, label);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                HDB_NAME_GUID key;
                io_guid(seg, key, label);
                if (!read.m_instance_names.insert(key).second)
                    seg.fail(VELMORA_ERRC::PDB_CORRUPT_ERRC, "a key comes twice", label);
            }
        }
        seg.end_collection(label);
    }
    // The end marker is checked before the move below, so a record that does not end where
    // expected is refused with *this unchanged.
    seg.end_object(s_thunk, "NVD_RTM_DATABASE");
    // When writing, read is still empty, and moving it would wipe the contents just stored.
    if (seg.is_reading())
        *this = std::move(read);
}

// The generic string-to-integer database, model "generic_rtm" (see rtm_generic_database.h).
#include "flow/rtm_generic_database.h"

#include <utility>
#include <vector>

#include "core/rtm_assert.h"
#include "host/support/gen/gen_file_io.h"

namespace {

const PDB_THUNK_INFO *generic_virtual_thunk(const void *object)
{
    return static_cast<const RTM_GENERIC_DATABASE *>(object)->pdb_thunk_info();
}
void *generic_this_ptr(void *object) { return static_cast<RTM_GENERIC_DATABASE *>(object)->pdb_this_ptr(); }
void generic_serialize(void *object, PDB_SEGMENT &segment)
{
    static_cast<RTM_GENERIC_DATABASE *>(object)->serialize(segment);
}

} // namespace

// Built when the library loads; destroyed at process exit.
PDB_THUNK_INFO RTM_GENERIC_DATABASE::s_thunk = {
    &RTM_GENERIC_DATABASE::s_thunk,
    0xde7ea868u,
    &PDB_THUNK_FUNCTIONS<RTM_GENERIC_DATABASE>::alloc_raw,
    &PDB_THUNK_FUNCTIONS<RTM_GENERIC_DATABASE>::alloc_object,
    &PDB_THUNK_FUNCTIONS<RTM_GENERIC_DATABASE>::alloc_array,
    &PDB_THUNK_FUNCTIONS<RTM_GENERIC_DATABASE>::construct_in_place,
    &PDB_THUNK_FUNCTIONS<RTM_GENERIC_DATABASE>::destruct_in_place,
    &generic_serialize,
    &generic_virtual_thunk,
    &generic_this_ptr,
    false,
    false,
    &typeid(RTM_GENERIC_DATABASE),
    sizeof(RTM_GENERIC_DATABASE),
    "RTM",
    "rtm__pdb",
    27,
};

RTM_GENERIC_DATABASE::RTM_GENERIC_DATABASE() = default;
RTM_GENERIC_DATABASE::RTM_GENERIC_DATABASE(const RTM_GENERIC_DATABASE &other) = default;
RTM_GENERIC_DATABASE::RTM_GENERIC_DATABASE(RTM_GENERIC_DATABASE &&other) noexcept = default;
RTM_GENERIC_DATABASE &RTM_GENERIC_DATABASE::operator=(const RTM_GENERIC_DATABASE &other) = default;
RTM_GENERIC_DATABASE &RTM_GENERIC_DATABASE::operator=(RTM_GENERIC_DATABASE &&other) noexcept = default;
RTM_GENERIC_DATABASE::~RTM_GENERIC_DATABASE() = default;

void RTM_GENERIC_DATABASE::serialize(PDB_SEGMENT &segment)
{
    if (segment.kind() != PDB_RTM_SEG_BASE::extension())
        segment.fail(VELMORA_ERRC::PDB_TYPE_ERRC, "RTM_GENERIC_DATABASE belongs in an RTM segment", "ptr");
    *this << static_cast<PDB_SEGMENT_TEMPLATE<PDB_RTM_SEG_BASE> &>(segment);
}

void RTM_GENERIC_DATABASE::operator<<(PDB_SEGMENT_TEMPLATE<PDB_RTM_SEG_BASE> &seg)
{
    seg.begin_object(s_thunk, "RTM_GENERIC_DATABASE");
    const char *label = "m_c_cycle_map";
    uint32_t count = 0;
    // An element is at least its text length and its value.
    seg.io_collection_size(count, m_c_cycle_map.size(), 8, label);
    seg.begin_collection(label);
    if (seg.is_writing()) {
        for (auto itr = m_c_cycle_map.begin(); itr != m_c_cycle_map.end(); ++itr) {
            std::string &key = const_cast<std::string &>(itr->first);
            uint32_t length = 0;
            seg.io_string_size(length, key.size(), "const_cast<Key&>( itr->first )");
            seg.io_bytes(key.data(), length, "const_cast<Key&>( itr->first )");
            seg.io(itr->second, "itr->second");
        }
        seg.end_collection(label);
        seg.end_object(s_thunk, "RTM_GENERIC_DATABASE");
        return;
    }
    // Read aside; the map takes the result only when the whole record was read. The entries are
    // inserted last to first: a chain is built by putting each new entry at its front, so this
    // restores every bucket's chain in the order it was written, and a map read back iterates
    // (and is written again) exactly as the stored one.
    std::vector<std::pair<std::string, int>> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        std::string key;
        seg.io_string_size(length, 0, "pair.first");
        seg.read_bytes(key, length, "pair.first");
        int value = 0;
        seg.io(value, "entry.first->second");
        entries.emplace_back(std::move(key), value);
    }
    seg.end_collection(label);
    seg.end_object(s_thunk, "RTM_GENERIC_DATABASE");
    C_CYCLE_MAP read;
    read.reserve(count);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        read.insert(it->first, it->second);
    if (count != read.size())
        seg.fail(VELMORA_ERRC::PDB_CORRUPT_ERRC,
                 "the collection names a text twice (size == (UINT)_hash_map.size() does not hold)", label);
    m_c_cycle_map = std::move(read);
}

// ---- the model "generic_rtm" ----
const std::string &RTM_PDB_TRAITS<RTM_GENERIC_DATABASE>::file_extension()
{
    static const std::string extension = rtm_generic_pdb_file_extension();
    return extension;
}

std::string rtm_generic_pdb_segment_filename(const std::string &base_name, const std::string &extension)
{
    PDB_ARCHIVE archive(gen_generate_pdb_filename(base_name, extension));
    return PDB_BASE_SEGMENT::filename(archive, "", PDB_RTM_SEG_BASE::extension());
}

std::string rtm_generic_pdb_file_extension()
{
    const std::string archive_name = gen_generate_pdb_filename("foo", "");
    return FIO_PATH(rtm_generic_pdb_segment_filename(archive_name, "")).extension();
}

bool rtm_register_generic_model_handler(ZDB_MODEL_SERVICE *service, const std::string &model_name)
{
    RTM_CHECK_TEXT(service != nullptr, "service");
    if (service->has_handler(model_name))
        return true;
    return service->register_handler(new RTM_GENERIC_MODEL_HANDLER(model_name, rtm_generic_pdb_file_extension()));
}

namespace {

// The model service with the handler registered, and the path of the current design's model;
// false when there is no current design.
ZDB_MODEL_SERVICE *generic_service()
{
    ZDB_MODEL_SERVICE *service = ZHD_ROOT::get()->get_zdb_service();
    RTM_CHECK_TEXT(service != nullptr, "zdb_service");
    if (!service->has_handler(RTM_GENERIC_DATABASE::get_model_name()))
        rtm_register_generic_model_handler(service, RTM_GENERIC_DATABASE::get_model_name());
    return service;
}

bool generic_path(ZDB_PATH &path)
{
    const ZHD_DESIGN *design = ZHD_ROOT::get()->get_design("");
    if (design == nullptr)
        return false;
    path = design->get_path();
    path.set_model(RTM_GENERIC_DATABASE::get_model_name());
    return true;
}

} // namespace

RTM_GENERIC_DATABASE *rtm_get_generic_rtm_db()
{
    ZDB_MODEL_SERVICE *service = generic_service();
    ZDB_PATH path;
    if (!generic_path(path))
        return nullptr;
    auto *model = dynamic_cast<RTM_GENERIC_MODEL *>(service->load_model(path));
    return model != nullptr ? model->get_object() : nullptr;
}

void rtm_write_to_generic_rtm_db(RTM_GENERIC_DATABASE &db)
{
    ZDB_MODEL_SERVICE *service = generic_service();
    ZDB_PATH path;
    RTM_CHECK_TEXT(generic_path(path), "design");
    auto *model = dynamic_cast<RTM_GENERIC_MODEL *>(service->open_model(path, ZDB_OPEN_WRITE));
    RTM_CHECK_TEXT(model != nullptr, "zdb_model");

    // The model writes the caller's object, then goes back to an object of its own: the one it
    // held (now equal to db), or a copy of db. It never deletes db or keeps its address.
    RTM_GENERIC_DATABASE *held = model->release_object();
    model->set_object(&db);
    const unsigned long failures = gen_write_failure_count();
    bool write_ok = false;
    try {
        write_ok = service->write_model(model);
    } catch (...) {
        model->release_object();
        model->set_object(held);
        throw;
    }
    model->release_object();
    if (write_ok && held != &db) {
        if (held != nullptr)
            *held = db;
        else
            held = new RTM_GENERIC_DATABASE(db);
    }
    model->set_object(held);
    if (held == nullptr)
        service->close_model(path);
    // A file that could not be written (a full disk, a name too long) is the file writer's
    // failure, noted for the process: the run that wrote it fails as a whole and keeps the
    // earlier stored compile. Anything else is the model's fault.
    RTM_CHECK_TEXT(write_ok || gen_write_failure_count() != failures, "write_ok");
}

// RTM_GENERIC_DATABASE: a small persisted map from text to 32-bit integer that survives between
// compile stages and runs (the reset-sequence report keeps the additional reset cycles per clock
// in it). Exported with rtm_get_generic_rtm_db and rtm_write_to_generic_rtm_db, so that other
// parts of the host can read and write it too; stored as the model "generic_rtm" of the current
// design.
//
// Typical use:
//   RTM_GENERIC_DATABASE *db = rtm_get_generic_rtm_db();   // null: none stored yet
//   RTM_GENERIC_DATABASE own;  if (!db) db = &own;
//   db->get_c_cycle_map()["clk"] = 2;
//   rtm_write_to_generic_rtm_db(*db);
#pragma once

#include <string>

#include "h/ztl_hash_lite_sys.h"
#include "host/store/pdb/pdb_archive.h"
#include "flow/rtm_pdb_model.h"

class RTM_GENERIC_DATABASE
{
public:
    using C_CYCLE_MAP = ZTL_HASH_LITE<std::string, int>;

    RTM_GENERIC_DATABASE();
    RTM_GENERIC_DATABASE(const RTM_GENERIC_DATABASE &other);
    // Takes over other's map; other is left without entries and buckets (only destroy or assign it).
    RTM_GENERIC_DATABASE(RTM_GENERIC_DATABASE &&other) noexcept;
    RTM_GENERIC_DATABASE &operator=(const RTM_GENERIC_DATABASE &other);
    RTM_GENERIC_DATABASE &operator=(RTM_GENERIC_DATABASE &&other) noexcept;
    ~RTM_GENERIC_DATABASE();

    C_CYCLE_MAP &get_c_cycle_map() { return m_c_cycle_map; }
    static const char *get_model_name() { return "generic_rtm"; }

    // Persistence: the class's thunk (type hash 0xde7ea868) and its record in an RTM segment.
    static PDB_THUNK_INFO s_thunk;
    static const PDB_THUNK_INFO *pdb_thunk() { return &s_thunk; }
    const PDB_THUNK_INFO *pdb_thunk_info() const { return &s_thunk; }
    void *pdb_this_ptr() { return this; }
    void serialize(PDB_SEGMENT &segment);
    // Writes the record, or reads it: the map then holds exactly the archive's entries. A read
    // that fails leaves the map as it was.
    void operator<<(PDB_SEGMENT_TEMPLATE<PDB_RTM_SEG_BASE> &segment);

private:
    C_CYCLE_MAP m_c_cycle_map;
};

template <>
struct RTM_PDB_TRAITS<RTM_GENERIC_DATABASE>
{
    using SEG_BASE = PDB_RTM_SEG_BASE;
    static const PDB_THUNK_INFO &thunk() { return RTM_GENERIC_DATABASE::s_thunk; }
    static const std::string &file_extension();
};

using RTM_GENERIC_MODEL = ZDB_PDB_MODEL<RTM_GENERIC_DATABASE>;
using RTM_GENERIC_MODEL_HANDLER = ZDB_PDB_MODEL_HANDLER<RTM_GENERIC_DATABASE, 0>;

// The database of the current design, or null when it has none. The object belongs to the
// loaded model; the caller does not free it.
RTM_GENERIC_DATABASE *rtm_get_generic_rtm_db();
// Stores db as the model "generic_rtm" of the current design and writes it at once. The model
// keeps its own copy: it never refers to db after the call.
void rtm_write_to_generic_rtm_db(RTM_GENERIC_DATABASE &db);

bool rtm_register_generic_model_handler(ZDB_MODEL_SERVICE *service, const std::string &model_name);
// The extension of the file in which the archive keeps an RTM segment.
std::string rtm_generic_pdb_file_extension();
std::string rtm_generic_pdb_segment_filename(const std::string &base_name, const std::string &extension);

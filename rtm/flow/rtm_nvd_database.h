// The persisted engine database: after a retime run the engine hands its filled netlist-viewer
// database (NVD_RTM_DATABASE) to the current design's database as the model "rtm"; the host
// writes it when it saves the design's database and reads it through the handler registered here.
// Used by the post-retime step.
#pragma once

#include <string>

#include "host/store/nvd/nvd_rtm_database.h"
#include "flow/rtm_pdb_model.h"

template <>
struct RTM_PDB_TRAITS<NVD_RTM_DATABASE>
{
    using SEG_BASE = PDB_NVD_SEG_BASE;
    static const PDB_THUNK_INFO &thunk() { return NVD_RTM_DATABASE::s_thunk; }
    static const std::string &file_extension();
};

using RTM_NVD_MODEL = ZDB_PDB_MODEL<NVD_RTM_DATABASE>;
using RTM_NVD_MODEL_HANDLER = ZDB_PDB_MODEL_HANDLER<NVD_RTM_DATABASE, 0>;

// Takes db over and makes it the model "rtm" of the current design. A missing model service,
// current design or model are internal errors.
void rtm_store_nvd_rtm_database(NVD_RTM_DATABASE *db);
// Makes sure service has a handler for model_name; whether one is registered.
bool rtm_register_nvd_model_handler(ZDB_MODEL_SERVICE *service, const std::string &model_name);
// The extension of the file in which the archive keeps an NVD segment.
std::string rtm_nvd_pdb_file_extension();
// The file of the NVD segment of the archive base_name (with extension).
std::string rtm_nvd_pdb_segment_filename(const std::string &base_name, const std::string &extension);

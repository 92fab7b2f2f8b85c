// The persisted engine database, model "rtm" (see rtm_nvd_database.h).
#include "flow/rtm_nvd_database.h"

#include "core/rtm_assert.h"

// Works out the file extension of the engine database's archive and hands a filled database to the
// current design as a model. The extension is taken from a file name built for a dummy archive,
// and the handler is registered with it. Storing a database registers the handler first, then
// opens the model, adds it to the design's state and gives it the object.
const std::string &RTM_PDB_TRAITS<NVD_RTM_DATABASE>::file_extension()
{
    static const std::string extension = rtm_nvd_pdb_file_extension();
    return extension;
}

std::string rtm_nvd_pdb_segment_filename(const std::string &base_name, const std::string &extension)
{
    PDB_ARCHIVE archive(gen_generate_pdb_filename(base_name, extension));
    return PDB_BASE_SEGMENT::filename(archive, "", PDB_NVD_SEG_BASE::extension());
}

std::string rtm_nvd_pdb_file_extension()
{
    // Only the extension is used; "foo" never reaches the disk.
    const std::string archive_name = gen_generate_pdb_filename("foo", "");
    return FIO_PATH(rtm_nvd_pdb_segment_filename(archive_name, "")).extension();
}

bool rtm_register_nvd_model_handler(ZDB_MODEL_SERVICE *service, const std::string &model_name)
{
    RTM_CHECK_TEXT(service != nullptr, "service");
    // A name that already has a handler counts as success, so each store can call this again.
    if (service->has_handler(model_name))
        return true;
    return service->register_handler(new RTM_NVD_MODEL_HANDLER(model_name, rtm_nvd_pdb_file_extension()));
}

void rtm_store_nvd_rtm_database(NVD_RTM_DATABASE *db)
{
    ZDB_MODEL_SERVICE *service = ZHD_ROOT::get()->get_zdb_service();
    RTM_CHECK_TEXT(service != nullptr, "zdb_service");
    rtm_register_nvd_model_handler(service, "rtm");
    ZHD_DESIGN *design = ZHD_ROOT::get()->get_design("");
    RTM_CHECK_TEXT(design != nullptr, "design");
    ZDB_DB_STATE *state = design->get_db_state();
    ZDB_PATH path = state->get_path();
    path.set_model("rtm");
    // The cast gives null both for no model and for a model of another class, so one check covers
    // both.
    auto *model = dynamic_cast<RTM_NVD_MODEL *>(service->open_model(path, ZDB_OPEN_CREATE));
    RTM_CHECK_TEXT(model != nullptr, "zdb_model");
    state->add_model(model);
    model->set_object(db);
}

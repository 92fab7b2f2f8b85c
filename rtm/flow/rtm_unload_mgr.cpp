// Host-data unload manager and the temporary model of the port maps.
#include "flow/rtm_unload_mgr.h"

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_profiler.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "host/store/zdb/zdb_model.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_dygr.h"
#include "flow/rtm_flow.h"

namespace {

// Moves the port maps and the routing data out of memory and back again, printing memory use
// around each request. The port maps travel through a model of type rtm_temp: the manager lends it
// a pointer for the write, the handler writes the maps beside the model file, and a reload closes
// the model, loads it from disk and moves the maps out. The routing data gets no copy here; the
// device's die info drops and loads it. The _if_necessary pairs keep a stack of the states they
// found, so they may nest but must be balanced.
const std::string s_temp_model_name = "rtm_temp";

// A model that carries the port maps of the device bundle while they are out of memory.
class RTM_TEMP_MODEL : public ZDB_MODEL
{
public:
    // The type set here is the one write_model_to_file tests before it writes.
    RTM_TEMP_MODEL() { get_header().set_type(s_temp_model_name); }
    // Set just for the duration of write_model and null otherwise, so a write at another time is
    // refused.
    const U2B2_PORT_MAP_DB *m_port_map = nullptr;    // written from (not owned)
    std::unique_ptr<U2B2_PORT_MAP_DB> m_read_port_map; // read into
};

class RTM_TEMP_MODEL_HANDLER : public ZDB_MODEL_HANDLER
{
public:
    const std::string &get_model_name() const override { return s_temp_model_name; }
    const std::string &get_file_extension() const override
    {
        // Static because the method returns a reference, so the string must outlive the call.
        static const std::string s_ext = "cdb";
        return s_ext;
    }
    ZDB_MODEL *create_model(const ZDB_PATH &path) override
    {
        RTM_TEMP_MODEL *m = new RTM_TEMP_MODEL();
        m->set_path(path);
        return m;
    }
    ZDB_MODEL *read_model_from_file(const ZDB_PATH &path, const ZDB_FILE &file) override
    {
        RTM_TEMP_MODEL *m = new RTM_TEMP_MODEL();
        // The result is not tested here; a null one travels on in the model and is stopped by the
        // assertion in read_from_temp_zdb_model.
        m->m_read_port_map = U2B2_PORT_MAP_DB::read_from_pdb(file.get_full_path_without_extension());
        m->set_path(path);
        return m;
    }
    // The empty model file, and the port maps beside it. A failed write of the maps fails the
    // model write: the maps must not be dropped from memory when no copy of them exists.
    bool write_model_to_file(ZDB_MODEL *model, const ZDB_FILE &file) override
    {
        // A null model, a model of another class and a model with no maps lent to it all give
        // false before a file is touched.
        RTM_TEMP_MODEL *m = dynamic_cast<RTM_TEMP_MODEL *>(model);
        if (m == nullptr || m->get_type() != s_temp_model_name || m->m_port_map == nullptr)
            return false;
        if (!FIO_FILE_SYSTEM::touch(file.get_full_path()))
            return false;
        return m->m_port_map->write_to_pdb(file.get_full_path_without_extension());
    }
};

ZDB_MODEL_SERVICE *model_service() { return ZHD_ROOT::get()->get_zdb_service(); }

// The write, the read and the delete each build this path anew, so the current design must stay
// the same between them. With no design the path carries just the model name.
ZDB_PATH temp_model_path()
{
    ZDB_PATH path;
    if (ZHD_DESIGN *design = ZHD_ROOT::get()->get_design())
        path = design->get_path();
    path.set_model(s_temp_model_name);
    return path;
}

// Memory line "<tag><label>".
void memory_line(const char *tag, const char *label)
{
    const std::string text = std::string(tag) + label;
    rtm_print_memory_usage(text.c_str());
}

} // namespace

RTM_UNLOAD_MGR::RTM_UNLOAD_MGR(bool is_in_early_rtm, const RTM_DYGR *dygr) : m_rtm_dygr(dygr)
{
    if (is_in_early_rtm)
        return;
    m_unload_u2b2_port_map_db = RTM_CFG::RTM_UNLOAD_U2B2_PORT_MAP_DB;
    m_unload_u2b2_model = RTM_CFG::RTM_UNLOAD_U2B2_MODEL;
    m_unload_dygr = RTM_CFG::RTM_UNLOAD_DYGR;
}

// The flag is set after a successful write, so a manager that never parked the maps leaves the
// service alone. Deleting the model removes the copy, so maps that are still needed have to be
// reloaded before this runs.
RTM_UNLOAD_MGR::~RTM_UNLOAD_MGR()
{
    if (m_u2b2_port_map_in_temp_model)
        delete_temp_zdb_model();
}

// Each step tests its own switch and state, so a repeated call drops nothing twice. Port maps
// whose write failed are tried again on the next call.
void RTM_UNLOAD_MGR::unload(const char *label)
{
    GEN_PROFILER profiler("RTM", "unload");
    memory_line("Pre-Unload: ", label);
    unload_u2b2_port_map_db();
    unload_dygr();
    unload_u2b2_mapping_model();
    memory_line("Post-Unload: ", label);
}

void RTM_UNLOAD_MGR::reload(const char *label)
{
    GEN_PROFILER profiler("RTM", "reload");
    memory_line("Pre-Reload: ", label);
    reload_u2b2_port_map_db();
    reload_dygr();
    memory_line("Post-Reload: ", label);
}

// Pushes one entry for each enabled kind even when its data is in memory, because
// unload_if_necessary pops one entry for each enabled kind whatever was found.
void RTM_UNLOAD_MGR::reload_if_necessary(const char *label)
{
    GEN_PROFILER profiler("RTM", "reload_if_necessary");
    memory_line("Pre-Reload-if-necessary: ", label);
    reload_u2b2_port_map_db_if_necessary();
    reload_dygr_if_necessary();
    memory_line("Post-Reload-if-necessary: ", label);
}

void RTM_UNLOAD_MGR::unload_if_necessary(const char *label)
{
    GEN_PROFILER profiler("RTM", "unload_if_necessary");
    memory_line("Pre-Unload-if-necessary: ", label);
    unload_u2b2_port_map_db_if_necessary();
    unload_dygr_if_necessary();
    unload_u2b2_mapping_model();
    memory_line("Post-Unload-if-necessary: ", label);
}

// ---------------------------------------------------------------- port maps

void RTM_UNLOAD_MGR::unload_u2b2_port_map_db()
{
    GEN_PROFILER profiler("RTM", "unload_u2b2_port_map_db");
    if (!m_unload_u2b2_port_map_db || m_is_u2b2_port_map_unloaded)
        return;
    DBCM_BUNDLE *bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    if (bundle == nullptr || bundle->get_port_map_db() == nullptr)
        return;
    rtm_dbg_print("Unloading u2b2 port maps");
    // The copy is written at the first successful unload and reused by later ones. A change made
    // to the maps between a reload and the next unload would not reach it.
    if (!m_u2b2_port_map_in_temp_model) {
        write_to_temp_zdb_model(*bundle->get_port_map_db());
        // Without a copy on disk the maps stay in memory.
        if (!m_u2b2_port_map_in_temp_model)
            return;
    }
    bundle->get_port_map_db()->unload_maps(ZTL_HASH_SET_LITE<int>());
    m_is_u2b2_port_map_unloaded = true;
}

void RTM_UNLOAD_MGR::reload_u2b2_port_map_db()
{
    GEN_PROFILER profiler("RTM", "reload_u2b2_port_map_db");
    if (!m_unload_u2b2_port_map_db)
        return;
    // A reload without an unload happens when the unload kept the maps (no copy on disk).
    if (!m_is_u2b2_port_map_unloaded && !m_u2b2_port_map_in_temp_model)
        return;
    // Once a copy exists, a reload must follow an unload; a second reload in a row stops here. The
    // _if_necessary variant tests the flag first and so never gets this far with the maps in
    // memory.
    RTM_ASSERT(m_is_u2b2_port_map_unloaded);
    rtm_dbg_print("Reloading u2b2 port maps");
    std::unique_ptr<U2B2_PORT_MAP_DB> maps = read_from_temp_zdb_model();
    DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->reload_maps(maps.get());
    m_is_u2b2_port_map_unloaded = false;
}

void RTM_UNLOAD_MGR::reload_u2b2_port_map_db_if_necessary()
{
    GEN_PROFILER profiler("RTM", "reload_u2b2_port_map_db_if_necessary");
    if (!m_unload_u2b2_port_map_db)
        return;
    // Example of nesting with the maps unloaded: the outer call pushes true and reloads, the inner
    // one pushes false. The inner unload pops false and leaves the maps, the outer one pops true
    // and drops them again.
    m_u2b2_port_map_was_unloaded.push_back(m_is_u2b2_port_map_unloaded);
    if (m_is_u2b2_port_map_unloaded)
        reload_u2b2_port_map_db();
}

void RTM_UNLOAD_MGR::unload_u2b2_port_map_db_if_necessary()
{
    GEN_PROFILER profiler("RTM", "unload_u2b2_port_map_db_if_necessary");
    if (!m_unload_u2b2_port_map_db)
        return;
    RTM_ASSERT(!m_u2b2_port_map_was_unloaded.empty());
    const bool was = m_u2b2_port_map_was_unloaded.back();
    // Popped whether or not an unload follows, so the stack stays in step with the calls.
    m_u2b2_port_map_was_unloaded.pop_back();
    if (was && !m_is_u2b2_port_map_unloaded)
        unload_u2b2_port_map_db();
}

// ---------------------------------------------------------------- routing data

void RTM_UNLOAD_MGR::unload_dygr()
{
    GEN_PROFILER profiler("RTM", "unload_dygr");
    if (!m_unload_dygr)
        return;
    RTM_ASSERT(m_rtm_dygr);
    // The state is asked of the routing graph itself, not kept in a flag of this class as it is
    // for the port maps.
    if (m_rtm_dygr->is_route_data_unloaded())
        return;
    DBCM_BUNDLE *bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    DEV_DEVICE *device = bundle ? bundle->get_device() : nullptr;
    RTM_ASSERT(device);
    DYGR_DIE_INFO *die_info = device->get_die_info();
    rtm_dbg_print("Unloading dygr");
    m_rtm_dygr->print_unload_status("pre-destroy");
    die_info->unload_data(2);
    m_rtm_dygr->print_unload_status("post-destroy");
}

void RTM_UNLOAD_MGR::reload_dygr()
{
    GEN_PROFILER profiler("RTM", "reload_dygr");
    // This method does not look at m_unload_dygr, so the pointer is needed even with the option
    // off.
    RTM_ASSERT(m_rtm_dygr);
    if (!m_rtm_dygr->is_route_data_unloaded())
        return;
    rtm_dbg_print("Reloading dygr");
    m_rtm_dygr->print_unload_status("pre-reload");
    // The device comes from the current-device lookup here and from the bundle in unload_dygr;
    // both have to give the same device for the data to return to where it was dropped.
    DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    RTM_ASSERT(device);
    device->get_die_info()->load_data(2, "rtm");
    m_rtm_dygr->print_unload_status("post-reload");
}

void RTM_UNLOAD_MGR::reload_dygr_if_necessary()
{
    GEN_PROFILER profiler("RTM", "reload_dygr_if_necessary");
    if (!m_unload_dygr)
        return;
    RTM_ASSERT(m_rtm_dygr);
    // Read before the reload, which would change the answer; the pushed value must be the state
    // that was found.
    const bool unloaded = m_rtm_dygr->is_route_data_unloaded();
    m_dygr_was_unloaded.push_back(unloaded);
    if (unloaded)
        reload_dygr();
}

void RTM_UNLOAD_MGR::unload_dygr_if_necessary()
{
    GEN_PROFILER profiler("RTM", "unload_dygr_if_necessary");
    if (!m_unload_dygr)
        return;
    RTM_ASSERT(m_rtm_dygr);
    RTM_ASSERT(!m_dygr_was_unloaded.empty());
    const bool was = m_dygr_was_unloaded.back();
    m_dygr_was_unloaded.pop_back();
    if (was && !m_rtm_dygr->is_route_data_unloaded())
        unload_dygr();
}

// ---------------------------------------------------------------- mapping models

void RTM_UNLOAD_MGR::unload_u2b2_mapping_model()
{
    GEN_PROFILER profiler("RTM", "unload_u2b2_mapping_model");
    if (!m_unload_u2b2_model || m_is_u2b2_model_unloaded)
        return;
    rtm_dbg_print("Unloading U2B2 model");
    // The partitions of this host keep no mapping models of their own: there is nothing to drop.
    m_is_u2b2_model_unloaded = true;
}

// ---------------------------------------------------------------- temporary model

void RTM_UNLOAD_MGR::write_to_temp_zdb_model(const U2B2_PORT_MAP_DB &port_maps)
{
    GEN_PROFILER profiler("RTM", "write_to_temp_zdb_model");
    ZDB_MODEL_SERVICE *service = model_service();
    // The handler is registered before the first write and found by this test afterwards, also by
    // a later manager that uses the same service.
    if (!service->has_handler(s_temp_model_name))
        service->register_handler(new RTM_TEMP_MODEL_HANDLER());
    const ZDB_PATH path = temp_model_path();
    RTM_TEMP_MODEL *model = dynamic_cast<RTM_TEMP_MODEL *>(service->open_model(path, ZDB_OPEN_CREATE));
    RTM_ASSERT(model);
    model->m_port_map = &port_maps;
    const bool ok = service->write_model(model);
    // Cleared after success and failure alike, so the model never keeps a pointer to maps that are
    // about to be dropped.
    model->m_port_map = nullptr;
    if (!ok) {
        // Nothing is lost: the maps stay in memory and the run goes on without unloading them.
        RTM_INTERNAL_WARNING("Cannot write the port maps to the temporary model %s: they stay in memory",
                             service->get_model_file_path(path).c_str());
        // The flag stays false on this path, so the destructor deletes nothing and the next unload
        // writes again.
        service->close_model(path);
        return;
    }
    m_u2b2_port_map_in_temp_model = true;
}

std::unique_ptr<U2B2_PORT_MAP_DB> RTM_UNLOAD_MGR::read_from_temp_zdb_model()
{
    GEN_PROFILER profiler("RTM", "read_from_temp_zdb_model");
    ZDB_MODEL_SERVICE *service = model_service();
    const ZDB_PATH path = temp_model_path();
    // The model written before is still open: read it back from its file.
    service->close_model(path);
    RTM_TEMP_MODEL *model = dynamic_cast<RTM_TEMP_MODEL *>(service->load_model(path));
    RTM_ASSERT(model);
    // Moved out, so the caller owns the maps and the model left in the service holds none. The
    // file stays for the next reload.
    std::unique_ptr<U2B2_PORT_MAP_DB> port_map = std::move(model->m_read_port_map);
    RTM_ASSERT(port_map);
    return port_map;
}

void RTM_UNLOAD_MGR::delete_temp_zdb_model()
{
    GEN_PROFILER profiler("RTM", "delete_temp_zdb_model");
    model_service()->delete_model(temp_model_path());
}

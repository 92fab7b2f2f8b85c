// The host's design-database model layer (see zdb_model.h).
#include "host/store/zdb/zdb_model.h"

#include <filesystem>
#include <system_error>

#include "host/support/gen/fio_path.h"

namespace fs = std::filesystem;

// Keeps a design's models in memory, one per path, and moves them to and from disk through the
// handler registered under each model's name. Opening, loading and writing look the handler up
// first, so registration has to come before them. ZDB_MODEL_SERVICE owns handlers and open models
// and hands out raw pointers, which die when a model is closed, deleted, replaced or cleared.
// ZDB_DB_STATE holds paths instead of pointers and asks the service for the open model at save
// time. Models have nothing of their own to archive unless they override serialize.
void ZDB_MODEL::serialize(PDB_SEGMENT &) {}

// ---- ZDB_FILE ----
std::string ZDB_FILE::get_full_path() const { return fio_get_unc_full_path(m_path); }

std::string ZDB_FILE::get_full_path_without_extension() const
{
    FIO_PATH p(get_full_path());
    p.extension("");
    return p.str();
}

// A directory at the path does not count as a model file.
bool ZDB_FILE::exists() const { return FIO_FILE_SYSTEM::exists(m_path) && !FIO_FILE_SYSTEM::is_directory(m_path); }

// ---- ZDB_MODEL_SERVICE ----
ZDB_MODEL_SERVICE::ZDB_MODEL_SERVICE() = default;
ZDB_MODEL_SERVICE::~ZDB_MODEL_SERVICE()
{
    // Models may refer to their handlers' statics but never the other way: models go first.
    m_open_models.clear();
}

bool ZDB_MODEL_SERVICE::has_handler(const std::string &model_name) const { return m_handlers.count(model_name) != 0; }

ZDB_MODEL_HANDLER *ZDB_MODEL_SERVICE::get_handler(const std::string &model_name) const
{
    auto it = m_handlers.find(model_name);
    return it == m_handlers.end() ? nullptr : it->second.get();
}

bool ZDB_MODEL_SERVICE::register_handler(ZDB_MODEL_HANDLER *handler)
{
    // Ownership is taken before the checks, so a refused handler is destroyed on return and the
    // caller must not touch it again.
    std::unique_ptr<ZDB_MODEL_HANDLER> owned(handler);
    if (!owned || owned->get_model_name().empty() || has_handler(owned->get_model_name()))
        return false;
    const std::string name = owned->get_model_name();
    m_handlers.emplace(name, std::move(owned));
    return true;
}

std::string ZDB_MODEL_SERVICE::key_of(const ZDB_PATH &path)
{
    // The line breaks keep the parts apart: directory "a" with design "bc" and directory "ab" with
    // design "c" get different keys. The parts are used as given, without the defaults
    // get_model_file_path fills in.
    return path.get_db_dir() + '\n' + path.get_design() + '\n' + path.get_model();
}

std::string ZDB_MODEL_SERVICE::get_model_file_path(const ZDB_PATH &path) const
{
    const ZDB_MODEL_HANDLER *handler = get_handler(path.get_model());
    if (handler == nullptr)
        return std::string();
    // An empty directory or design falls back to a default: with both empty, model "sta" and
    // extension "db" give "<output dir>/db/design.sta.db".
    const std::string dir = path.get_db_dir().empty() ? gen_get_project_output_directory() + "/db" : path.get_db_dir();
    const std::string design = path.get_design().empty() ? std::string("design") : path.get_design();
    std::string name = design + "." + path.get_model();
    if (!handler->get_file_extension().empty())
        name += "." + handler->get_file_extension();
    return dir + "/" + name;
}

ZDB_MODEL *ZDB_MODEL_SERVICE::find_open_model(const ZDB_PATH &path) const
{
    auto it = m_open_models.find(key_of(path));
    return it == m_open_models.end() ? nullptr : it->second.get();
}

ZDB_MODEL *ZDB_MODEL_SERVICE::open_model(const ZDB_PATH &path, int open_mode)
{
    ZDB_MODEL_HANDLER *handler = get_handler(path.get_model());
    if (handler == nullptr)
        return nullptr;
    if (open_mode == ZDB_OPEN_WRITE)
        if (ZDB_MODEL *open = find_open_model(path))
            return open;
    if (open_mode != ZDB_OPEN_CREATE && open_mode != ZDB_OPEN_WRITE)
        return nullptr;
    // Created before the map is touched, so when the handler returns null a model already open at
    // the path stays open.
    std::unique_ptr<ZDB_MODEL> model(handler->create_model(path));
    if (!model)
        return nullptr;
    model->set_path(path);
    ZDB_MODEL *result = model.get();
    // In create mode this assignment destroys the model previously open under the key; pointers to
    // it become invalid.
    m_open_models[key_of(path)] = std::move(model);
    return result;
}

ZDB_MODEL *ZDB_MODEL_SERVICE::load_model(const ZDB_PATH &path)
{
    // The open model wins over the file, so changes in memory that are not yet written are kept.
    if (ZDB_MODEL *open = find_open_model(path))
        return open;
    ZDB_MODEL_HANDLER *handler = get_handler(path.get_model());
    if (handler == nullptr)
        return nullptr;
    std::unique_ptr<ZDB_MODEL> model(handler->read_model_from_file(path, ZDB_FILE(get_model_file_path(path))));
    if (!model)
        return nullptr;
    model->set_path(path);
    ZDB_MODEL *result = model.get();
    m_open_models[key_of(path)] = std::move(model);
    return result;
}

bool ZDB_MODEL_SERVICE::write_model(ZDB_MODEL *model)
{
    if (model == nullptr)
        return false;
    ZDB_MODEL_HANDLER *handler = get_handler(model->get_path().get_model());
    if (handler == nullptr)
        return false;
    const ZDB_FILE file(get_model_file_path(model->get_path()));
    std::error_code ec;
    // The error code keeps a failed directory creation from throwing; the result reported to the
    // caller is the handler's alone.
    fs::create_directories(fs::path(file.get_full_path()).parent_path(), ec);
    return handler->write_model_to_file(model, file);
}

void ZDB_MODEL_SERVICE::close_model(const ZDB_PATH &path) { m_open_models.erase(key_of(path)); }

void ZDB_MODEL_SERVICE::delete_model(const ZDB_PATH &path)
{
    // Worked out before closing, because path may be a reference into the open model itself, which
    // close_model destroys. It is not used after that call.
    const std::string file = get_model_file_path(path);
    close_model(path);
    if (file.empty())
        return;
    // The model file "<dir>/<design>.<model>.<ext>" and the files "<dir>/<design>.<model>.*"
    // beside it.
    const fs::path model_file(fio_get_unc_full_path(file));
    // For "top.sta.db" this gives "top.sta.", so "top.sta.idx" matches below while "top.sta2.db"
    // does not; the trailing dot makes the difference.
    const std::string stem = model_file.stem().string() + ".";
    std::error_code ec;
    fs::remove(model_file, ec);
    // A removal that fails does not end the scan, since increment sets ec afresh; failing to open
    // or advance the directory does.
    for (fs::directory_iterator it(model_file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, stem.size(), stem) == 0 && it->is_regular_file(ec))
            fs::remove(it->path(), ec);
    }
}

void ZDB_MODEL_SERVICE::clear() { m_open_models.clear(); }

// ---- ZDB_DB_STATE ----
void ZDB_DB_STATE::add_model(ZDB_MODEL *model)
{
    if (model == nullptr)
        return;
    const ZDB_PATH &p = model->get_path();
    // Compares the same three parts as the service's key, so handing over a model twice records it
    // once.
    for (const ZDB_PATH &known : m_models)
        if (known.get_model() == p.get_model() && known.get_db_dir() == p.get_db_dir() &&
            known.get_design() == p.get_design())
            return;
    m_models.push_back(p);
}

bool ZDB_DB_STATE::save(ZDB_MODEL_SERVICE &service) const
{
    bool ok = true;
    for (const ZDB_PATH &p : m_models)
        if (ZDB_MODEL *model = service.find_open_model(p))
            ok = service.write_model(model) && ok;
    return ok;
}

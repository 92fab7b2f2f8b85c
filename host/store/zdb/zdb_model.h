// The host's design-database model layer.
//
// A design's database holds named models. A model (ZDB_MODEL) is one object kept in the database
// under its path (ZDB_PATH: design, database directory, model name). A model handler
// (ZDB_MODEL_HANDLER), registered with the model service under the model name, creates models and
// moves them between memory and their files. The model service (ZDB_MODEL_SERVICE, one per
// design root) keeps the open models, one per path, and opens, loads, writes, closes and deletes
// them through their handlers. A design's database state (ZDB_DB_STATE) is the set of models
// handed to the design; saving the design's database writes each of them.
//
// On disk the model of path P lives in P's database directory as the model file
// "<design>.<model>.<handler's file extension>"; handlers keep whatever else they need next to it.
// The database directory is the one the compiler facade gives the design ("<output dir>/db").
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/design/zhd/zhd.h"

class PDB_SEGMENT;
struct PDB_THUNK_INFO;

// Modes of ZDB_MODEL_SERVICE::open_model.
enum ZDB_OPEN_MODE : int {
    // A new, empty model from the handler, replacing any model open at the path.
    ZDB_OPEN_CREATE = 1,
    // The model open at the path, or a new, empty one (the file is not read).
    ZDB_OPEN_WRITE = 2,
};

class ZDB_MODEL_HEADER
{
public:
    const std::string &get_type() const { return m_type; }
    void set_type(const std::string &type) { m_type = type; }

private:
    std::string m_type;
};

class ZDB_MODEL
{
public:
    ZDB_MODEL() = default;
    virtual ~ZDB_MODEL() = default;
    ZDB_MODEL(const ZDB_MODEL &) = delete;
    ZDB_MODEL &operator=(const ZDB_MODEL &) = delete;

    // Persistence bases: a model's own data when it is itself archived (none by default).
    virtual void serialize(PDB_SEGMENT &segment);
    virtual const PDB_THUNK_INFO *pdb_thunk_info() const { return nullptr; }
    virtual void *pdb_this_ptr() { return this; }

    virtual const ZDB_PATH &get_path() const { return m_path; }
    // The model name of its path.
    virtual const std::string &get_name() const { return m_path.get_model(); }
    // The header's type: the name of the handler that created the model.
    virtual const std::string &get_type() const { return m_header.get_type(); }
    virtual std::string get_signature() const { return m_path.get_design() + ":" + m_path.get_model(); }
    virtual bool is_read_only() const { return m_read_only; }
    virtual void set_path(const ZDB_PATH &path) { m_path = path; }
    virtual void set_read_only(bool read_only) { m_read_only = read_only; }

    ZDB_MODEL_HEADER &get_header() { return m_header; }
    const ZDB_MODEL_HEADER &get_header() const { return m_header; }

private:
    ZDB_MODEL_HEADER m_header;
    ZDB_PATH m_path;
    bool m_read_only = false;
};

// The file of a model.
class ZDB_FILE
{
public:
    explicit ZDB_FILE(std::string path) : m_path(std::move(path)) {}
    const std::string &get_path() const { return m_path; }
    // The absolute path.
    std::string get_full_path() const;
    // The absolute path without the file's extension (the base name of files kept beside it).
    std::string get_full_path_without_extension() const;
    bool exists() const;

private:
    std::string m_path;
};

class ZDB_MODEL_HANDLER
{
public:
    virtual ~ZDB_MODEL_HANDLER() = default;
    virtual const std::string &get_model_name() const = 0;
    virtual const std::string &get_file_extension() const = 0;
    virtual ZDB_MODEL *create_model(const ZDB_PATH &path) = 0;
    // The model stored in file, or null when there is none.
    virtual ZDB_MODEL *read_model_from_file(const ZDB_PATH &path, const ZDB_FILE &file) = 0;
    virtual bool write_model_to_file(ZDB_MODEL *model, const ZDB_FILE &file) = 0;
    virtual bool has_bak_support() const { return false; }
    virtual std::string get_bak_suffix() const { return std::string(); }
    virtual bool adopt_existing_file(const ZDB_FILE &) { return false; }
};

class ZDB_MODEL_SERVICE
{
public:
    ZDB_MODEL_SERVICE();
    ~ZDB_MODEL_SERVICE();
    ZDB_MODEL_SERVICE(const ZDB_MODEL_SERVICE &) = delete;
    ZDB_MODEL_SERVICE &operator=(const ZDB_MODEL_SERVICE &) = delete;

    bool has_handler(const std::string &model_name) const;
    ZDB_MODEL_HANDLER *get_handler(const std::string &model_name) const;
    // Takes the handler over. False (and the handler is deleted) when its model name is empty or
    // already has a handler.
    bool register_handler(ZDB_MODEL_HANDLER *handler);

    // The file of the model at path (its handler gives the extension); empty without a handler.
    std::string get_model_file_path(const ZDB_PATH &path) const;

    // Opens the model at path (see ZDB_OPEN_MODE). Null without a handler for the path's model.
    ZDB_MODEL *open_model(const ZDB_PATH &path, int open_mode);
    // The model open at path, else the one its handler reads from its file (kept open); null
    // when there is no handler or no stored model.
    ZDB_MODEL *load_model(const ZDB_PATH &path);
    // The model open at path, or null.
    ZDB_MODEL *find_open_model(const ZDB_PATH &path) const;
    // Writes the model to its file through its handler; creates the database directory first.
    bool write_model(ZDB_MODEL *model);
    // Forgets (and destroys) the model open at path; its files stay.
    void close_model(const ZDB_PATH &path);
    // Closes the model at path and removes its model file and the files beside it that share
    // its base name.
    void delete_model(const ZDB_PATH &path);
    // Closes every open model.
    void clear();

private:
    static std::string key_of(const ZDB_PATH &path);
    std::map<std::string, std::unique_ptr<ZDB_MODEL_HANDLER>> m_handlers;
    std::map<std::string, std::unique_ptr<ZDB_MODEL>> m_open_models;
};

// The models handed to one design; saving writes each that is still open.
class ZDB_DB_STATE
{
public:
    explicit ZDB_DB_STATE(ZDB_PATH &path) : m_path(path) {}
    ZDB_PATH &get_path() { return m_path; }
    const ZDB_PATH &get_path() const { return m_path; }
    // Records a model (open in the service) as part of this design's database.
    void add_model(ZDB_MODEL *model);
    const std::vector<ZDB_PATH> &get_model_paths() const { return m_models; }
    // Writes every recorded model that is open; false when one failed.
    bool save(ZDB_MODEL_SERVICE &service) const;

private:
    ZDB_PATH &m_path;
    std::vector<ZDB_PATH> m_models;
};

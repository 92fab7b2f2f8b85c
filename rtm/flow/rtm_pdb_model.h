// Design-database models that own one persisted object, and their handlers: ZDB_PDB_MODEL<T>
// keeps one T; ZDB_PDB_MODEL_HANDLER<T, 0> creates such models and moves the object through a
// persistence archive. On disk a model is its (empty) model file and, beside it, the archive whose
// base name is the model file's full path without its extension; the archive holds one segment of
// the kind RTM_PDB_TRAITS<T>::SEG_BASE with one pointer labelled "ptr", written and read with T's
// persistence thunk.
// Instantiated for the netlist-viewer database (model "rtm") and RTM_GENERIC_DATABASE (model
// "generic_rtm"); each T provides an RTM_PDB_TRAITS specialisation with its segment kind, thunk and
// default handler name (the file extension).
#pragma once

#include <string>

#include "host/support/gen/fio_path.h"
#include "host/support/msg/msg_post.h"
#include "host/store/pdb/pdb_archive.h"
#include "host/store/zdb/zdb_model.h"
#include "core/rtm_dbg.h"

// Specialised per persisted class:
//   using SEG_BASE = ...;                                  the archive segment kind
//   static const PDB_THUNK_INFO &thunk();                  the class's persistence thunk
//   static const std::string &file_extension();            the handler's file extension
template <class T>
struct RTM_PDB_TRAITS;

template <class T>
class ZDB_PDB_MODEL : public ZDB_MODEL
{
public:
    ZDB_PDB_MODEL() = default;
    ~ZDB_PDB_MODEL() override { delete m_object; }

    T *get_object() const { return m_object; }
    // Stores object (the model owns what it holds).
    void set_object(T *object) { m_object = object; }
    // Hands the object out without deleting it; the model is left empty.
    T *release_object()
    {
        T *object = m_object;
        m_object = nullptr;
        return object;
    }

private:
    T *m_object = nullptr;
};

// Posts a persistence error to the user as the exception's message.
inline void rtm_post_pdb_error(const VELMORA_EXCEPTION &e)
{
    MSG_E msg;
    msg.fill_args("%1!s!/ERTM_PDB_ERROR", e.get_error_message());
    msg.post();
}

template <class T, int N>
class ZDB_PDB_MODEL_HANDLER : public ZDB_MODEL_HANDLER
{
public:
    using TRAITS = RTM_PDB_TRAITS<T>;
    using SEG_BASE = typename TRAITS::SEG_BASE;

    ZDB_PDB_MODEL_HANDLER(std::string model_name, std::string file_extension)
        : m_model_name(std::move(model_name)), m_file_extension(std::move(file_extension))
    {
    }

    const std::string &get_model_name() const override { return m_model_name; }
    const std::string &get_file_extension() const override { return m_file_extension; }

    ZDB_MODEL *create_model(const ZDB_PATH &path) override
    {
        auto *model = new ZDB_PDB_MODEL<T>();
        model->get_header().set_type(m_model_name);
        model->set_path(path);
        return model;
    }

    ZDB_MODEL *read_model_from_file(const ZDB_PATH &path, const ZDB_FILE &file) override
    {
        if (!file.exists())
            return nullptr;
        const std::string base = file.get_full_path_without_extension();
        rtm_msg_local_debug(2, "ZDB_PDB_MODEL_HANDLER: reading from %s", base.c_str());
        T *object = nullptr;
        try {
            PDB_ARCHIVE archive(base);
            object = static_cast<T *>(pdb_read_ptr<SEG_BASE>(archive, "", &ptr_io, nullptr, "RTM"));
            archive.close();
        } catch (const VELMORA_EXCEPTION &e) {
            if (e.code() == VELMORA_ERRC::PDB_INVALID_PATH_ERRC)
                return nullptr;
            if (!pdb_is_pdb_error(e.code()))
                throw;
            rtm_post_pdb_error(e);
            return nullptr;
        }
        if (object == nullptr)
            return nullptr;
        auto *model = static_cast<ZDB_PDB_MODEL<T> *>(create_model(path));
        model->set_object(object);
        return model;
    }

    bool write_model_to_file(ZDB_MODEL *model, const ZDB_FILE &file) override
    {
        // A model of a custom handler name carries that name as its type, not the default one.
        if (model != nullptr && model->get_type() != TRAITS::file_extension()) {
            static bool s_hack_warning_printed = false;
            if (!s_hack_warning_printed) {
                s_hack_warning_printed = true;
                rtm_msg_local_debug(2, "****** HACK WARNING ******");
                rtm_msg_local_debug(2, "\t%s(%d) contains a hack by %s and is tracked by case %u",
                                    "zdb_pdb_model_sys.h", 143, "rtm", 0u);
                rtm_msg_local_debug(2, "\tDescription: %s.",
                                    "Figure out derived-class type casting for custom handler name");
                rtm_msg_local_debug(2, "**** END HACK WARNING ****");
            }
        }
        // Only models of this class are written (a model of another class holds no T).
        auto *pdb_model = dynamic_cast<ZDB_PDB_MODEL<T> *>(model);
        if (pdb_model == nullptr || pdb_model->get_object() == nullptr)
            return false;
        FIO_FILE_SYSTEM::touch(file.get_path());
        const std::string base = file.get_full_path_without_extension();
        rtm_msg_local_debug(3, "ZDB_PDB_MODEL_HANDLER: writing to %s", base.c_str());
        bool result = false;
        try {
            PDB_ARCHIVE archive(base);
            pdb_write_ptr<SEG_BASE>(archive, "", &ptr_io, pdb_model->get_object(), 0, -1, 0);
            archive.close();
            result = true;
        } catch (const VELMORA_EXCEPTION &e) {
            if (!pdb_is_pdb_error(e.code()))
                throw;
            rtm_post_pdb_error(e);
        }
        if (!result)
            rtm_msg_local_debug(2, "An error occurred while writing the database.");
        return result;
    }

private:
    // Reads or writes the segment's pointer "ptr" through T's thunk.
    static void ptr_io(PDB_SEGMENT &segment, void *&object, PDB_CHUNK_ALLOCATOR *allocator)
    {
        segment.io_ptr(object, TRAITS::thunk(), allocator, "ptr");
    }

    std::string m_model_name;
    std::string m_file_extension;
};

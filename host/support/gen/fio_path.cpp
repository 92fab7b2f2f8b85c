/*
 * Edits paths as plain text and wraps the file-system calls the host needs. The part accessors and
 * setters of FIO_PATH all rest on two positions, the start of the file name and the dot of its
 * extension, which are searched afresh on each call, so no cached offset can go stale after an
 * edit. The wrappers using std::filesystem pass an error_code, so a system error becomes a return
 * value or is ignored instead of being thrown. The report directory is the one piece of shared
 * state and is guarded by a mutex.
 */
#include "host/support/gen/fio_path.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct GEN_PROJECT
{
    std::mutex lock;
    std::string output_dir;
};

// A function-local static is built on first use, so the setting is usable even from another file's
// static initialisation.
GEN_PROJECT &project()
{
    static GEN_PROJECT s;
    return s;
}

} // namespace

// Gives 2 for "a/b.v" and 0 without a slash. A path ending in a slash gives its own length, hence
// an empty name.
size_t FIO_PATH::name_start() const
{
    size_t slash = m_path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

size_t FIO_PATH::extension_dot() const
{
    size_t start = name_start();
    // The last dot may belong to a directory: in "a.b/c" it is at 1, before the name at 4, and is
    // rejected below.
    size_t dot = m_path.rfind('.');
    // A leading dot names a hidden file, not an extension; "." and ".." have none.
    if (dot == std::string::npos || dot <= start)
        return std::string::npos;
    return dot;
}

std::string FIO_PATH::extension() const
{
    size_t dot = extension_dot();
    return dot == std::string::npos ? std::string() : m_path.substr(dot + 1);
}

FIO_PATH &FIO_PATH::extension(const std::string &ext, const std::string &separator)
{
    size_t dot = extension_dot();
    if (dot != std::string::npos)
        m_path.erase(dot);
    if (!ext.empty())
        m_path += separator + ext;
    return *this;
}

std::string FIO_PATH::base() const
{
    size_t start = name_start();
    size_t dot = extension_dot();
    return m_path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

FIO_PATH &FIO_PATH::base(const std::string &name)
{
    size_t start = name_start();
    size_t dot = extension_dot();
    // Only the span between directory and extension changes: "out/top.v" with "sub" replaces three
    // characters from position 4 and gives "out/sub.v".
    m_path.replace(start, (dot == std::string::npos ? m_path.size() : dot) - start, name);
    return *this;
}

std::string FIO_PATH::filename() const { return m_path.substr(name_start()); }

std::string FIO_PATH::dir() const
{
    size_t start = name_start();
    if (start == 0)
        return {};
    // For "/x" the slash is itself the directory, so it is kept.
    return start == 1 ? std::string("/") : m_path.substr(0, start - 1);
}

FIO_PATH &FIO_PATH::cd(const std::string &dir)
{
    std::string name = filename();
    if (dir.empty())
        m_path = name;
    else
        m_path = dir.back() == '/' ? dir + name : dir + "/" + name;
    return *this;
}

std::string FIO_PATH::fullpath() const { return fio_get_unc_full_path(m_path); }

bool FIO_PATH::exists() const { return FIO_FILE_SYSTEM::exists(m_path); }

bool FIO_FILE_SYSTEM::touch(const std::string &path)
{
    // Append mode creates a missing file without truncating an existing one. Opening alone does
    // not update the time of an existing file, so it is set below.
    std::FILE *f = std::fopen(path.c_str(), "ab");
    if (!f)
        return false;
    std::fclose(f);
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return true;
}

bool FIO_FILE_SYSTEM::mkdir(const std::string &path)
{
    std::error_code ec;
    return fs::create_directory(path, ec);
}

bool FIO_FILE_SYSTEM::exists(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool FIO_FILE_SYSTEM::is_directory(const std::string &path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool FIO_FILE_SYSTEM::remove(const std::string &path)
{
    std::error_code ec;
    return fs::remove(path, ec);
}

std::FILE *FIO_FILE_SYSTEM::fopen(const std::string &path, const char *mode) { return std::fopen(path.c_str(), mode); }

std::string fio_get_unc_full_path(const std::string &path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    if (ec)
        return path;
    // Normalising is purely textual: "a/../b" loses its "a/.." without symbolic links being
    // consulted, and the path need not exist. A trailing slash is cut, except for the root itself.
    std::string text = absolute.lexically_normal().string();
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string gen_get_project_dir_path()
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

std::string gen_get_project_output_directory()
{
    GEN_PROJECT &p = project();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.output_dir.empty() ? gen_get_project_dir_path() : p.output_dir;
}

void gen_set_project_output_directory(const std::string &dir)
{
    GEN_PROJECT &p = project();
    std::lock_guard<std::mutex> guard(p.lock);
    // Made absolute now, so a later change of working directory does not move it. An empty dir
    // restores the default.
    p.output_dir = dir.empty() ? std::string() : fio_get_unc_full_path(dir);
}

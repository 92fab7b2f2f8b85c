// File paths and file-system helpers of the host.
//
// FIO_PATH holds one path as text and edits its parts: the directory (cd), the base name
// (base) and the extension (extension). fullpath() is the absolute, normalised path.
// gen_get_project_dir_path is the project directory (the working directory the host started
// the compile in); gen_get_project_output_directory the directory for reports (the project
// directory unless the front end sets another).
#pragma once

#include <cstdio>
#include <string>

class FIO_PATH
{
public:
    FIO_PATH() = default;
    FIO_PATH(const std::string &path) : m_path(path) {}
    FIO_PATH(const char *path) : m_path(path ? path : "") {}

    // The extension without its dot; empty when the file name has none.
    std::string extension() const;
    // Replaces the extension (or adds one): the new name is the base, separator and ext. With
    // the separator "" the caller gives the dot itself (".early_rtm.rpt"); an empty ext removes
    // the extension.
    FIO_PATH &extension(const std::string &ext, const std::string &separator = ".");
    // The file name without directory and extension.
    std::string base() const;
    FIO_PATH &base(const std::string &name);
    // The file name with its extension.
    std::string filename() const;
    // The directory part ("" for a bare name).
    std::string dir() const;
    // Puts the file into dir, keeping its file name.
    FIO_PATH &cd(const std::string &dir);

    std::string fullpath() const;
    const std::string &str() const { return m_path; }
    operator std::string() const { return m_path; }
    bool empty() const { return m_path.empty(); }
    bool exists() const;

private:
    size_t name_start() const;
    size_t extension_dot() const; // position of the extension's dot, npos without one
    std::string m_path;
};

class FIO_FILE_SYSTEM
{
public:
    // Creates the file empty when missing, else updates its time. False on failure.
    static bool touch(const std::string &path);
    // Creates one directory. False when it could not be created (also when it exists).
    static bool mkdir(const std::string &path);
    static bool exists(const std::string &path);
    static bool is_directory(const std::string &path);
    static bool remove(const std::string &path);
    static std::FILE *fopen(const std::string &path, const char *mode);
};

// Absolute, normalised form of a path (relative paths start at the working directory).
std::string fio_get_unc_full_path(const std::string &path);

std::string gen_get_project_dir_path();
std::string gen_get_project_output_directory();
void gen_set_project_output_directory(const std::string &dir);

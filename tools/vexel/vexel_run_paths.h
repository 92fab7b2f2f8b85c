// The files a vexel run reads and writes, compared by what they are on disk rather than by how
// they are spelled: links are followed to the file they name (a link that points nowhere to the
// path it names), folders to their real paths, and two files that exist are the same when they
// share a device and an inode (hard links, bind mounts). Before any work, no file a run writes may
// be one it reads or one it writes otherwise (vexel_check_outputs_not_inputs in vexel_design.h).
// Used by vexel_design (the checks) and vexel_run_files (where the files of a run go).
#pragma once

#include <string>
#include <vector>

// Where a file written at path lands: absolute and normal, the links on the way followed, also
// one at path itself, even one that points at a file not there yet.
std::string vexel_real_path(const std::string &path);

// Whether a and b name one file: one device and inode when both exist, else one real path.
bool vexel_same_file(const std::string &a, const std::string &b);

// The files of the output directory that a compile of that name writes there (its reports, the
// saved and retimed timing netlists, the folder's timing script of the critical chains and the
// project files it opens), those that exist now.
std::vector<std::string> vexel_compile_files(const std::string &output_dir, const std::string &compile_name);

// What a file (any path) is to a run of compile_name that writes into output_dir: "the stage
// report", "the stored compile", "the folder of a run", ...; empty when the run does not write it.
// The engine's modification file (rtm_mod_file), which the run reads there, is "the engine's
// modification file".
std::string vexel_output_dir_role(const std::string &file, const std::string &output_dir,
                                  const std::string &compile_name);

// The first thing in output_dir that stands where a file of the compile goes and cannot give way
// to it (a folder at a report's place, a file at the place of the folder db), as "PATH: ...";
// empty when none.
std::string vexel_output_dir_obstacle(const std::string &output_dir, const std::string &compile_name);

// A file of a run and what it is to the run ("the design", "--write-blif", "the hold-path log").
struct VEXEL_RUN_FILE
{
    std::string what;
    std::string path;
};

// The first clash of a run's files, as one error text naming the file; empty when none: a file
// written that is a file read, another file written, or a file of the output directory the
// compile writes (when output_dir is not empty); a file read that is one of those the compile
// writes into output_dir.
std::string vexel_run_files_clash(const std::vector<VEXEL_RUN_FILE> &reads, const std::vector<VEXEL_RUN_FILE> &writes,
                                  const std::string &output_dir, const std::string &compile_name);

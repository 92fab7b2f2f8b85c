// The files of one vexel run reach their places only when the run ends. The run writes into a
// hidden folder of the output directory (".vexel-run-PID"); when it ends well, the files an
// earlier run of the same design left are removed and the run's files are moved into the output
// directory, the --write-blif file to its place (through a link, to the file it names), all or
// nothing: when one cannot take its place, those done are taken back and the earlier files
// restored. A run that fails, or is interrupted (SIGINT,
// SIGTERM), drops its folder: the earlier results stay as they were, and an output directory made
// for the run alone goes with it.
//
// What a run remembers between compiles (the stored compile, db/NAME.*) belongs to the design
// file that wrote it: "db/NAME.vexel_design" holds that file's path, and the history of another
// design that shares the file name is treated as absent (the run starts without it and replaces
// it when it ends).
//
// One run per process. Used by the compile commands (retime, fast-forward, hold-paths) and main.
#pragma once

#include <iosfwd>
#include <string>

// The file beside the stored compile that names the design it belongs to: db/NAME + this.
inline constexpr const char *VEXEL_DESIGN_IDENTITY_SUFFIX = ".vexel_design";

// The identity of a design file: its absolute path with links resolved.
std::string vexel_design_identity(const std::string &design_path);

// Begins the run: makes the output directory when missing, and in it the run's folder; copies the
// stored compile of compile_name into the run's folder when it belongs to design_identity. False
// with error when the output directory cannot be made or written.
bool vexel_run_begin(const std::string &output_dir, const std::string &compile_name,
                     const std::string &design_identity, std::string &error);

// For a compile that writes straight into the output directory (vexel_compile of `vexel tcl`):
// removes the stored compile of compile_name when it belongs to another design, and names
// design_identity as its owner.
void vexel_claim_stored_compile(const std::string &output_dir, const std::string &compile_name,
                                const std::string &design_identity);

// The folder the run writes its output-directory files into (empty when no run has begun).
std::string vexel_run_dir();

// Where the run writes a file that belongs elsewhere (the --write-blif file): a file in the run's
// folder, moved to target when the run ends well; target itself when no run has begun.
std::string vexel_run_output(const std::string &target);

// A file outside the output directory that the run's engine writes in place (the hold-path logs
// of the working directory): its content now is put back (or the file removed, when it did not
// exist) if the run fails.
void vexel_run_keep(const std::string &file);

// A scratch folder of the process (a proof's, outside the output directory): removed when the
// process is interrupted between these two calls, whole, or only when empty (an output directory
// made for a command that writes into it last).
void vexel_run_scratch_begin(const std::string &dir, bool whole = true);
void vexel_run_scratch_end(const std::string &dir);

// Ends the run well: the earlier files of the compile in the output directory give way to the
// run's. False with error ("PATH: ...") when a file could not be put in place; then every file is
// as it was before the call, and the run is still open (vexel_run_abandon drops it).
bool vexel_run_commit(std::string &error);

// Ends a run that did not end well (no-op when none is open or it was committed): its files are
// dropped, the kept files put back, an output directory made for it removed when empty.
void vexel_run_abandon();

// vexel_run_commit with its error printed on err ("vexel: error: ..."); false when it failed.
bool vexel_commit_run(std::ostream &err);

// Abandons the open run when the scope ends (a command's early return or exception); after a
// commit it does nothing.
struct VEXEL_RUN_END
{
    VEXEL_RUN_END() = default;
    ~VEXEL_RUN_END() { vexel_run_abandon(); }
    VEXEL_RUN_END(const VEXEL_RUN_END &) = delete;
    VEXEL_RUN_END &operator=(const VEXEL_RUN_END &) = delete;
};

// From now on SIGINT and SIGTERM end the process with one line "vexel: interrupted ..." on
// stderr and exit status 128 + the signal, after the open run is abandoned, the temporary files of
// outputs begun, the scratch folders and (unless the run's files were put in place) what synthesis
// made are removed. Call before any thread starts (the signals are blocked in
// every thread and taken by a thread of their own). The cleaning is done by a fresh start of the
// program in the same process (so that no other thread of the run writes on meanwhile), which
// main hands to vexel_run_cleanup first thing.
void vexel_run_handle_interrupts();
bool vexel_run_cleanup_requested(int argc, char **argv);
int vexel_run_cleanup(int argc, char **argv);

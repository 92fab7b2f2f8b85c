// The files of one vexel run reach their places only when the run ends. The run writes into a
// hidden folder of the output directory (".vexel-run-PID"), synthesis included, with the output
// directory locked against other runs; when it ends well, the files an earlier run of the same
// design left are removed and the run's files are moved into the output directory, the
// --write-blif file to its place (through a link, to the file it names), all or nothing: when one
// cannot take its place, those done are taken back and the earlier files restored. Only files a
// run of vexel put there (its record, VEXEL_RUN_RECORD) are replaced or removed; a user's file
// where one of the run's goes fails the run. A run with a file that could not be written whole
// (gen_write_failure_since), one that fails, or one ended by a signal (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE) or an internal error drops its folder: the earlier results stay as they
// were, and an output directory made for the run alone goes with it.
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

// The record, in an output directory, of the files runs of vexel put there (one path relative to
// it a line). A run replaces or removes only the files it lists; in a folder without one (written
// by an older vexel) the files named after the compile are taken as an earlier run's.
inline constexpr const char *VEXEL_RUN_RECORD = ".vexel_files";

// The identity of a design file: its absolute path with links resolved.
std::string vexel_design_identity(const std::string &design_path);

// Begins the run: makes the output directory when missing, and in it the run's folder; copies the
// stored compile of compile_name into the run's folder when it belongs to design_identity. False
// with error when the output directory cannot be made or written.
bool vexel_run_begin(const std::string &output_dir, const std::string &compile_name,
                     const std::string &design_identity, std::string &error);

// Begins a run for synthesis (the netlist, script and log it writes into the output directory) when
// none is open: as vexel_run_begin without a compile, which puts only its own files in place. A
// compile's vexel_run_begin then goes on with it. False with error (the output directory cannot be
// made or written, or another run holds it).
bool vexel_run_begin_synthesis(const std::string &output_dir, std::string &error);

// Whether a run is open into another output directory than output_dir.
bool vexel_run_open_elsewhere(const std::string &output_dir);

// Whether a run is open (begun, neither committed nor abandoned).
bool vexel_run_is_open();

// Whether the record of the file's folder lists it (a file directly in an output directory that a
// run of vexel put there).
bool vexel_run_wrote(const std::string &file);

// Whether a file of the output directory is one a run of vexel put there: its record lists it, or
// without a record it is named after the compile (a report, the saved netlist, the stored compile).
bool vexel_output_file_is_vexels(const std::string &file, const std::string &output_dir, const std::string &compile_name);

// Where a file of the run's folder goes when the run ends well (for messages); any other path as it is.
std::string vexel_run_shown(const std::string &path);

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

// Puts the files of a run of synthesis alone (a command that synthesised and compiled nothing) in
// place; true when there was none or it went well, false with the error printed on err.
bool vexel_commit_synthesis_run(std::ostream &err);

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

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE end the process with one line
// "vexel: interrupted (SIGNAL) ..." on stderr and exit status 128 + the signal, after the open run
// is abandoned, the temporary files of outputs begun and the scratch folders are removed; an
// internal error, or an exception no thread caught, ends it alike with one line
// "vexel: error: ..." and exit status 1. Call before any thread starts (the signals are blocked in
// every thread and taken by a thread of their own). The cleaning is done by a fresh start of the
// program in the same process (so that no other thread of the run writes on meanwhile), which
// main hands to vexel_run_cleanup first thing; it acts only on what a run of the same process makes
// (its folder named with the process id, the folders made on the way to it, temporary files named
// with the process id, proof scratch folders of the system's temporary folder).
void vexel_run_handle_interrupts();
bool vexel_run_cleanup_requested(int argc, char **argv);
int vexel_run_cleanup(int argc, char **argv);

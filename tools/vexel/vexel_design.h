// Steps the design commands share: import the design (the bundled sample when none is given) and
// fit it on the synthetic device the options choose. Both print their warnings and errors on err.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"

class CDB_ATOM_NETLIST;

// The timing netlist a compile saves in the output directory: "<compile name>" and this suffix.
inline constexpr const char *VEXEL_SAVED_NETLIST_SUFFIX = ".vexel_tdb_netlist.sav";
// The engine's timing script of the critical chains (a retime with
// RTM_REPORT_GENERATE_REPORT_TIMING_TCL on); it opens the one project file (.zpf) beside it.
inline constexpr const char *VEXEL_TIMING_SCRIPT = "retime_cc_report_timing.tcl";
class CMP_FACADE;
struct VEXEL_OPTIONS;

// What vexel says of a Verilog file given as the design under a name other than .v or .sv.
inline constexpr const char *VEXEL_VERILOG_HINT =
    "a Verilog file, not BLIF: name it .v or .sv and give its top module (--top NAME), and vexel synthesises it";

// The bundled sample design (designs/sample.blif of the source tree).
std::string vexel_sample_design_path();

// Reads the design the options name into r and sets path; false when it could not be read, or when
// a file the options name cannot be read or written (vexel_check_inputs, vexel_check_write_blif,
// vexel_check_outputs_not_inputs).
// Verilog sources (opts.sources) are synthesised first (vexel_synthesise, into the output
// directory) and their netlist imported; path is then the first source, which names the compile
// and has the constraints beside it. What synthesis made is said on err in one line, unless synth
// (the result of the synthesis) is asked for.
struct SYNTH_RESULT;
bool vexel_import_design(const VEXEL_OPTIONS &opts, std::string &path, BLIF_READ_RESULT &r, std::ostream &err,
                         SYNTH_RESULT *synth = nullptr);

// The constraints file of the options: --sdc, else the file of --clock's create_clock commands (in a
// scratch folder the process removes), else DESIGN.sdc beside the design when there is one
// (whatever stands at that name, readable or not), else empty.
std::string vexel_sdc_path(const VEXEL_OPTIONS &opts, const std::string &design_path);

// The constraints as the text summaries and the report page name them: "--clock NAME=PERIOD ..."
// for the clocks of the command line, else the file sdc (vexel_sdc_path), "(none)" when empty.
std::string vexel_sdc_shown(const VEXEL_OPTIONS &opts, const std::string &sdc);

// Places and routes the imported design r of path through facade, with the family and delay
// profile of the options (returned in fo); false when the fit failed.
bool vexel_fit_design(const VEXEL_OPTIONS &opts, const std::string &path, BLIF_READ_RESULT &r, CMP_FACADE &facade,
                      FIT_FLOW_OPTIONS &fo, FIT_RESULT &fit, std::ostream &err);

// The name of a compile: the design file's name without its folder and extension. The reports,
// the saved timing netlist and the stored compile in the output directory carry it, so that
// designs whose models share a name (many tools write every design as `.model top`) keep apart.
std::string vexel_compile_name(const std::string &design_path);

// Checks, before any work, what a run will read and write: the --sdc and --settings files can be
// read; the folders of --write-blif and --html exist (or are the output directory, which the run
// makes) and take the files. False with the error printed.
bool vexel_check_inputs(const VEXEL_OPTIONS &opts, std::ostream &err);
bool vexel_check_write_blif(const VEXEL_OPTIONS &opts, std::ostream &err);
// The same for one output file (the --write-blif or --html file; empty: nothing to check).
bool vexel_check_output_file(const VEXEL_OPTIONS &opts, const std::string &file, std::ostream &err);

// Makes the output directory of the options and checks that it takes files; false (with the
// error printed) when not. Then points the facade, the host's project output directory (where the
// engine writes its reports) and the saved timing netlist at it, and removes the files an earlier
// run of the compile name left there (its reports, the saved netlist) and the folder's timing
// script of the critical chains with the project files it opens, which belong to one retime only:
// a file of this run is then never taken for one of an earlier run.
// With design_identity (vexel_design_identity) the stored compile of another design of that name is
// removed, and this design named as its owner.
bool vexel_set_output_directory(CMP_FACADE &facade, const VEXEL_OPTIONS &opts, const std::string &compile_name,
                                std::ostream &err, const std::string &design_identity = std::string());

// Removes from dir the files an earlier run of the compile name left there (its reports, the saved
// netlist) and the folder's timing script of the critical chains with the project files it opens,
// those a run of vexel put there (vexel_output_file_is_vexels).
void vexel_remove_compile_files(const std::string &dir, const std::string &compile_name);

// Begins the run's files (tools/vexel/vexel_run_files.h) in the output directory of the options
// for the design file design_path, and points the facade, the host's project output directory
// (where the engine writes its reports) and the saved timing netlist at the run's folder: the
// files reach the output directory when the run ends well (vexel_run_commit). False (with the
// error printed) when the output directory cannot be made or written.
bool vexel_begin_run_output(CMP_FACADE &facade, const VEXEL_OPTIONS &opts, const std::string &design_path,
                            std::ostream &err);

// Checks, before the fit, the constraints file the run reads (--sdc, else DESIGN.sdc beside the
// design): that it can be read and that its commands are sound (sta_check_sdc_file). False with
// the error printed.
bool vexel_check_sdc(const VEXEL_OPTIONS &opts, const std::string &design_path, std::ostream &err);

// Checks, by real path (vexel_run_paths.h), that no file the run writes (--write-blif, its files of
// the working folder) is one it reads (the design, the constraints file, the settings file, the
// files sourced of them, ./vexel.ini, the engine's modification file of the output directory) or
// another it writes (the files of the compile in the output directory: its reports, the stored
// compile in db/, the folder of the run), and that no file it reads is one it writes there. False
// with the error printed.
bool vexel_check_outputs_not_inputs(const VEXEL_OPTIONS &opts, const std::string &design_path, std::ostream &err,
                                    const std::vector<std::string> &sourced = {});

// The files the Verilog sources of the options pull in with `include, and those they pull in: where
// the preprocessor finds them (as named, beside the file that includes them, in the -I folders),
// each once. Read by the run, so never written by it.
std::vector<std::string> vexel_included_files(const VEXEL_OPTIONS &opts);

// Checks, before any work, that the names of the files the run makes from the design's name (and
// synthesis from the top's) stay within the file-name limit of the output directory. False with
// one error line naming the limit.
bool vexel_check_name_lengths(const VEXEL_OPTIONS &opts, const std::string &design_path, std::ostream &err);

// The files the command writes into the working folder: the hold-path logs of hold-paths, the
// engine's completion marker (retiming_completed) when RTM_GENERATE_RETIMING_COMPLETED is on.
std::vector<std::string> vexel_working_folder_outputs(const VEXEL_OPTIONS &opts);

// Checks, before any work, that the working folder takes the files the command writes there
// (vexel_working_folder_outputs). False with the error printed.
bool vexel_check_working_folder(const VEXEL_OPTIONS &opts, std::ostream &err);

// Warns (one line per assignment, "FILE:LINE: SETTING: ...") of each instance assignment of the
// settings whose target names no node or instance of the design: it would be ignored in silence.
void vexel_warn_unmatched_assignments(CMP_FACADE &facade, const CDB_ATOM_NETLIST &netlist, std::ostream &err);

// Checks, before a retime whose result --write-blif is to write, that the written design can
// behave as the input: an engine setting that lets the retime move registers over their
// asynchronous clears (RTM_ASYNCH_CLEAR_CONVERT on, RTM_HAVING_ASYNCH_CLEAR_IS_DONT_TOUCH off, or
// Fast Forward's emulation with rtm_enable_fast_forward_emulate, whose settings may drop them) is
// a what-if that no netlist keeps, and a design with such registers is then not written: false
// with one error line naming the setting.
bool vexel_check_clears_can_be_written(const VEXEL_OPTIONS &opts, const CDB_ATOM_NETLIST &netlist, std::ostream &err);
// The what-if of such a setting on the design: "SETTING: registers with an asynchronous clear
// moved as if they had none" when a setting is on and the design has such registers; empty
// otherwise. The retime summary marks its outcome with it.
std::string vexel_clear_what_if(const CDB_ATOM_NETLIST &netlist);

// Writes the netlist as BLIF to the --write-blif file when one is given; false (with the error
// printed) when it could not be written.
bool vexel_write_blif(const VEXEL_OPTIONS &opts, const CDB_ATOM_NETLIST &netlist, std::ostream &err);

// The host's SDC and timing-report Tcl commands: create_clock, get_clocks, get_ports, get_pins,
// get_cells, all_inputs, all_outputs, set_input_delay, set_output_delay, set_false_path,
// set_multicycle_path, set_clock_uncertainty, set_clock_groups, read_sdc, write_sdc, report_timing and
// foreach_in_collection. Collections are Tcl lists of typed names ("port:clk", "clock:clk").
// set_false_path -latency_insensitive marks a false path along which registers may be added
// freely; the slack helpers report such path groups to the engine.
// Used by the timing-constraint services, vexel and the engine's Tcl package.
#pragma once

#include <string>
#include <vector>

struct Tcl_Interp;

// Registers the commands in the interpreter.
void sta_register_sdc_commands(Tcl_Interp *interp);
// The names of those commands, comma-separated, for an error about a command the reader lacks.
std::string sta_sdc_command_names();
// The file "read_sdc" reads when called without one (empty: none).
void sta_set_default_sdc_file(const std::string &path);
const std::string &sta_get_default_sdc_file();
// Reads an SDC file into the process's constraints in a fresh safe interpreter
// (host/support/atcl/atcl_safe_script.h: no programs run, no files written, `source` and read_sdc only of
// files beside it, time and command limits). False with error "FILE:LINE: message" on failure;
// warnings (unmatched patterns, a clock defined again, ...) "FILE:LINE: text" each.
bool sta_read_sdc_file(const std::string &path, std::string &error, std::vector<std::string> *warnings = nullptr);
// Reads an SDC file as sta_read_sdc_file does but keeps nothing of it, with object names left
// unresolved (no timing netlist is consulted): finds what is wrong in the file itself (a command
// that does not exist, a malformed option, a Tcl error) before the design is fitted. False with
// error "FILE:LINE: message".
bool sta_check_sdc_file(const std::string &path, std::string &error);

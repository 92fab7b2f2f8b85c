// The report page (vexel_html.h) of each command that writes one with --html: the figures of the
// run gathered into the page and the page written like the run's other outputs (into the run's
// folder, put in place when the run ends well; straight to its place for a command without one).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/vexel/vexel_html.h"

class CDB_ATOM_NETLIST;
struct COMPILE_RESULT;
struct VEXEL_OPTIONS;
struct VEXEL_RETIMING_AWARE_RESULT;

// The page of a compile: the design, its files and per clock the figures before and after the
// engine (the registers after as written), the iteration lines and the floorplan.
VEXEL_HTML_PAGE vexel_html_compile_page(const std::string &command, const VEXEL_OPTIONS &opts, const std::string &design,
                                        const std::string &path, const std::string &sdc, const COMPILE_RESULT &result);

// The retiming-aware prediction per clock of the page's clocks (by name).
void vexel_html_add_prediction(VEXEL_HTML_PAGE &page, const VEXEL_RETIMING_AWARE_RESULT &ra);

// The page of `vexel fit --retiming-aware` (the fit of netlist of path, its prediction ra, the
// reports the process holds), written to the --html file. False with the error printed on err.
bool vexel_write_fit_page(const VEXEL_OPTIONS &opts, const std::string &path, const std::string &design,
                          const VEXEL_RETIMING_AWARE_RESULT &ra, const CDB_ATOM_NETLIST &netlist, std::ostream &err);

// Writes the page to the --html file of the options: through the open run's folder when a run is
// open, else straight (through a temporary file). False with the error printed on err.
bool vexel_html_write_page(const VEXEL_OPTIONS &opts, const VEXEL_HTML_PAGE &page, std::ostream &err);

// `vexel tcl SCRIPT.tcl`: runs a Tcl script in a full interpreter with the host's commands (SDC and
// timing reports) and the engine's package, which the script loads with
// `package require ::velmora::rtm_internal`.
#pragma once

#include <iosfwd>

struct VEXEL_OPTIONS;

// Exit code 0 when the script ran to its end, 1 when it failed (its error on err).
int vexel_cmd_tcl(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);

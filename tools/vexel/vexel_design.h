// Steps the design commands share: import the design (the bundled sample when none is given) and
// fit it on the synthetic device the options choose. Both print their warnings and errors on err.
#pragma once

#include <iosfwd>
#include <string>

#include "host/blif/blif_reader.h"
#include "host/compile/fit_flow.h"

class CDB_ATOM_NETLIST;
class CMP_FACADE;
struct VEXEL_OPTIONS;

// The bundled sample design (designs/sample.blif of the source tree).
std::string vexel_sample_design_path();

// Reads the design the options name into r and sets path; false when it could not be read.
bool vexel_import_design(const VEXEL_OPTIONS &opts, std::string &path, BLIF_READ_RESULT &r, std::ostream &err);

// The constraints file of the options: --sdc, else DESIGN.sdc beside the design when there is one,
// else empty.
std::string vexel_sdc_path(const VEXEL_OPTIONS &opts, const std::string &design_path);

// Places and routes the imported design r of path through facade, with the family and delay
// profile of the options (returned in fo); false when the fit failed.
bool vexel_fit_design(const VEXEL_OPTIONS &opts, const std::string &path, BLIF_READ_RESULT &r, CMP_FACADE &facade,
                      FIT_FLOW_OPTIONS &fo, FIT_RESULT &fit, std::ostream &err);

// Makes the output directory of the options and points the facade and the host's project output
// directory (where the engine writes its reports) at it.
void vexel_set_output_directory(CMP_FACADE &facade, const VEXEL_OPTIONS &opts);

// Writes the netlist as BLIF to the --write-blif file when one is given; false (with the error
// printed) when it could not be written.
bool vexel_write_blif(const VEXEL_OPTIONS &opts, const CDB_ATOM_NETLIST &netlist, std::ostream &err);

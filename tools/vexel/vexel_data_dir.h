// Where vexel finds the files it ships: the Yosys flow and its map files (yosys/), the device's
// blocks' logic models (yosys/block_logic.v), the sample designs (sample.blif, verilog/, ...) and
// the JSON Schemas of its outputs (schema/). In order:
// - the folder VEXEL_DATA_DIR names, when it is set;
// - an installed copy's: share/vexel beside the folder of the program's own executable
//   (PREFIX/bin/vexel reads PREFIX/share/vexel, wherever PREFIX was moved);
// - the source tree's designs/ folder, for a program run from the build tree.
// Used by synthesis, the prover and the design commands (the sample design).
#pragma once

#include <string>

// The data folder (absolute), found as above. When neither an installed copy's nor the source
// tree's holds the flow, the installed copy's is returned, so that an error names the file missing
// there.
std::string vexel_data_dir();

// A file of the data folder: vexel_data_file("yosys/block_logic.v").
std::string vexel_data_file(const std::string &relative);

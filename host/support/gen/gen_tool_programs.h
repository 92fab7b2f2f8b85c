// The outside programs the host runs as children, Yosys and ABC, found one way for synthesis and
// proof alike: the program a variable names (VEXEL_YOSYS, VEXEL_ABC: a path, or a name looked up on
// PATH) when it is set, else the first of the program's usual names on PATH ("yosys"; ABC as Debian
// names it, "berkeley-abc", then as Yosys's own build installs it, "yosys-abc"). Used by the synthesis
// flow (host/flow/synth) and the verification flow (host/flow/prove) before they fork.
#pragma once

#include <string>

enum class GEN_TOOL
{
    YOSYS,
    ABC,
};

// The absolute path of the tool's program into path; false with error when there is none: the
// error says which names were looked for and where (the variable's value, or PATH's folders), and
// how to get the program.
bool gen_find_tool(GEN_TOOL tool, std::string &path, std::string &error);

// The variable that overrides the tool's program: "VEXEL_YOSYS", "VEXEL_ABC".
const char *gen_tool_variable(GEN_TOOL tool);

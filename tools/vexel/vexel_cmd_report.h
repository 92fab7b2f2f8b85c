// `vexel report FILE`: prints a report that a run wrote.
#pragma once

#include <iosfwd>

struct VEXEL_OPTIONS;

// Prints the report of FILE on out: the text of a ".rpt" file (read back from the JSON file beside
// it when there is one), or of a ".json" report file; with --json, the report's JSON. Returns 0, or
// 1 with one error line on err when the file cannot be read or is not a report.
int vexel_cmd_report(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);

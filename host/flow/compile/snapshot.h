// Design snapshots of the compile: the flow names the stage the design has reached ("placed",
// "routed", "retimed", "final", "fastforward" ...) on the current design's database path, where the
// engine reads it back (ZHD_ROOT, ZDB_PATH::get_snapshot).
#pragma once

#include <string>

// Sets the current design's snapshot. False for a name that is no snapshot or when there is no
// current design.
bool flow_set_snapshot(const std::string &name);
// The current design's snapshot name; "none" when there is no design.
std::string flow_get_snapshot();

// Compiler-framework service: making sure the device database of the compile is in memory before
// a stage that reads it (the delay annotator). Used by the engine before it forces a delay
// annotation.
#pragma once

// False when no device is current. With load_all, every die data kind that was released
// (route data unloaded around the retime core, for instance) is loaded again.
bool zcu_require_ddb(bool load_all);

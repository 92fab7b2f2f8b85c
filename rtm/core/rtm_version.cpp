/*
 * Hands out a static version string that callers must not free.
 */
#include "core/rtm_version.h"

extern "C" const char *rtm_version_string() { return "Vexel-Retimer 0.1.0"; }

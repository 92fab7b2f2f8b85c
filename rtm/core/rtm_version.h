// Version of the engine library, as the host and the vexel program print it.
#pragma once

extern "C" const char *rtm_version_string();

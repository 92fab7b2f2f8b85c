// The host's file streams. On this system a stream opened for writing already lets other
// processes read and write the file, so they are the standard streams.
#pragma once

#include <fstream>

using tornix_fstream = std::fstream;
using tornix_ofstream = std::ofstream;
using tornix_ifstream = std::ifstream;

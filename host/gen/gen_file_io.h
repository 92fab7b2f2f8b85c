// Reading an input file whole, and writing an output file so that a failure loses nothing: the data goes to a temporary file
// beside the target, is flushed to the disk, and is renamed into place only when every byte is
// written. A failed write leaves an existing file byte for byte as it was and removes the
// temporary file. A path that names something other than a regular file (a device such as
// /dev/stdout or /dev/null, a pipe) is written directly; a symbolic link is followed, so the file
// it points to is replaced. A replaced file keeps its permission bits.
// Used for every file the host and the vexel program write for the user: BLIF, SDC, reports and
// the persistence archive; reading for script files (SDC, settings).
#pragma once

#include <string>
#include <string_view>

// Writes data to path. Returns "" or the error "PATH: cannot write the file: REASON" with the
// system's reason ("No space left on device").
std::string gen_write_file(const std::string &path, std::string_view data);

// Adds data at the end of the file (made when missing) the same way: the old contents and data
// go to the temporary file together.
std::string gen_append_file(const std::string &path, std::string_view data);

// Reads the whole file into text. False with error "PATH: cannot read the file: REASON" (also
// for a folder, and for a file larger than max_bytes).
bool gen_read_file(const std::string &path, std::string &text, std::string &error,
                   long long max_bytes = 1ll << 40);

// Whether the file can be opened for reading and is not a folder; false with error as
// gen_read_file gives it.
bool gen_check_readable(const std::string &path, std::string &error);

// Reading an input file whole, and writing an output file so that a failure loses nothing: the data goes to a temporary file
// beside the target, is flushed to the disk (unless the writer says otherwise: GEN_FILE_SYNC), and
// is renamed into place only when every byte is written. A failed write leaves an existing file byte for byte as it was and removes the
// temporary file. A path that names something other than a regular file (a device such as
// /dev/stdout or /dev/null, a pipe) is written directly; a symbolic link is followed, so the file
// it points to is replaced. A replaced file keeps its permission bits.
// Used for every file the host and the vexel program write for the user: BLIF, SDC, reports and
// the persistence archive; reading for script files (SDC, settings).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whether commit() flushes the data to the disk before the rename. Without it a failed or killed
// run still leaves the old file or the new one whole; only a crash of the machine itself may lose
// the last write. For files every run writes again, several times over (the reports), whose
// flushes would cost more than they keep.
enum class GEN_FILE_SYNC
{
    TO_DISK,
    NONE
};

// An output file written in pieces the same way: write() goes to the temporary file (or straight
// to a device or pipe), commit() flushes it to the disk and renames it into place. A file never
// committed is removed when the object goes, and the target keeps what it had. After the first
// failure write() returns false and error() (and commit()) give "PATH: cannot write the file: REASON".
class GEN_OUTPUT_FILE
{
public:
    // append: a device or pipe is opened for appending (a regular file is always replaced whole).
    explicit GEN_OUTPUT_FILE(const std::string &path, bool append = false, GEN_FILE_SYNC sync = GEN_FILE_SYNC::TO_DISK);
    ~GEN_OUTPUT_FILE();
    GEN_OUTPUT_FILE(const GEN_OUTPUT_FILE &) = delete;
    GEN_OUTPUT_FILE &operator=(const GEN_OUTPUT_FILE &) = delete;

    bool write(std::string_view data);
    // "" when every byte is in place.
    std::string commit();
    const std::string &error() const { return m_error; }

private:
    std::string m_shown;  // the path as the caller gave it, for messages
    std::string m_target; // the file replaced (links followed); empty for a device or pipe
    std::string m_temp;   // the temporary file while it exists
    std::string m_error;
    int m_fd = -1;
    GEN_FILE_SYNC m_sync;
};

// For a process that is about to end on an interrupt: from the call on no output file begins or
// is put in place (a thread that tries waits until the process ends); returns the temporary
// files of the outputs begun and not yet in place, for the caller to remove, so that the
// interrupt leaves no trace beside the user's files.
std::vector<std::string> gen_stop_output_files();

// The failures of the process's output files so far (a file short of a byte, or not put in
// place), counted; and the first since a count taken earlier, "PATH: cannot write the file:
// REASON" ("" when none). Whoever puts the files of a run where the user sees them takes the
// count when the run begins and refuses when one of them failed, whatever its writer made of it.
unsigned long gen_write_failure_count();
std::string gen_write_failure_since(unsigned long count);

// Writes data to path. Returns "" or the error "PATH: cannot write the file: REASON" with the
// system's reason ("No space left on device").
std::string gen_write_file(const std::string &path, std::string_view data, GEN_FILE_SYNC sync = GEN_FILE_SYNC::TO_DISK);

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

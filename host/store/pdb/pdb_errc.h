// Errors of the host's persistence layer. Persistence operations report failures by throwing
// VELMORA_EXCEPTION; its error code belongs to the category of VELMORA_ERRC. Every code from
// PDB_ERRC up to PDB_ERRC_LAST is a persistence error ("of kind PDB_ERRC"); PDB_INVALID_PATH_ERRC
// among them means that the archive file is not there.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

enum class VELMORA_ERRC : int {
    OK = 0,
    PDB_ERRC = 100,            // a persistence error without a more precise code
    PDB_INVALID_PATH_ERRC,     // the archive file is missing
    PDB_IO_ERRC,               // the file could not be read or written
    PDB_TRUNCATED_ERRC,        // the file ends before its data does
    PDB_CORRUPT_ERRC,          // the file's contents are not a valid archive of the expected kind
    PDB_VERSION_ERRC,          // written by another version of the archive format
    PDB_TYPE_ERRC,             // the stored object is of another class than the reader expects
    PDB_ERRC_LAST = PDB_TYPE_ERRC
};

const std::error_category &velmora_category();
std::error_code make_error_code(VELMORA_ERRC e);

namespace std {
template <>
struct is_error_code_enum<VELMORA_ERRC> : true_type
{
};
} // namespace std

// Whether an error code is a persistence error (of kind PDB_ERRC).
bool pdb_is_pdb_error(const std::error_code &code);

class VELMORA_EXCEPTION : public std::runtime_error
{
public:
    VELMORA_EXCEPTION(VELMORA_ERRC code, const std::string &message)
        : std::runtime_error(message), m_code(make_error_code(code))
    {
    }
    const std::error_code &code() const { return m_code; }
    // The text to show the user.
    std::string get_error_message() const { return what(); }

private:
    std::error_code m_code;
};
